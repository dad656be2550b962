/*
 * Carries out what can be asked of a thread's agent session: start, restart, write, kill, stop,
 * resize and replay. Start and restart resolve a profile and folder, go through
 * launch_and_register, record what the launch changed, and only then watch the agent and deliver
 * what was kept for it. A write goes to the session first and then feeds the request history and
 * the prompt event, at times from a detached thread. Those threads and the relaunch callback hold
 * the Context by reference, so it must outlive them. Failures of side bookkeeping are mostly
 * logged, so that they do not undo a session that already runs.
 */
#include "sessions/operations.h"
#include "core/expected.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/error_log.h"
#include "core/events.h"
#include "core/folders.h"
#include "core/log_record.h"
#include "core/shared_ops.h"
#include "profiles/launch.h"
#include "profiles/store.h"
#include "sessions/delivery.h"
#include "sessions/events.h"
#include "sessions/handoff.h"
#include "sessions/launch.h"
#include "sessions/stopped.h"
#include "sessions/typed_text.h"
#include "threads/roots.h"
#include "uistate/launched.h"

namespace tarnwick::sessions {

namespace {

// The longest a submitted prompt waits for the agent's own report of it. The wait has its own
// thread, so session_write returns without it.
constexpr auto kPromptReportWait = std::chrono::seconds(5);

// Settled before anything is spawned. A restart with another profile edits this copy, not the
// stored profile.
struct ThreadLaunch {
    profiles::AgentProfile profile;
    fs::path folder;
};

// The profile id is passed apart from the record because a restart may choose one that the record
// does not hold yet.
Result<ThreadLaunch> resolve_thread_launch(const threads::ThreadRecord& record, std::string_view profile_id) {
    auto profile = profiles::read_agent_profile(profile_id);
    if (!profile) return std::unexpected(profile.error());
    auto folder = threads::thread_session_folder(record);
    if (!folder) return std::unexpected(folder.error());
    return ThreadLaunch{std::move(*profile), std::move(*folder)};
}

void log_operation(std::string_view id, std::string_view operation,
                   std::initializer_list<app::LogField> fields) {
    std::vector<app::LogField> all{{"event", std::string(operation)}};
    all.insert(all.end(), fields.begin(), fields.end());
    diagnostics::record_diagnostic(false, "session", id, std::span<const app::LogField>(all));
}

// Drops the error on purpose: without the path, the launch goes on and skips the bookkeeping that
// needs it.
std::optional<fs::path> located(Result<fs::path> path) {
    if (!path) return std::nullopt;
    return *path;
}

// Steps common to start and restart once the profile and folder are settled: spawn, register,
// bookkeeping. Answers the session id read from the profile's file.
struct Launched {
    std::optional<std::string> session_id;
};

Result<Launched> launch_and_register(Context& ctx, const std::string& id, const ThreadLaunch& launch,
                                     SizeArg size) {
    const auto launched_file = located(uistate::launched_path());
    const auto stopped_file = located(stopped_path());
    unwatch_agent_session(ctx, id);

    // Read before the spawn, so this is the id the folder held before the new agent ran. It picks
    // the resume arguments and is also what the caller records.
    const auto session_id = profiles::read_session_id(launch.profile, launch.folder);
    // False when the list has no path or does not name this folder. session_write adds a folder to
    // that list at the first real input, so a session that was started but never used does not
    // count as launched.
    const bool root_launched =
        launched_file && uistate::read_launched_roots(*launched_file).contains(launch.folder.string());
    const auto resume = profiles::resume_arguments(launch.profile.resume, root_launched, session_id);

    auto state = std::make_shared<LaunchSink>();
    state->resuming = !resume.empty();
    // Its destructor runs on every way out, failed spawns included, and wakes whoever waits on
    // `settled`. An early return without it could leave such a waiter asleep for good. `armed`
    // tells the outcomes apart: it is set before settling only if the session was registered.
    struct Settle {
        LaunchSink& state;
        ~Settle() {
            state.settled.store(true);
            state.settled.notify_all();
        }
    } settle{*state};
    auto flags = std::make_shared<SessionFlags>();
    // The callback can run long after this function has returned, so it keeps its own copies of
    // the id, profile, folder and size; only ctx is held by reference.
    auto relaunch = [&ctx, id, profile = launch.profile, folder = launch.folder, size] {
        auto again = relaunch_without_resuming(ctx, id, profile, folder, size.cols, size.rows);
        if (!again)
            app::log_error("[session] '" + id +
                           "' could not be relaunched without resuming: " + again.error().message());
        return again.has_value();
    };
    auto sink = launch_sink(ctx, id, state, flags, relaunch);
    const auto handover = read_session_handover(id, launch.profile, launch.folder);

    auto session = spawn_thread_session(ctx, id, launch.profile, launch.folder, resume, handover, size.cols,
                                        size.rows, flags, std::move(sink));
    if (!session) return std::unexpected(session.error());
    if (auto registered = ctx.sessions.register_session(*session); !registered)
        return std::unexpected(registered.error());

    record_session_start_time(id);
    // Set after registration and before Settle fires, so a waiter that wakes on `settled` already
    // sees the final value.
    state->armed.store(true);
    // Taken off the list only now: a launch that failed above leaves the thread listed as stopped.
    if (stopped_file) {
        if (auto removed = remove_stopped_thread(*stopped_file, id); !removed)
            app::log_error("[stopped] '" + id +
                           "' has a session again and could not be taken off the stopped list: " +
                           removed.error().message() + "; the next opening will not ask for it");
    }
    if (auto begun = ctx.history.begin_history_session(id); !begun)
        app::log_error("[request-history] could not begin a history session: " + begun.error().message());
    return Launched{session_id};
}

}  // namespace

Result<void> record_thread_session_id(threads::ThreadRegistry& threads, const fs::path& folder,
                                      const std::string& id, const std::string& session_id) {
    // Held from the read to the file write. Without it, a change made in between by another holder
    // would be overwritten by this older copy of the record.
    auto hold = threads.hold_record_changes();
    auto record = threads.get_thread(id);
    if (!record) return std::unexpected(record.error());
    // An id that is already known costs no file write, so this can be called again with the same
    // value.
    if (record->session_id == session_id) return {};
    record->session_id = session_id;
    // Registered first: a failed write is not tried again for the same id.
    if (auto replaced = threads.replace_thread(*record); !replaced) return std::unexpected(replaced.error());
    return threads::write_thread_record(folder, id, *record);
}

namespace {

// What the launch changed of the thread record (the agent's session id, the profile chosen at a
// restart), in its file and in the registry. Failures are logged: the session runs all the same.
Result<void> record_thread_launch(Context& ctx, const std::string& id,
                                  const std::optional<std::string>& session_id,
                                  const std::optional<std::string>& profile_id) {
    if (!session_id && !profile_id) return {};
    auto folder = app::threads_dir();
    if (!folder) return std::unexpected(folder.error());
    if (session_id) {
        if (auto recorded = record_thread_session_id(ctx.threads, *folder, id, *session_id); !recorded)
            app::log_error("[session] could not record the session id for '" + id +
                           "': " + recorded.error().message());
    }
    if (!profile_id) return {};
    // record_thread_session_id has let go of its own hold by now. Taking this one before that call
    // would nest the two.
    auto hold = ctx.threads.hold_record_changes();
    // Read from disk, not from the registry, so the session id written just above is part of what
    // gets written back.
    auto record = threads::read_thread_record(*folder, id);
    if (!record) {
        app::log_error("[session] could not record the launch of '" + id + "': the record cannot be read");
        return {};
    }
    record->agent_profile_id = *profile_id;
    // The file comes first here: if it cannot be written, the registry keeps the old profile and
    // the two still agree.
    if (auto written = threads::write_thread_record(*folder, id, *record); !written) {
        app::log_error("[session] could not record the launch of '" + id + "': " + written.error().message());
        return {};
    }
    ignore_failure(ctx.threads.replace_thread(*record),
                   "the record on disk is written; a poisoned registry is read again at the next load");
    return {};
}

std::string escaped_length_only(std::string_view data) { return std::to_string(data.size()); }

void append_prompt(Context& ctx, const std::string& id, const std::string& text, EntrySource source,
                   const std::string& announced) {
    // The history gets the text without its paste markers and final carriage return, while the
    // event below carries `announced` just as it was passed.
    if (auto appended =
            ctx.history.append(id, app::current_utc_stamp(), Via::user, prompt_history_text(text), source);
        !appended)
        app::log_error("[request-history] could not append: " + appended.error().message());
    PromptSubmitted event{
        id, announced, app::current_utc_stamp(),
        source == EntrySource::declared ? PromptSource::declared : PromptSource::reconstructed};
    // The event is sent even when the append failed, because the prompt itself has already gone to
    // the session.
    if (ctx.emit)
        if (auto sent = ctx.emit(event_names::session_prompt_submitted, to_json(event).dump()); !sent)
            app::log_error("[ipc] session_prompt_submitted could not be emitted: " + sent.error());
}

// Accepts two shapes for the same pair: the array ["hi", "user"] and the object {"text": "hi",
// "via": "user"}. Both give ("hi", "user"). Further object fields are ignored, but an array must
// have exactly two elements.
Expected<std::pair<std::string, std::string>, std::string> text_and_via(const nlohmann::json& value,
                                                                        std::string_view shape) {
    nlohmann::json text, via;
    if (value.is_array()) {
        if (value.size() != 2)
            return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                                   std::string(shape) + " with 2 elements");
        text = value[0];
        via = value[1];
    } else if (value.is_object()) {
        if (!value.contains("text")) return std::unexpected("missing field `text`");
        if (!value.contains("via")) return std::unexpected("missing field `via`");
        text = value["text"];
        via = value["via"];
    } else {
        return std::unexpected("invalid type: expected struct " + std::string(shape));
    }
    if (!text.is_string()) return std::unexpected("invalid type for `text`: expected a string");
    // A variant may also come as an object with a single key: {"user": null} is read as "user",
    // whatever value the key holds.
    if (via.is_object() && via.size() == 1) via = via.begin().key();
    if (!via.is_string()) return std::unexpected("invalid type for `via`: expected a string");
    return std::pair{text.get<std::string>(), via.get<std::string>()};
}
}  // namespace

