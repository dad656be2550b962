/*
 * Picks and opens the source of a run's leases from where the governance root says its work lives.
 * For the git host only the data folder is needed. For the server, the installation's preferences
 * and the worker credential file must first yield usable settings. The opener passed in then
 * builds the backend, and the first failure on the way is what the caller gets.
 */
#include "projects/lease_backend.h"

#include "core/folders.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "machine/preferences.h"
#include "projects/topology.h"

namespace tarnwick::projects {

Result<std::unique_ptr<WorkLeaseBackend>> open_work_lease_backend(const fs::path& governance_root,
                                                                  const LeaseOpeners& openers) {
    const Residence residence = TRY(read_topology_residence(governance_root));
    // The server settings are read only past this branch, so a root on the git host opens without
    // a server address or credential.
    if (residence == Residence::github) {
        auto data = TRY(app::ui_state_dir());
        return openers.local(data / "work");
    }
    return openers.server(TRY(read_server_lease_settings()));
}

Result<ServerLeaseSettings> read_server_lease_settings() {
    const machine::Preferences preferences = machine::load_preferences();
    // An absent value and one made only of white space are refused alike.
    auto blank = [](const std::optional<std::string>& text) {
        return !text || app::trim_unicode_space(*text).empty();
    };
    if (blank(preferences.stellwort_url))
        return std::unexpected(
            errors::io_error("this project declares that its work lives on the server, and this "
                             "installation has no server address declared"));
    if (blank(preferences.stellwort_token_path))
        return std::unexpected(
            errors::io_error("this project declares that its work lives on the server, and this "
                             "installation has no worker credential declared"));
    const std::string& path = *preferences.stellwort_token_path;
    auto bytes = app::read_stored_file(path);
    if (!bytes)
        return std::unexpected(errors::io_error("the worker credential at " + path +
                                                " cannot be read: " + bytes.error().message()));
    if (!app::is_valid_utf8(*bytes))
        return std::unexpected(errors::io_error("the worker credential at " + path +
                                                " cannot be read: the file is not valid UTF-8"));
    // Trimming drops the line break that editors leave at the end of a file; a file holding only
    // white space therefore counts as empty.
    std::string token(app::trim_unicode_space(*bytes));
    if (token.empty())
        return std::unexpected(errors::io_error("the worker credential at " + path + " is empty"));
    return ServerLeaseSettings{*preferences.stellwort_url, std::move(token), preferences.stellwort_domains,
                               preferences.stellwort_client_token_path};
}

}  // namespace tarnwick::projects
