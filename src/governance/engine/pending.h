// The governance tasks still pending for one piece of work: `quorrel tasks --pending --kind
// development --id <identifier> --json -d <root>`.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::governance {

// {artifact, empty, root, tasks, offBranch: null}; engineFailed when the tool fails or its report
// lacks `root` or `tasks`.
Result<nlohmann::ordered_json> engine_pending_development_tasks(const std::filesystem::path& root,
                                                                const std::string& identifier);

}  // namespace tarnwick::governance
