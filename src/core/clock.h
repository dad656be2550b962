// The process start time.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::app {

// Sets the process start time once; answers whether this call set it.
bool record_start_time(std::string stamp);
// The recorded start time; nothing before it is recorded.
std::optional<std::string> start_time();

}  // namespace tarnwick::app
