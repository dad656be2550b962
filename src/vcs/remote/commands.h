// The commands of remotes, fetch and push, askpass and the stored credentials: their rows of the
// version-control table.
#pragma once

#include <array>

#include "core/command_index.h"
#include "vcs/context.h"
#include "vcs/remote/askpass_server.h"
#include "vcs/remote/credentials.h"
#include "vcs/remote/remote_ops.h"
#include "vcs/remote/remotes.h"

namespace tarnwick::vcs {

inline constexpr auto kRemoteCommands = std::to_array<app::CommandRow<Context>>({
    {"vcs_remotes", app::CommandMode::asynchronous, &vcs_remotes},
    {"vcs_edit_remote", app::CommandMode::asynchronous, &vcs_edit_remote},
    {"vcs_remote", app::CommandMode::asynchronous, &vcs_remote},
    {"vcs_askpass_answer", app::CommandMode::asynchronous, &vcs_askpass_answer},
    {"vcs_credentials_list", app::CommandMode::asynchronous, &vcs_credentials_list},
    {"vcs_credentials_forget", app::CommandMode::asynchronous, &vcs_credentials_forget},
});

}  // namespace tarnwick::vcs
