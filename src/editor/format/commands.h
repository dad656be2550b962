// The formatting commands: `lsp_format` asks the document's language server, `format_external` runs
// prettier or oxfmt; both answer changes against a document version and never change the document.
// An explicit save formats first when the root's settings ask for it.
#pragma once

#include <array>
#include <chrono>
#include <functional>

#include "code_languages/state.h"
#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/format/external.h"

namespace tarnwick::editor::format {

struct Context {
    documents::DocumentStores& stores;
    lsp::LspState& lsp;
    lsp::ThreadRootsProvider thread_roots;
    languages::LanguageState& languages;
    FormatterProcesses& processes;
    // Whether a root's project is trusted now.
    std::function<bool(const fs::path& root)> trusted;
    // This process's PATH and the tools folder, asked at each call.
    std::function<lsp::ToolSearchPaths()> tool_paths = current_tool_paths;
    std::chrono::milliseconds time_out{30000};

    static lsp::ToolSearchPaths current_tool_paths();
};

void lsp_format(app::CommandCall call, Context& ctx);
void format_external(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"lsp_format", app::CommandMode::asynchronous, &lsp_format},
    {"format_external", app::CommandMode::asynchronous, &format_external},
});

// The thread of the store that holds the document and the first of its roots the document lies under.
std::optional<std::pair<std::string, fs::path>> document_thread_root(const Context& ctx, DocId doc);
// Formats the document's text in place when the root's `runOnSave` is set; an edit made meanwhile
// wins and the result is dropped.
std::optional<FormatFailure> format_on_save(const Context& ctx, const ExternalContext& external, DocId doc);
// Before an explicit save: formats when asked, and logs (never answers) what went wrong.
void format_before_save(Context& ctx, DocId doc);

}  // namespace tarnwick::editor::format
