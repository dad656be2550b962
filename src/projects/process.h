// Starting the outside programs the projects area needs (git, the maker's tool, the file manager)
// from an argument vector, never through a shell.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarnwick::projects {

namespace fs = std::filesystem;

struct ProcessOutput {
    // The exit status; none when a signal ended the process.
    std::optional<int> exit_code;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables removed from the child's environment.
    std::vector<std::string> unset;
    // Variables set in the child's environment.
    std::vector<std::pair<std::string, std::string>> set;
};

// The program named by argv[0] (looked up on PATH when it has no '/') run to its end with standard
// input closed, its two outputs captured whole.
std::expected<ProcessOutput, std::error_code> run_captured(const std::vector<std::string>& argv,
                                                           const ProcessOptions& options = {});

// Starts the program with its standard streams on the null device and does not wait; a thread of
// its own reaps it.
std::expected<void, std::error_code> spawn_detached(const std::vector<std::string>& argv);

// The full path of `program` found on PATH, or none.
std::optional<fs::path> find_on_path(std::string_view program);

}  // namespace tarnwick::projects
