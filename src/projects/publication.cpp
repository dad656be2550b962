/*
 * Decides whether a publication may start and collects what it needs. prepare_publication marks
 * the root as busy, checks topology, branch and pending changes, and asks its server source for
 * settings only when the work's residence calls for them. A returned error takes the mark off
 * again, while success leaves it for the caller to end with release_publication.
 * read_publication_server and governance_identity produce values of the types that
 * prepare_publication takes in or fills.
 */
#include "projects/publication.h"

#include <mutex>
#include <set>

#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/runner.h"
#include "machine/preferences.h"
#include "projects/busy.h"

namespace tarnwick::projects {
namespace {

// One set for the whole process, built on first use, so that claiming and releasing act on the
// same marks.
BusyRoots& publishing_roots() {
    static BusyRoots roots;
    return roots;
}

}  // namespace

void release_publication(const fs::path& root) { publishing_roots().release(root); }

Result<PreparedPublication> prepare_publication(const fs::path& root, std::string_view display,
                                                const std::optional<std::string>& message,
                                                const std::optional<GovernanceIdentity>& identity,
                                                const PublicationServerSource& server) {
    if (!publishing_roots().claim(root))
        return std::unexpected(errors::publication_busy(std::string(display)));
    // The checks run inside a lambda so that an early return from TRY leaves only the lambda, and
    // one place below can release the mark for every returned error.
    auto prepared = [&]() -> Result<PreparedPublication> {
        PreparedPublication out;
        out.topology = TRY(read_project_topology(root));
        // Has to come before the residence is dereferenced further down.
        if (!out.topology.residence)
            return std::unexpected(
                errors::topology_invalid(out.topology.path, out.topology.declared.value_or("")));
        auto head = TRY(git::run_git_output(
            git::git_command_args(root, {"rev-parse", "--abbrev-ref", "HEAD"}), "reading the branch"));
        out.branch = app::trimmed(head);
        // git prints the word HEAD instead of a branch name when the head is detached.
        if (out.branch.empty() || out.branch == "HEAD")
            return std::unexpected(errors::publication_detached_head(std::string(display)));
        if (out.branch == "main" || out.branch == "develop" || out.branch == "master")
            return std::unexpected(errors::publication_integration_branch(std::string(display), out.branch));
        // Porcelain output is empty for an unchanged tree. The explicit untracked mode overrides a
        // user's git configuration that hides new files.
        auto status = TRY(git::run_git_args(root, {"status", "--porcelain", "--untracked-files=all"},
                                            "reading the pending changes"));
        out.has_changes = !app::trimmed(status).empty();
        // An unchanged tree passes without a message; with changes, a message of blanks alone
        // counts as missing.
        if (out.has_changes && (!message || app::trimmed(*message).empty()))
            return std::unexpected(errors::empty_message());
        out.message = message;
        if (*out.topology.residence == Residence::stellwort) {
            auto settings = TRY(server());
            // Replaces whatever identity the source returned, even when the given one is empty.
            settings.identity = identity;
            out.server = std::move(settings);
        }
        return out;
    }();
    if (!prepared) release_publication(root);
    return prepared;
}

// Trimming the address and the path serves only the test for blank values. The identity stays
// unset here; prepare_publication fills it in.
Result<PublicationServer> read_publication_server() {
    const machine::Preferences preferences = machine::load_preferences();
    PublicationServer server;
    server.url = preferences.stellwort_url.value_or("");
    if (app::trimmed(server.url).empty())
        return std::unexpected(errors::publication_server_unconfigured("url"));
    server.client_token_path = preferences.stellwort_client_token_path.value_or("");
    if (app::trimmed(server.client_token_path).empty())
        return std::unexpected(errors::publication_server_unconfigured("clientTokenPath"));
    auto bytes = app::read_stored_file(server.client_token_path);
    if (!bytes)
        return std::unexpected(
            errors::publication_client_token_unreadable(server.client_token_path, bytes.error().message()));
    if (!app::is_valid_utf8(*bytes))
        return std::unexpected(errors::publication_client_token_unreadable(server.client_token_path,
                                                                           "the file is not valid UTF-8"));
    // Text files often end in a line break, which is no part of the token: "abc\n" becomes "abc".
    // A file holding only white space is therefore reported as empty.
    server.client_token = app::trimmed(*bytes);
    if (server.client_token.empty())
        return std::unexpected(
            errors::publication_client_token_unreadable(server.client_token_path, "the file is empty"));
    return server;
}

std::optional<GovernanceIdentity> governance_identity(const nlohmann::ordered_json& model) {
    auto repositories = model.find("repositories");
    if (repositories == model.end() || !repositories->is_array()) return std::nullopt;
    for (const auto& repo : *repositories) {
        if (!repo.is_object()) continue;
        auto role = repo.find("role");
        if (role == repo.end() || !role->is_string() || role->get<std::string>() != "governance") continue;
        // A missing or non-string member reads as empty, so one test below covers both.
        auto text = [&](const char* key) {
            auto it = repo.find(key);
            return it != repo.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        GovernanceIdentity identity{text("remote"), text("name")};
        // The first governance entry decides: if it is incomplete the answer is none, even when a
        // later one is complete.
        if (identity.remote.empty() || identity.name.empty()) return std::nullopt;
        return identity;
    }
    return std::nullopt;
}

}  // namespace tarnwick::projects
