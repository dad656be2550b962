// Where the askpass server keeps the git passwords a user asked to remember: the desktop's credential
// store through the secret store, each with its row in the preferences, so that they show among the
// secrets and in the credentials list; the row shows no character of the password.
#pragma once

#include "vcs/remote/askpass_server.h"

namespace tarnwick::app {

// A password that cannot be read is asked again; one that cannot be kept or forgotten is logged by
// name only, never by value.
vcs::CredentialKeeper git_credential_keeper();

// The rows of remembered passwords that an earlier version wrote with their last four characters
// lose them; a row that cannot be rewritten is logged by name.
void hide_remembered_password_hints();

}  // namespace tarnwick::app
