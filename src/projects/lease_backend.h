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
#include <vector>

#include "core/error.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// The run chain's lease backend (claim, keep, release, findings, limitations).
class WorkLeaseBackend {
public:
    virtual ~WorkLeaseBackend() = default;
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

// The root's residence first (its failure is the answer), then the backend it calls for.
Result<std::unique_ptr<WorkLeaseBackend>> open_work_lease_backend(const fs::path& governance_root,
                                                                  const LeaseOpeners& openers);

}  // namespace tarnwick::projects
