// The local work source: leases kept as files in the data folder's `work` folder, one per task
// worktree (tasks::LeaseFile under the worktree's lease key), and deliveries written as JSON records
// into the repository's `work-reports` folder, which the launch keeps out of git.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "projects/lease_backend.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// What the launch tells the work source of its chain.
struct ChainWork {
    fs::path repository;           // where the deliveries go and the base commit is read
    fs::path governed_repository;  // the governed repository named for the chain
    fs::path worktree;             // the task worktree: its lease key
    std::string task_id;           // the task identifier, or the chain's key without one
    std::string branch;
};

// Whether a text may name a delivery or a run folder: [A-Za-z0-9._-]{1,64}, never "." or "..".
bool is_plain_key(std::string_view text);

// "tarnwick-" and the 16 hex digits of the FNV-1a hash of the folder's canonical, lower-cased path.
std::string instance_name(const fs::path& data_folder);

// A lease whose heartbeat is older than this counts as left by an instance that is gone.
inline constexpr std::int64_t kLeaseStaleSeconds = 60;

class LocalWorkSource final : public WorkLeaseBackend {
public:
    LocalWorkSource(fs::path work_folder, ChainWork work, std::string instance);

    // A live lease on the worktree is held; one whose heartbeat went stale is taken over (logged).
    Result<ClaimAnswer> claim() override;
    Result<std::string> renew(const std::string& lease_id) override;
    Result<void> release(const std::string& lease_id, ReleaseReason reason) override;
    Result<Delivered> deliver(const std::string& lease_id, const RunReport& report) override;
    std::vector<std::string> degradations() const override;

    const fs::path& work_folder() const { return work_folder_; }

private:
    fs::path work_folder_;
    ChainWork work_;
    std::string instance_;
    std::mutex lock_;  // one lease-file change at a time
};

// The local source over <data folder>/work, this installation's instance name included.
Result<std::unique_ptr<WorkLeaseBackend>> open_local_work_source(const fs::path& work_folder, ChainWork work);

// The `produced` part a local delivery gathers from the worktree's latest run folder: the findings of
// every verdict.json under it and what its record.json says (attribution, conclusion, iterations,
// attempts and the record's state: "read", "missing" or "unreadable").
nlohmann::ordered_json produced_from_run(const fs::path& worktree, const std::vector<LeasedSpec>& specs,
                                         const std::vector<std::string>& degradations);

}  // namespace tarnwick::projects
