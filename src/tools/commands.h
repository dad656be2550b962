// The tools commands: the catalogue listed with each tool's state, an install streamed to the
// page's channel (a second request for the same tool joins the first) and told to whoever waits for
// the tool, a removal, and a cancel by request id. The installer is built by the first of them and
// kept for the life of the process.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/error.h"
#include "core/runtime.h"
#include "installer/installer.h"

namespace tarnwick::tools {

class ToolsState {
public:
    // Built on first use; a failure to resolve the data folder leaves it empty for the next call.
    Result<std::shared_ptr<installer::Installer>> tools_installer();
    // For the tests: what they change of the options before the installer is built.
    std::function<void(installer::InstallerOptions&)> adjust;

private:
    std::mutex mutex_;
    std::shared_ptr<installer::Installer> installer_;
};

struct Context {
    ToolsState& state;
    app::Runtime& runtime;
    // Told of each finished install before its answer, so what was missing the tool can use it.
    std::function<void(const installer::ToolInfo&)> installed;
};

// The tool languages of the built-in language definitions: a server entry's name or a formatter's
// tool, with the ids of the languages naming it.
std::map<std::string, installer::ToolLanguages, std::less<>> builtin_tool_languages();

// An install failure as the editor's tool failure of that tool.
AppError to_app_error(const AppError& error, std::string_view name);

void tools_list(app::CommandCall call, Context& ctx);
// {name, request, onEvent}
void tools_install(app::CommandCall call, Context& ctx);
// {name}
void tools_uninstall(app::CommandCall call, Context& ctx);
// {request}: null
void tools_cancel(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"tools_list", app::CommandMode::asynchronous, &tools_list},
    {"tools_install", app::CommandMode::asynchronous, &tools_install},
    {"tools_uninstall", app::CommandMode::asynchronous, &tools_uninstall},
    {"tools_cancel", app::CommandMode::asynchronous, &tools_cancel},
});

}  // namespace tarnwick::tools
