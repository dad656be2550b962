/*
 * Passes the message through by move, adding a line only for a given tree.
 */
#include "core/retire_note.h"

namespace tarnwick::app {

std::string append_retire_note(std::string message, std::optional<std::string> tree) {
    if (!tree) return message;
    return std::move(message) + "\nthe tree at " + *tree + " could not be retired";
}

}  // namespace tarnwick::app
