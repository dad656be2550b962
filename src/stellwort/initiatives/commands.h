// The six initiative commands of the page. Each reads the preferences and the recent projects
// afresh, does its HTTP and git on the blocking pool and answers once; none emits an event (the
// tasks folder's watcher announces what the copy and the publication append).
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/runtime.h"

namespace tarnwick::stellwort::initiatives {

struct Context {
    app::Runtime& runtime;
};

// {} -> {items, readAt, stale, cause?}; never an error.
void initiatives_resident_list(app::CommandCall call, Context& ctx);
// {id} -> the initiative.
void initiative_resident_get(app::CommandCall call, Context& ctx);
// {id, edition, title, description, state, priority?, project?} -> the initiative as changed.
void initiative_update(app::CommandCall call, Context& ctx);
// {id, edition} -> the initiative as archived.
void initiative_archive(app::CommandCall call, Context& ctx);
// {id} -> the general task list with the copy.
void initiative_copy(app::CommandCall call, Context& ctx);
// {taskId} -> {outcome, initiative}.
void initiative_publish(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"initiatives_resident_list", app::CommandMode::asynchronous, &initiatives_resident_list},
    {"initiative_resident_get", app::CommandMode::asynchronous, &initiative_resident_get},
    {"initiative_update", app::CommandMode::asynchronous, &initiative_update},
    {"initiative_archive", app::CommandMode::asynchronous, &initiative_archive},
    {"initiative_copy", app::CommandMode::asynchronous, &initiative_copy},
    {"initiative_publish", app::CommandMode::asynchronous, &initiative_publish},
});

}  // namespace tarnwick::stellwort::initiatives
