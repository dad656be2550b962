// The open question of each plugin (at most one), so that an answer can be matched to it.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"

namespace tarnwick::plugins {

struct PendingQuestion {
    std::string question_id;
    std::uint64_t option_count = 0;
};

struct TakenQuestion {
    bool taken = false;
    std::uint64_t option_count = 0;
};

class PendingPluginQuestions {
public:
    // "question pending" while the plugin has a question open; the open one stays.
    Result<void> plugin_question_register(std::string_view plugin_id, std::string_view question_id,
                                          std::uint64_t option_count);
    // Removes the open question when it has exactly this id.
    TakenQuestion plugin_question_take(std::string_view plugin_id, std::string_view question_id);
    // The plugin's open question, whichever it is (its observation ended).
    void forget(std::string_view plugin_id);
    // Whether the plugin's open question has this id.
    bool plugin_question_open(std::string_view plugin_id, std::string_view question_id);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, PendingQuestion> open_;
};

}  // namespace tarnwick::plugins
