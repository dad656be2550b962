/*
 * Turns page calls into operations on the named secrets: the listing is read from the rows alone,
 * while setting and deleting go through the process-wide store paired with a preferences index.
 */
#include "secrets/commands.h"

#include <nlohmann/json.hpp>

#include "secrets/secrets.h"

namespace tarnwick::secrets {

void secret_list(app::CommandCall call, Context&) {
    auto rows = nlohmann::ordered_json::array();
    for (const auto& row : secret_rows()) rows.push_back({{"name", row.name}, {"lastFour", row.last_four}});
    call.answer(rows);
}

void secret_set(app::CommandCall call, Context&) {
    const auto name = TRY_ARG(call, required<std::string>("name"));
    const auto value = TRY_ARG(call, required<std::string>("value"));
    // The index holds no state of its own, so one made for the call is enough.
    PreferencesIndex index;
    call.answer(secret_store_put(secret_store(), index, name, value));
}

void secret_delete(app::CommandCall call, Context&) {
    const auto name = TRY_ARG(call, required<std::string>("name"));
    PreferencesIndex index;
    call.answer(secret_store_remove(secret_store(), index, name));
}

}  // namespace tarnwick::secrets