Result<SubmittedPrompt> read_submitted_prompt(const nlohmann::json& value) {
    auto parts = text_and_via(value, "SubmittedPrompt");
    if (!parts) return std::unexpected(errors::argument_invalid(std::move(parts).error()));
    // Checked and then dropped: the result has no field for it, since a submitted prompt can come
    // only from the user.
    if (parts->second != "user")
        return std::unexpected(
            errors::argument_invalid("unknown variant `" + parts->second + "`, expected `user`"));
    return SubmittedPrompt{std::move(parts->first)};
}

Result<RequestDeclaration> read_request_declaration(const nlohmann::json& value) {
    auto parts = text_and_via(value, "RequestDeclaration");
    if (!parts) return std::unexpected(errors::argument_invalid(std::move(parts).error()));
    auto via = via_from_text(parts->second);
    // Unlike a submitted prompt, a declaration may carry whichever variant via_from_text knows,
    // and it keeps it.
    if (!via) return std::unexpected(errors::argument_invalid("unknown variant `" + parts->second + "`"));
    return RequestDeclaration{std::move(parts->first), *via};
}

nlohmann::ordered_json to_json(const SessionStarted& started) {
    // The key is present in both cases: without an id its value is null, so a reader need not test
    // for a missing field.
    return {{"sessionId", started.session_id ? nlohmann::ordered_json(*started.session_id)
                                             : nlohmann::ordered_json(nullptr)}};
}

