// The read-only views of a worktree that the thread views ask for: the diff of one file, the diff of
// one commit, and a file as it is in HEAD or in one stage of a conflict. Diffs are read with a cap,
// so a huge one never fills memory, and sent cut at a line with a marker line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "git/runner.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

inline constexpr std::size_t kDiffLimit = 1024 * 1024;

struct DiffView {
    std::string diff;
};
nlohmann::ordered_json to_json(const DiffView& view);
struct FileView {
    std::optional<std::string> text;
};
nlohmann::ordered_json to_json(const FileView& view);

enum class FileSide { head, base, ours, theirs };
Result<FileSide> parse_file_side(std::string_view rev);

// Whether HEAD of the repository at `repo` lacks `file` (relative to it); true as well when git
// cannot answer (no commit yet, not a repository, git missing). Waits for git.
bool is_untracked_at_head(const fs::path& repo, std::string_view file);

// Standard output kept up to `cap` bytes (the rest read and counted, not kept).
struct CappedOutput {
    std::string kept;
    std::uint64_t total = 0;
};
// gitError as run_git_output makes it when git cannot start or exits non-zero.
Result<CappedOutput> run_git_capped(const GitCommand& command, std::string_view what, std::size_t cap);

// The text cut after the last line feed within the limit, and the marker line; as it is when short.
std::string truncate_diff(std::string_view text);
// The same from a capped read of a text `total` bytes long of which `kept` holds the first bytes.
std::string truncate_diff(const CappedOutput& output);

Result<std::string> diff_file(const fs::path& root, const std::string& path, bool staged);
Result<std::string> commit_diff(const fs::path& root, const std::string& sha);
Result<std::optional<std::string>> file_version(const fs::path& root, const std::string& path, FileSide side);
std::optional<std::string> tree_blob_id(std::string_view listing, std::string_view path);

}  // namespace tarnwick::git
