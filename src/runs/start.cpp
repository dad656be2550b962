/*
 * Starts a run in a pseudo-terminal and closes its books when it ends. start_run loads the thread,
 * picks folder and command by kind, registers the run, then prepares the task file, servers and
 * launch marker before spawn_run_process joins the terminal to an output pump. The pump's
 * finishing callback later goes through close_run, on a path separate from the caller's. The
 * ordinal from registration ties together the registry entry, launch marker, server configuration
 * and emitted events, so registering has to come before those steps.
 */
#include "runs/start.h"
#include "core/expected.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/log_record.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/workbench_usage.h"
#include "engine/driver.h"
#include "engine/operations.h"
#include "git/containment.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "machine/derived.h"
#include "machine/preferences.h"
#include "mcp_integration/gaps.h"
#include "platform/job.h"
#include "runs/servers.h"
#include "term/output_pump.h"
#include "term/shells.h"
#include "threads/listing.h"

namespace tarnwick::runs {

namespace {

using nlohmann::json;

// The launch waits for this call, so a hanging engine delays a start by at most about ten seconds.
constexpr auto kShowLimit = std::chrono::seconds(10);
// 4 * 1,048,576 = 4,194,304 bytes; an answer the runner reports as larger is discarded whole, not
// parsed in part.
constexpr std::size_t kShowOutputLimit = 4u << 20;

// A lost event is only logged; the run itself goes on.
void log_emit_failure(const Expected<void, std::string>& sent) {
    if (!sent) app::log_error("[ipc] a run event could not be emitted: " + sent.error());
}

// The governance root a test runs in: the first root of that role.
std::optional<threads::Root> governance_root(const std::vector<threads::Root>& roots) {
    for (const auto& root : roots)
        if (root.role == threads::Role::governance) return root;
    return std::nullopt;
}

// The run-server configuration of an engine run, written for it; none (logged) when no server is given.
std::optional<ServerConfig> prepare_run_servers(const StartEnvironment& env,
                                                const std::vector<threads::Root>& roots,
                                                const std::string& thread_id, std::uint64_t ordinal,
                                                const fs::path& worktree, RunMode mode) {
    using Gap = mcp_integration::RunServersGap;
    // Each early way out logs its gap and yields no configuration. start_run does not treat that
    // as a failure: the run then starts without these servers.
    const auto none = [](const Gap& gap) {
        app::log_error("[runs] run servers: none (" + mcp_integration::to_text(gap) + ")");
        return std::nullopt;
    };
    auto governance = governance_root(roots);
    if (!governance)
        return none({.kind = Gap::Kind::no_governance_root, .first = {}, .second = {}, .path = {}});
    ServerInputs inputs;
    inputs.graph_program = governance::find_engine();
    // Asked only when the engine was found; an absent version passes the minimum check in
    // compose_run_servers.
    if (inputs.graph_program) inputs.tool_version = governance::engine_version();
    inputs.governance_root = governance->worktree;
    inputs.worktree = worktree;
    // Without a program folder the bare name is kept merely to have a path for the gap. Presence
    // then stays false because the && stops at the empty folder, so the bare name never reaches
    // the configuration.
    const auto folder = env.program_dir ? env.program_dir() : std::nullopt;
    inputs.mcp_program = folder ? *folder / "tarnwick-mcp" : fs::path("tarnwick-mcp");
    std::error_code ec;
    inputs.mcp_program_present = folder && fs::is_regular_file(inputs.mcp_program, ec);
    auto composed = compose_run_servers(inputs);
    // The candidate order matters: the summary names the first present server when there are gaps,
    // so "quorrel" comes before "tarnwick".
    auto present = present_run_servers(composed.config, {"quorrel", "tarnwick"});
    if (present.empty()) return none({.kind = Gap::Kind::no_server, .first = {}, .second = {}, .path = {}});
    for (const auto& line : run_servers_summary(present, composed.gaps)) app::log_error("[runs] " + line);
    auto file = app::mcp_run_file_path(thread_id, ordinal);
    if (!file)
        return none({.kind = Gap::Kind::not_written, .first = file.error(), .second = {}, .path = thread_id});
    // Mode 0600 leaves the file readable and writable by its owner alone. A failed write drops the
    // whole configuration, so the run is not pointed at a file that was not written.
    if (auto written = app::save_text_atomic(*file, composed.config.dump(2) + "\n", 0600); !written)
        return none({.kind = Gap::Kind::not_written,
                     .first = written.error().message(),
                     .second = {},
                     .path = *file});
    ServerConfig config{.file = *file,
                        .env = {{"TARNWICK_THREAD", thread_id}, {"TARNWICK_RUN", std::to_string(ordinal)}},
                        .method = std::nullopt};
    // The graph server's method travels with a run that starts afresh.
    if (mode != RunMode::resume && std::ranges::find(present, "quorrel") != present.end()) {
        // The method lands in a folder of its own beside the configuration: ordinal 7 gives
        // run-7/quorrel.md. A failed install is logged and costs the run only the method, not its
        // servers. An outcome that is neither written nor not_written passes silently with no
        // method set.
        auto method = governance::install_quorrel_md(
            worktree, governance->worktree,
            file->parent_path() / ("run-" + std::to_string(ordinal)) / "quorrel.md");
        using Kind = governance::MethodInstall::Kind;
        if (method.kind == Kind::written)
            config.method = method.path;
        else if (method.kind == Kind::not_written)
            app::log_error("[runs] " + method.error);
    }
    return config;
}

}  // namespace

// Collects what the engine needs before anything is registered. A test returns at once with the
// empty setup, since it uses neither profile, executable nor task file. A missing executable is no
// error here: it is carried in the result, and start_run refuses it later with the searched places
// at hand.
Result<EngineRunSetup> engine_run_setup(RunKind kind, const std::string& thread_id, RunMode mode,
                                        const std::optional<std::string>& profile) {
    EngineRunSetup setup{.searched = {},
                         .task_file = {},
                         .executable = std::nullopt,
                         .profile = std::nullopt,
                         .executable_missing = false,
                         .mode = mode};
    if (kind == RunKind::test) return setup;
    // A profile of blanks counts as none, while any other is kept exactly as given, untrimmed.
    // Only a fresh run must have one; resume and chain may go on without.
    if (profile && !app::trimmed(*profile).empty()) setup.profile = *profile;
    if (!setup.profile && mode == RunMode::fresh) return std::unexpected(errors::profile_not_chosen());
    auto preferences = machine::load_preferences();
    machine::resolve_drovik_executable(preferences);
    // The first setting wins; the found path is used only when it is empty.
    setup.executable = preferences.drovikar_exe ? preferences.drovikar_exe : preferences.drovikar_exe_found;
    setup.executable_missing = preferences.drovikar_exe_missing.value_or(false);
    setup.searched = preferences.drovikar_exe_searched.value_or(std::vector<std::string>{});
    auto data = TRY(app::ui_state_dir());
    // The id becomes part of a file path below, so it must be one plain component; an id such as
    // "../x" has to be turned away before task_file_path sees it.
    if (!app::is_single_component(thread_id)) return std::unexpected(errors::thread_not_found(thread_id));
    setup.task_file = task_file_path(data, thread_id);
    return setup;
}

// Exactly one governed root is required. The search goes on after the first match so that a second
// one is reported as ambiguous instead of being ignored.
Result<threads::Root> governed_root(const std::vector<threads::Root>& roots) {
    std::optional<threads::Root> found;
    for (const auto& root : roots) {
        if (root.role != threads::Role::governed) continue;
        if (found) return std::unexpected(errors::governed_root_ambiguous());
        found = root;
    }
    if (!found) return std::unexpected(errors::governed_root_missing());
    return *found;
}

// A process that did not start, ran out of time, wrote too much, exited with failure or printed
// something other than a JSON object all give the same empty answer. Callers cannot tell these
// apart and must treat the run as unknown.
std::optional<json> drovik_show_run(const std::string& executable, const fs::path& run_folder) {
    platform::SpawnOptions options;
    options.argv = {executable, "show", run_folder.string(), "--json"};
    options.env.remove = kGitVariables;
    auto ran = platform::run_and_capture_within(
        options, {.time = std::chrono::duration_cast<std::chrono::milliseconds>(kShowLimit),
                  .output_bytes = kShowOutputLimit});
    if (!ran || ran->timed_out || ran->too_much_output || !ran->status.success()) return std::nullopt;
    // With exceptions off, bad input gives a discarded value, which is no object, so the next
    // check covers both malformed text and a wrong type.
    auto answer = json::parse(ran->out, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    return answer;
}

std::optional<std::string> drovik_show_outcome(const std::string& executable, const fs::path& run_folder) {
    auto answer = drovik_show_run(executable, run_folder);
    if (!answer) return std::nullopt;
    auto outcome = answer->find("outcome");
    if (outcome == answer->end() || !outcome->is_string()) return std::nullopt;
    return outcome->get<std::string>();
}

// Besides checking, this can publish: a branch without a configured remote is pushed to origin
// with its upstream set. The refusals come first so that a detached head or an integration branch
// is never pushed from here.
Result<std::string> check_run_branch(const fs::path& worktree) {
    auto head = TRY(git::run_git_args(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}, "the current branch"));
    const std::string branch = app::trimmed(head);
    // Git prints the literal word HEAD when no branch is checked out.
    if (branch == "HEAD") return std::unexpected(errors::drovik_branch_detached(worktree.string()));
    if (branch == "develop" || branch == "master" || branch == "main")
        return std::unexpected(errors::drovik_branch_integration(branch));
    // The name is handed to git push as an argument of its own, where a leading dash would be
    // parsed as an option.
    if (branch.empty() || branch.starts_with('-'))
        return std::unexpected(errors::drovik_branch_unpublished(branch, "the name reads as an option"));
    // For branch "feat/x" the key is branch.feat/x.remote. Exit zero means a remote is already
    // configured, and the branch is accepted without a push; whether its latest commits are
    // published is not looked at.
    if (git::git_exits_zero(worktree, {"config", "--get", "branch." + branch + ".remote"})) return branch;
    if (auto refused = git::refuse_writes_outside(worktree, "push"); !refused)
        return std::unexpected(errors::drovik_branch_unpublished(branch, refused.error().message()));
    auto pushed = git::run_git_checked(
        git::git_command_args(worktree, {"push", "--set-upstream", "origin", branch}), "push", {});
    if (!pushed) return std::unexpected(errors::drovik_branch_unpublished(branch, pushed.error().message()));
    return branch;
}

// Returns the code the registry reports after marking the exit, which may be absent. That value,
// not the one passed in, is what gets published and announced.
std::optional<std::int32_t> close_run(RunRegistry& runs, const RunHooks& hooks, std::uint64_t ordinal,
                                      std::optional<std::int32_t> code) {
    // The launch closes first (its folder bound when the run did not converge), then the exit is
    // recorded.
    if (auto* launches = runs.launches())
        if (auto launch = launches->latest_of_run(ordinal)) {
            // Binding needs the hook, exit code 11, a registered run and a binding from the hook.
            // If one is lacking, for example with code 0, the dossier is skipped but the launch is
            // still released below.
            if (hooks.bind_dossier && code && *code == 11)
                if (auto run = runs.find(ordinal))
                    if (auto binding = hooks.bind_dossier(run->root, launch->marker, *code))
                        runs.set_dossier(ordinal, std::move(*binding));
            launches->release(*launch);
        }
    const auto recorded = runs.mark_exited(ordinal, code);
    app::usage::publish_process_usage(app::usage::RunFinished{recorded});
    return recorded;
}

// Returns as soon as the process and its pump are running; the end is reported through callbacks.
// With `finish` given, that callback replaces the standard closing entirely. Otherwise close_run
// does it and `ended`, if given, is called afterwards with the recorded code.
Result<std::shared_ptr<platform::Pty>> spawn_run_process(RunRegistry& runs, const RunHooks& hooks,
                                                         std::uint64_t ordinal, const std::string& thread_id,
                                                         RunKind kind, const RunCommand& command,
                                                         const fs::path& folder,
                                                         std::optional<platform::PtySize> size,
                                                         RunEnded ended, RunEnded finish) {
    std::error_code ec;
    // Checked up front so that a vanished folder gets its own error instead of a general terminal
    // one.
    if (!fs::is_directory(folder, ec))
        return std::unexpected(errors::root_missing_start_folder(folder.string()));
    auto pair = platform::open_pty(size.value_or(platform::PtySize{}));
    if (!pair) return std::unexpected(errors::pty_error(pair.error().message()));
    // The names taken out that this program itself has set go to the diagnostics log.
    std::vector<std::string> removed;
    // Only names actually set in this process are logged; the full list is still removed from the
    // child's environment further down.
    for (const auto& name : command.remove)
        if (std::getenv(name.c_str()) != nullptr) removed.push_back(name);
    if (!removed.empty()) diagnostics::record_run_env(thread_id, removed);
    // The run is a job: what the engine starts ends with it, wherever it went.
    platform::PtyCommand pty_command{.program = command.program,
                                     .args = command.args,
                                     .env = {},
                                     .cwd = folder,
                                     .job = platform::Job::create()};
    // A run's program draws in a terminal like any other: the plain terminals' variables, under the
    // run's own.
    for (const auto& [name, value] : term::terminal_environment({}))
        pty_command.env.set.emplace_back(name, value);
    for (const auto& [name, value] : command.env) pty_command.env.set.emplace_back(name, value);
    pty_command.env.remove = command.remove;
    auto pty = platform::Pty::spawn(std::move(*pair), pty_command);
    if (!pty) return std::unexpected(errors::pty_error(command.program + ": " + pty.error().message()));

    // The callbacks outlive this call, so hooks, ids and kind are captured by value. The registry
    // is captured by reference and therefore has to outlive the pump. Sending answers true even if
    // the emit failed, which is only logged.
    term::OutputTarget target{
        .send =
            [emit = hooks.emit, ordinal, thread_id, kind](std::string_view message_json) {
                if (emit)
                    log_emit_failure(
                        emit("run_output", run_output_payload(ordinal, thread_id, kind, message_json)));
                return true;
            },
        .wait_for_room = hooks.wait_for_room,
    };
    // Counted before the pump starts, because a short program can finish before start_output_pump
    // returns. Each way out, whether `finish`, the standard closing or the failed start, has to
    // pair this with one pump_finished.
    runs.pump_started();
    term::PumpHooks pump_hooks{
        .program_ended = {},
        .finished =
            [&runs, hooks, ordinal, thread_id, kind, ended = std::move(ended),
             finish = std::move(finish)](std::optional<std::int32_t> code) {
                // No close_run, no run_exit event and no `ended` on this path: whoever passes
                // `finish` must do the closing itself.
                if (finish) {
                    finish(code);
                    runs.pump_finished();
                    return;
                }
                // The exit is recorded before run_exit goes out, so a listener that looks the run
                // up on that event finds it closed. pump_finished comes last, so the count drops
                // only when the closing work is done.
                const auto announced = close_run(runs, hooks, ordinal, code);
                const auto& emit = hooks.emit;
                if (emit)
                    log_emit_failure(emit(
                        "run_exit", app::to_wire(run_exit_payload(ordinal, thread_id, kind, announced))));
                if (ended) ended(announced);
                runs.pump_finished();
            },
    };
    // Thread creation reports failure as std::system_error. The child is already running by then,
    // so it is killed and its terminal closed, and the pump count taken above is given back.
    try {
        term::start_output_pump(*pty, std::move(target), std::move(pump_hooks),
                                "run-" + std::to_string(ordinal));
    } catch (const std::system_error& e) {
        runs.pump_finished();
        ignore_failure((*pty)->kill(),
                       "the pump's failure is what is answered; a gone terminal needs no kill");
        (*pty)->close();
        return std::unexpected(errors::pty_error("the run's threads could not start: " + e.code().message()));
    }
    return *pty;
}

Result<RunRecord> start_run(StartEnvironment& env, const StartRequest& request) {
    auto loaded = TRY(threads::load_thread_with_roots(env.threads, request.thread_id));
    auto setup = TRY(engine_run_setup(request.kind, request.thread_id, request.mode, request.profile));
    // A chain is handed over whole before a folder is chosen or a run registered here. The test is
    // on both kind and mode, so a test request in chain mode carries on below as an ordinary test.
    if (request.kind == RunKind::drovik && request.mode == RunMode::chain) {
        if (!env.chain) return std::unexpected(errors::not_implemented("runs of the run chain"));
        return env.chain({.loaded = std::move(loaded),
                          .repo = request.repo,
                          .size = request.size,
                          .setup = std::move(setup),
                          .rerun_approved = request.rerun_approved});
    }
    const auto& thread = loaded.thread;

    fs::path folder;
    RunCommand command;
    if (request.kind == RunKind::drovik) {
        auto governed = TRY(governed_root(loaded.roots));
        // Only a fresh run asks about its predecessor. An outcome that cannot be read compares
        // unequal to "APPROVED", so an engine that gives no answer does not block the start.
        if (request.mode == RunMode::fresh && setup.executable) {
            if (auto latest = git::latest_run_dir(governed.worktree)) {
                auto outcome = drovik_show_outcome(*setup.executable, *latest);
                if (outcome == "APPROVED" && !request.rerun_approved)
                    return std::unexpected(errors::drovik_previous_run_approved());
            }
        }
        // Two distinct refusals: no executable known at all, answered with the places searched,
        // and a known one that is missing.
        if (!setup.executable) return std::unexpected(errors::drovik_exe_undeclared(setup.searched));
        if (setup.executable_missing) return std::unexpected(errors::drovik_exe_missing(*setup.executable));
        folder = governed.worktree;
        command = build_drovik_run_command(*setup.executable, request.mode == RunMode::resume, folder,
                                           setup.task_file, {}, setup.profile);
    } else {
        auto governance = governance_root(loaded.roots);
        if (!governance) return std::unexpected(errors::root_missing_governance());
        folder = governance->worktree;
        auto line = TRY(governance::engine_test_command());
        // The first word is the program and the rest its arguments: {"a", "b", "c"} runs a with b
        // and c. front() needs the line to be non-empty.
        command = RunCommand{
            .program = line.front(), .args = {line.begin() + 1, line.end()}, .env = {}, .remove = {}};
    }

    // Failing to exclude them is logged and does not stop the run.
    if (auto excluded = git::exclude_own_folders(folder); !excluded)
        app::log_error("[runs] our own directories were not excluded in " + folder.string() + ": " +
                       excluded.error().message());

    const auto ordinal = TRY(env.runs.register_run({.thread_id = request.thread_id,
                                                    .kind = request.kind,
                                                    .root = folder,
                                                    .started_at = app::current_utc_stamp(),
                                                    .identifier = std::nullopt,
                                                    .task_id = std::nullopt}));
    // Takes the registered entry out again. Preparation and spawn failures leave through here,
    // since a bare return would keep an entry for a run that never had a process.
    const auto fail = [&](AppError error) -> Result<RunRecord> {
        env.runs.remove(ordinal);
        return std::unexpected(std::move(error));
    };

    // Comes after registration because it may push: a run the registry refuses leaves the remote
    // untouched.
    if (request.kind == RunKind::drovik)
        if (auto branch = check_run_branch(folder); !branch) return fail(branch.error());

    std::optional<std::string> development_name;
    if (thread.development_id)
        for (const auto& development : loaded.developments)
            if (development.id == *thread.development_id) development_name = development.name;
    // When there is no text for this kind and mode, the task file is left as it is.
    if (auto text =
            run_title_text(request.kind, request.mode, thread.name, thread.description, development_name)) {
        std::error_code ec;
        fs::create_directories(setup.task_file.parent_path(), ec);
        // Truncation drops the text of an earlier run, and binary mode keeps line ends as written.
        // The flush below is part of the check: buffered text may fail to reach the disk only
        // then, and the destructor would swallow that error.
        std::ofstream out(setup.task_file, std::ios::binary | std::ios::trunc);
        if (ec || !out || !(out << *text) || !(out.flush()))
            return fail(errors::requirement_unwritable(
                setup.task_file.string(), ec ? ec.message() : std::string("the file could not be written")));
    }

    std::optional<ServerConfig> servers;
    std::optional<LaunchRecord> marker;
    if (request.kind == RunKind::drovik) {
        // Needs the ordinal for file name and environment, so it cannot run before registration.
        servers = prepare_run_servers(env, loaded.roots, request.thread_id, ordinal, folder, request.mode);
        if (servers && servers->method)
            command.args.insert(command.args.end(), {"--with", servers->method->string()});
        // A resumed run gets neither a new marker nor a --context argument.
        if (request.mode != RunMode::resume) {
            auto key = env.runs.run_key(ordinal);
            if (auto* launches = env.runs.launches(); launches && key) {
                // A failed reservation is logged and the run starts without a marker.
                if (auto reserved = launches->reserve(ordinal, *key))
                    marker = std::move(*reserved);
                else
                    app::log_error("[diagnosis] the launch marker could not be reserved: " +
                                   reserved.error().message());
            }
            if (marker) command.args.insert(command.args.end(), {"--context", marker->marker});
        }
    }
    add_mcp_config_arg(command, servers);

    auto pty = spawn_run_process(env.runs, env.hooks, ordinal, request.thread_id, request.kind, command,
                                 folder, request.size);
    // No pump is left to call close_run for this ordinal, so the marker is released by hand,
    // before the registry entry goes.
    if (!pty) {
        if (marker && env.runs.launches()) env.runs.launches()->release(*marker);
        return fail(pty.error());
    }
    // The pump is already running here, and its finishing callback goes through close_run, which
    // releases the launch and records the exit. This branch therefore ends the process and does
    // not use `fail`.
    if (auto attached = env.runs.attach(ordinal, *pty); !attached) {
        ignore_failure((*pty)->kill(),
                       "the launch fails on the refused attach; a gone terminal needs no kill");
        return std::unexpected(attached.error());
    }
    // A short program may have ended by now, with its exit already recorded by the pump's
    // callback; that is why both fields are cleared in the answer.
    auto record = env.runs.find(ordinal);
    if (!record) return std::unexpected(errors::run_already_live(std::string(kind_name(request.kind))));
    // The answer is the registered run: no exit yet, no binding.
    record->exit.reset();
    record->dossier.reset();
    return *record;
}

}  // namespace tarnwick::runs
