// The editor's language features as commands: each takes its arguments, answers that the servers
// have not been started until the start-up filled the manager's slot, runs its feature (under its
// `request` number where it has one, so editor_cancel stops it) and turns a failure into the
// editor's error about its document or thread.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/lsp/commands.h"

namespace tarnwick::editor::lsp {

// Declares the handlers behind the editor's language feature commands and binds them to their
// command names in one constant table. The handlers share one signature, an app::CommandCall taken
// by value and a Context by reference, which lets their addresses stand in rows of one type. They
// return void, so neither an answer nor an error can reach the caller as a return value. The
// declarations have to come before the table, because its rows take the functions' addresses. A
// new command needs a declaration, a row and a definition.
void lsp_hover(app::CommandCall call, Context& ctx);
void lsp_document_highlights(app::CommandCall call, Context& ctx);
void lsp_completion(app::CommandCall call, Context& ctx);
void lsp_resolve_completion(app::CommandCall call, Context& ctx);
void lsp_inline_completion(app::CommandCall call, Context& ctx);
void lsp_signature_help(app::CommandCall call, Context& ctx);
void lsp_goto(app::CommandCall call, Context& ctx);
void lsp_implementations(app::CommandCall call, Context& ctx);
void lsp_workspace_symbols(app::CommandCall call, Context& ctx);
void lsp_semantic_tokens(app::CommandCall call, Context& ctx);
void lsp_document_links(app::CommandCall call, Context& ctx);
void lsp_inlay_hints(app::CommandCall call, Context& ctx);
void lsp_code_lens(app::CommandCall call, Context& ctx);
void lsp_call_hierarchy(app::CommandCall call, Context& ctx);
void lsp_type_hierarchy(app::CommandCall call, Context& ctx);
void lsp_references(app::CommandCall call, Context& ctx);
void lsp_prepare_rename(app::CommandCall call, Context& ctx);
void lsp_rename(app::CommandCall call, Context& ctx);
void lsp_virtual_document(app::CommandCall call, Context& ctx);
void lsp_resolve_class_file(app::CommandCall call, Context& ctx);

// std::to_array takes the row type from the template argument and counts the rows itself, so
// adding or dropping a command needs no length to be changed. As an inline constexpr object the
// table is built at compile time and is one object for all the files that include this header.
// Every row is asynchronous. The string is the command's name and stands apart from the function's
// name, so a rename has to change both halves of the row.
inline constexpr auto kFeatureCommands = std::to_array<app::CommandRow<Context>>({
    {"lsp_hover", app::CommandMode::asynchronous, &lsp_hover},
    {"lsp_document_highlights", app::CommandMode::asynchronous, &lsp_document_highlights},
    {"lsp_completion", app::CommandMode::asynchronous, &lsp_completion},
    {"lsp_resolve_completion", app::CommandMode::asynchronous, &lsp_resolve_completion},
    {"lsp_inline_completion", app::CommandMode::asynchronous, &lsp_inline_completion},
    {"lsp_signature_help", app::CommandMode::asynchronous, &lsp_signature_help},
    {"lsp_goto", app::CommandMode::asynchronous, &lsp_goto},
    {"lsp_implementations", app::CommandMode::asynchronous, &lsp_implementations},
    {"lsp_workspace_symbols", app::CommandMode::asynchronous, &lsp_workspace_symbols},
    {"lsp_semantic_tokens", app::CommandMode::asynchronous, &lsp_semantic_tokens},
    {"lsp_document_links", app::CommandMode::asynchronous, &lsp_document_links},
    {"lsp_inlay_hints", app::CommandMode::asynchronous, &lsp_inlay_hints},
    {"lsp_code_lens", app::CommandMode::asynchronous, &lsp_code_lens},
    {"lsp_call_hierarchy", app::CommandMode::asynchronous, &lsp_call_hierarchy},
    {"lsp_type_hierarchy", app::CommandMode::asynchronous, &lsp_type_hierarchy},
    {"lsp_references", app::CommandMode::asynchronous, &lsp_references},
    {"lsp_prepare_rename", app::CommandMode::asynchronous, &lsp_prepare_rename},
    {"lsp_rename", app::CommandMode::asynchronous, &lsp_rename},
    {"lsp_virtual_document", app::CommandMode::asynchronous, &lsp_virtual_document},
    {"lsp_resolve_class_file", app::CommandMode::asynchronous, &lsp_resolve_class_file},
});

}  // namespace tarnwick::editor::lsp
