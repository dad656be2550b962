// The build commands of a thread.
#pragma once

#include <array>

#include "buildproject/context.h"
#include "core/channel.h"
#include "core/command_call.h"
#include "core/command_index.h"

namespace tarnwick::buildproject {

// The sink of a build's events on a page's channel: each event as its JSON, sent once the window's
// event stream has room (a flooding build waits for the page), dropped when it cannot be written.
EventSink channel_sink(app::Channel channel);

// {threadId, rebuild, onEvent} -> {status, errors, warnings, durationMs}; on the blocking pool.
// folderNotTrusted, before anything is sent, when a root's folder is not trusted.
void build_run(app::CommandCall call, Context& ctx);
// {threadId} -> null, whether or not a build ran.
void build_cancel(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"build_run", app::CommandMode::asynchronous, &build_run},
    {"build_cancel", app::CommandMode::asynchronous, &build_cancel},
});

}  // namespace tarnwick::buildproject
