#include "editor/documents/syntax.h"

#include "core/try.h"
#include "core/utf8.h"
#include "editor/syntax/highlight.h"
#include "editor/syntax/linked.h"

namespace tarnwick::editor::documents {
namespace {

Result<nlohmann::ordered_json> document_highlights(Context& ctx, std::string_view thread,
                                                   std::string_view root, std::string_view path) {
    const auto document = TRY(document_language_lookup(ctx, thread, root, path));
    nlohmann::ordered_json out;
    out["version"] = document.version;
    out["kinds"] = nlohmann::ordered_json::array();
    out["data"] = nlohmann::ordered_json::array();
    if (document.large) return out;
    const auto definition = ctx.languages.registry().language_by_id(document.language);
    if (!definition || !definition->tree_sitter) return out;
    const auto& grammar = *definition->tree_sitter;
    auto& state = ctx.stores.syntax();
    auto highlighter = state.highlighters.get(grammar);
    if (!highlighter) return out;
    // The tree comes from the cache, so a keystroke re-parses only what the edit touched.
    auto tree =
        state.trees.parse(document.id, document.version, grammar, highlighter->language, document.text);
    if (!tree) return out;
    auto highlights = syntax::highlight_tree(*highlighter, **tree, document.text);
    out["kinds"] = highlights.kinds;
    out["data"] = std::move(highlights.data);
    return out;
}

}  // namespace

void doc_highlights(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    call.answer(document_highlights(ctx, thread, root, path));
}

RequestContext editor_error_context(std::string_view thread, DocId doc,
                                    const std::optional<std::filesystem::path>& path, std::uint32_t version) {
    RequestContext context;
    context.thread = std::string(thread);
    context.path = path ? app::to_valid_utf8(path->string()) : "DocId#" + std::to_string(doc);
    context.document = std::pair{doc, version};
    context.file = path;
    return context;
}

Result<SyntaxSnapshot> document_syntax_snapshot(DocumentStores& stores, DocId doc) {
    const EditorIoError not_open{"document " + std::to_string(doc) + " is not open", IoErrorClass::not_found};
    auto store = stores.find_store_for_document(doc);
    if (!store)
        return std::unexpected(
            editor_error_from_kind(not_open, editor_error_context("", doc, std::nullopt, 0)));
    auto snapshot = store->document_snapshot(doc);
    if (!snapshot) {
        const auto version = store->document_version(doc);
        return std::unexpected(editor_error_from_kind(
            not_open, editor_error_context(store->thread_id(), doc, store->document_path(doc),
                                           version ? *version : 0)));
    }
    const auto* grammar = syntax::grammar_for_language_id(snapshot->language, store->document_path(doc));
    return SyntaxSnapshot{std::move(*snapshot), grammar};
}

std::unique_ptr<SyntaxContext> document_syntax_context(DocumentStores& stores, DocId doc,
                                                       SyntaxSnapshot taken) {
    if (!taken.grammar) return nullptr;
    auto& snapshot = taken.snapshot;
    auto tree = stores.syntax().trees.parse(doc, snapshot.version, taken.grammar->name,
                                            taken.grammar->language(), snapshot.text);
    if (!tree) return nullptr;
    return syntax::syntax_context(*taken.grammar, std::move(snapshot.text), std::move(*tree));
}

Result<std::unique_ptr<SyntaxContext>> prepare_document_syntax(DocumentStores& stores, DocId doc) {
    auto taken = TRY(document_syntax_snapshot(stores, doc));
    if (taken.snapshot.large) return nullptr;
    return document_syntax_context(stores, doc, std::move(taken));
}

}  // namespace tarnwick::editor::documents
