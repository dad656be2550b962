// Shelves: changes of one repository kept aside as patch text in the project's shelf folder, one
// folder per shelf holding `shelved.patch` and `shelf.json`. Both files are written through a
// temporary file and a rename before the work tree is reverted, so a failed write loses nothing.
// The folder lies in the project, which supplies it: every file of it is read, written and removed
// below the project's root (core/store.h), so a link in the project cannot lead a shelf out of it,
// and a FIFO, a device or an oversized file there is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_limits.h"
#include "vcs/diff/patch.h"
#include "vcs/history/history_records.h"
#include "vcs/roots.h"
#include "vcs/status/temp_index.h"

namespace tarnwick::vcs {

// A project's shelf folder, <root>/.tarnwick/shelf.
struct Shelves {
    fs::path root;
    fs::path folder() const;
};

// The most a shelf's patch holds: what the page can send to be imported.
inline constexpr std::uint64_t kShelfPatchMaxBytes = app::kRequestBodyLimits.max_bytes;

// The record of `shelf.json`.
struct ShelfInfo {
    std::string name;
    double time_ms = 0;
    std::optional<std::string> branch;
    std::vector<ChangedFile> files;
    std::optional<std::string> repo;
    bool operator==(const ShelfInfo&) const = default;
};

struct Shelf {
    std::string id;
    std::string name;
    double time_ms = 0;
    std::optional<std::string> branch;
    std::optional<std::string> repo;
    std::vector<ChangedFile> files;
};
// {id, name, timeMs, branch, repo, files}
nlohmann::ordered_json to_json(const Shelf& shelf);

struct ShelfFileDiff {
    std::string path;
    std::string patch;
    std::optional<std::string> before;
    std::optional<std::string> after;
};
// {path, patch, before, after}
nlohmann::ordered_json to_json(const ShelfFileDiff& diff);

// One file's stretch of a patch text.
struct PatchSection {
    std::string text;
    PatchFile file;
};

// The `shelf.json` text; none when the record cannot be read (repeated keys, missing or ill-typed
// members, an unknown kind).
std::string write_shelf_json(const ShelfInfo& info);
// The record or the reader's message: an object by key (unknown keys skipped), or the array of
// name, timeMs, branch, files, repo, where a missing required one reads "invalid length <its
// position>, expected struct Info with 5 elements".
Result<ShelfInfo> read_shelf_info_text(std::string_view text);
std::optional<ShelfInfo> parse_shelf_json(std::string_view text);

// The base of a new shelf's id: runs of characters other than Unicode letters and digits become
// one "_", none at either end, at most 60 characters, "shelf" when nothing is left.
std::string shelf_name_slug(std::string_view name);
std::vector<std::size_t> patch_file_starts(std::string_view patch);
std::vector<PatchSection> split_patch_by_file(std::string_view patch);

// The folder of an existing shelf; the id must be one plain folder name.
Result<fs::path> shelf_folder(const Shelves& shelves, std::string_view id);
std::optional<ShelfInfo> read_shelf_entry(const Shelves& shelves, std::string_view id);
Result<std::string> read_shelved_patch(const Shelves& shelves, std::string_view id);

// A test may make the next durable write of a shelf fail.
void fail_next_shelf_write_for_test(bool fail);

Result<Shelf> shelve_op(const RepoHandle& repo, const Shelves& shelves, std::string_view name,
                        const std::vector<fs::path>& paths);
Result<Shelf> shelve_changes(const RepoHandle& repo, const Shelves& shelves, std::string_view name,
                             const std::vector<std::string>& relative);
Result<void> revert_shelved_files(const RepoHandle& repo, const std::vector<ChangedFile>& files);
// Newest first; an empty list when the folder cannot be listed.
Result<std::vector<Shelf>> list_shelves(const Shelves& shelves);
Result<ApplyOutcome> unshelve(const RepoHandle& repo, const Shelves& shelves, std::string_view id,
                              bool remove, const std::optional<std::string>& path);
Result<std::vector<ShelfFileDiff>> shelf_diff(const RepoHandle& repo, const Shelves& shelves,
                                              std::string_view id);
Result<std::string> shelf_patch(const Shelves& shelves, std::string_view id,
                                const std::optional<std::string>& path);
Result<void> delete_shelf(const Shelves& shelves, std::string_view id,
                          const std::optional<std::string>& path);
Result<void> rename_shelf(const Shelves& shelves, std::string_view id, std::string_view name);
Result<void> import_shelf(const Shelves& shelves, std::string_view name, std::string_view patch,
                          const std::optional<std::string>& repo);
Result<std::optional<std::string>> shelf_repo(const Shelves& shelves, std::string_view id);

}  // namespace tarnwick::vcs
