// A chain run's own worktree: made on the task branch at the start of the chain (and the branch
// published when the task has no development to merge into), and after a launch that failed, its
// run record shelved under <data folder>/runs/<task branch>/<stamp> before the worktree is retired
// or kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain/worktree_lookups.h"
#include "core/error.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

struct ChainRunContext {
    fs::path repository;
    fs::path worktree;
    std::string branch;
    fs::path governance_root;  // the governed repository of the task
    std::optional<DevelopmentTarget> development;
};

// git worktree add -b <branch> on the development branch (or the repository's HEAD without one);
// without a development the branch is published to origin, and a push that fails undoes the
// worktree and the branch (drovikBranchUnpublished).
Result<ChainRunContext> create_chain_worktree(const fs::path& repository, const fs::path& worktree,
                                              const std::string& branch, const fs::path& governance_root,
                                              const std::optional<DevelopmentTarget>& development);

struct PreservationOutcome {
    struct Entry {
        fs::path path;
        std::string text;
    };
    std::vector<Entry> problems;
    std::vector<Entry> skipped;
    std::optional<fs::path> destination;
    bool fully_preserved() const { return problems.empty(); }
};

// The shelf of a branch's run records: <data folder>/runs/<branch>.
Result<fs::path> run_shelf(const std::string& branch);
// A branch whose shelf would land on (or inside) a run's documents folder is refused, before anything
// is claimed: both live under <data folder>/runs.
Result<void> check_shelf_of_branch(const std::string& branch);

// Copies the worktree's .drovik (runs first) to <shelf>/<branch>/<stamp>, a folder made exclusively:
// a second record of the branch within one second gets "<stamp>-1", then "-2", so none is mixed into
// another. Links are recreated as links. Logged as it goes.
PreservationOutcome preserve_run_record(const fs::path& worktree, const std::string& branch,
                                        const fs::path& shelf);

// The end of a run's worktree: the record shelved, then the worktree retired (with its branch when
// an integration branch holds it or it is gone) when the run ended with code 0 or left no run
// folder, and the record was fully kept; otherwise kept, its build caches (folders tagged by
// CACHEDIR.TAG that git tracks nothing in) removed. `show` is the engine's account of the latest
// run, for the kept worktree's line. Answers what the retirement could not remove.
std::vector<std::string> end_run_worktree(const ChainRunContext& context, std::optional<std::int32_t> code,
                                          const Result<fs::path>& shelf,
                                          const std::optional<nlohmann::json>& show);
// end_run_worktree with the data folder's shelf.
std::vector<std::string> retire_run_worktree(const ChainRunContext& context,
                                             const std::optional<nlohmann::json>& show,
                                             std::optional<std::int32_t> code);
// After a failed launch: no exit code and no show.
std::vector<std::string> retire_worktree_after_failed_launch(const ChainRunContext& context);

// The caches below the folder removed (never entering .git or .drovik): the problems, each
// "<folder> (<cause>)".
std::vector<std::string> clear_worktree_caches(const fs::path& worktree);

}  // namespace tarnwick::chain
