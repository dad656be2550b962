// Comparing a selection of files and folders with a revision across the window's repositories: how
// the selection falls on the repositories (no git), and per repository the changed files of the
// selection with their line counts, renames and untracked files. Cancellable by request number.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vcs/history/history_records.h"
#include "vcs/state.h"

namespace tarnwick::vcs {

// Component-wise order of paths.
struct PathOrder {
    bool operator()(const fs::path& a, const fs::path& b) const { return a < b; }
};

struct SelectionScope {
    std::vector<fs::path> repositories;
    std::set<fs::path, PathOrder> skipped;
    bool single_file = false;
};
nlohmann::ordered_json to_json(const SelectionScope& scope);

// `a` is `b` or lies below it, as given or in canonical form.
bool path_under(const fs::path& a, const fs::path& b);
bool outside_repositories(const RepoSet& set, const fs::path& path);
// Each path in canonical form, or as given when it has none.
std::vector<fs::path> canonical_selection(const std::vector<std::string>& paths);
SelectionScope selection_scope(const RepoSet& set, const std::vector<std::string>& paths);
// vcsNotInScope with the first path that is relative or beyond the repositories, the window's project
// folder and every folder above a repository.
Result<void> check_paths_in_scope(VcsState& state, std::string_view window, const RepoSet& set,
                                  const std::vector<std::string>& paths);

struct ComparedFile {
    std::string path;
    FileStatusKind kind = FileStatusKind::modified;
    std::optional<std::string> old_path;
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    bool operator==(const ComparedFile&) const = default;
};

struct RepositoryComparison {
    fs::path root;
    std::optional<std::string> revision;
    std::vector<ComparedFile> files;
    std::optional<std::string> error;
    bool missing_revision = false;
};

struct PathsComparison {
    std::vector<RepositoryComparison> repositories;
    std::vector<fs::path> skipped_paths;
};
nlohmann::ordered_json to_json(const PathsComparison& comparison);
// The command's answer: compact JSON, every key written, absent values null.
std::string path_comparison_to_json(const PathsComparison& comparison);

struct NumstatRecord {
    std::string path;
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
};
std::optional<NumstatRecord> parse_numstat_record(std::string_view piece);
// Line feeds, plus one for a last line without one; 0 for a file above 10 MiB, unreadable or binary.
std::uint32_t untracked_line_count(const fs::path& file);

Result<GitOutput> run_git_strict_cancellable(const fs::path& root, const std::vector<std::string>& args,
                                             const GitCancel& cancel);
bool is_selected_change(const RepoHandle& repo, const RepoSet& set, const std::vector<fs::path>& selection,
                        std::string_view printed);
// Fails only for an invalid revision or a cancellation; a repository that cannot be compared says so
// in its record.
Result<PathsComparison> compare_paths(const RepoSet& set, const std::vector<std::string>& paths,
                                      std::string_view revision,
                                      const std::optional<std::vector<std::string>>& repositories,
                                      const GitCancel& cancel);

}  // namespace tarnwick::vcs
