// The checks before a publication of a governance repository's specifications starts: one
// publication per root at a time, a valid topology, a branch that may be published, a message for
// pending changes, and, for work that lives on the coordination server, its address and credential.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "projects/topology.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// The governance repository's remote and name, from its model.
struct GovernanceIdentity {
    std::string remote;
    std::string name;
};

struct PublicationServer {
    std::string url;  // as the preferences store it
    std::string client_token;
    std::string client_token_path;
    std::optional<GovernanceIdentity> identity;
};

struct PreparedPublication {
    Topology topology;
    std::string branch;
    std::optional<std::string> message;
    bool has_changes = false;
    std::optional<PublicationServer> server;
};

using PublicationServerSource = std::function<Result<PublicationServer>()>;

// On success the root stays marked as publishing until release_publication; every failure after
// the mark was taken releases it.
Result<PreparedPublication> prepare_publication(const fs::path& root, std::string_view display,
                                                const std::optional<std::string>& message,
                                                const std::optional<GovernanceIdentity>& identity,
                                                const PublicationServerSource& server);
void release_publication(const fs::path& root);

// The server's address and the client token from the machine preferences.
Result<PublicationServer> read_publication_server();

// The model's first repository of role governance, when its remote and name are both non-empty.
std::optional<GovernanceIdentity> governance_identity(const nlohmann::ordered_json& model);

}  // namespace tarnwick::projects
