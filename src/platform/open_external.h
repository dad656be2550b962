// Handing a path to the desktop: the file manager that shows a folder, and the program that opens a
// file or address. Programs are started from an argument vector (never through a shell) and left to
// run on their own.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::platform {

// The file manager's command line for showing a folder.
struct RevealCommand {
    std::string program;  // found on PATH
    std::vector<std::string> args;
    bool operator==(const RevealCommand&) const = default;
};

// "windows": explorer "/select,<path>"; "macos": open -R <path>; any other name: xdg-open <parent>
// (the folder itself when it has no parent). Paths are written as text, invalid UTF-8 as U+FFFD.
RevealCommand reveal_command_for(std::string_view platform, const std::filesystem::path& path);

// The platform name this build passes to reveal_command_for.
inline constexpr std::string_view kRevealPlatform = "linux";

// Starts the program with the null device as its standard streams and does not wait for it (a
// thread of its own reaps it). The error is platformRefused, the system's description of why it could
// not start.
Result<void> start_detached(const RevealCommand& command);

// Shows a folder in the file manager: reveal_command_for(kRevealPlatform, folder), started detached.
Result<void> reveal_in_file_manager(const std::filesystem::path& folder);

// Opens a file or an address with the desktop's handler: xdg-open with it as its one argument. A
// target that is empty or begins with "-" is refused.
Result<void> open_external(std::string_view target);

}  // namespace tarnwick::platform
