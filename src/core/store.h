// The layer every JSON store stands on: strict reading, whole-file saving, and file names from ids.
//
// Saving writes the new content to a temporary file beside the target, flushes it to disk and
// renames it over the target, so a reader sees the old file or the new one, never a mix.
//
// Why the temporary name carries a process-wide sequence number beside the process id: a name made
// from the process id alone is the same for every save of one file in one process. Two saves running
// at once would then share it: one finds it taken and fails, or (opened without O_EXCL) truncates
// the other's half-written file, which the other then renames into place or deletes. A sequence
// number makes every write's name its own. Saves of one target within the process are also
// serialised, so the last rename is the last save made; other processes differ by process id.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/beneath.h"
#include "core/error.h"
#include "core/json_limits.h"
#include "core/record_reader.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

struct JsonReadOptions {
    // Refuse an object that names one member twice (nlohmann would keep the last silently).
    bool refuse_duplicate_keys = false;
};

// The whole file as text; a failure is ioError naming the file and the cause.
Result<std::string> read_text_file(const fs::path& file);
// The whole file as bytes, or the operating system's failure (so a caller can tell "absent" apart).
Expected<std::string, std::error_code> read_file_bytes(const fs::path& file);
// A store's file, as read_file_bytes reads it. A file over the stored-file limit is refused, read no
// further than the limit, with stored_file_too_large(); its message names the limit.
Expected<std::string, std::error_code> read_stored_file(const fs::path& file);
std::error_code stored_file_too_large();

// A file whose path a repository, a worktree or a plugin supplies, read below `root`; `file` is
// relative to the root or an absolute path under it. The way there may not leave the root (a link
// whose target lies outside it is refused; one inside it is followed), the file is opened without
// blocking (a FIFO cannot hold the read) and read only when it is a regular file, and no more than
// `limit` + 1 bytes are read. Nothing when it (or the root) does not exist; else ioError
// "<file>: <cause>", the cause naming the limit for a file larger than `limit`.
Result<std::optional<std::string>> read_rooted_file(const fs::path& root, const fs::path& file,
                                                    std::uint64_t limit);
// The same for `relative` below the open folder `folder` (shown as `shown_folder` in the errors).
Result<std::optional<std::string>> read_file_below(int folder, const fs::path& shown_folder,
                                                   const fs::path& relative, std::uint64_t limit);
// The same checks for a file of the user's own folders (the global settings, the agent profiles),
// where a link may lead anywhere.
Result<std::optional<std::string>> read_plain_file(const fs::path& file, std::uint64_t limit);
// The cause of a failure of the two readers above, without the "io error: <file>: " before it.
std::string file_fault_cause(const AppError& error, const fs::path& file);

struct RootedSave {
    // A new file's permission bits (before the umask); a file already there keeps its own.
    unsigned mode = 0666;
    // When the folder refuses the temporary file, a regular file already there is overwritten in place.
    bool allow_in_place = false;
    // Longer text is refused with jsonTooLarge before anything is touched.
    std::uint64_t max_bytes = kStoredFileLimits.max_bytes;
};
// Replaces `file` below `root` (relative to the root, or an absolute path under it) with `text`, as
// save_text_atomic does, without leaving the root: its folder and every missing one on the way are
// made and opened beneath the root's descriptor (as read_rooted_file resolves them: a link whose target
// lies outside is refused, one inside followed), and the temporary file is made, flushed and renamed
// through the folder's descriptor. A link standing at the file's name is followed when its target lies
// below the root (the target is replaced, the link stays); one out of it is refused. Failures are
// ioError "<file>: <cause>".
Result<void> save_rooted_text_atomic(const fs::path& root, const fs::path& file, std::string_view text,
                                     const RootedSave& options = {});
// save_rooted_text_atomic that replaces the file only while it holds `held` byte for byte (none: only
// while nothing stands there), compared at the rename (rename_over_held, core/atomic_write.h); false
// when it held something else, with nothing written.
Result<bool> save_rooted_text_over(const fs::path& root, const fs::path& file, std::string_view text,
                                   const std::optional<std::string>& held, const RootedSave& options = {});
// The folder below `root`, opened as read_rooted_file opens a file; nothing when it (or the root) does
// not exist. With `make`, it is made (and every missing folder on the way, each beneath the root)
// instead.
Result<std::optional<beneath::Fd>> open_rooted_folder(const fs::path& root, const fs::path& folder,
                                                      bool make = false);
// Removes `path` below `root` (a folder with everything in it); a link is removed as the link, and the
// way there may not leave the root. Nothing to do when it is gone.
Result<void> remove_rooted(const fs::path& root, const fs::path& path);

// Parses JSON text read from `file` (named in the error) within the stored-file limits: a passed
// limit is jsonTooLarge or jsonTooDeep, a fault of the text ioError.
Result<nlohmann::json> parse_json(std::string_view text, const fs::path& file, JsonReadOptions options = {});
Result<nlohmann::json> read_json_file(const fs::path& file, JsonReadOptions options = {});

// Replaces `file` with `text`, creating its folder. `mode` is the new file's permission bits
// (before the umask); stores holding secrets pass 0600. Text over the stored-file limit is refused
// with jsonTooLarge before anything is touched.
Result<void> save_text_atomic(const fs::path& file, std::string_view text, unsigned mode = 0666);
// Pretty JSON, 2-space indent, members in the value's own order. A value over the stored-file
// limits (nesting or text size) is refused with jsonTooDeep or jsonTooLarge before anything is
// touched.
Result<void> save_json_atomic(const fs::path& file, const nlohmann::ordered_json& value,
                              unsigned mode = 0666);
// The pretty text a store writes for `value` (2-space indent), within the stored-file limits; the
// errors name `file`. Throws what nlohmann's dump throws (text that is not UTF-8).
Result<std::string> stored_json_text(const fs::path& file, const nlohmann::ordered_json& value);

// The temporary file one save uses: "." + name + ".tmp-" + pid + "-" + sequence, beside the file.
fs::path store_temp_path(const fs::path& file, std::uint32_t pid, std::uint64_t sequence);

// folder/<id><extension> when `id` (from outside) is one plain path component; else an error, so
// no id can name a file outside the folder.
Result<fs::path> store_file(const fs::path& folder, std::string_view id, std::string_view extension);

// A stored file's record, read member by member (core/record_reader.h) with faults that name `file`;
// fails unless `value` is an object. The reader refers to `value`, which must outlive it.
Result<RecordReader> stored_record(const nlohmann::json& value, const fs::path& file);

// A member read from a stored record, its fault as ioError.
template <class T>
Result<T> stored_member(Expected<T, std::string>&& read) {
    if (read) return Result<T>(std::in_place, std::move(*read));
    return std::unexpected(errors::io_error(read.error()));
}

}  // namespace tarnwick::app