std::string prompt_history_text(std::string_view text) {
    // The carriage return must go first, or the closing marker would not be at the end and the
    // test below would fail. Only one is removed.
    if (text.ends_with('\r')) text.remove_suffix(1);
    constexpr std::string_view open = "\x1b[200~", close = "\x1b[201~";
    // Each marker is 6 bytes, so 12 is the least that can hold both and the subtraction below
    // cannot wrap. For a marker, "hi", a marker and a carriage return, 15 bytes become 14, and
    // substr(6, 2) leaves "hi". Exactly 12 bytes give an empty text.
    if (text.size() >= 12 && text.starts_with(open) && text.ends_with(close))
        text = text.substr(open.size(), text.size() - open.size() - close.size());
    return std::string(text);
}

Result<SessionStarted> session_start(Context& ctx, std::string_view thread_id,
                                     const std::optional<std::string>& profile_id,
                                     std::optional<SizeArg> size) {
    auto record = ctx.threads.get_thread(thread_id);
    if (!record) return std::unexpected(record.error());
    if (ctx.follow_threads) ctx.follow_threads();
    const std::string id(thread_id);
    // A differing profile is only logged, because start launches what the record names. Changing
    // the profile is the work of session_restart.
    if (profile_id && *profile_id != record->agent_profile_id)
        app::log_error("[session] '" + id + "' was started with profile '" + *profile_id +
                       "' while its record says                  '" + record->agent_profile_id +
                       "'; the record wins");
    // Set before the slow steps. The failure paths after a resolve or a launch call refresh so
    // that this early state does not stay behind.
    ctx.facts.set_live_quiet(id);
    auto launch = resolve_thread_launch(*record, record->agent_profile_id);
    if (!launch) {
        ctx.facts.refresh(id);
        return std::unexpected(launch.error());
    }
    // Must come before launch_and_register, which first unwatches the agent: a refused second
    // start would otherwise cut the running session off from its watches.
    if (ctx.sessions.exists(id)) return std::unexpected(errors::session_exists(id));
    // Read before the spawn, so that files the new agent writes at once are not taken for
    // leftovers of an earlier one.
    const auto launched_at = fs::file_time_type::clock::now();
    auto launched = launch_and_register(ctx, id, *launch, size.value_or(kDefaultSessionSize));
    if (!launched) {
        ctx.facts.refresh(id);
        return std::unexpected(launched.error());
    }
    // No profile is passed, since a start runs the profile that the record already names.
    if (auto recorded = record_thread_launch(ctx, id, launched->session_id, std::nullopt); !recorded)
        return std::unexpected(recorded.error());
    ctx.facts.set_live(id);
    watch_agent_session(ctx, id, launch->profile, launch->folder, launched_at);
    // A new agent's input line is empty: no paste of an earlier one waits there.
    ctx.sessions.inputs().clear_unsubmitted(id);
    deliver_kept_message(ctx, id);
    log_operation(id, "start", {{"profile", launch->profile.id}});
    // Comes last, when the session is registered, watched and has its kept message. The hook is
    // optional.
    if (ctx.deliver_tasks) ctx.deliver_tasks(id);
    return SessionStarted{launched->session_id};
}

