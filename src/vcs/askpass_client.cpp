/*
 * Answers no exit status whatever the arguments, so startup goes on normally.
 */
#include "vcs/askpass_client.h"

namespace tarnwick::vcs {

std::optional<int> askpass_client_main(int, char**) { return std::nullopt; }

}  // namespace tarnwick::vcs
