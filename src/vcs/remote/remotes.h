// A repository's remotes: the list git reports and the edits the version-control views make, each
// through git's own "remote" command. Remote URLs are held to the transports the workbench lets git
// use, so no password is ever sent to a plain-http or command-running remote.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "vcs/cli.h"
#include "vcs/context.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

// The transports every remote git run may use (GIT_ALLOW_PROTOCOL).
inline constexpr std::string_view kAllowedGitProtocols = "https:ssh:git:file";

struct GitRemote {
    std::string name;
    std::string url;
    bool operator==(const GitRemote&) const = default;
};
nlohmann::ordered_json to_json(const GitRemote& remote);

struct RemoteAdd {
    std::string name;
    std::string url;
};
struct RemoteRemove {
    std::string name;
};
struct RemoteRename {
    std::string name;
    std::string new_name;
    // None keeps the URL: the page sees it with its password hidden and cannot send it back.
    std::optional<std::string> url;
};
using RemoteEdit = std::variant<RemoteAdd, RemoteRemove, RemoteRename>;

// The `edit` argument, tagged by `op`; the reader's fault text when it cannot be read.
Result<RemoteEdit> read_remote_edit(const nlohmann::json& value);
// `remote -v` output: the fetch URL of each name, first line wins, git's order.
std::vector<GitRemote> parse_remote_list(std::string_view output);
// A URL whose transport is https, ssh, git or file (a local path and scp-like user@host:path too).
bool remote_url_allowed(std::string_view url);

Result<std::vector<GitRemote>> list_remotes(const RepoHandle& repo);
Result<void> edit_remote(const RepoHandle& repo, const RemoteEdit& edit);

// {repo?}: GitRemote[].
void vcs_remotes(app::CommandCall call, Context& ctx);
// {repo?, edit: RemoteEdit}: null.
void vcs_edit_remote(app::CommandCall call, Context& ctx);

Result<std::vector<GitRemote>> remotes_of_window(VcsState& state, std::string_view window,
                                                 const std::optional<std::string>& repo);
Result<void> edit_remote_of_window(VcsState& state, std::string_view window,
                                   const std::optional<std::string>& repo, const RemoteEdit& edit);

}  // namespace tarnwick::vcs
