/*
 * Builds the argument vector for each closing step, runs it under time and output limits, and
 * gathers text, exit code and parsed data into one result. The result is filled as the run
 * proceeds: the command line first, then either a reason for not finishing or the printed text,
 * then the exit code, then step-specific data. An early return therefore leaves the later fields
 * absent.
 */
#include "governance/engine_steps.h"

#include "core/shared_ops.h"
#include "core/utf8.h"
#include "engine/driver.h"
#include "platform/process.h"

namespace tarnwick::governance {

namespace {

// The copy into std::string is made in the same expression as the conversion, so no view of the
// converted text outlives it.
std::string trimmed_stream(std::string_view bytes) {
    return std::string(app::trim_unicode_space(app::to_valid_utf8(bytes)));
}

}  // namespace

std::string_view engine_step_name(EngineStep step) {
    switch (step) {
        case EngineStep::check:
            return "check";
        case EngineStep::test:
            return "test";
        case EngineStep::index:
            return "index";
        case EngineStep::owned:
            return "owned";
        case EngineStep::done:
            return "done";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// The task id goes into the arguments of done alone; owned lists the tasks and the id is applied
// to its output afterwards.
std::vector<std::string> engine_step_arguments(EngineStep step, std::string_view task_id,
                                               const fs::path& folder) {
    const std::string dir = folder.string();
    switch (step) {
        case EngineStep::check:
            return {"check", "--json", "-d", dir};
        case EngineStep::test:
            return {"test", "-d", dir};
        case EngineStep::index:
            return {"index", "--write", "-d", dir};
        case EngineStep::owned:
            return {"tasks", "--json", "-d", dir};
        case EngineStep::done:
            return {"task-status", "--id", std::string(task_id), "--set", "done", "-d", dir, "--json"};
    }
    return {};
}

EngineStepResult run_engine_step(const EngineInvocation& engine, std::string_view task_id,
                                 const fs::path& folder, EngineStep step) {
    auto arguments = engine_step_arguments(step, task_id, folder);
    EngineStepResult result;
    // Written before any check, so even a refused run shows what would have been run. The engine's
    // leading arguments are not part of this text.
    result.output = std::string(kEngineName) + " " + app::joined(arguments, " ");
    // The tool would read a value that begins with '-' as an option of its own.
    if (task_id.starts_with('-') || folder.string().starts_with('-')) {
        result.output += "\nnot run: an argument begins with '-'";
        return result;
    }
    platform::SpawnOptions options;
    options.argv.push_back(engine.program);
    options.argv.insert(options.argv.end(), engine.leading.begin(), engine.leading.end());
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    // With no input attached, a tool that asks a question meets end of file and does not wait for
    // an answer.
    options.in = platform::Stdio::null;
    const auto limit = report_limit();
    auto run = platform::run_and_capture_within(options, {.time = limit, .output_bytes = kOutputLimit});
    if (!run) {
        result.output += "\ncould not be run: " + run.error().message();
        return result;
    }
    // What was captured up to the stop is dropped, and the exit code stays absent.
    if (run->timed_out || run->too_much_output) {
        result.output += run->timed_out ? "\ncould not be run: it did not finish within " +
                                              std::to_string(limit.count()) + " ms and was stopped"
                                        : "\ncould not be run: it printed more than " +
                                              std::to_string(kOutputLimit >> 20) + " MiB and was stopped";
        return result;
    }
    for (const std::string* stream : {&run->out, &run->err})
        if (auto text = trimmed_stream(*stream); !text.empty()) result.output += "\n" + text;
    // Set before the success test, so a failing run keeps its code while the parsed fields stay
    // absent.
    result.exit_code = run->status.as_code();
    if (!run->status.success()) return result;
    if (step == EngineStep::owned) {
        // Parses the raw output, not the trimmed text. Output that cannot be read, or holds no
        // value for this task, leaves owned_resources absent while the exit code still says 0.
        if (auto owned = task_owned_resources(run->out, task_id); owned && *owned)
            result.owned_resources = **owned;
    } else if (step == EngineStep::done) {
        if (auto document = read_task_status_document(run->out)) result.status = std::move(*document);
    }
    return result;
}

}  // namespace tarnwick::governance
