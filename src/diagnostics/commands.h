// Bodies of the diagnostics commands, as plain functions of plain values: the front end's own
// entries and the export of chosen lines to a file. Listing and reading days are in
// diagnostics/log_read.h.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::diagnostics {

namespace fs = std::filesystem;

// One entry the front end sends: an object {kind, threadId?, data?} or an array [kind, threadId?, data?].
struct Record {
    std::string kind;
    std::optional<std::string> thread_id;
    nlohmann::json data = nlohmann::json::object();
};

// The records of a call, or why the argument is unusable (the whole call is then refused).
std::expected<Record, std::string> record_from_json(const nlohmann::json& value);
std::expected<std::vector<Record>, std::string> records_from_json(const nlohmann::json& value);

// Writes the records of the accepted kinds (paint, renderer, census; pilot and uncaught kept past
// the size cap); other kinds are dropped without a trace. live_sessions is the live terminal
// session count that census records carry.
void record_front_end_entries(std::span<const Record> records, std::uint64_t live_sessions);

// The one stored copy of a key the front end sent; the table only grows.
std::string_view intern_field_key(std::string_view key);

// Resident memory of this process in bytes, when the system tells it.
std::optional<std::uint64_t> resident_set_bytes();

// The native save dialog: (title, suggested file name, filter name, extension) -> the chosen path,
// nothing when the user cancelled, or ioError.
using AskSavePath =
    std::function<Result<std::optional<fs::path>>(std::string_view title, std::string_view file_name,
                                                  std::string_view filter_name, std::string_view extension)>;

// Asks where to save, then writes the lines joined by line feeds (none after the last) through a
// temporary file beside the target. Answers the saved path, or nothing when the user cancelled.
Result<std::optional<std::string>> export_lines(const AskSavePath& ask_save_path, std::string_view title,
                                                std::string_view file_name,
                                                std::span<const std::string> lines);

}  // namespace tarnwick::diagnostics
