/*
 * Connects the front end's terminal commands to the terminal operations: each handler decodes its
 * arguments, calls one operation on the registry or the folder lookup, and answers with the
 * result. Spawning also builds the hooks through which a terminal's threads reach their window
 * later, after the command has returned. Closing a window uses a separate path,
 * kill_window_terminals, which works on the registry directly and answers no call.
 */
#include "term/commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "core/events.h"
#include "core/try.h"
#include "term/control.h"
#include "term/credit_grant.h"
#include "term/dirs.h"
#include "term/image_store.h"
#include "term/shells.h"
#include "term/start.h"

namespace tarnwick::term {
namespace {

// What the terminal's threads need of the window that opened it. They may outlive the command, so
// each hook holds its own copies; the shell itself is reached through the events module, which
// answers a failure once the event loop is gone.
TerminalHooks window_hooks(const shell::Shell& shell, const std::string& label, app::Channel output) {
    // The label is copied into each hook, but the shell is held by reference, so it must outlive
    // every terminal that may still call window_open.
    return TerminalHooks{
        .window_open =
            [&shell, label] {
                // The labels are fetched on each call, so the answer follows windows that close
                // after the terminal started.
                const auto labels = shell.window_labels();
                return std::ranges::find(labels, label) != labels.end();
            },
        .exited =
            [label](TerminalExited exited) {
                auto sent = app::events::try_emit_to(label, "term_exited", app::to_wire(to_json(exited)));
                if (!sent) app::log_error("[ipc] term_exited could not be emitted: " + sent.error());
            },
        .output = channel_target(std::move(output)),
    };
}

// Both callbacks are handed over uncalled, so a folder is looked up only if the start-directory
// rules ask for it. The second one refers to ctx, which must stay alive while the sources are in
// use.
StartDirSources start_dir_sources(Context& ctx, std::string label) {
    return StartDirSources{
        .thread_folder = ctx.thread_folder,
        .window_project_folder = [&ctx,
                                  label = std::move(label)] { return ctx.window_project_folder(label); },
    };
}

// The runs of a thread, as the run registry holds them.
std::vector<ThreadRun> thread_runs(const Context& ctx, const std::string& thread_id) {
    // The lookup may be unset in the context; a thread then counts as having no runs, where
    // calling an empty function would throw.
    return ctx.thread_runs ? ctx.thread_runs(thread_id) : std::vector<ThreadRun>{};
}

}  // namespace

void term_spawn(app::CommandCall call, Context& ctx) {
    auto options = TRY_ARG(call, required<TerminalOptions>("options"));
    auto output = TRY_ARG(call, required<app::Channel>("onOutput"));
    auto label = TRY_ARG(call, window());
    // The hooks are built in a statement of their own because they copy the label, which the next
    // line moves away. Inside that call's argument list the order of evaluation would not be
    // fixed, and the copies could be taken from an emptied string.
    auto hooks = window_hooks(ctx.shell, label, std::move(output));
    call.answer(start_terminal(ctx.terminals, options, std::move(label), std::move(hooks)));
}

void term_write(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    auto data = TRY_ARG(call, required<std::string>("data"));
    call.answer(write_terminal(ctx.terminals, id, data));
}

void term_resize(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    auto cols = TRY_ARG(call, required<std::uint16_t>("cols"));
    auto rows = TRY_ARG(call, required<std::uint16_t>("rows"));
    call.answer(resize_terminal(ctx.terminals, id, cols, rows));
}

void term_kill(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    call.answer(kill_terminal(ctx.terminals, id));
}

void term_output_credit(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    // The grant is read from the whole argument object rather than one named argument, and its
    // error is plain text, hence reject_text instead of an answer.
    auto grant = read_credit_grant(call.args);
    if (!grant) return call.reject_text(grant.error());
    // The caller's window label goes along with the id, so the operation can tell which window is
    // granting the credit.
    call.answer(grant_terminal_credit(ctx.terminals, id, call.label(), *grant));
}

void term_is_busy(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    call.answer(terminal_is_busy(ctx.terminals, id));
}

void term_screen(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    auto rows = TRY_ARG(call, required<std::uint16_t>("rows"));
    call.answer(terminal_screen(ctx.terminals, id, rows));
}

void term_available_shells(app::CommandCall call, Context&) {
    // The list comes back as a plain value, with no failure to report, and is wrapped in a Result
    // to be answered like the other commands; term_default_shell does the same.
    call.answer(Result<std::vector<std::string>>(available_shells()));
}

void term_default_shell(app::CommandCall call, Context&) {
    call.answer(Result<std::string>(default_shell()));
}

void term_start_dir(app::CommandCall call, Context& ctx) {
    // Without a thread id the command still runs, and the window's label remains as a way to find
    // a project folder.
    auto thread_id = TRY_ARG(call, optional<std::string>("threadId"));
    call.answer(terminal_start_dir(thread_id, start_dir_sources(ctx, call.label())));
}

void term_run_dir(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    const auto folder = terminal_run_dir(thread_runs(ctx, thread_id));
    call.answer(folder);
}

void term_store_image(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    auto data = TRY_ARG(call, required<std::vector<std::uint8_t>>("data"));
    auto mime = TRY_ARG(call, required<std::string>("mime"));
    // The image arrives as a list of byte values and is repacked as a string used as a byte
    // buffer. Building it from the iterators keeps zero bytes, which a C-string copy would stop
    // at.
    const std::string bytes(data.begin(), data.end());
    call.answer(store_terminal_image(ctx.terminals, id, bytes, mime));
}

std::size_t kill_window_terminals(const TerminalRegistry& registry, std::string_view label) {
    // Matching terminals leave the table first and are killed afterwards through the pointers
    // handed back, which keep them reachable. A second call for the same label finds none of them
    // and answers 0.
    auto removed = registry.table().remove_if([label](const Terminal& t) { return t.window == label; });
    for (const auto& terminal : removed) kill_terminal_process(*terminal);
    return removed.size();
}

}  // namespace tarnwick::term
