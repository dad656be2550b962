// The error log of the terminal area, until the application's own log takes these lines.
#pragma once

#include <string_view>

namespace tarnwick::term {

// One line, already carrying its "[area]" prefix.
void log_error(std::string_view line);

}  // namespace tarnwick::term
