// The code-action, server-command and workspace-edit commands: listing, resolving and applying a
// server's actions (one open file changes in place, anything else comes back as a workspace edit),
// running server commands and their forms, and previewing, applying, undoing and redoing
// workspace edits.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/documents/stores.h"
#include "editor/edits/workspace_edit.h"
#include "editor/history/commands.h"
#include "editor/lsp/manager.h"
#include "editor/lsp/requests/code_actions.h"

namespace tarnwick::editor::edits {

struct Context {
    documents::DocumentStores& stores;
    lsp::LspState& lsp;
    history::commands::EditorHistoryState& history;
    WorkspaceEditState& edits;
    lsp::ThreadRootsProvider thread_roots;
};

// One file open in the store that holds `doc` changes in place (refused when that document moved
// on from `listed`, the version an action was computed for); an empty list is done; anything else
// comes back.
Result<std::optional<std::vector<lsp::FileEdits>>> apply_edit_to_open_document(
    Context& ctx, lsp::LspManager& manager, DocId doc, std::vector<lsp::FileEdits> files,
    std::optional<std::uint32_t> listed);
// The listed action's edit applied or handed back, then its command run (with `answers`, in the
// document's indentation `indent`).
Result<std::optional<std::vector<lsp::FileEdits>>> execute_code_action(
    Context& ctx, lsp::LspManager& manager, DocId doc, const nlohmann::json& action,
    const std::vector<lsp::FormAnswer>& answers,
    const std::optional<lsp::Indentation>& indent = std::nullopt);

void lsp_code_actions(app::CommandCall call, Context& ctx);
void lsp_code_action_query(app::CommandCall call, Context& ctx);
void lsp_resolve_code_action(app::CommandCall call, Context& ctx);
void lsp_apply_code_action(app::CommandCall call, Context& ctx);
void lsp_execute_code_action(app::CommandCall call, Context& ctx);
void lsp_execute_command(app::CommandCall call, Context& ctx);
void lsp_resolve_command(app::CommandCall call, Context& ctx);
void prepare_workspace_edit(app::CommandCall call, Context& ctx);
void apply_workspace_edit(app::CommandCall call, Context& ctx);
void undo_workspace_edit(app::CommandCall call, Context& ctx);
void redo_workspace_edit(app::CommandCall call, Context& ctx);
// What this start did with the workspace edits a kill cut off; each told once.
void workspace_edit_recoveries(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"lsp_code_actions", app::CommandMode::asynchronous, &lsp_code_actions},
    {"lsp_code_action_query", app::CommandMode::asynchronous, &lsp_code_action_query},
    {"lsp_resolve_code_action", app::CommandMode::asynchronous, &lsp_resolve_code_action},
    {"lsp_apply_code_action", app::CommandMode::asynchronous, &lsp_apply_code_action},
    {"lsp_execute_code_action", app::CommandMode::asynchronous, &lsp_execute_code_action},
    {"lsp_execute_command", app::CommandMode::asynchronous, &lsp_execute_command},
    {"lsp_resolve_command", app::CommandMode::asynchronous, &lsp_resolve_command},
    {"prepare_workspace_edit", app::CommandMode::asynchronous, &prepare_workspace_edit},
    {"apply_workspace_edit", app::CommandMode::asynchronous, &apply_workspace_edit},
    {"undo_workspace_edit", app::CommandMode::asynchronous, &undo_workspace_edit},
    {"redo_workspace_edit", app::CommandMode::asynchronous, &redo_workspace_edit},
    {"workspace_edit_recoveries", app::CommandMode::asynchronous, &workspace_edit_recoveries},
});

}  // namespace tarnwick::editor::edits
