// The work source of a project whose work lives on the coordination server: the launch creates the
// task and its run there from the worktree's commit, the worker claims exactly that task, checks
// what the server sent against the fingerprint and the repository, keeps the claim as a lease file
// keyed by the repository, renews it, and delivers the findings and the result at the run's end.
// A claim that fails undoes what its launch created and never leaves a lease behind.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "projects/lease_backend.h"
#include "projects/local_work_source.h"
#include "stellwort/transport.h"
#include "tasks/lease_file.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

// The governance repository's name in the project model and the domain the work is coordinated in.
struct GovernanceTarget {
    std::string repository;
    std::string domain;
};
using GovernanceLookup = std::function<std::optional<GovernanceTarget>(const fs::path& governance_clone)>;

// A transport built elsewhere, or the server's address and the client credential's file (read
// again on every use, so the token of the moment is sent).
struct WorkerClientSource {
    std::shared_ptr<const stellwort::StellwortTransport> ready;
    std::string base_url;
    std::string credential_path;
};

struct WorkerServerContext {
    WorkerClientSource client;
    GovernanceLookup governance;
};

struct LaunchedWork {
    std::string task_id;
    std::string run_id;  // empty when no run was opened
};

struct LaunchArtefact {
    std::string label;
    std::optional<std::string> task_key;
    std::optional<std::string> spec_path;
    std::optional<std::string> feature_folder;  // relative to the governance clone
};

Result<std::shared_ptr<const stellwort::StellwortTransport>> worker_client(const WorkerClientSource& source);
Result<void> cancel_task(const stellwort::StellwortTransport& transport, std::string_view task_id);
Result<void> close_run(const stellwort::StellwortTransport& transport, std::string_view run_id,
                       std::string_view state, const std::optional<std::string>& summary);
// Both flows log what went wrong and carry on.
void close_cancelled_run(const WorkerServerContext& context, const LaunchedWork& work);
void undo_launch(const WorkerServerContext& context, const LaunchedWork& work);

// The specifications `feature.yaml` references under its unindented `references:` line, in an
// inline (`specs: [a, b]`) or a block (`specs:` then `- a` lines) list; the rest of the file is
// passed over.
std::vector<std::string> feature_spec_references(std::string_view text);

// Pages of the domain's queued tasks a launch reads at most.
inline constexpr std::size_t kQueuedTaskPagesAtMost = 1000;

// Fixes the task to a published specification, cancels what earlier launches of the same task
// left queued (closing their active runs), creates the task and opens its run at the worktree's
// HEAD. Nothing of its own is left on the server when it fails after creating the task.
Result<LaunchedWork> launch_coordinated_work(const WorkerServerContext& context,
                                             const fs::path& governance_clone, const fs::path& worktree,
                                             const LaunchArtefact& artefact);

// "tarnwick-" and the 16-digit FNV-1a digest of the data folder's path.
std::string worker_id(const fs::path& data_folder);

// POST /claims/<id>/release with "<delivery key>-release", or "<claim id>-release" without a key.
Result<void> release_claim_on_server(const stellwort::StellwortWriteTransport& transport,
                                     std::string_view claim_id, std::string_view delivery_key);

// Whether the commit text may reach git: 40 or 64 hexadecimal digits.
bool is_commit_text(std::string_view text);

// The findings of class implementationDefect, each under "<key>-finding-<i>", i counting every
// finding; a failure is logged and the next one sent.
void publish_findings(const stellwort::StellwortWriteTransport& transport, std::string_view run_id,
                      std::string_view key, const nlohmann::ordered_json& findings);

struct StellwortWorkerSetup {
    std::string worker_id;
    std::vector<std::string> domains;
    fs::path governance_root;
    fs::path repository;     // keys the lease
    fs::path worker_folder;  // <data folder>/work
    fs::path worktree;
    WorkerServerContext server;
    std::shared_ptr<const stellwort::StellwortWriteTransport> transport;  // the worker credential's
    LaunchArtefact artefact;
};

class StellwortWorker final : public projects::WorkLeaseBackend {
public:
    explicit StellwortWorker(StellwortWorkerSetup setup);

    Result<projects::ClaimAnswer> claim() override;
    Result<std::string> renew(const std::string& lease_id) override;
    Result<void> release(const std::string& lease_id, projects::ReleaseReason reason) override;
    Result<projects::Delivered> deliver(const std::string& lease_id,
                                        const projects::RunReport& report) override;
    std::vector<std::string> degradations() const override;

    std::optional<LaunchedWork> launch() const;
    // How many callers have found the lease held by another and waited for it, for a test to see
    // one waiting.
    std::uint64_t lease_lock_waits() const { return lease_lock_waits_.load(); }

private:
    std::unique_lock<std::mutex> lock_lease();
    Result<projects::ClaimAnswer> claim_launched(const LaunchedWork& launched);
    Result<void> release_held(const std::string& lease_id, projects::ReleaseReason reason);
    StellwortWorkerSetup setup_;
    std::mutex lease_lock_;  // one change of the lease file at a time
    std::atomic<std::uint64_t> lease_lock_waits_{0};
    mutable std::mutex launch_lock_;
    std::optional<LaunchedWork> launch_;
};

// A lease of the server whose owner is dead: released there by its delivery key, then removed.
Result<void> release_dead_server_lease(const stellwort::StellwortWriteTransport& transport,
                                       const fs::path& file, const tasks::LeaseFile& lease);

// The server source of a chain: the worker credential's transport, the client credential's
// context, the governance target read from the project model.
Result<std::unique_ptr<projects::WorkLeaseBackend>> open_stellwort_worker(
    const projects::ServerLeaseSettings& server, const projects::ChainWork& work);

// The start-up pass over <data folder>/work, the server's leases of dead owners released there when
// this installation declares a server and a worker credential.
void resolve_prior_leases_with_server();

}  // namespace tarnwick::chain
