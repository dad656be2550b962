// The language servers' commands: list a thread's servers, restart one, give one its documents
// again, ask the servers what a rename changes, and read, re-announce or pull the diagnostics. Each asks the
// manager's slot first: before the start-up filled it they answer that the servers have not been started.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/lsp/manager.h"

namespace tarnwick::editor::lsp {

struct Context {
    LspState& lsp;
    ThreadRootsProvider thread_roots;
};

void lsp_servers(app::CommandCall call, Context& ctx);
void lsp_restart(app::CommandCall call, Context& ctx);
void lsp_resend(app::CommandCall call, Context& ctx);
void lsp_will_rename_files(app::CommandCall call, Context& ctx);
// {threadId, doc}: the document's diagnostics of every server.
void lsp_diagnostics(app::CommandCall call, Context& ctx);
// {threadId}: every stored list of the thread's documents sent again as `diagnostics`.
void lsp_resend_diagnostics(app::CommandCall call, Context& ctx);
// {threadId, docs}: the documents' diagnostics pulled now from their live servers.
void lsp_refresh(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"lsp_servers", app::CommandMode::asynchronous, &lsp_servers},
    {"lsp_restart", app::CommandMode::asynchronous, &lsp_restart},
    {"lsp_resend", app::CommandMode::asynchronous, &lsp_resend},
    {"lsp_will_rename_files", app::CommandMode::asynchronous, &lsp_will_rename_files},
    {"lsp_diagnostics", app::CommandMode::asynchronous, &lsp_diagnostics},
    {"lsp_resend_diagnostics", app::CommandMode::asynchronous, &lsp_resend_diagnostics},
    {"lsp_refresh", app::CommandMode::asynchronous, &lsp_refresh},
});

// "not implemented yet: the language servers have not been started".
AppError servers_not_started();
// `path` below `root` with its "." parts dropped; refused when absolute or holding "..".
Result<fs::path> join_in_root(const fs::path& root, std::string_view path);

}  // namespace tarnwick::editor::lsp
