// Whole-file replacement for the editor's writers and the window state: a reader sees either the old
// content or the new one, never a half-written file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/expected.h"
#include "core/io_error.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

// Moves the temporary file over the target; an existing target is replaced.
using RenameOperation =
    std::function<Expected<void, std::error_code>(const fs::path& from, const fs::path& to)>;

// Flushes the folder itself, so the names made or replaced in it survive a crash (a rename lives in
// its folder: until the folder reaches the disk, a crash can bring the old file back). A file system
// that cannot flush folders (EINVAL) has nothing more to do.
Expected<void, std::error_code> sync_folder(const fs::path& folder);

// The platform's plain replacing rename.
Expected<void, std::error_code> replacing_rename(const fs::path& from, const fs::path& to);

// Renames `from` over `to` only while `to` holds `held` byte for byte (none: only while nothing
// stands at `to`), and answers whether it did. Where the file system swaps two names at once, the
// swap is the compare: the file that stood at `to` is read after it left the name, and swapped back
// when it was not what was read, so only a writer that still held the old file open, or that
// replaced the name between the two swaps, can lose its write. Elsewhere `to` is compared just
// before the rename. When it answers false, `from` still holds what it held. A file over `limit`
// bytes counts as changed.
Expected<bool, std::error_code> rename_over_held(int from_folder, const fs::path& from, int to_folder,
                                                 const fs::path& to, const std::optional<std::string>& held,
                                                 std::uint64_t limit);

// The temporary file beside `target`: "." + name + ".tarnwick-tmp-" + pid + "-" + sequence.
fs::path atomic_temp_path(const fs::path& target, std::uint32_t pid, std::uint32_t sequence);
// The folder in `folder` in which a write names its temporary files for the rename (under the
// names atomic_temp_path gives them): ".tarnwick-tmp-" + pid + "-" + sequence, holding a
// ".gitignore" of "*" while it lasts.
fs::path atomic_rename_folder(const fs::path& folder, std::uint32_t pid, std::uint32_t sequence);

// Writes `bytes` to a fresh temporary file beside the target (a symbolic link's target is the one
// replaced; the link stays), forces it to disk, carries the target's permission bits over and
// renames it into place, then flushes the folder so the rename itself survives a crash. The
// temporary file is made without a name (O_TMPFILE) and linked under its temporary name only for
// the rename, in its rename folder beside the target (atomic_rename_folder), which git never lists:
// a process killed while the file fills leaves nothing behind, one killed at the rename at most that
// folder. A file system without O_TMPFILE gets the named file beside the target from the start. When the
// folder refuses the temporary file and `allow_in_place` is set, an existing target is overwritten in place
// instead. Answers the new modification time in milliseconds since the epoch.
Expected<double, editor::EditorIoError> write_file_atomic(const fs::path& target, std::string_view bytes,
                                                          bool allow_in_place,
                                                          const RenameOperation& rename = replacing_rename);

// Runs `step(i)` for every i below `count`, on a few threads side by side when there are many (the
// calling one among them); returns when every step has. Steps must not throw.
void for_each_alongside(std::size_t count, const std::function<void(std::size_t)>& step);

struct AtomicWrite {
    fs::path target;
    std::string_view bytes;
};
struct AtomicBatchOptions {
    bool allow_in_place = false;
    unsigned new_file_mode = 0666;  // a file that does not exist yet; an existing target keeps its bits
    RenameOperation rename = replacing_rename;
};
struct AtomicBatchFailure {
    std::size_t index = 0;    // the write that failed
    std::size_t written = 0;  // how many writes, from the first, are in place (the caller puts them back)
    editor::EditorIoError error;
};

// The writes of one change, each as `write_file_atomic` makes it (unnamed temporary files while the
// batch is at most 256 writes, named ones past that, since every unnamed one stays open until the
// commit), in order, but made durable together: every temporary file is filled and forced to disk first, then
// each is renamed into place and every folder flushed once. A failure while filling leaves every target as it
// was; one while renaming leaves the earlier ones written, and one while flushing a folder all of them.
Expected<void, AtomicBatchFailure> write_files_atomic(std::span<const AtomicWrite> writes,
                                                      const AtomicBatchOptions& options = {});

// `write_files_atomic` in two halves, so other work can be made durable while the files fill: the
// batch's temporary files filled and on the disk, no target touched yet. `commit` puts them in place
// as `write_files_atomic` does; a batch let go uncommitted removes its temporary files. The bytes
// of the writes must outlive it.
class StagedFiles {
public:
    StagedFiles(StagedFiles&&) noexcept;
    StagedFiles& operator=(StagedFiles&&) noexcept;
    ~StagedFiles();
    Expected<void, AtomicBatchFailure> commit();

private:
    struct State;
    explicit StagedFiles(std::unique_ptr<State> state);
    friend Expected<StagedFiles, AtomicBatchFailure> stage_files_atomic(std::span<const AtomicWrite>,
                                                                        const AtomicBatchOptions&);
    std::unique_ptr<State> state_;
};
Expected<StagedFiles, AtomicBatchFailure> stage_files_atomic(std::span<const AtomicWrite> writes,
                                                             const AtomicBatchOptions& options = {});

}  // namespace tarnwick::app
