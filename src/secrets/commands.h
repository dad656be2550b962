// The secret list of the settings: names with a hint of their values; the values themselves never
// leave the credential store.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "secrets/context.h"

namespace tarnwick::secrets {

// {} -> [{name, lastFour}] in stored order.
void secret_list(app::CommandCall call, Context& ctx);
// {name, value} -> null.
void secret_set(app::CommandCall call, Context& ctx);
// {name} -> null.
void secret_delete(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"secret_list", app::CommandMode::asynchronous, &secret_list},
    {"secret_set", app::CommandMode::asynchronous, &secret_set},
    {"secret_delete", app::CommandMode::asynchronous, &secret_delete},
});

}  // namespace tarnwick::secrets
