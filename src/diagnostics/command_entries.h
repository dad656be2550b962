// The diagnostics commands the front end calls: thin adapters that take the arguments out of the
// call, run the bodies of diagnostics/commands.h and diagnostics/log_read.h and answer. Each runs as a
// task on the async runtime.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "diagnostics/commands.h"
#include "diagnostics/context.h"

namespace tarnwick::app {

// An item of `records`: {kind, threadId?, data?} or [kind, threadId?, data?].
template <>
struct ArgDecoder<diagnostics::Record> {
    static Result<diagnostics::Record> decode(const nlohmann::json& value, std::string_view) {
        return diagnostics::record_from_json(value);
    }
};

}  // namespace tarnwick::app

namespace tarnwick::diagnostics {

// No arguments: the days with a log file, newest first.
void diagnostics_days(app::CommandCall call, Context& ctx);
// {day?, before?, limit?}: one page of a day's lines.
void diagnostics_read(app::CommandCall call, Context& ctx);
// {records}: the front end's own entries; null.
void diagnostics_record(app::CommandCall call, Context& ctx);
// {title, fileName, lines}: the lines saved where the user chooses; the path, or null when cancelled.
void diagnostics_export(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"diagnostics_days", app::CommandMode::asynchronous, &diagnostics_days},
    {"diagnostics_read", app::CommandMode::asynchronous, &diagnostics_read},
    {"diagnostics_record", app::CommandMode::asynchronous, &diagnostics_record},
    {"diagnostics_export", app::CommandMode::asynchronous, &diagnostics_export},
});

}  // namespace tarnwick::diagnostics
