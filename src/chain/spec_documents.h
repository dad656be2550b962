// The specification documents a run reads when it has no context document: the texts its claimed
// lease carries, written under the run's folder, and for a run without identifier the files its
// branch changed, within the briefing ceilings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::chain {

namespace fs = std::filesystem;

// A specification text of the claimed lease: its file name and its content.
struct SpecText {
    std::string file_name;
    std::string text;
};

// The written specification files (names that are not one plain component skipped), then, without
// an identifier, the branch-change files. Never fails.
std::vector<fs::path> write_spec_documents(const std::vector<SpecText>& texts,
                                           std::string_view run_folder_name, const fs::path& governed_root,
                                           bool has_identifier);

// What the branch changed against the first of origin/main, origin/master, origin/develop that
// gives something, then the uncommitted and the untracked files, each once. A file is handed over
// only when it is a regular file itself (not a link) whose resolved path stays under the root.
std::vector<fs::path> branch_change_documents(const fs::path& governed_root);

// `git -C <folder> -c core.quotePath=false <args> -z`'s names; empty on any failure.
std::vector<std::string> read_branch_changes(const fs::path& folder, const std::vector<std::string>& args);

}  // namespace tarnwick::chain
