// The short JSON answer the maker's tool prints for `task-context --json`: whether the context file
// was written, its digest, and four values the reader carries without looking inside.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::tasks {

struct TaskContextAnswer {
    bool written = false;
    std::optional<std::string> digest;
    std::optional<nlohmann::json> documents;
    std::optional<nlohmann::json> vocabulary;
    std::optional<nlohmann::json> dependencies;
    std::optional<nlohmann::json> ignored;
};

// The tool's standard output: exactly one object (or array of the six values) and white space around
// it; the failure's message is the reader's text.
Result<TaskContextAnswer> read_task_context_answer(std::string_view output);

}  // namespace tarnwick::tasks
