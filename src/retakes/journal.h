// The project's retake journal (<data>/retakes/<key>.jsonl, appended to only, one whole line per
// write) and what a retake looks up beside it: the project of a thread and the number a task has in
// the general task list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::retakes {

namespace fs = std::filesystem;

// 1 to 64 ASCII letters, digits, '-' or '_': the only keys that name a journal.
bool is_journal_key(std::string_view key);
// None for a key that is not one, or without a data folder.
std::optional<fs::path> retake_journal_path(std::string_view key);

// {"at","kind","run_ordinal","task"} as one compact line: `reset` writes "reset", else "auto".
// noHomeDir for a key that names no journal; ioError when the folder or the write fails.
Result<void> append_retake_entry(std::string_view key, std::string_view task, bool reset,
                                 std::uint64_t ordinal);

// The task's "auto" lines since its last "reset" in the journal's text; lines that are not JSON,
// and kinds other than the two, count for nothing.
std::uint32_t count_in_journal(std::string_view text, std::string_view task);
// Over the file: 0 without a journal or a file; ioError for another read failure.
Result<std::uint32_t> count_auto_retakes(std::string_view key, std::string_view task);

// The id of the project whose stored state lists the thread, else "no-project".
std::string project_key_of_thread(std::string_view thread_id);

// The first realized task of the general list that lists the identifier; else the first task the
// development realized; else taskNotRealized (noHomeDir without a tasks folder).
Result<std::uint64_t> app_task_number(std::string_view identifier,
                                      const std::optional<std::string>& development);

}  // namespace tarnwick::retakes
