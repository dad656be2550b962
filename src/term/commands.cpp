#include "term/commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/error_log.h"
#include "app/events.h"
#include "app/try.h"
#include "term/control.h"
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
    return TerminalHooks{
        .window_open =
            [&shell, label] {
                const auto labels = shell.window_labels();
                return std::ranges::find(labels, label) != labels.end();
            },
        .exited =
            [label](TerminalExited exited) {
                auto sent = app::events::try_emit_to(label, "term_exited", shell::to_wire(to_json(exited)));
                if (!sent) app::log_error("[ipc] term_exited could not be emitted: " + sent.error());
            },
        .output =
            [output = std::move(output)](std::string text) mutable {
                return output.send(nlohmann::json(std::move(text))).has_value();
            },
    };
}

// The folder of the window's project when it belongs to one that is open in this run.
Result<std::optional<fs::path>> window_project_folder(app::AppState& state, std::string_view label) {
    auto entry = TRY(state.windows.app_window_entry(label));
    if (!entry.project) return std::optional<fs::path>{};
    return state.projects.with_projects(
        [&](const std::vector<projects::RegisteredProject>& open) -> std::optional<fs::path> {
            for (const auto& project : open) {
                if (project.id == *entry.project) return project.root;
            }
            return std::nullopt;
        });
}

StartDirSources start_dir_sources(app::AppState& state, std::string label, ThreadFolderLookup thread_folder) {
    return StartDirSources{
        .thread_folder = std::move(thread_folder),
        .window_project_folder = [&state,
                                  label = std::move(label)] { return window_project_folder(state, label); },
    };
}

// The engine runs of a thread; none until the run registry exists in this build.
std::vector<ThreadRun> thread_runs(const std::string& /*thread_id*/) { return {}; }

}  // namespace

void term_spawn(app::CommandCall call, app::AppState& state) {
    auto options = TRY_ARG(call, required<TerminalOptions>("options"));
    auto output = TRY_ARG(call, required<app::Channel>("onOutput"));
    auto label = TRY_ARG(call, window());
    auto hooks = window_hooks(call.app().shell, label, std::move(output));
    call.answer(start_terminal(state.terminals, options, std::move(label), std::move(hooks)));
}

void term_write(app::CommandCall call, app::AppState& state) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    auto data = TRY_ARG(call, required<std::string>("data"));
    call.answer(write_terminal(state.terminals, id, data));
}

void term_resize(app::CommandCall call, app::AppState& state) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    auto cols = TRY_ARG(call, required<std::uint16_t>("cols"));
    auto rows = TRY_ARG(call, required<std::uint16_t>("rows"));
    call.answer(resize_terminal(state.terminals, id, cols, rows));
}

void term_kill(app::CommandCall call, app::AppState& state) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    call.answer(kill_terminal(state.terminals, id));
}

void term_is_busy(app::CommandCall call, app::AppState& state) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    call.answer(terminal_is_busy(state.terminals, id));
}

void term_available_shells(app::CommandCall call, app::AppState&) {
    call.answer(Result<std::vector<std::string>>(available_shells()));
}

void term_default_shell(app::CommandCall call, app::AppState&) {
    call.answer(Result<std::string>(default_shell()));
}

void term_start_dir(app::CommandCall call, app::AppState& state, const ThreadFolderLookup& thread_folder) {
    auto thread_id = TRY_ARG(call, optional<std::string>("threadId"));
    call.answer(terminal_start_dir(thread_id, start_dir_sources(state, call.label(), thread_folder)));
}

void term_run_dir(app::CommandCall call, app::AppState&) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    const auto folder = terminal_run_dir(thread_runs(thread_id));
    call.resolve_text(folder ? shell::to_wire(nlohmann::json(*folder)) : "null");
}

void term_store_image(app::CommandCall call, app::AppState& state) {
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    auto data = TRY_ARG(call, required<std::vector<std::uint8_t>>("data"));
    auto mime = TRY_ARG(call, required<std::string>("mime"));
    const std::string bytes(data.begin(), data.end());
    call.answer(store_terminal_image(state.terminals, id, bytes, mime));
}

std::size_t kill_window_terminals(const TerminalRegistry& registry, std::string_view label) {
    auto removed = registry.table().remove_if([label](const Terminal& t) { return t.window == label; });
    for (const auto& terminal : removed) kill_terminal_process(*terminal);
    return removed.size();
}

void stop_all_terminals(app::App& app) { kill_all_terminals(app.state.terminals); }

}  // namespace tarnwick::term
