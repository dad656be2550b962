// One run configuration as a TOML table of run.toml or run.local.toml. Reading forgives: three
// spellings of the long keys (the first present decides), a default for every missing or unusable
// value, never a failure. Writing uses the kebab-case keys and leaves out what is at its default.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runconfig/record.h"

namespace tarnwick::runconfig {

// The tables of one section in file order (as the TOML document reads them: objects, other items
// skipped); one configuration per table.
std::vector<RunConfig> read_config_tables(nlohmann::json tables, bool local, const std::string& root);
std::optional<BeforeLaunchTask> read_before_launch_table(const nlohmann::json& table);
// The table's keys in their written order.
nlohmann::ordered_json write_config_table(const RunConfig& config);

}  // namespace tarnwick::runconfig
