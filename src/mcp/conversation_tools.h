// The six conversation tools: a thread's agent lists the threads of other projects, opens a
// conversation with one, writes, reads (waiting up to 60 s), lists and closes. Everything lives in
// the conversation files and is read anew at every call.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "mcp/tools.h"

namespace tarnwick::mcp {

std::span<const std::string_view> conversation_tool_names();
json thread_ref_schema();
json notice_field_schemas();
std::vector<ToolEntry> conversation_tool_entries();
ToolOutcome conversation_tool_call(std::string_view name, const json& arguments);

}  // namespace tarnwick::mcp