Result<SessionStarted> session_restart(Context& ctx, std::string_view thread_id, std::optional<SizeArg> size,
                                       const std::optional<std::string>& profile_id) {
    auto record = ctx.threads.get_thread(thread_id);
    if (!record) return std::unexpected(record.error());
    const std::string id(thread_id);
    ctx.facts.set_live_quiet(id);
    // With "a" in the record, asking for "b" is a switch; asking for "a", or for nothing, is a
    // plain restart that may resume the conversation.
    const bool switched = profile_id && *profile_id != record->agent_profile_id;
    auto launch = resolve_thread_launch(*record, profile_id.value_or(record->agent_profile_id));
    if (!launch) {
        ctx.facts.refresh(id);
        return std::unexpected(launch.error());
    }
    std::optional<std::string> handoff;
    if (switched) {
        // A new agent does not resume the old one's conversation; it is told what was asked before.
        launch->profile.resume = {};
        launch->profile.session_id_file.reset();
    }
    if (switched && profiles::takes_handover(launch->profile)) {
        std::optional<profiles::AgentProfile> old_profile;
        // An old profile that cannot be read does not stop the restart; the export is then called
        // without one.
        if (auto read = profiles::read_agent_profile(record->agent_profile_id))
            old_profile = std::move(*read);
        std::optional<fs::path> home;
        // A HOME that is set but empty counts as unset, which avoids handing on an empty path.
        if (const char* env = std::getenv("HOME"); env && *env) home = fs::path(env);
        // Exported while the old session is still in place: the kill comes next, and
        // launch_and_register then begins a new history session.
        handoff = export_conversation_for_handoff(old_profile, launch->folder, id, ctx.history, home);
    }
    unwatch_agent_session(ctx, id);
    // Marked before the kill, so the mark is already there when the old process ends.
    ctx.sessions.mark_stopping(id);
    // A thread without a running session can be restarted too, so a failed kill is logged and the
    // launch goes ahead.
    if (auto killed = ctx.sessions.kill_session(id); !killed)
        app::log_error("[session] '" + id +
                       "' was not in the registry when restarting it: " + killed.error().message());
    const auto launched_at = fs::file_time_type::clock::now();
    auto launched = launch_and_register(ctx, id, *launch, size.value_or(kDefaultSessionSize));
    if (!launched) {
        ctx.facts.refresh(id);
        return std::unexpected(launched.error());
    }
    // The chosen profile stays the thread's: its header and its next start use it.
    if (auto recorded = record_thread_launch(ctx, id, launched->session_id,
                                             switched ? std::optional(launch->profile.id) : std::nullopt);
        !recorded)
        return std::unexpected(recorded.error());
    ctx.facts.set_live(id);
    watch_agent_session(ctx, id, launch->profile, launch->folder, launched_at);
    // Present only after a switch to a profile that takes a handover, so a plain restart types
    // nothing here.
    if (handoff) {
        // Typed once the new agent's start-up screen lets it through; a held gate keeps it.
        std::thread([&ctx, id, text = std::move(*handoff)] {
            // The session may have ended before this thread runs. Without a gate there is nothing
            // to type into, and the handoff is dropped.
            auto gate = ctx.sessions.gate(id);
            if (!gate) return;
            // Declared before it is delivered, so the text is already known when the agent reports
            // it as a prompt.
            ctx.reports.declare(id, strip_controls(text));
            if (auto delivered = deliver_handoff(ctx, id, text, *gate); !delivered)
                app::log_error("[session] could not deliver cross-agent handoff: " +
                               delivered.error().message());
        }).detach();
    }
    ctx.sessions.inputs().clear_unsubmitted(id);
    deliver_kept_message(ctx, id);
    log_operation(id, "restart", {{"profile", launch->profile.id}});
    ctx.facts.refresh(id);
    if (ctx.deliver_tasks) ctx.deliver_tasks(id);
    return SessionStarted{launched->session_id};
}

