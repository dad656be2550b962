/*
 * Settles the leases of instances that have ended, for a whole worker folder at start-up or for
 * one worktree at the user's request. The start-up pass lists the leases, sets aside those with an
 * expiry, groups the rest by repository key and resolves each group in turn. Within a group, a
 * lease is acted on only when its owner is found dead, and a run record in its worktree then
 * decides between keeping and releasing.
 */
#include "leases/recovery.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "core/folders.h"
#include "core/try.h"
#include "git/worktree.h"
#include "tasks/instances.h"

namespace tarnwick::leases {

Result<void> release_dead_lease(const fs::path& file, const tasks::LeaseFile& lease) {
    tasks::worker_log("[worker] a prior lease with no record was released: task '" + lease.task_id +
                      "', run '" + lease.run_id + "'");
    std::error_code ec;
    fs::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected(errors::io_error(ec.message()));
    return {};
}

namespace {

// One pass asks about each owner once: many leases share few instances.
class LivenessOnce {
public:
    explicit LivenessOnce(const fs::path& worker_folder) : worker_folder_(worker_folder) {}
    bool dead(const std::string& owner) {
        // `fresh` is true only for an owner not seen before, and only then is the placeholder
        // replaced by a real lookup. The answer then holds for the life of the object, so an
        // instance that dies during the pass is still judged as first found.
        auto [at, fresh] = known_.try_emplace(owner, tasks::InstanceLiveness::unknown);
        if (fresh) at->second = tasks::instance_liveness(worker_folder_, owner);
        // Unknown counts as not dead, so a lease in doubt is left alone.
        return at->second == tasks::InstanceLiveness::dead;
    }

private:
    // A reference, so the path given to the constructor must outlive this object.
    const fs::path& worker_folder_;
    std::map<std::string, tasks::InstanceLiveness> known_;
};

Result<std::vector<PriorLeaseOutcome>> resolve_group(LivenessOnce& liveness,
                                                     const std::vector<tasks::ListedLease>& group) {
    std::vector<PriorLeaseOutcome> outcomes;
    for (const auto& [file, lease] : group) {
        // Such a lease yields no outcome, so the result can be shorter than the group.
        if (!liveness.dead(lease.owner_instance)) continue;
        if (auto record = git::latest_run_dir(lease.worktree)) {
            tasks::worker_log("[worker] a prior lease with a record was kept: task '" + lease.task_id +
                              "', record '" + record->string() + "'");
            outcomes.push_back({PriorLeaseOutcome::Kind::kept, lease.task_id});
            continue;
        }
        // A failure returns at once: the later leases of the group are not visited, and the error
        // takes the place of the outcomes gathered so far.
        TRY(release_dead_lease(file, lease));
        outcomes.push_back({PriorLeaseOutcome::Kind::released, lease.task_id});
    }
    return outcomes;
}

}  // namespace

Result<std::vector<PriorLeaseOutcome>> resolve_repository_leases(
    const fs::path& worker_folder, const std::vector<tasks::ListedLease>& group) {
    LivenessOnce liveness(worker_folder);
    return resolve_group(liveness, group);
}

Result<std::vector<PriorLeaseOutcome>> resolve_prior_leases(const fs::path& worker_folder,
                                                            const ServerLeaseHook& server_leases) {
    std::vector<std::pair<fs::path, std::string>> unreadable;
    auto listed = TRY(tasks::read_lease_folder(worker_folder, &unreadable));
    // Such a file blocks its worktree's claims for good, so the user is told where it is.
    for (const auto& [file, reason] : unreadable)
        tasks::worker_log("[worker] a prior lease cannot be read, so it is kept: " + file.string() + ": " +
                          reason);
    std::map<std::string, std::vector<tasks::ListedLease>> groups;
    std::map<std::string, std::string> repository_keys;  // many leases name one repository
    for (auto& entry : listed) {
        if (entry.second.expires_at) {
            if (server_leases) server_leases(entry.first, entry.second);
            continue;
        }
        auto [key, fresh] = repository_keys.try_emplace(entry.second.repo);
        // The key is worked out once per distinct `repo` text. Two texts with the same key still
        // share a group, because the groups are indexed by the key.
        if (fresh) key->second = tasks::lease_key(entry.second.repo);
        groups[key->second].push_back(std::move(entry));
    }
    // Shared by all groups, so an owner with leases in several repositories is looked up once per
    // pass.
    LivenessOnce liveness(worker_folder);
    std::vector<PriorLeaseOutcome> outcomes;
    std::optional<AppError> first_error;
    for (const auto& [key, group] : groups) {
        auto resolved = resolve_group(liveness, group);
        if (!resolved) {
            tasks::worker_log("[worker] a prior lease could not be resolved: " + resolved.error().message());
            if (!first_error) first_error = resolved.error();
            continue;
        }
        outcomes.insert(outcomes.end(), resolved->begin(), resolved->end());
    }
    // Runs after every group, even when one failed, so the owners above are judged while the lock
    // files of dead instances are still in place.
    tasks::reap_dead_instances(worker_folder);
    if (first_error) return std::unexpected(std::move(*first_error));
    return outcomes;
}

Result<KeptLeaseRelease> release_kept_lease(const fs::path& worker_folder, const fs::path& worktree) {
    auto lease = TRY(tasks::read_lease_file(worker_folder, worktree));
    // No lease is a success with both fields empty, so releasing the same worktree twice does not
    // fail.
    if (!lease) return KeptLeaseRelease{};
    if (tasks::instance_liveness(worker_folder, lease->owner_instance) != tasks::InstanceLiveness::dead)
        return std::unexpected(errors::chain_lease_live(worktree.string(), lease->task_id));
    // Looked up for the log line and the answer only; whether a record exists does not change the
    // release.
    auto record = git::latest_run_dir(worktree);
    TRY(tasks::remove_lease_file(worker_folder, worktree));
    tasks::worker_log("[worker] a kept lease was released by the user: task '" + lease->task_id +
                      "', record '" + (record ? record->string() : std::string()) + "'");
    return KeptLeaseRelease{lease->task_id, record};
}

void resolve_prior_leases_at_start_up() {
    auto data = app::ui_state_dir();
    if (!data) {
        tasks::worker_log("[worker] no lease directory to resolve: " + data.error().message());
        return;
    }
    // No hook is passed, so leases with an expiry are left as they are. The outcomes are not used
    // here, since the pass logs each kept or released lease itself.
    if (auto resolved = resolve_prior_leases(*data / "work"); !resolved)
        tasks::worker_log("[worker] prior leases could not be resolved: " + resolved.error().message());
}

}  // namespace tarnwick::leases
