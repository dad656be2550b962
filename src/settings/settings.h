// The settings tree: the root record `Settings` read from one JSON value and written back as one.
#pragma once

#include "settings/generated/root.h"

namespace tarnwick::editor::settings {

// The whole tree as a JSON value: its 26 members, each section by its own writer.
inline Json settings_to_json_value(const Settings& settings) { return write_value(settings); }

}  // namespace tarnwick::editor::settings
