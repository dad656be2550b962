// The six tools over the workbench's general task list (`app.jsonl` in the data folder's tasks
// folder): their tools/list entries and their calls. A call reads the register again only when its
// file changed since the last, and every change is one appended line, so the workbench's watcher
// shows what an agent did.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "mcp/tools.h"
#include "tasks/register.h"

namespace tarnwick::mcp {

std::span<const std::string_view> task_tool_names();
std::vector<ToolEntry> task_tool_entries();
ToolOutcome call_task_tool(std::string_view name, const json& arguments);

json task_object_schema();
json task_result_schema();
// A task as the tools answer it, and the shorter form of list_tasks.
json task_to_json(const tasks::TaskRecord& task);
json task_list_item(const tasks::TaskRecord& task);
// A task store failure as the agent sees it, `lead` before its message.
AppError task_store_tool_error(const AppError& error, std::string_view lead = {});

}  // namespace tarnwick::mcp
