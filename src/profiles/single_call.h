// A single agent call: a launch profile's program run once, without a terminal, on a prompt file in a
// run folder. Its output goes to files, so it can never block on a full pipe; the call polls it every
// 100 ms and ends its process group when the stop flag is raised, the time limit passes or an
// output grows past its bound. It knows nothing of what the answer is for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "profiles/profile.h"

namespace tarnwick::profiles {

namespace fs = std::filesystem;

struct SingleCallRequest {
    std::chrono::nanoseconds timeout{};
    const AgentProfile* profile = nullptr;   // its `command` and `args`
    std::vector<std::string> arg_templates;  // "{prompt}" and "{answer}" filled
    std::vector<std::string> extra_args;     // appended as they are
    fs::path dir;                            // the run folder: working folder and home of every file
    std::string prompt;                      // the prompt file's content
    std::string prompt_file;
    std::string answer_file;  // written by the program, if at all
    EnvMap env;
    std::optional<std::string> stdin_bytes;  // none: the null device
    std::uint64_t max_stdin_bytes = UINT64_MAX;
    std::uint64_t max_stdout_bytes = UINT64_MAX;
    std::uint64_t max_stderr_bytes = UINT64_MAX;
    bool clear_env = false;
};

// The program exited by itself; an exit code other than 0 is the caller's to judge.
struct SingleCallOutput {
    fs::path answer_path;
    fs::path stdout_path;
    fs::path stderr_path;
    std::int32_t exit_code = 0;
    bool answer_in_args = false;  // an argument template carries "{answer}"
};

// Blocks the calling thread until the program has ended or been ended.
// The output, or the failure: oneShotNotStarted and oneShotIo (the system's text), oneShotStopped,
// oneShotTimedOut (its seconds and the tail of standard error), oneShotOutputTooLarge (the stream),
// oneShotStdinTooLarge (the length and its bound).
Result<SingleCallOutput> run_single_call(const SingleCallRequest& request, const std::atomic<bool>& stop);

// "stdout" when stdout.txt in the run folder is past its bound, else "stderr" when stderr.txt is;
// a size that cannot be read counts as within.
std::optional<std::string> check_output_bounds(const SingleCallRequest& request);

// The last `count` characters of the file (invalid UTF-8 replaced), untrimmed; empty when it cannot
// be read.
std::string read_text_tail(const fs::path& file, std::size_t count);

}  // namespace tarnwick::profiles
