// A thread's build: every root in turn with its plan, the events on one sink, one answer at the end.
// At most one build runs per thread; the BuildManager knows which threads build and stops them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "buildproject/plan.h"
#include "buildproject/publish.h"
#include "buildproject/step.h"
#include "core/error.h"
#include "threads/source.h"

namespace tarnwick::buildproject {

// What one root's build came to.
struct RootOutcome {
    std::uint32_t errors = 0;
    std::uint32_t warnings = 0;
    bool succeeded = false;
    bool stopped = false;
};

// Runs the plan's steps in order until one cannot start, fails, or the build is stopped.
RootOutcome build_root(const fs::path& root, const BuildPlan& plan, ProcessControl& control,
                       const EventSink& sink);

enum class BuildStatus { correcta, conErrores, cancelada };
std::string_view to_text(BuildStatus status);

struct BuildResult {
    BuildStatus status = BuildStatus::correcta;
    std::uint32_t errors = 0;
    std::uint32_t warnings = 0;
    std::uint64_t duration_ms = 0;
};
nlohmann::ordered_json to_json(const BuildResult& result);

inline constexpr std::string_view no_build_tool_text =
    "No build tool found in this root (Maven, Gradle, Cargo, Go or TypeScript)";

// The running builds by thread id; an entry lives exactly as long as its build.
class BuildManager {
public:
    // The new build's control, or buildAlreadyRunning when the thread builds already.
    Result<std::shared_ptr<ProcessControl>> register_build(const std::string& thread_id);
    void release_build(const std::string& thread_id);
    bool is_building(std::string_view thread_id) const;
    // Stops the thread's build, when one runs.
    void stop_thread_build(std::string_view thread_id);
    // Stops the thread's build and waits until it has ended, `limit` at most; whether it has.
    bool stop_thread_build_and_wait(std::string_view thread_id, std::chrono::milliseconds limit);
    // Stops every build (the program's exit); the builds end on their own threads.
    void kill_all_builds();

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, std::shared_ptr<ProcessControl>, std::less<>> builds_;
};

Result<BuildResult> run_thread_build(BuildManager& manager, const std::string& thread_id,
                                     const std::vector<fs::path>& roots, bool rebuild, const EventSink& sink);
// The thread's roots loaded first: threadNotFound and the like are answered before anything is sent.
Result<BuildResult> build_run_for_thread(const threads::ThreadSource& threads, BuildManager& manager,
                                         const std::string& thread_id, bool rebuild, const EventSink& sink);

}  // namespace tarnwick::buildproject
