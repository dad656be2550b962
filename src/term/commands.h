// The plain-terminal commands the front end calls: thin adapters that take the arguments out of the
// call, run the terminal operation and answer. Each runs as a task on the async runtime. Also the
// stopping that the window-event listener does for a window's plain terminals.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/command_call.h"
#include "core/command_index.h"
#include "term/context.h"
#include "term/dirs.h"
#include "term/records.h"
#include "term/registry.h"

namespace tarnwick::app {

// term_spawn's `options`, read by the terminal records' own rules.
template <>
struct ArgDecoder<term::TerminalOptions> {
    static Result<term::TerminalOptions> decode(const nlohmann::json& value, std::string_view) {
        return term::read_terminal_options(value);
    }
};

}  // namespace tarnwick::app

namespace tarnwick::term {

void term_spawn(app::CommandCall call, Context& ctx);
void term_write(app::CommandCall call, Context& ctx);
void term_resize(app::CommandCall call, Context& ctx);
void term_kill(app::CommandCall call, Context& ctx);
void term_output_credit(app::CommandCall call, Context& ctx);
void term_is_busy(app::CommandCall call, Context& ctx);
void term_screen(app::CommandCall call, Context& ctx);
void term_available_shells(app::CommandCall call, Context& ctx);
void term_default_shell(app::CommandCall call, Context& ctx);
void term_start_dir(app::CommandCall call, Context& ctx);
void term_run_dir(app::CommandCall call, Context& ctx);
void term_store_image(app::CommandCall call, Context& ctx);

// Takes every terminal that the window opened out of the registry and kills it, without waiting;
// answers how many there were. Their output still ends and term_exited still follows.
std::size_t kill_window_terminals(const TerminalRegistry& registry, std::string_view label);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"term_spawn", app::CommandMode::asynchronous, &term_spawn},
    {"term_write", app::CommandMode::asynchronous, &term_write},
    {"term_resize", app::CommandMode::asynchronous, &term_resize},
    {"term_kill", app::CommandMode::asynchronous, &term_kill},
    {"term_output_credit", app::CommandMode::asynchronous, &term_output_credit},
    {"term_is_busy", app::CommandMode::asynchronous, &term_is_busy},
    {"term_screen", app::CommandMode::asynchronous, &term_screen},
    {"term_available_shells", app::CommandMode::asynchronous, &term_available_shells},
    {"term_default_shell", app::CommandMode::asynchronous, &term_default_shell},
    {"term_start_dir", app::CommandMode::asynchronous, &term_start_dir},
    {"term_run_dir", app::CommandMode::asynchronous, &term_run_dir},
    {"term_store_image", app::CommandMode::asynchronous, &term_store_image},
});

}  // namespace tarnwick::term
