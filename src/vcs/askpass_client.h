// The program started by git as its credential helper for one of our own git commands.
#pragma once

#include <optional>

namespace tarnwick::vcs {

// Takes the process when TARNWICK_ASKPASS_PORT, TARNWICK_ASKPASS_TOKEN and TARNWICK_GIT_COMMAND_ID are
// all set: relays git's prompt to the askpass server and answers the exit status (0 or 1).
// Answers nothing when the program should start normally.
std::optional<int> askpass_client_main(int argc, char** argv);

}  // namespace tarnwick::vcs
