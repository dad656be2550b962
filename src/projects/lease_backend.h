// Where the leases of a chain run come from: the residence of the governance root decides. Work
// that lives on the git host is leased from a local store under the data folder; work that lives on
// the coordination server, from the server with this machine's worker credential. The two backends
// are the run chain's; the caller hands in how each is opened.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "leases/role_documents.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// A specification text the lease declares: its file name, text, digest and the commit it was read at.
struct LeasedSpec {
    std::string name;
    std::string text;
    std::string digest;
    std::optional<std::string> commit;
};

// The lease a claim grants. The delivery key names the run's folder and its delivery.
struct ClaimedLease {
    std::string lease_id;
    std::string run_id;
    std::string task_id;
    std::string delivery_key;
    std::string base;  // the commit the work starts from; empty when git could not tell
    std::vector<LeasedSpec> specs;
    std::vector<leases::RoleDocument> role_documents;  // the roles' instructions, the empty ones left out
};
struct NothingToClaim {};
// Someone else holds the work: the lease's task, and the record of a run that ended without giving
// the worktree back (a kept lease); without one the holder is live.
struct LeaseHeld {
    std::string task;
    std::optional<fs::path> record;
};
using ClaimAnswer = std::variant<ClaimedLease, NothingToClaim, LeaseHeld>;

// Written into the work report as approved, handedToHuman, notConverged, infrastructureFailure and
// cancelled.
enum class RunOutcome { approved, escalated, no_convergence, infra_failure, other };
enum class ReleaseReason { requested, abandoned_without_record };
std::string_view to_text(RunOutcome outcome);
std::string_view to_text(ReleaseReason reason);

// What the end of a run hands the delivery; the delivery fills the rest from the run's folder.
struct RunReport {
    RunOutcome outcome = RunOutcome::other;
    std::string delivery_key;
};
struct Delivered {
    std::string delivery_key;
    bool written = false;
};

// The run chain's work source. Renewals come from the run's renewal thread while the launch or the
// run's end calls the rest, so an implementation guards its own state.
class WorkLeaseBackend {
public:
    virtual ~WorkLeaseBackend() = default;
    virtual Result<ClaimAnswer> claim() = 0;
    virtual Result<std::string> renew(const std::string& lease_id) = 0;
    virtual Result<void> release(const std::string& lease_id, ReleaseReason reason) = 0;
    virtual Result<Delivered> deliver(const std::string& lease_id, const RunReport& report) = 0;
    // What this source cannot do, by name.
    virtual std::vector<std::string> degradations() const = 0;
};

// What the server backend is opened with; the credential's text never reaches a message.
struct ServerLeaseSettings {
    std::string url;  // as declared, untrimmed
    std::string token;
    std::vector<std::string> domains;
    std::optional<std::string> client_token_path;
};

struct LeaseOpeners {
    // Given the `work` folder of the data folder.
    std::function<Result<std::unique_ptr<WorkLeaseBackend>>(const fs::path& work_folder)> local;
    std::function<Result<std::unique_ptr<WorkLeaseBackend>>(const ServerLeaseSettings& server)> server;
};

// The server's address, the worker credential's text and the domains this installation declares.
Result<ServerLeaseSettings> read_server_lease_settings();

// The root's residence first (its failure is the answer), then the backend it calls for.
Result<std::unique_ptr<WorkLeaseBackend>> open_work_lease_backend(const fs::path& governance_root,
                                                                  const LeaseOpeners& openers);

}  // namespace tarnwick::projects
