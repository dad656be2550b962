/*
 * Builds a thread's roots one after another, sending events as it goes and returning one
 * BuildResult at the end. run_thread_build enters the build in the manager, gets a plan for each
 * root and hands it to build_root, which runs the steps. A stop comes from another thread through
 * the ProcessControl that the manager and the running build share; the loops here look at its
 * stopped flag after each step and before each root. The entry leaves the manager when
 * run_thread_build ends, and stop_thread_build_and_wait waits for just that.
 */
#include "buildproject/build.h"

#include <array>

#include "core/try.h"
#include "core/utf8.h"
#include "threads/roots.h"

namespace tarnwick::buildproject {

RootOutcome build_root(const fs::path& root, const BuildPlan& plan, ProcessControl& control,
                       const EventSink& sink) {
    RootBuildContext context(root, sink);
    RootOutcome outcome;
    // Counts the error itself, so a root that fails this way never ends with an error count of
    // zero.
    const auto fail = [&](std::string text) {
        ++context.errors;
        context.send(progress::Message{
            BuildMessage{.root = context.root_text, .severity = Severity::error, .text = std::move(text)}});
    };
    bool all_ran = true;
    for (const auto& step : plan.steps) {
        const std::string command = step_command_text(step);
        context.send(progress::Step{context.root_text, step.title, command});
        context.send(progress::Progress{context.root_text, std::nullopt, command});
        // The parser is new for each step, but last_line belongs to the root's context, where the
        // failure text below can fall back on it.
        CompileParser parser(step.parser, &context.last_line);
        auto ran = run_build_step(step, control, context, parser);
        // Tested before the step's own result, so a step that ends because of a stop is not
        // reported as a failure.
        if (control.stopped.load()) {
            outcome.stopped = true;
            all_ran = false;
            break;
        }
        if (!ran) {
            context.send(progress::Output{context.root_text, ran.error().message() + "\n"});
            fail(ran.error().message());
            all_ran = false;
            break;
        }
        // The parser may still hold a message when the output ends. It is published ahead of the
        // exit line and of the checks on context.errors.
        if (auto pending = parser.take_pending())
            publish_build_messages(context, {std::move(*pending)}, step.cwd);
        const std::string exit_text = ran->code ? std::to_string(*ran->code) : std::string("signal");
        context.send(
            progress::Output{context.root_text, "\nProcess finished with exit code " + exit_text + "\n"});
        if (!ran->success()) {
            // A general error is added only when this root has none so far. With exit code 2 and
            // an empty last_line, the text is the command followed by "exited with code 2".
            if (context.errors == 0)
                fail(!context.last_line.empty() ? context.last_line
                                                : command + " exited with code " + exit_text);
            all_ran = false;
            break;
        }
    }
    outcome.errors = context.errors;
    outcome.warnings = context.warnings;
    // Steps that all exit with 0 are not enough: one reported error makes the root fail, while
    // warnings do not.
    outcome.succeeded = all_ran && context.errors == 0;
    return outcome;
}

std::string_view to_text(BuildStatus status) {
    // Indexed by the enumerator's value, so names and BuildStatus must keep the same order and
    // length: conErrores is 1 and takes the second name.
    constexpr std::array<std::string_view, 3> kNames = {"correcta", "conErrores", "cancelada"};
    return kNames[static_cast<std::size_t>(status)];
}

nlohmann::ordered_json to_json(const BuildResult& result) {
    nlohmann::ordered_json json;
    json["status"] = to_text(result.status);
    json["errors"] = result.errors;
    json["warnings"] = result.warnings;
    json["durationMs"] = result.duration_ms;
    return json;
}

Result<std::shared_ptr<ProcessControl>> BuildManager::register_build(const std::string& thread_id) {
    std::lock_guard lock(mutex_);
    // Checked and entered under one lock, so two callers cannot both start a build for the same
    // thread.
    if (builds_.contains(thread_id)) return std::unexpected(errors::build_already_running(thread_id));
    auto control = std::make_shared<ProcessControl>();
    builds_.emplace(thread_id, control);
    return control;
}

void BuildManager::release_build(const std::string& thread_id) {
    std::lock_guard lock(mutex_);
    builds_.erase(thread_id);
    // Waiters for different threads share this one condition variable, so all are woken and each
    // checks its own id.
    released_.notify_all();
}

bool BuildManager::stop_thread_build_and_wait(std::string_view thread_id, std::chrono::milliseconds limit) {
    // Has to come before the lock below: stop_thread_build takes the same mutex, which is not
    // recursive. Do not call this from the build's own thread, which could not release its entry
    // while it waits here.
    stop_thread_build(thread_id);
    std::unique_lock lock(mutex_);
    return released_.wait_for(lock, limit, [&] { return builds_.find(thread_id) == builds_.end(); });
}

bool BuildManager::is_building(std::string_view thread_id) const {
    std::lock_guard lock(mutex_);
    return builds_.find(thread_id) != builds_.end();
}

void BuildManager::stop_thread_build(std::string_view thread_id) {
    std::shared_ptr<ProcessControl> control;
    {
        std::lock_guard lock(mutex_);
        auto it = builds_.find(thread_id);
        if (it == builds_.end()) return;
        // The shared pointer keeps the control alive if the build is released meanwhile, and
        // cancelling outside the lock does not hold up release_build.
        control = it->second;
    }
    cancel_build_control(*control);
}

void BuildManager::kill_all_builds() {
    std::vector<std::shared_ptr<ProcessControl>> controls;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, control] : builds_) controls.push_back(control);
    }
    for (const auto& control : controls) cancel_build_control(*control);
}

