// Names this process sets in its own environment only for a library it loads (WebKit's processes
// read theirs from it). The environment a child inherits (platform/process.h) leaves them out, so a
// terminal's programs see the user's own.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::app {

void keep_from_children(std::string name);
bool kept_from_children(std::string_view name);

}  // namespace tarnwick::app
