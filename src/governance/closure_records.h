// The record a close leaves in <data>/closures/<threadId>/<taskId>.json: which thread closed which task
// where, with which commit, proposal and engine, the validations' exit codes, when, and how the task
// was marked done. Written for people (pretty JSON); nothing in the program reads it back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

// One validation that ran: check, test, index or diff, with its exit code.
struct Validation {
    std::string step;
    std::optional<std::int32_t> code;
    bool operator==(const Validation&) const = default;
};

struct ClosureRecord {
    std::string thread_id;
    std::string task_id;
    std::string root;
    std::string branch;
    std::optional<std::string> commit;
    std::string proposal;
    std::string engine_path;
    std::optional<std::string> engine_version;
    std::vector<Validation> validations;
    std::string at;  // YYYY-MM-DDTHH:MM:SSZ
    std::optional<std::string> done;
};

// Every member written, absent values as null.
nlohmann::ordered_json to_json(const ClosureRecord& record);

// <data>/closures/<threadId>/<taskId>.json, or <taskId>.<stamp>.json (the UTC stamp with '-' for ':')
// when something is there already. ioError when an id is not one plain path component, so no id names
// a file elsewhere. Creates nothing.
Result<fs::path> closure_record_path(std::string_view thread_id, std::string_view task_id);

// Replaces the file atomically with the record as pretty JSON (two spaces, no final line break).
Result<void> write_closure_record(const fs::path& path, const ClosureRecord& record);

}  // namespace tarnwick::governance
