// How far the trunk moved on under the documents a task reads: the tool writes the task's context
// (into a private scratch folder, removed after) and names the documents it draws on, and git counts
// the trunk's commits not yet in the governance worktree that touch them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "governance/task_governance.h"
#include "projects/governance_cache.h"

namespace tarnwick::governance {

struct TrunkDrift {
    std::string trunk;
    std::uint64_t commits = 0;
    std::vector<std::string> documents;  // the given paths those commits touch, each once, newest first
    bool operator==(const TrunkDrift&) const = default;
};
// {trunk, commits, documents}.
nlohmann::ordered_json to_json(const TrunkDrift& drift);

// The commits of HEAD..<trunk> that touch the paths (each read literally); none for no paths, a
// detached HEAD, a git failure or no such commit.
std::optional<TrunkDrift> trunk_commits_behind(const std::filesystem::path& repository,
                                               const std::string& trunk,
                                               const std::vector<std::string>& paths);

// `quorrel task-context --id <id> --out <file> -d <root> --json` (0.29.0 or later): the documents of
// an answer that counts (written, a sha256 digest), in its order; empty on any failure.
std::vector<std::string> task_context_documents(const std::filesystem::path& root,
                                                const std::string& identifier,
                                                const std::filesystem::path& out);

// The drift of one task identifier: none at once when running behind was accepted, and none
// whenever something on the way fails.
std::optional<TrunkDrift> prepare_task_context(bool behind_accepted, const GovernanceContext& context,
                                               const std::string& identifier,
                                               projects::Cache* cache = nullptr);

}  // namespace tarnwick::governance
