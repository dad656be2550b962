/*
 * Keeps one open question per plugin in a map keyed by plugin id. Registering opens an entry, and
 * taking or forgetting removes it. Each method holds the mutex for its whole body, so of two
 * threads taking the same question only one succeeds.
 */
#include "plugins/pending_questions.h"
#include "plugins/fault.h"

namespace tarnwick::plugins {

Result<void> PendingPluginQuestions::plugin_question_register(std::string_view plugin_id,
                                                              std::string_view question_id,
                                                              std::uint64_t option_count) {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry untouched, even when the same question id is registered
    // twice.
    auto [it, added] =
        open_.try_emplace(std::string(plugin_id), PendingQuestion{std::string(question_id), option_count});
    if (!added) return fault(std::string("question pending"));
    return {};
}

TakenQuestion PendingPluginQuestions::plugin_question_take(std::string_view plugin_id,
                                                           std::string_view question_id) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(std::string(plugin_id));
    if (it == open_.end() || it->second.question_id != question_id) return {};
    // Copied first, since erase invalidates the iterator.
    const std::uint64_t count = it->second.option_count;
    open_.erase(it);
    return {true, count};
}

void PendingPluginQuestions::forget(std::string_view plugin_id) {
    std::lock_guard lock(mutex_);
    open_.erase(std::string(plugin_id));
}

// Only a snapshot: another thread may take the question right after the lock is released.
bool PendingPluginQuestions::plugin_question_open(std::string_view plugin_id, std::string_view question_id) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(std::string(plugin_id));
    return it != open_.end() && it->second.question_id == question_id;
}

}  // namespace tarnwick::plugins
