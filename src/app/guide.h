// The product guide: a Markdown file shipped beside the program, whose path the front end opens.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/state.h"
#include "core/command_call.h"

namespace tarnwick::app {

struct App;

inline constexpr std::string_view kGuideFileName = "tarnwick.md";

// The guide's path as the page gets it: "tarnwick.md" in the resource folder, else in the program's
// folder, with forward slashes and invalid UTF-8 as U+FFFD; nothing when neither folder is known.
std::optional<std::string> guide_path_text(const std::optional<std::filesystem::path>& resource_dir,
                                           const std::optional<std::filesystem::path>& program_dir);

// The folder of the running program; nothing when it cannot be read.
std::optional<std::filesystem::path> program_dir();

// tarnwick_guide: the guide's path, or null. Never fails; does not look whether the file is there.
void tarnwick_guide(CommandCall call, App& app);

}  // namespace tarnwick::app
