// What becomes of the leases an instance left behind when it ended without giving them back (it
// crashed, was killed, the machine restarted). At start-up a dead owner's lease whose worktree still
// holds an engine run record is kept, so the unfinished run blocks a new chain there until the user
// decides; one without a record is released. The user releases a kept lease by hand.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "tasks/lease_file.h"

namespace tarnwick::leases {

namespace fs = std::filesystem;

struct PriorLeaseOutcome {
    enum class Kind { kept, released } kind = Kind::kept;
    std::string task_id;
    bool operator==(const PriorLeaseOutcome&) const = default;
};

// The leases that carry `expiresAt` are the coordination server's: the start-up pass hands each to
// this hook instead of judging it (none leaves them alone).
using ServerLeaseHook = std::function<void(const fs::path& file, const tasks::LeaseFile& lease)>;

// Every lease of the worker folder, grouped by its repository's key: a dead owner's lease is kept
// with a run record and released without one; live and unknown owners' leases are not touched. Then
// the dead instances' lock files are removed. A failed group is logged and the next one visited; the
// first error is the answer.
Result<std::vector<PriorLeaseOutcome>> resolve_prior_leases(const fs::path& worker_folder,
                                                            const ServerLeaseHook& server_leases = {});

// One group of leases of one repository, in order; the first failed release fails the group.
Result<std::vector<PriorLeaseOutcome>> resolve_repository_leases(
    const fs::path& worker_folder, const std::vector<tasks::ListedLease>& group);

// Logs the release (before the file goes) and deletes the file; a missing file is no error.
Result<void> release_dead_lease(const fs::path& file, const tasks::LeaseFile& lease);

struct KeptLeaseRelease {
    std::optional<std::string> task_id;  // none when the worktree had no lease
    std::optional<fs::path> record;
};
// The user's release of a worktree's lease: refused with chainLeaseLive while its owner is not known
// to be dead; a record is not required.
Result<KeptLeaseRelease> release_kept_lease(const fs::path& worker_folder, const fs::path& worktree);

// The start-up step over <data folder>/work: its failures are logged, never answered.
void resolve_prior_leases_at_start_up();

}  // namespace tarnwick::leases
