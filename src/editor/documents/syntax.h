// The documents' side of syntax: an open document's language looked up again with its text (what
// doc_language and doc_highlights share), the colouring of an open document's unsaved text, and
// the preamble that gives a syntax feature the document's tree.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/error.h"
#include "editor/documents/commands.h"
#include "editor/documents/errors.h"
#include "editor/syntax/grammars.h"
#include "editor/syntax/line_index.h"
#include "editor/syntax/runtime.h"

namespace tarnwick::editor::documents {

struct ResolvedDocument {
    std::shared_ptr<DocumentStore> store;
    DocId id = 0;
    std::filesystem::path path;
    // The root as the documents keep it (links resolved).
    std::filesystem::path root;
    std::string language;
    std::string text;
    std::uint32_t version = 0;
    bool large = false;
};
// The open document at a thread's root and relative path, its language brought up to date from the
// registry (with the root's file types) and its first line.
Result<ResolvedDocument> document_language_lookup(Context& ctx, std::string_view thread,
                                                  std::string_view root, std::string_view path);

// {version, kinds, data}: the open document's text coloured by its language's highlight query;
// kinds and data empty when it has none or is in large-file mode.
void doc_highlights(app::CommandCall call, Context& ctx);

inline constexpr auto kSyntaxCommands = std::to_array<app::CommandRow<Context>>({
    {"doc_highlights", app::CommandMode::asynchronous, &doc_highlights},
});

// What a syntax feature gets: the document's text, its line index, grammar and tree. Not movable:
// the index borrows the text.
struct SyntaxContext {
    explicit SyntaxContext(std::string document_text) : text(std::move(document_text)) {}
    SyntaxContext(const SyntaxContext&) = delete;
    SyntaxContext& operator=(const SyntaxContext&) = delete;
    const std::string text;
    syntax::LineIndex index;
    const syntax::SyntaxGrammar* grammar = nullptr;
    syntax::Tree tree;
};

// The request's context for a document: its thread, its path or "DocId#<id>", the version.
RequestContext editor_error_context(std::string_view thread, DocId doc,
                                    const std::optional<std::filesystem::path>& path, std::uint32_t version);
// The open document's tree; null (an empty answer) without a grammar, without a tree or in
// large-file mode; the editor error when it is not open.
Result<std::unique_ptr<SyntaxContext>> prepare_document_syntax(DocumentStores& stores, DocId doc);

}  // namespace tarnwick::editor::documents
