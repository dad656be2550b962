// The run commands the front end calls: start a run of a thread, interrupt or kill its live runs of
// one kind, list the runs. Each runs as a task on the async runtime.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "runs/context.h"
#include "term/records.h"

namespace tarnwick::runs {

// run_start's `size`: an object {cols, rows} or the array [cols, rows].
struct RunSize {
    term::SizeArg size;
};

void run_start(app::CommandCall call, Context& ctx);
void run_interrupt(app::CommandCall call, Context& ctx);
void run_kill(app::CommandCall call, Context& ctx);
void runs_list(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"run_start", app::CommandMode::asynchronous, &run_start},
    {"run_interrupt", app::CommandMode::asynchronous, &run_interrupt},
    {"run_kill", app::CommandMode::asynchronous, &run_kill},
    {"runs_list", app::CommandMode::asynchronous, &runs_list},
});

}  // namespace tarnwick::runs

namespace tarnwick::app {

template <>
struct ArgDecoder<runs::RunSize> {
    static Result<runs::RunSize> decode(const nlohmann::json& value, std::string_view) {
        auto size = term::read_size_arg(value);
        if (!size) return std::unexpected(errors::argument_invalid(fault_text(std::move(size).error())));
        return runs::RunSize{*size};
    }
};

}  // namespace tarnwick::app
