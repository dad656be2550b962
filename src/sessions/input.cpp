/*
 * Keeps the per-thread input state between sends, and gives the words for send outcomes and hold
 * causes. One mutex guards the three maps and is held just for the map access, while a thread's
 * own lane mutex is handed out for the caller to lock for the length of a send.
 */
#include "sessions/input.h"

namespace tarnwick::sessions {

std::string_view held_cause_word(HeldCause cause) {
    return cause == HeldCause::question ? "question" : "starting";
}

std::string_view send_outcome_word(SendAnswer::Outcome outcome) {
    switch (outcome) {
        case SendAnswer::Outcome::submitted:
            return "submitted";
        case SendAnswer::Outcome::held:
            return "held";
        case SendAnswer::Outcome::unread:
            return "unread";
        case SendAnswer::Outcome::unsure:
            return "unsure";
    }
    return "submitted";
}

// Created on first request and kept in the map from then on, so callers with the same id share one
// mutex. It is returned unlocked.
std::shared_ptr<std::mutex> InputLedger::lane(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto found = lanes_.find(id);
    if (found == lanes_.end()) found = lanes_.emplace(std::string(id), std::make_shared<std::mutex>()).first;
    return found->second;
}

std::optional<InputLedger::Unsubmitted> InputLedger::unsubmitted(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto found = unsubmitted_.find(id);
    if (found == unsubmitted_.end()) return std::nullopt;
    return found->second;
}

void InputLedger::set_unsubmitted(std::string_view id, std::string bytes) {
    std::lock_guard lock(mutex_);
    // Replaces an older paste and starts with typed_since false: typing before this paste says
    // nothing about the line after it.
    unsubmitted_.insert_or_assign(std::string(id), Unsubmitted{std::move(bytes), false});
}

void InputLedger::clear_unsubmitted(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (auto found = unsubmitted_.find(id); found != unsubmitted_.end()) unsubmitted_.erase(found);
}

void InputLedger::user_typed(std::string_view id) {
    std::lock_guard lock(mutex_);
    // Without a recorded paste there is nothing to mark, and the typing isn't remembered.
    if (auto found = unsubmitted_.find(id); found != unsubmitted_.end()) found->second.typed_since = true;
}

void InputLedger::hold(std::string_view id, SendRequest request, HeldCause cause) {
    std::lock_guard lock(mutex_);
    held_.insert_or_assign(std::string(id), Held{std::move(request), cause});
}

std::optional<InputLedger::Held> InputLedger::take_held(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto found = held_.find(id);
    if (found == held_.end()) return std::nullopt;
    // Moved out and erased under one lock, so two callers can't both get the same message.
    Held held = std::move(found->second);
    held_.erase(found);
    return held;
}

void InputLedger::drop_held(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (auto found = held_.find(id); found != held_.end()) held_.erase(found);
}

}  // namespace tarnwick::sessions
