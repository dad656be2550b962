// The question tools: the agent of a development's thread asks the user a question, which the
// workbench shows in the development's tab, and collects the answer (waiting up to 60 s for it).
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "mcp/tools.h"

namespace tarnwick::mcp {

std::span<const std::string_view> question_tool_names();
std::vector<ToolEntry> question_tool_entries();
ToolOutcome question_tool_call(std::string_view name, const json& arguments);

}  // namespace tarnwick::mcp
