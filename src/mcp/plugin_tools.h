// The plugin tools: the agent asks the open workbench to install, reload or run a plugin by filing a
// request in the shared request store, collects the outcome, and lists the plugins the workbench
// last published. The server never acts on a plugin itself.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mcp/tools.h"

namespace tarnwick::mcp {

std::span<const std::string_view> plugin_tool_names();
std::vector<ToolEntry> plugin_tool_entries();
ToolOutcome plugin_tool_call(std::string_view name, const json& arguments);

// The published plugin list: the record's JSON value (checked), not published, or the cause it
// cannot be read.
struct NotPublished {};
struct Unreadable {
    std::string cause;
};
std::variant<json, NotPublished, Unreadable> read_published_list(const std::filesystem::path& file);

}  // namespace tarnwick::mcp
