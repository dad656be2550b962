// The file manager's operations on a thread's files: create, copy, merge copy between roots, move and
// rename with undo, delete after a local-history copy, the writable flag and the probe. Every path is
// confined to the thread's roots first (threads::confine_to_thread, links resolved), and every change
// is made beneath the root's descriptor (core/beneath.h), so a link planted meanwhile cannot lead outside.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/beneath.h"
#include "core/error.h"
#include "editor/documents/stores.h"
#include "editor/files/listing.h"
#include "editor/history/commands.h"
#include "threads/source.h"

namespace tarnwick::editor::files {

inline constexpr std::size_t kUndoLimit = 50;
inline constexpr std::uint64_t kProbeWindow = 8192;
inline constexpr std::uint64_t kProbeTooLarge = 52'428'800;
// fs_create_file_bytes takes at most this much (the largest file the editor previews).
inline constexpr std::size_t kBytesLimit = 67'108'864;
// One fs_delete names at most this many paths.
inline constexpr std::size_t kDeleteLimit = 10'000;

struct MovedEntry {
    std::string root;
    std::string from;
    std::string path;
};
nlohmann::ordered_json to_json(const MovedEntry& moved);

struct DeleteOutcome {
    std::uint64_t deleted = 0;
    std::uint64_t versions = 0;
};
nlohmann::ordered_json to_json(const DeleteOutcome& outcome);

struct FileProbe {
    std::uint64_t size = 0;
    bool binary = false;
    bool too_large = false;
};
nlohmann::ordered_json to_json(const FileProbe& probe);

// The undo journal: per thread, the last kUndoLimit moves, in memory only.
class FileOpsState {
public:
    // The git states the project tree shows, kept fresh by the watch.
    StatusCache listing_status;

    struct Move {
        std::string root;
        std::string from;
        std::string to;
    };
    void push(const std::string& thread_id, Move move);
    std::optional<Move> pop(const std::string& thread_id);

private:
    std::mutex lock_;
    std::map<std::string, std::deque<Move>, std::less<>> journal_;
};

// What the operations reach; the assembly binds it.
struct FileOps {
    const threads::ThreadSource& threads;
    documents::DocumentStores& stores;
    const history::commands::EditorHistoryState& history;
    FileOpsState& state;
    // The exclude globs of the settings in force for a root ("files.exclude").
    std::function<std::vector<std::string>(const fs::path& root)> exclude_globs;
    // The open projects' own folders, listed before a thread works in them.
    std::function<std::vector<fs::path>()> project_folders;
};

// A path of a root of a thread that passed the path rules, with the root's descriptor.
struct GuardedPath {
    fs::path root;         // as the request names it
    std::string relative;  // plain names joined by "/", never empty
    fs::path absolute;     // root / relative, its last link not resolved
    app::beneath::Fd root_fd;
};

// The rules every path a file operation touches passes first: `root` one of the thread's roots, `path`
// plain names (no "..", not absolute), not the root itself, no ".git" component, and the folder
// holding it inside the root once links are resolved. The last name stays as it is: a link there is
// acted on itself. `git_verb` ends the ".git" message ("touch", "write", "change").
Result<GuardedPath> guard_path_in_root(const threads::ThreadRecord& thread, std::string_view root,
                                       std::string_view path, std::string_view git_verb = "touch");

// An absolute path outside the request's root that a copy or a comparison reads: absolute without
// "..", present, no ".git" below its root, and, links resolved, inside a root of a registered thread.
// Answers its resolved form.
Result<fs::path> guard_source_path(const threads::ThreadSource& threads, std::string_view source);

Result<void> create_folder(const FileOps& ops, std::string_view thread_id, std::string_view root,
                           std::string_view path);
Result<void> create_empty_file(const FileOps& ops, std::string_view thread_id, std::string_view root,
                               std::string_view path);
Result<void> create_file_with_bytes(const FileOps& ops, std::string_view thread_id, std::string_view root,
                                    std::string_view path, std::string_view bytes);
Result<void> copy_into_root(const FileOps& ops, std::string_view thread_id, std::string_view from,
                            std::string_view root, std::string_view to);
Result<void> merge_copy(const FileOps& ops, std::string_view thread_id, std::string_view source_root,
                        std::string_view destination_root, std::string_view path, bool overwrite);
Result<DeleteOutcome> delete_entries(const FileOps& ops, std::string_view thread_id, std::string_view root,
                                     const std::vector<std::string>& paths);
Result<MovedEntry> move_entry(const FileOps& ops, std::string_view thread_id, std::string_view root,
                              std::string_view path, std::string_view to_dir);
Result<MovedEntry> rename_entry(const FileOps& ops, std::string_view thread_id, std::string_view root,
                                std::string_view path, std::string_view name);
Result<MovedEntry> undo_last_move(const FileOps& ops, std::string_view thread_id);
// The read-only state afterwards.
Result<bool> set_writable(const FileOps& ops, std::string_view thread_id, std::string_view root,
                          std::string_view path, bool writable);
Result<FileProbe> probe_file(const FileOps& ops, std::string_view thread_id, std::string_view root,
                             std::string_view path);

// The temporary name a merge copy writes before it renames: ".tarnwick-copy-<pid>-<n>".
std::string merge_temp_name();

}  // namespace tarnwick::editor::files
