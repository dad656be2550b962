// One folder of the project tree: the entries of a thread's root folder with their kind, size and
// time, marked where git's ignore rules or the root's `files.exclude` hide them, each file with its
// git state. Folders come first, then names in lower case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "editor/root_changes.h"
#include "git/status.h"
#include "threads/file_reads.h"

namespace tarnwick::editor::files {

namespace fs = std::filesystem;

struct FsEntry {
    std::string path;
    std::string name;
    bool is_dir = false;  // a folder, not a link to one
    std::optional<std::string> state;
    std::optional<std::uint64_t> size;  // a file, links followed
    std::optional<std::uint64_t> modified_ms;
    bool ignored = false;
    bool symlink = false;
    // "fifo", "socket" or "device" (links followed): shown as such and never opened as a file.
    std::optional<std::string> special;
};
// {path, name, isDir, state?, size?, modifiedMs?, ignored?, symlink?, special?}: the optional
// members only when present, `ignored` and `symlink` only when true.
nlohmann::ordered_json to_json(const FsEntry& entry);

// The git status of the watched roots, read once and kept until the watch sees the root change;
// a root the watch does not cover is read for every listing.
class StatusCache {
public:
    using Reader = std::function<Result<git::GitStatus>(const fs::path& root)>;
    explicit StatusCache(Reader reader = read_listing_status);

    Result<git::GitStatus> status(const fs::path& root);
    // The roots whose status the watch keeps fresh; the rest is dropped.
    void watch(const std::vector<fs::path>& roots);
    // The watch saw the root change.
    void invalidate(const fs::path& root);

    // `status --porcelain=v1` with the repository's fsmonitor hook switched off: listing a folder
    // must not run a program the repository names.
    static Result<git::GitStatus> read_listing_status(const fs::path& root);

private:
    Reader reader_;
    std::mutex lock_;
    std::set<fs::path> watched_;
    std::map<fs::path, git::GitStatus> fresh_;
};

// The entries of `folder` (the listed folder on disk; `prefix` its path below the root, "/"
// separated, no leading or trailing "/") with git's ignore marks, sorted. `.git` is left out.
std::vector<FsEntry> read_folder_entries(const fs::path& root, const fs::path& folder,
                                         std::string_view prefix, std::vector<threads::FileEntry> listed);
void mark_excluded_entries(std::vector<FsEntry>& entries, const ExcludeMatcher& matcher);
void apply_status_to_entries(std::vector<FsEntry>& entries, const git::GitStatus& status);

struct ListingPorts {
    const threads::ThreadSource& threads;
    // The root's `files.exclude` as the settings give it (the default patterns when they cannot).
    std::function<std::vector<std::string>(const fs::path& root)> exclude_patterns;
    StatusCache& status;
    // The open projects' own folders: listed without a thread.
    std::function<std::vector<fs::path>()> project_folders;
};
// The folder `path` of `root`, which must be a root of the thread (of any registered thread when
// none is named).
Result<std::vector<FsEntry>> list_directory_entries(const ListingPorts& ports,
                                                    const std::optional<std::string>& thread_id,
                                                    std::string_view root, std::string_view path);

}  // namespace tarnwick::editor::files
