// Which build system a root's own files name, and the commands a build or a rebuild of that root runs.
// Only the file system is looked at; nothing is started here.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildproject/progress_event.h"

namespace tarnwick::buildproject {

namespace fs = std::filesystem;

// The reader a step's output goes through.
enum class OutputParser { maven, gradle, cargo, typescript, go };

struct BuildStep {
    std::string title;  // "Build", "Rebuild" or "Clean"
    // A bare name looked up on the search path, or the full path of a file found in or above the root.
    std::string program;
    std::vector<std::string> args;
    fs::path cwd;  // always the root
    std::map<std::string, std::string> env;
    OutputParser parser = OutputParser::maven;
    bool operator==(const BuildStep&) const = default;
};

struct BuildPlan {
    std::vector<BuildStep> steps;
    BuildTool tool = BuildTool::maven;
};

// The wrapper script a Maven or Gradle project may carry: "mvnw" / "gradlew" here, "mvnw.cmd" /
// "gradlew.bat" where the programs run under Windows.
enum class ScriptSystem { posix, windows };
std::string_view wrapper_file_name(BuildTool tool, ScriptSystem system);

// The first of the known build files that is a regular file in the root itself.
std::optional<BuildTool> detect_build_tool(const fs::path& root);
// None exactly when no build tool is detected.
std::optional<BuildPlan> build_plan(const fs::path& root, bool rebuild);
// root/wrapper as text when it is a regular file, else the fallback name.
std::string wrapper_or_program(const fs::path& root, std::string_view wrapper, std::string_view fallback);
// The program's last component and the arguments, joined with single spaces.
std::string step_command_text(const BuildStep& step);

}  // namespace tarnwick::buildproject
