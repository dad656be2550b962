/*
 * Starts an agent in a pseudo terminal and carries what happens to it to the front end. A launch
 * composes the command line and environment, spawns the program, sets up the optional start-up
 * gate and then starts the output pump, whose hooks feed a sink. The sink decides whether an event
 * is dropped, turned into a relaunch or a launch failure, or passed on to be emitted. An end that
 * is passed on also stops the session's watches and closes its work state. Pump threads run
 * alongside the launching thread, so the pump count is atomic and the start times have a mutex.
 */
#include "sessions/launch.h"

#include <chrono>
#include <mutex>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/json_text.h"
#include "core/log_record.h"
#include "core/shared_ops.h"
#include "core/workbench_usage.h"
#include "platform/job.h"
#include "platform/process_lookup.h"
#include "profiles/launch.h"
#include "profiles/thread_project.h"
#include "questions/store.h"
#include "sessions/events.h"
#include "sessions/process_watch.h"
#include "term/output_pump.h"
#include "term/shells.h"

namespace tarnwick::sessions {

namespace {

// Raised before a pump is started and lowered as the last step of its finished hook, or at once
// when the pump can't start.
std::atomic<int> g_pumps{0};

// A function-local static is initialised on first use, even with several threads arriving at once.
// Lock this before touching the table from start_times().
std::mutex& start_times_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, std::string>& start_times() {
    static std::map<std::string, std::string> table;
    return table;
}

// Without an emitter the event is dropped silently. A failed emit is logged and not reported to
// the caller, so a session carries on when the front end can't be reached.
void send(Context& ctx, std::string_view name, const std::string& payload) {
    if (!ctx.emit) return;
    if (auto sent = ctx.emit(name, payload); !sent)
        app::log_error("[ipc] a session event could not be emitted: " + sent.error());
}

nlohmann::json code_or_null(const std::optional<std::int32_t>& code) {
    return code ? nlohmann::json(*code) : nlohmann::json(nullptr);
}

void emit_status(Context& ctx, std::string_view id, const std::optional<SessionStatus>& status) {
    const auto payload = to_json(SessionStatusChange{std::string(id), status});
    if (!ctx.emit) return;
    if (auto sent = ctx.emit(event_names::agent_session_status_changed, payload.dump()); !sent)
        app::log_error("[ipc] a session status change could not be emitted: " + sent.error());
}

// Keeps its own copy of the event sender: a mark thread may outlive the context's users.
MarkSink mark_sink(Context& ctx) {
    return [emit = ctx.emit](std::string_view id, MarkKind kind, bool on) {
        if (!emit) return;
        std::string_view name;
        nlohmann::ordered_json payload;
        switch (kind) {
            case MarkKind::waiting:
                name = event_names::agent_waiting_changed;
                payload = to_json(AgentWaitingMark{std::string(id), on});
                break;
            case MarkKind::working:
                name = event_names::agent_working_changed;
                payload = to_json(AgentWorkingMark{std::string(id), on});
                break;
            case MarkKind::error:
                name = event_names::agent_error_changed;
                payload = to_json(AgentErrorMark{std::string(id), on});
                break;
        }
        if (auto sent = emit(name, payload.dump()); !sent)
            app::log_error("[ipc] an agent mark change could not be emitted: " + sent.error());
    };
}

StatusCallback status_callback(Context& ctx) {
    // Holds the context by reference, unlike the mark sink, so the context must outlive the status
    // watch that uses this callback.
    return [&ctx](std::string_view id, const std::optional<SessionStatus>& status) {
        emit_status(ctx, id, status);
    };
}

}  // namespace

// Both the marks and the statuses are given their callback here as well, so that ending the watch
// can itself announce a change.
void unwatch_agent_session(Context& ctx, std::string_view id) {
    forget_agent_jobs(id);
    ctx.marks.unwatch(id, mark_sink(ctx));
    ctx.reports.unwatch(id);
    ctx.statuses.unwatch(id, status_callback(ctx));
}

void watch_agent_session(Context& ctx, std::string_view id, const profiles::AgentProfile& profile,
                         const fs::path& root, fs::file_time_type launched_at) {
    ctx.marks.watch(id, profile, root, mark_sink(ctx), launched_at);
    ctx.reports.watch(id, profile, root);
    ctx.statuses.watch(id, profile, root, status_callback(ctx));
}

// Output, presence and delivery events return from their own branches; what is left is treated as
// an end of the session. A new event type needs a branch before that point, or std::get<ExitEvent>
// throws on it.
void emit_session_event(Context& ctx, const std::string& id, SessionEvent event) {
    if (auto* output = std::get_if<OutputEvent>(&event)) {
        // The output comes as a JSON string literal already: the payload is put together around
        // it, never escaped a second time.
        const auto started = std::chrono::steady_clock::now();
        std::string payload;
        // The fixed parts come to 33 bytes with the quotes around the id, which leaves 31 of the
        // 64 for the number. An id that needs no escaping therefore causes no second allocation.
        payload.reserve(output->message_json.size() + id.size() + 64);
        payload += "{\"threadId\":";
        app::append_json_string(payload, id);
        payload += ",\"data\":";
        payload += output->message_json;
        payload += ",\"sentAt\":";
        payload += std::to_string(sent_at_now());
        payload += '}';
        send(ctx, event_names::session_output, payload);
        // The literal's two quotes are not counted, but escapes count as written: a newline sent
        // as \n adds 2. The time covers building the payload and emitting it.
        record_session_output(id, output->message_json.size() - 2,
                              std::chrono::steady_clock::now() - started);
        return;
    }
    if (auto* present = std::get_if<AgentPresentEvent>(&event)) {
        diagnostics::record_diagnostic(false, "session", id,
                                       {{"event", "agent-present"}, {"present", present->present}});
        ctx.facts.set_agent_present(id, present->present);
        send(ctx, event_names::session_agent_changed, to_json(AgentPresence{id, present->present}).dump());
        return;
    }
    if (auto* held = std::get_if<DeliveryHeldEvent>(&event)) {
        DeliveryHold hold{.thread_id = id, .detail = held->detail, .elapsed_ms = held->elapsed_ms};
        // A word that is neither of the two tested becomes thread_prompt, and likewise an unknown
        // cause below becomes timeout.
        hold.via = held->via == "automatic" ? DeliveryVia::automatic
                   : held->via == "handoff" ? DeliveryVia::handoff
                                            : DeliveryVia::thread_prompt;
        hold.cause = held->cause == "exited"   ? DeliveryCause::exited
                     : held->cause == "dialog" ? DeliveryCause::dialog
                                               : DeliveryCause::timeout;
        send(ctx, event_names::session_delivery_held, to_json(hold).dump());
        return;
    }
    if (std::holds_alternative<DeliveryOpenEvent>(event)) {
        send(ctx, event_names::session_delivery_open, to_json(ThreadRef{id}).dump());
        return;
    }
    // Both kinds of end take the same steps and differ in the event name and the diagnostic. The
    // code may be absent and is then logged as null.
    const bool failed = std::holds_alternative<LaunchFailedEvent>(event);
    const auto code = failed ? std::get<LaunchFailedEvent>(event).code : std::get<ExitEvent>(event).code;
    diagnostics::record_diagnostic(
        false, "session", id, {{"event", failed ? "launch-failed" : "exit"}, {"code", code_or_null(code)}});
    // The watches stop and the work state is closed before the end is sent, so the front end hears
    // of the exit after the status watch has been ended.
    unwatch_agent_session(ctx, id);
    note_session_ended(ctx, id);
    send(ctx, failed ? event_names::session_launch_failed : event_names::session_exit,
         to_json(SessionCode{id, code}).dump());
}

void note_session_ended(Context& ctx, std::string_view id) {
    ctx.facts.end_work(id);
    // A failed withdrawal is logged and doesn't hold up the caller, which still has the end to
    // announce.
    if (auto withdrawn = questions::questions_withdraw_of_thread(id); !withdrawn)
        app::log_error("[questions] could not withdraw what '" + std::string(id) +
                       "' asked: " + withdrawn.error().message());
}

int running_session_pumps() { return g_pumps.load(); }

void record_session_start_time(std::string_view id) {
    std::lock_guard lock(start_times_mutex());
    // A relaunch under the same id overwrites the earlier time, so the table holds the latest
    // start.
    start_times()[std::string(id)] = app::current_utc_stamp();
}

std::map<std::string, std::string> session_start_times() {
    std::lock_guard lock(start_times_mutex());
    // Returns a copy made under the lock, so the caller can walk it while other sessions start.
    return start_times();
}

std::pair<fs::path, bool> handover_file(const fs::path& root) {
    std::error_code ec;
    fs::path base = root;
    // An empty root stays empty and gives a path relative to the current directory. If the
    // absolute path can't be formed, the root is used as it came.
    if (!root.empty()) {
        auto absolute = fs::absolute(root, ec);
        if (!ec) base = absolute;
    }
    fs::path file = base / "quorrel.md";
    // An error while looking, such as a denied folder, counts as the file not being there.
    return {file, fs::is_regular_file(file, ec)};
}

std::optional<fs::path> read_session_handover(std::string_view id, const profiles::AgentProfile& profile,
                                              const fs::path& root) {
    const auto [file, present] = handover_file(root);
    // A profile with an instructions entry of kind none has no route, the same as one without the
    // entry.
    const bool route =
        profile.instructions && profile.instructions->kind != profiles::InstructionsVehicle::Kind::none;
    const std::string head = "[instructions] '" + std::string(id) + "': ";
    if (route && present) return file;
    if (route)
        app::log_error(
            head +
            "`quorrel.md` is missing from the session root: the session starts without handing it over");
    else if (present)
        app::log_error(head +
                       "the profile declares no route for `quorrel.md`: the session starts as it would "
                       "without the file");
    else
        app::log_error(
            head +
            "the profile declares no route for `quorrel.md` and it is missing from the session root: "
            "the session starts as always");
    return std::nullopt;
}

// Additions are appended and nothing is replaced, so order decides: a later variable beats an
// earlier one of the same name. With FOO=1 from the profile and FOO=2 from the MCP additions, the
// agent gets FOO=2. The function launches nothing, and a missing part is left out instead of
// failing the plan.
LaunchPlan compose_launch(Context& ctx, std::string_view id, const profiles::AgentProfile& profile,
                          const std::vector<std::string>& resume_args,
                          const std::optional<fs::path>& handover) {
    LaunchPlan plan{.program = profile.command, .args = profile.args, .env = {}};
    // An agent's terminal is a terminal of its own: the start's TERM (or none, from a launcher) is
    // not what draws it. The profile's variables come after, so they win.
    for (const auto& [name, value] : term::terminal_environment({})) plan.env.emplace_back(name, value);
    if (profile.env)
        for (const auto& [name, value] : *profile.env) plan.env.emplace_back(name, value);
    // Needs both a profile that declares MCP and a provider in the context, and the provider may
    // still answer that there is no server. Without a state folder the agent starts without MCP.
    if (const auto server = profile.mcp && ctx.mcp_server ? ctx.mcp_server() : std::nullopt) {
        auto data = app::ui_state_dir();
        std::optional<profiles::VehicleAdditions> mcp;
        if (!data)
            app::log_error("[mcp] profile '" + profile.id +
                           "': launched without the MCP server: " + data.error().message());
        else
            mcp = profiles::session_mcp_additions(profile, *server, *data);
        if (mcp) {
            plan.args.insert(plan.args.end(), mcp->args.begin(), mcp->args.end());
            plan.env.insert(plan.env.end(), mcp->env.begin(), mcp->env.end());
        }
    }
    if (profile.graph_server && ctx.graph_server) {
        // Is given the environment as built so far, with the terminal, profile and MCP variables
        // but not yet the TARNWICK_ ones.
        if (auto graph = ctx.graph_server(id, profile, plan.env)) {
            plan.args.insert(plan.args.end(), graph->args.begin(), graph->args.end());
            plan.env.insert(plan.env.end(), graph->env.begin(), graph->env.end());
        }
    }
    plan.args.insert(plan.args.end(), resume_args.begin(), resume_args.end());
    auto instruction_args = profiles::instruction_arguments(profile, handover);
    plan.args.insert(plan.args.end(), instruction_args.begin(), instruction_args.end());

    if (auto data = app::ui_state_dir()) {
        const fs::path tasks = *data / "tasks";
        // The id becomes part of a file name, so one that isn't a single path component, such as
        // a/b, gets no TARNWICK_TASKS. The shared app.jsonl path is set regardless.
        if (app::is_single_component(id))
            plan.env.emplace_back("TARNWICK_TASKS", (tasks / (std::string(id) + ".jsonl")).string());
        plan.env.emplace_back("TARNWICK_TASKS_APP", (tasks / "app.jsonl").string());
    }
    const auto project = profiles::project_state_of_thread(id);
    // Set even for a thread without a project, as an empty string, so a value inherited or set by
    // the profile doesn't show through.
    plan.env.emplace_back("TARNWICK_PROJECT", project ? project->root : std::string());
    plan.env.emplace_back("TARNWICK_THREAD", std::string(id));
    // Added last, so it wins over the same name from the profile or the additions.
    if (auto variable = profiles::instruction_variable(profile, handover)) plan.env.push_back(*variable);
    return plan;
}

// The order matters: checks that need no terminal come first, the gate must exist before the
// pump's callbacks capture it, and the pump starts last because output and exit can arrive at once
// from its threads. Failures found here are returned to the caller, which still has to register
// the session on success.
Result<std::shared_ptr<TerminalSession>> spawn_thread_session(
    Context& ctx, std::string_view id, const profiles::AgentProfile& profile, const fs::path& folder,
    const std::vector<std::string>& resume_args, const std::optional<fs::path>& handover, std::uint16_t cols,
    std::uint16_t rows, std::shared_ptr<SessionFlags> flags, SessionSink sink) {
    // Started first, whatever becomes of the launch.
    if (ctx.derive_identifiers) ctx.derive_identifiers(id);
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::unexpected(errors::root_missing_start_folder(folder.string()));
    app::usage::publish_process_usage(
        app::usage::SessionState{app::usage::SessionPhase::starting, std::nullopt});
    const LaunchPlan plan = compose_launch(ctx, id, profile, resume_args, handover);
    // Looked for along the PATH the agent would get, before a terminal is opened for it.
    if (!platform::find_program_in_env(plan.program, plan.env))
        return std::unexpected(errors::profile_invalid(profile.id, profiles::missing_program_text(profile)));

    auto pair = platform::open_pty({.rows = rows, .cols = cols});
    if (!pair) return std::unexpected(errors::pty_error(pair.error().message()));
    // The session is a job: what the agent starts ends with it, wherever it went.
    platform::PtyCommand command{
        .program = plan.program, .args = plan.args, .env = {}, .cwd = folder, .job = platform::Job::create()};
    for (const auto& [name, value] : plan.env) command.env.set.emplace_back(name, value);
    auto pty = platform::Pty::spawn(std::move(*pair), command);
    if (!pty) return std::unexpected(errors::spawn_failed(plan.program + ": " + pty.error().message()));
    // Recorded after the spawn has succeeded, with the planned environment, so a launch that
    // failed before this leaves no engine entry.
    if (ctx.record_engine) ctx.record_engine(id, profile.id, plan.env);

    // Shared by the session and the pump's program_ended hook, which sets it; the session can so
    // learn of the end without asking the pump.
    auto exited = std::make_shared<std::atomic<bool>>(false);
    auto session = std::make_shared<TerminalSession>(std::string(id), *pty, exited, flags, profile.id);
    // Takes rows before cols, the reverse of this function's own parameters. Both are the same
    // integer type, so a swap would compile.
    session->kept()->resize(rows, cols);
    // Stays null for a profile without a start-up screen, which is why the pump callbacks test it
    // before use.
    std::shared_ptr<SessionGate> gate;
    if (profile.startup_screen) {
        std::vector<std::string> folders{folder.string()};
        // If the folder is reached through a link, its resolved path is offered too, as a program
        // may show either spelling. When it can't be resolved, the given path stands alone.
        if (auto canonical = fs::canonical(folder, ec); !ec && canonical != folder)
            folders.push_back(canonical.string());
        const bool trusted = ctx.folder_trusted && ctx.folder_trusted(folder);
        // Weak, so the gate's key writer doesn't keep the terminal alive; once the terminal is
        // gone, keys are dropped.
        std::weak_ptr<platform::Pty> keys_to = *pty;
        // The gate's events form a variant of their own, so each is unpacked and passed to the
        // session's sink as the matching SessionEvent alternative.
        gate = SessionGate::create(
            {std::string(id), *profile.startup_screen, std::move(folders), rows, cols, trusted},
            [keys_to](std::string_view bytes) {
                // A failed write leaves the screen as it was; the next look sees that.
                if (auto target = keys_to.lock())
                    ignore_failure(target->write_all(bytes),
                                   "the next look at the screen shows what arrived");
            },
            [sink](GateEvent event) { std::visit([&](auto& e) { sink(std::move(e)); }, event); });
        session->set_gate(gate);
    }
    // Counted before the start, because a short-lived agent may reach the finished hook before
    // start_output_pump returns and would take the count below zero.
    g_pumps.fetch_add(1);
    term::OutputTarget target{
        .send =
            [sink, gate, kept = session->kept()](std::string_view message_json) {
                // The literal is decoded just while the gate watches, which spares the parse for
                // the rest of the session. Parsing runs without exceptions: a malformed message
                // yields a value that is no string and is skipped here, yet still passed on below.
                if (gate && gate->watching()) {
                    // The screen takes the text the front end gets.
                    auto text = nlohmann::json::parse(message_json, nullptr, false);
                    if (text.is_string()) gate->feed(text.get_ref<const std::string&>());
                }
                // The callback refers to message_json, a view, so it must run before add_literal
                // returns. The event gets its own copy of the text.
                kept->add_literal(message_json, [&] { sink(OutputEvent{std::string(message_json)}); });
                return true;
            },
        .wait_for_room = ctx.wait_for_room,
        .credit = session->credit(),
    };
    term::PumpHooks hooks{
        .program_ended = [exited] { exited->store(true); },
        .finished =
            [sink, gate](std::optional<std::int32_t> code) {
                // The gate hears of the exit before the sink does. The count falls last, so
                // running_session_pumps() still includes a session whose end is being reported,
                // also while launch_sink waits there.
                if (gate) gate->exited(code);
                app::usage::publish_process_usage(
                    app::usage::SessionState{app::usage::SessionPhase::exited, code});
                sink(ExitEvent{code});
                g_pumps.fetch_sub(1);
            },
    };
    try {
        term::start_output_pump(*pty, std::move(target), std::move(hooks), "pty-" + std::string(id));
    } catch (const std::system_error& e) {
        // Undoes the count from above and closes the session, since the program is already running
        // although no pump will serve it.
        g_pumps.fetch_sub(1);
        session->close();
        return std::unexpected(
            errors::io_error("the session's threads could not be started: " + e.code().message()));
    }
    app::usage::publish_process_usage(
        app::usage::SessionState{app::usage::SessionPhase::running, std::nullopt});
    return session;
}

SessionSink plain_sink(Context& ctx, std::string id, std::shared_ptr<SessionFlags> flags) {
    return [&ctx, id = std::move(id), flags = std::move(flags)](SessionEvent event) {
        // Muting silences reports but not output. A muted exit never reaches emit_session_event,
        // so the unwatching and end-of-work steps there don't run for it.
        if (flags->muted.load() && !std::holds_alternative<OutputEvent>(event)) return;
        emit_session_event(ctx, id, std::move(event));
    };
}

// Runs on the thread that reports the event. An exit with code 1 before any input relaunches a
// resumed agent, or becomes a launch failure for one that wasn't resuming. Code 0, a missing code,
// or an agent already used gives an ordinary exit.
SessionSink launch_sink(Context& ctx, std::string id, std::shared_ptr<LaunchSink> state,
                        std::shared_ptr<SessionFlags> flags, std::function<bool()> relaunch) {
    return [&ctx, id = std::move(id), state = std::move(state), flags = std::move(flags),
            relaunch = std::move(relaunch)](SessionEvent event) {
        if (flags->muted.load() && !std::holds_alternative<OutputEvent>(event)) return;
        auto* exit = std::get_if<ExitEvent>(&event);
        // Blocks the reporting thread until settled is true. The launch must set it and notify on
        // success and on failure alike, or this thread stays blocked and the pump count never
        // falls.
        if (exit && exit->code.value_or(0) != 0) {
            // An agent that fails at once can end before its launch has registered it; the launch
            // settles within moments, and only then is it known whether this was the launch's end.
            state->settled.wait(false);
        }
        // Read after the wait, since armed has its final meaning once the launch has settled. An
        // unarmed launch passes the exit on as it is.
        if (exit && exit->code.value_or(0) != 0 && state->armed.load()) {
            // The used probe: only this very session, while it is registered, counts.
            auto registered = ctx.sessions.find(id);
            // Compares the flags object by identity. A replacement session under the same id has
            // flags of its own, so a late exit of the old one isn't taken for a failure of the
            // new.
            const bool this_session = registered && (*registered)->flags() == flags;
            if (this_session && !flags->used.load()) {
                // The order of the tests matters: retried is set just for a resuming launch, and
                // exchange lets one caller through. A successful relaunch swallows this exit, as
                // the thread lives on in the new session; a failed one falls through to the launch
                // failure.
                if (state->resuming && !state->retried.exchange(true) && relaunch && relaunch()) return;
                emit_session_event(ctx, id, LaunchFailedEvent{exit->code});
                return;
            }
        }
        emit_session_event(ctx, id, std::move(event));
    };
}

// The old session goes first because the new one is registered under the same id. Failing to kill
// it is logged and the restart goes on.
Result<void> relaunch_without_resuming(Context& ctx, const std::string& id,
                                       const profiles::AgentProfile& profile, const fs::path& root,
                                       std::uint16_t cols, std::uint16_t rows) {
    if (auto killed = ctx.sessions.kill_session(id); !killed)
        app::log_error("[session] '" + id +
                       "' was not in the registry when restarting it: " + killed.error().message());
    auto handover = read_session_handover(id, profile, root);
    auto flags = std::make_shared<SessionFlags>();
    // Empty resume arguments make it a fresh conversation. With the plain sink a second failing
    // exit is reported as an ordinary exit, so restarts can't loop.
    auto session = spawn_thread_session(ctx, id, profile, root, {}, handover, cols, rows, flags,
                                        plain_sink(ctx, id, flags));
    if (!session) return std::unexpected(session.error());
    if (auto registered = ctx.sessions.register_session(*session); !registered)
        return std::unexpected(registered.error());
    // Noted after registration, so a restart that failed keeps the earlier start time.
    record_session_start_time(id);
    return {};
}

}  // namespace tarnwick::sessions
