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
#include "dialogs/pickers.h"

namespace tarnwick::diagnostics {

namespace fs = std::filesystem;

// One entry the front end sends: an object {kind, threadId?, data?} or an array [kind, threadId?, data?].
struct Record {
    std::string kind;
    std::optional<std::string> thread_id;
    nlohmann::json data = nlohmann::json::object();
};

// The records of a call, or why the argument is unusable (argumentInvalid; the whole call is then
// refused with its message).
Result<Record> record_from_json(const nlohmann::json& value);
Result<std::vector<Record>> records_from_json(const nlohmann::json& value);

// Writes the records of the accepted kinds (paint, renderer, census, runs; pilot and uncaught kept past
// the size cap); other kinds are dropped without a trace. live_sessions is the live agent
// session count that census records carry.
void record_front_end_entries(std::span<const Record> records, std::uint64_t live_sessions);

// The one stored copy of a key the front end sent; the table only grows.
std::string_view intern_field_key(std::string_view key);

// Resident memory of this process in bytes, when the system tells it.
std::optional<std::uint64_t> resident_set_bytes();

// Writes the lines joined by line feeds (none after the last) through a temporary file beside the
// target, then renames it over the target. Answers the target's path as text.
Result<std::string> write_lines(const fs::path& target, std::span<const std::string> lines);

// The saved path, nothing when the user cancelled, or the error.
using ExportDone = std::move_only_function<void(Result<std::optional<std::string>>)>;

// Asks where to save with the save dialog (one "txt" filter) without waiting for it: nothing holds a
// worker while the dialog is open. The chosen target is written by write_lines through run_blocking,
// never on the dialog's thread. `done` runs exactly once.
void export_lines(const dialogs::PostDialog& post, const dialogs::RunBlocking& run_blocking,
                  std::string title, std::string file_name, std::vector<std::string> lines, ExportDone done);

}  // namespace tarnwick::diagnostics
