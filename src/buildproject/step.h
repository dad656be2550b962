// One step of a build: its program started in a process group of its own on a pair of pipes, its
// lines read as they come and handed to the output reader, the cancel looked at every 50 ms.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "buildproject/parse.h"
#include "buildproject/plan.h"
#include "buildproject/publish.h"
#include "core/error.h"
#include "platform/process.h"

namespace tarnwick::buildproject {

// The control of one running build, shared by the build and whoever stops it.
struct ProcessControl {
    std::mutex job_mutex;
    // The program of the step now running; it leads the step's job, which holds the step's tree.
    std::shared_ptr<platform::Child> job;
    std::atomic<bool> stopped{false};
};

// Sets `stopped` and ends the current step's tree, its job included; waits only for those processes
// to die.
void cancel_build_control(ProcessControl& control);

// How long output is still read after the step's program ended: a daemon it left holding the pipes
// does not keep the build running.
inline constexpr auto step_exit_grace = std::chrono::milliseconds(500);
inline constexpr auto cancel_poll = std::chrono::milliseconds(50);
// One output line at most; a longer one is cut into lines of this size.
inline constexpr std::size_t max_line_bytes = 1u << 20;
// Lines read but not yet handled: past it the readers stop reading, and the tool blocks on its writes.
inline constexpr std::size_t max_queued_bytes = 1u << 20;
// Output lines read together are sent as one event of about this size at most.
inline constexpr std::size_t max_batch_bytes = 64u << 10;

// The program the step starts: ./x against the working folder, a bare name along the step's PATH
// (any ASCII case of the name) or this process's own.
std::string resolve_step_program(const BuildStep& step);

// How the step ended, or why it did not start or its end was not seen (buildStepNotRun, whose
// message the build shows).
using StepResult = Result<platform::ExitStatus>;

// Runs the step to its end; every line goes through `parser`, its events and messages to `context`.
StepResult run_build_step(const BuildStep& step, ProcessControl& control, RootBuildContext& context,
                          CompileParser& parser);

}  // namespace tarnwick::buildproject
