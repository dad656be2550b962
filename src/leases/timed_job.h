// A job of the worker run on a thread of its own and waited for only so long: the worker asks a
// yes-or-no question (a check on a folder) that must not hold it up when the answer is slow.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnwick::leases {

namespace fs = std::filesystem;

// The job sees its stop token asked once its caller gave up on it, and should end soon after.
using TimedJob =
    std::function<bool(std::stop_token, const fs::path& folder, const std::vector<std::string>& args)>;

inline constexpr std::chrono::seconds kWorkerJobLimit{10};
// Jobs that outlived their limit and are still running; past this many no new one is started.
inline constexpr std::size_t kMaxLateJobs = 4;

// Yes only when the job answered yes within the limit. A late job is asked to stop, logged and left
// to end on its own (its answer is dropped); a job that throws, or that cannot be started, is a no.
bool run_with_time_limit(const fs::path& folder, std::vector<std::string> args, TimedJob job,
                         std::chrono::nanoseconds limit = kWorkerJobLimit);

// How many late jobs are still running.
std::size_t late_jobs();

}  // namespace tarnwick::leases
