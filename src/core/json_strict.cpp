/*
 * Finds keys that an object names twice by following the parser with a stack of frames, one for
 * each open container. A key is noted in the top frame before its value begins, so a container
 * opened next can take its name and pointer from the frame below. The rule given to the watch
 * decides which keys count, and parse_record_text supplies the one built from a record's known
 * members.
 */
#include "core/json_strict.h"
#include "core/expected.h"

namespace tarnwick::app {

void DuplicateKeyWatch::open(bool is_object) {
    Frame frame;
    frame.is_object = is_object;
    if (!stack_.empty()) {
        const auto& parent = stack_.back();
        // Left unset for an item of an array, which is how key() knows to write "[]" for it.
        if (parent.is_object) frame.member = parent.last_key;
        RecordPlace place{.repeated = nullptr, .pointer = parent.pointer};
        frame.pointer = (parent.is_object ? place.member(parent.last_key) : place.item(parent.index)).pointer;
    }
    stack_.push_back(std::move(frame));
}

void DuplicateKeyWatch::close() {
    if (!stack_.empty()) stack_.pop_back();
    // The closed container may itself be an array's item, so the array's index moves on only after
    // the pop has brought its frame back to the top.
    advance();
}

void DuplicateKeyWatch::value() { advance(); }

void DuplicateKeyWatch::advance() {
    if (!stack_.empty() && !stack_.back().is_object) ++stack_.back().index;
}

void DuplicateKeyWatch::key(const std::string& key) {
    if (stack_.empty()) return;
    auto& frame = stack_.back();
    frame.last_key = key;
    KeyPlace place{.depth = stack_.size(), .root_list = std::nullopt, .path = {}};
    // In {"a":[{"k":1}]} the stack at `k` is root, array, item: three frames, the middle one an
    // array with member "a", so root_list is "a" and the path is "a", "[]".
    if (stack_.size() == 3 && !stack_[1].is_object && stack_[1].member) place.root_list = *stack_[1].member;
    for (std::size_t i = 1; i < stack_.size(); ++i)
        place.path.push_back(stack_[i].member ? std::string_view(*stack_[i].member) : std::string_view("[]"));
    if (!rule_(place, key)) return;
    // Only keys the rule counts reach the set, so the others may repeat freely.
    if (frame.seen.insert(key).second) return;
    if (!duplicate_) duplicate_ = key;
    repeated_.emplace(frame.pointer, key);
}

namespace {

bool listed(std::span<const std::string_view> names, std::string_view name) {
    for (auto known : names)
        if (known == name) return true;
    return false;
}

}  // namespace

bool KnownMembers::knows(std::string_view name) const { return listed(top, name); }

Expected<nlohmann::ordered_json, std::string> parse_record_text(std::string_view text,
                                                                const KnownMembers& known) {
    return parse_refusing_duplicates<nlohmann::ordered_json>(
        text,
        [&known](const KeyPlace& place, std::string_view key) {
            if (place.depth == 1) return known.knows(key);
            if (!place.root_list) return false;
            for (const auto& list : known.lists)
                if (list.member == *place.root_list) return listed(list.items, key);
            return false;
        },
        kStoredFileLimits, "the record");
}

}  // namespace tarnwick::app
