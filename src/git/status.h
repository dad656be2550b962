// The read side of a worktree's git state: its status as the git view shows it (branch, distance to
// the upstream, staged and unstaged changes), the paths it has changed, and the path filters that
// decide which file-system changes under a watched root matter. Status is read NUL-separated with
// core.quotepath=off, so every path is the real one (spaces, non-ASCII and quotes included).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

enum class ChangeKind { modified, added, deleted, untracked, renamed, conflicted };
std::string_view change_kind_name(ChangeKind kind);

// Paths hold the names' bytes; to_json writes them as path text (core/path_text.h).
struct ChangeEntry {
    std::string path;
    ChangeKind state = ChangeKind::modified;
    bool operator==(const ChangeEntry&) const = default;
};

struct GitStatus {
    std::string root;
    std::string branch;
    std::string expected_branch;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    std::vector<ChangeEntry> staged;
    std::vector<ChangeEntry> unstaged;
};
nlohmann::ordered_json to_json(const GitStatus& status);

// Parses `status --porcelain=v1 -b -z` output.
GitStatus parse_git_status(std::string_view output, std::string root, std::string expected_branch);
Result<GitStatus> read_git_status(const fs::path& folder, std::string expected_branch);

// Every path git's porcelain status names (a rename gives its old path, then its new one).
Result<std::vector<fs::path>> changed_paths(const fs::path& repo);
// The same relative, with untracked files one by one.
Result<std::vector<std::string>> changed_relative_paths(const fs::path& repo);

bool is_status_relevant_path(std::string_view relative);
bool is_governance_model_path(std::string_view relative);
bool is_git_dir_change_relevant(std::string_view relative);
// None when no change of the batch (paths under `root`) matters; else whether one touched the
// governance model.
std::optional<bool> event_touches_governance_model(const fs::path& root, const std::vector<fs::path>& paths);

}  // namespace tarnwick::git