Result<void> session_write(Context& ctx, std::string_view thread_id, std::string_view data,
                           const std::optional<SubmittedPrompt>& prompt,
                           const std::optional<RequestDeclaration>& request, bool automatic) {
    const std::string id(thread_id);
    // Keystrokes may be passwords: the trace says how many bytes, never which.
    if (std::getenv("TARNWICK_TRACE"))
        std::fprintf(stderr, "[trace] session_write thread=%s bytes=%s\n", id.c_str(),
                     escaped_length_only(data).c_str());
    // Empty data and pure terminal reports, which the terminal sends by itself, do not count as
    // something the user typed.
    const bool real_input = !data.empty() && !is_terminal_reports(data);
    std::optional<ArmedReport> armed;
    // Armed before the write: the agent may report the prompt as soon as the bytes arrive, and
    // arming later could miss it. A declared request brings its own text and needs no report.
    if (prompt && !request) armed = ctx.reports.arm(id);

    // Told before the write and whatever its result; automatic writes are left out because no user
    // stands behind them.
    if (real_input && !automatic && ctx.user_acted) ctx.user_acted(id);
    auto written = ctx.sessions.write(id, data);
    // Nothing below runs after a failed write, so the history and the prompt event never show text
    // that the session refused.
    if (!written) return std::unexpected(written.error());

    // Puts the session folder on the launched list, which launch_and_register reads to choose the
    // resume arguments. The lambda gathers four possible failures into one log line; the bytes are
    // already written, so none of them fails the call.
    if (written->first_real_input) {
        auto recorded = [&]() -> Result<void> {
            auto record = ctx.threads.get_thread(id);
            if (!record) return std::unexpected(record.error());
            auto folder = threads::thread_session_folder(*record);
            if (!folder) return std::unexpected(folder.error());
            auto file = uistate::launched_path();
            if (!file) return std::unexpected(file.error());
            return uistate::mark_root_launched(*file, *folder);
        }();
        if (!recorded)
            app::log_error("[session] could not record the first use of '" + id +
                           "': " + recorded.error().message());
    }
    // Unlike user_acted, this also runs for automatic writes, and for each real input, not just
    // the first.
    if (real_input) ctx.facts.record_first_use(id);

    // The text is known here, so it is recorded at once without waiting for a report. The event
    // goes out only if a prompt came along, and it carries the prompt's own text with no source.
    if (request) {
        const std::string text = prompt_history_text(request->text);
        ctx.reports.declare(id, text);
        if (auto appended =
                ctx.history.append(id, app::current_utc_stamp(), request->via, text, std::nullopt);
            !appended)
            app::log_error("[request-history] could not append: " + appended.error().message());
        if (prompt && ctx.emit) {
            PromptSubmitted event{id, prompt->text, app::current_utc_stamp(), std::nullopt};
            if (auto sent = ctx.emit(event_names::session_prompt_submitted, to_json(event).dump()); !sent)
                app::log_error("[ipc] session_prompt_submitted could not be emitted: " + sent.error());
        }
    } else if (prompt && !armed) {
        // No report could be armed, so the typed text is the best there is and is recorded at
        // once.
        append_prompt(ctx, id, prompt->text, EntrySource::reconstructed, prompt->text);
    } else if (prompt) {
        // The thread waits for the agent's version of the prompt and records that with the source
        // it came from. Starting a thread can throw; the handler then records the typed text, so
        // the prompt is not lost.
        try {
            std::thread([&ctx, id, typed = prompt->text, report = std::move(*armed)] {
                auto [text, source] = wait_for_prompt_report(report, typed, kPromptReportWait);
                append_prompt(ctx, id, text, source, text);
            }).detach();
        } catch (const std::system_error& e) {
            app::log_error("[request-history] the prompt report could not be awaited: " +
                           std::string(e.what()));
            append_prompt(ctx, id, prompt->text, EntrySource::reconstructed, prompt->text);
        }
    }
    return {};
}

