// The local work source (the git worker): leases kept as files in the data folder's `work` folder,
// one per task worktree (tasks::LeaseFile under the worktree's lease key), held while the owner
// instance holds its lock; each delivery leaves one work report in the governance root's
// `work-reports` folder, which the launch keeps out of git.
#pragma once

#include <atomic>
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
#include "leases/work_report.h"
#include "projects/lease_backend.h"
#include "tasks/lease_file.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// A role of the run whose instruction document the claim asks the maker's tool for: the name the
// tool knows, and the key that names its document.
struct ChainRole {
    std::string name;
    std::string key;
};

// What the launch tells the work source of its chain.
struct ChainWork {
    fs::path repository;           // the task's repository: its HEAD is the base commit
    fs::path governed_repository;  // the governed repository named for the chain
    fs::path worktree;             // the task worktree: its lease key
    std::string task_id;           // the task identifier, or the chain's key without one
    std::string branch;
    fs::path governance_root;  // where the deliveries go, the roles' `-d` and the declared spec's root
    std::vector<ChainRole> roles;
    std::optional<std::string> declared_spec;  // relative to the governance root
    std::optional<std::string> task_key;       // the task's identifier; none for a chain without a task
    std::string label;                         // the task's title, for the server's task summary
    std::string feature_folder;                // the task's feature, relative to the governance root
};

// Whether a text may name a delivery or a run folder: [A-Za-z0-9._-]{1,64}, never "." or "..".
bool is_plain_key(std::string_view text);

// Fetches a role's instruction document from the governance root; none when it is not served.
using RoleDocumentFetch =
    std::function<std::optional<std::string>(const fs::path& governance_root, const std::string& role)>;

class LocalWorkSource final : public WorkLeaseBackend {
public:
    LocalWorkSource(fs::path work_folder, ChainWork work, RoleDocumentFetch fetch);

    // A lease on the worktree whose owner is alive (or cannot be told) is held; a dead owner's lease
    // of the same task is inherited, one of another task is held while its worktree keeps a run
    // record and released otherwise. Then the lease, the declared spec and the role documents.
    Result<ClaimAnswer> claim() override;
    Result<std::string> renew(const std::string& lease_id) override;
    Result<void> release(const std::string& lease_id, ReleaseReason reason) override;
    Result<Delivered> deliver(const std::string& lease_id, const RunReport& report) override;
    std::vector<std::string> degradations() const override;

    const fs::path& work_folder() const { return work_folder_; }

private:
    fs::path work_folder_;
    ChainWork work_;
    RoleDocumentFetch fetch_;
    std::atomic<bool> roles_served_{false};
    std::mutex lock_;  // one lease-file change at a time
};

// The local source over <data folder>/work, the roles' documents fetched with the tool's time limit.
Result<std::unique_ptr<WorkLeaseBackend>> open_local_work_source(const fs::path& work_folder, ChainWork work);

// What a local delivery gathers from the worktree's latest run folder into the report: the findings
// of every verdict.json under it and what its record.json says (attribution, conclusion, iterations,
// attempts and the record's state: "read", "missing" or "unreadable").
void fill_report_from_run(const fs::path& worktree, leases::WorkReport& report);

// The commits the run made on top of the base, oldest first; none when git cannot tell.
std::vector<std::string> produced_commits(const fs::path& worktree, const std::string& base);
// A delivery's work report as the lease and the run's outcome fill it, its commits read from the
// worktree; the spec, the findings and the run's record are the caller's.
leases::WorkReport lease_work_report(const tasks::LeaseFile& lease, RunOutcome outcome,
                                     const fs::path& worktree, std::vector<std::string> degradations);

}  // namespace tarnwick::projects
