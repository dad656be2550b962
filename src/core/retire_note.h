// The sentence a failure message gets when the working tree of a delivered task could not be
// retired, so the user learns it was left behind.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::app {

// The message unchanged without a tree; else the message, a line feed and "the tree at <tree> could
// not be retired".
std::string append_retire_note(std::string message, std::optional<std::string> tree);

}  // namespace tarnwick::app