Result<void> session_kill(Context& ctx, std::string_view thread_id) {
    const std::string id(thread_id);
    unwatch_agent_session(ctx, id);
    auto file = stopped_path();
    // A path that could not be found is turned into the same kind of failure as a failed write, so
    // one log line covers both.
    auto added = file ? add_stopped_thread(*file, id) : Result<void>(std::unexpected(file.error()));
    if (!added)
        app::log_error(
            "[stopped] could not write '" + id + "' down as stopped: " + added.error().message() +
            "; the session is being ended anyway and the stop will not survive closing the application");
    // Killed only after the stop is written down: if the application ended between the two steps,
    // the list would already name the thread.
    auto killed = ctx.sessions.kill_session(id);
    ctx.sessions.inputs().clear_unsubmitted(id);
    if (killed) diagnostics::record_diagnostic(false, "session", id, {{"event", "kill"}});
    // Runs even if the kill failed, for instance because no session was registered. Only the log
    // entry and the identifiers depend on a real kill.
    note_session_ended(ctx, id);
    if (killed && ctx.derive_identifiers) ctx.derive_identifiers(id);
    return killed;
}

Result<void> session_resize(Context& ctx, std::string_view thread_id, std::uint16_t cols,
                            std::uint16_t rows) {
    auto resized = ctx.sessions.resize(thread_id, cols, rows);
    // Only a resize that took effect is logged; a failed one goes back to the caller as an error.
    if (resized) log_operation(thread_id, "resize", {{"cols", cols}, {"rows", rows}});
    return resized;
}

Result<void> session_output_credit(Context& ctx, std::string_view thread_id, std::string_view label,
                                   const term::CreditGrant& grant) {
    // The credit belongs to one session and label, so a thread without a session has nothing to
    // grant it to and gets the error from find.
    auto session = ctx.sessions.find(thread_id);
    if (!session) return std::unexpected(session.error());
    (*session)->credit()->take(label, grant);
    return {};
}

// Gives the kept output again to the one view named by `label`; other views receive nothing.
Result<void> session_replay(Context& ctx, std::string_view thread_id, std::string_view label) {
    auto session = ctx.sessions.find(thread_id);
    if (!session) return std::unexpected(session.error());
    (*session)->kept()->replay([&](const std::string& data) {
        const nlohmann::ordered_json payload{{"threadId", thread_id}, {"data", data}};
        // Terminal output can be cut in the middle of a character. A strict dump throws on such
        // bytes; with `replace`, half of a two-byte letter becomes the replacement character and
        // the rest of the piece still arrives.
        const auto text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // A piece that cannot be sent is logged and the replay still answers success, so a caller
        // cannot tell from the result that the view got everything.
        if (auto sent = app::events::try_emit_to(label, event_names::session_replay, text); !sent)
            app::log_error("[ipc] the output of '" + std::string(thread_id) +
                           "' could not be given again to its view: " + sent.error());
    });
    return {};
}

std::vector<std::string> sessions_stopped() {
    auto file = stopped_path();
    // Without a path the answer is an empty list, the same as when no thread is stopped.
    if (!file) return {};
    const auto set = read_stopped_threads(*file);
    return {set.begin(), set.end()};
}

Result<bool> stop_thread_session(Context& ctx, std::string_view thread_id) {
    // Unlike session_kill, this does not put the thread on the stopped list, and it clears no
    // unsubmitted input. The watches go first, so the ending session's marks are no longer
    // followed.
    unwatch_agent_session(ctx, thread_id);
    return ctx.sessions.stop_session(thread_id);
}

void stop_threads_sessions(Context& ctx, const std::vector<std::string>& thread_ids) {
    // One failure does not end the loop: the remaining threads are still stopped.
    for (const auto& id : thread_ids)
        ignore_failure(stop_thread_session(ctx, id), "a thread without a session is no error");
}

}  // namespace tarnwick::sessions
