// The plain-terminal commands the front end calls: thin adapters that take the arguments out of the
// call, run the terminal operation and answer. Each runs as a task on the async runtime. Also the
// stopping that the window-event listener and the exit handler do for plain terminals.
#pragma once

#include <cstddef>
#include <string_view>

#include "app/command_call.h"
#include "app/state.h"
#include "term/dirs.h"
#include "term/records.h"
#include "term/registry.h"

namespace tarnwick::app {

struct App;

// term_spawn's `options`, read by the terminal records' own rules.
template <>
struct ArgDecoder<term::TerminalOptions> {
    static std::expected<term::TerminalOptions, std::string> decode(const nlohmann::json& value,
                                                                    std::string_view) {
        return term::read_terminal_options(value);
    }
};

}  // namespace tarnwick::app

namespace tarnwick::term {

void term_spawn(app::CommandCall call, app::AppState& state);
void term_write(app::CommandCall call, app::AppState& state);
void term_resize(app::CommandCall call, app::AppState& state);
void term_kill(app::CommandCall call, app::AppState& state);
void term_is_busy(app::CommandCall call, app::AppState& state);
void term_available_shells(app::CommandCall call, app::AppState& state);
void term_default_shell(app::CommandCall call, app::AppState& state);
// The threads area answers `thread_folder`; the command table binds it (this area does not reach
// the threads' records itself).
void term_start_dir(app::CommandCall call, app::AppState& state, const ThreadFolderLookup& thread_folder);
void term_run_dir(app::CommandCall call, app::AppState& state);
void term_store_image(app::CommandCall call, app::AppState& state);

// Takes every terminal that the window opened out of the registry and kills it, without waiting;
// answers how many there were. Their output still ends and term_exited still follows.
std::size_t kill_window_terminals(const TerminalRegistry& registry, std::string_view label);

// The exit handler's step: every plain terminal is taken out and killed, without waiting.
void stop_all_terminals(app::App& app);

}  // namespace tarnwick::term
