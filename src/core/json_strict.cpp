#include "core/json_strict.h"

namespace tarnwick::app {

void DuplicateKeyWatch::open(bool is_object) {
    Frame frame;
    frame.is_object = is_object;
    if (!stack_.empty() && stack_.back().is_object) frame.member = stack_.back().last_key;
    stack_.push_back(std::move(frame));
}

void DuplicateKeyWatch::close() {
    if (!stack_.empty()) stack_.pop_back();
}

void DuplicateKeyWatch::key(const std::string& key) {
    if (stack_.empty()) return;
    auto& frame = stack_.back();
    frame.last_key = key;
    KeyPlace place{.depth = stack_.size(), .root_list = std::nullopt, .path = {}};
    if (stack_.size() == 3 && !stack_[1].is_object && stack_[1].member) place.root_list = *stack_[1].member;
    for (std::size_t i = 1; i < stack_.size(); ++i)
        place.path.push_back(stack_[i].member ? std::string_view(*stack_[i].member) : std::string_view("[]"));
    if (!rule_(place, key)) return;
    if (!frame.seen.insert(key).second && !duplicate_) duplicate_ = key;
}

}  // namespace tarnwick::app
