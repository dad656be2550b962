// Starting git (and gh) as a child process: an argument vector, never a shell; environment edits;
// standard input from /dev/null; standard output and standard error through pipes.
//
// A private stand-in for the platform process layer, small enough to swap for it later.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarnwick::git {

// One change to the child's environment: set to a value, or removed when there is none.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
};

struct ProcessSpec {
    std::string program;  // looked up on PATH when it holds no '/'
    std::vector<std::string> args;
    std::vector<EnvChange> env;  // applied in order over the program's own environment
};

// What a finished child wrote, and how it ended. A child ended by a signal counts as exit code
// 128 + the signal's number, so it is never a success.
struct ProcessOutput {
    std::string out;
    std::string err;
    int code = 0;
};

// Runs the child to its end, reading both pipes as it goes. Fails with the operating system's error
// when the child cannot be started or waited for.
std::expected<ProcessOutput, std::error_code> run_process(const ProcessSpec& spec);

// A started child whose two pipes the caller reads. The pipes are the caller's to close.
struct PipedChild {
    int pid = -1;
    int out_fd = -1;
    int err_fd = -1;
};
std::expected<PipedChild, std::error_code> spawn_piped(const ProcessSpec& spec);
// Waits for the child's exit; the exit code as in ProcessOutput.
std::expected<int, std::error_code> wait_child(int pid);

}  // namespace tarnwick::git