Result<BuildResult> run_thread_build(BuildManager& manager, const std::string& thread_id,
                                     const std::vector<fs::path>& roots, bool rebuild,
                                     const EventSink& sink) {
    // A refusal returns here, before the guard below exists; otherwise the refused call would
    // remove the running build's entry.
    auto control = TRY(manager.register_build(thread_id));
    struct Release {
        BuildManager& manager;
        const std::string& id;
        // Runs on every way out, exceptions included, so the thread can build again.
        ~Release() { manager.release_build(id); }
    } release{manager, thread_id};
    const auto started = std::chrono::steady_clock::now();
    BuildResult result;
    bool failed = false;
    for (const auto& root : roots) {
        if (control->stopped.load()) break;
        const std::string root_text = app::to_valid_utf8(root.native());
        auto plan = build_plan(root, rebuild);
        // A root without a plan is no failure: if no root has one, the result is still correcta.
        if (!plan) {
            if (sink)
                sink(progress::Message{BuildMessage{
                    .root = root_text, .severity = Severity::info, .text = std::string(no_build_tool_text)}});
            continue;
        }
        if (sink) sink(progress::Started{root_text, plan->tool});
        auto outcome = build_root(root, *plan, *control, sink);
        result.errors += outcome.errors;
        result.warnings += outcome.warnings;
        // The remaining roots are still built after a failure.
        if (!outcome.succeeded) failed = true;
    }
    result.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count());
    // The stop is tested first because a stopped root also sets failed.
    result.status = control->stopped.load() ? BuildStatus::cancelada
                    : failed                ? BuildStatus::conErrores
                                            : BuildStatus::correcta;
    return result;
}

Result<BuildResult> build_run_for_thread(const threads::ThreadSource& threads, BuildManager& manager,
                                         const std::string& thread_id, bool rebuild, const EventSink& sink) {
    // An error returns before the build is registered, so it leaves no entry behind.
    auto roots = TRY(threads::thread_root_paths(threads, thread_id));
    return run_thread_build(manager, thread_id, roots, rebuild, sink);
}

}  // namespace tarnwick::buildproject
