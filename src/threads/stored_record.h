// One thread's record file read and removed by id, and the carry-over of the work state stored in
// the file into a record that another operation rebuilt from the registry's copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "threads/record.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// The record of <id>.json, or nothing when the file is missing or cannot be read or parsed (or the
// id is not one plain file name).
std::optional<ThreadRecord> read_thread_record(const fs::path& threads_folder, std::string_view id);

// Deletes <id>.json; a missing file counts as deleted; another failure is ioError.
Result<void> remove_record_file(const fs::path& threads_folder, std::string_view id);

// The record to answer after a rename or an added root: `updated` with the work state of `stored`
// (state, a kept unknown state, startedAt when `updated` has none) when the two differ, and then
// written; a failed write is logged and the record is answered all the same.
ThreadRecord carry_thread_work_state(const fs::path& threads_folder,
                                     const std::optional<ThreadRecord>& stored, ThreadRecord updated);

}  // namespace tarnwick::threads
