// Small text helpers the projects area shares.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::projects {

// The text without the blanks (space, tab, line breaks, vertical tab, form feed) at both ends.
std::string trimmed(std::string_view text);

}  // namespace tarnwick::projects
