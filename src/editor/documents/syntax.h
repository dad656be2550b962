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
#include "syntax/context.h"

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
// kinds and data empty when it has none or is in large-file mode. Asked with the `baseVersion` whose
// answer the caller holds, it answers only what changed since, with {baseVersion, ranges}, when the
// colourings between are known (see syntax::Highlights), and the whole otherwise.
void doc_highlights(app::CommandCall call, Context& ctx);

inline constexpr auto kSyntaxCommands = std::to_array<app::CommandRow<Context>>({
    {"doc_highlights", app::CommandMode::asynchronous, &doc_highlights},
});

using SyntaxContext = syntax::SyntaxContext;

// An open document's snapshot with the grammar its language and path choose (none without one).
struct SyntaxSnapshot {
    DocumentSnapshot snapshot;
    const syntax::SyntaxGrammar* grammar = nullptr;
};
// The editor error when the document is not open.
Result<SyntaxSnapshot> document_syntax_snapshot(DocumentStores& stores, DocId doc);
// The snapshot parsed with its grammar through the tree cache; null without a grammar or a tree.
std::unique_ptr<SyntaxContext> document_syntax_context(DocumentStores& stores, DocId doc,
                                                       SyntaxSnapshot taken);

// The request's context for a document: its thread, its path or "DocId#<id>", the version.
RequestContext editor_error_context(std::string_view thread, DocId doc,
                                    const std::optional<std::filesystem::path>& path, std::uint32_t version);
// The open document's tree; null (an empty answer) without a grammar, without a tree or in
// large-file mode; the editor error when it is not open.
Result<std::unique_ptr<SyntaxContext>> prepare_document_syntax(DocumentStores& stores, DocId doc);

}  // namespace tarnwick::editor::documents
