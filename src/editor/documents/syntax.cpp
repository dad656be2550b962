/*
 * Turns syntax highlights into JSON text for two commands, one colouring an open document and one
 * colouring loose text, and builds the parsed context that the structural questions run on. For an
 * open document the path is lookup, grammar, highlighter, cached tree, colouring; once the
 * document is found, a step that yields nothing leads to empty lists, not to an error. Taking a
 * snapshot and parsing it are separate steps, so a caller can look at version, size and grammar
 * before paying for a parse. Trees and colourings live in the stores' syntax state and are asked
 * for by document id and version.
 */
#include "editor/documents/syntax.h"

#include <charconv>

#include "core/path_text.h"
#include "core/try.h"
#include "core/utf8.h"
#include "syntax/highlight.h"
#include "syntax/linked.h"

namespace tarnwick::editor::documents {
namespace {

// The numbers as a JSON list's items onto `out`.
void append_numbers(std::string& out, const std::vector<std::uint32_t>& numbers) {
    if (numbers.empty()) return;
    // Room for every number at its widest (ten digits and a comma), cut to what was written.
    const auto at = out.size();
    // Three numbers reserve 33 bytes; 7, 12 and 300 fill 8 of them with `7,12,300`, and the last
    // resize drops the other 25. The largest 32-bit value, 4294967295, has ten digits, so to_chars
    // cannot run out of room and its error code is not looked at.
    out.resize(at + numbers.size() * 11);
    char* next = out.data() + at;
    char* const end = out.data() + out.size();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i != 0) *next++ = ',';
        next = std::to_chars(next, end, numbers[i]).ptr;
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
}

// {version, kinds, data}, with {baseVersion, ranges} when it is what changed since that version,
// written as text directly: a long document's data list is long, and its numbers need no JSON values
// of their own.
// `"kinds":[…],"data":[…]` onto `out`, both empty without highlights.
void append_colours(std::string& out, const syntax::Highlights* highlights) {
    out += "\"kinds\":[";
    if (highlights) {
        // The kinds are put between quotes as they are, so they must be names that need no JSON
        // escaping.
        for (std::size_t i = 0; i < highlights->kinds.size(); ++i)
            out.append(i == 0 ? "\"" : ",\"").append(highlights->kinds[i]).append("\"");
    }
    out += "],\"data\":[";
    if (highlights) append_numbers(out, highlights->data);
    out += "]";
}

// Null `highlights` still give a complete answer: version 7 becomes
// `{"version":7,"kinds":[],"data":[]}`.
std::string highlights_text(std::uint32_t version, const syntax::Highlights* highlights) {
    std::string out = "{\"version\":" + std::to_string(version) + ",";
    append_colours(out, highlights);
    // The two extra members appear only when the highlights carry a base; their absence tells the
    // asker to take the data as the whole colouring.
    if (highlights && highlights->base) {
        out += ",\"baseVersion\":" + std::to_string(*highlights->base) + ",\"ranges\":[";
        append_numbers(out, highlights->ranges);
        out += "]";
    }
    out += "}";
    return out;
}

// Only a failed lookup is an error here. Every other early return carries the document's version,
// so the asker knows which text the empty answer belongs to.
Result<std::string> document_highlights(Context& ctx, std::string_view thread, std::string_view root,
                                        std::string_view path, std::optional<std::uint32_t> base) {
    const auto document = TRY(document_language_lookup(ctx, thread, root, path));
    // Tested before the grammar and the parse, so a large document costs neither.
    if (document.large) return highlights_text(document.version, nullptr);
    const auto definition = ctx.languages.registry().language_by_id(document.language);
    if (!definition || !definition->tree_sitter) return highlights_text(document.version, nullptr);
    const auto& grammar = *definition->tree_sitter;
    auto& state = ctx.stores.syntax();
    // Fetched before the parse because the parse takes its language from the highlighter.
    auto highlighter = state.highlighters.get(grammar);
    if (!highlighter) return highlights_text(document.version, nullptr);
    // The tree comes from the cache, so a keystroke re-parses only what the edit touched, and the
    // colouring from the document's last one, repainted where the edit and the tree changed.
    auto tree =
        state.trees.parse(document.id, document.version, grammar, highlighter->language, document.text);
    if (!tree) return highlights_text(document.version, nullptr);
    // Given the same id, version, grammar and text as the parse above, so that tree and colouring
    // describe one text. `base` is only a wish: whether a partial answer comes back shows in the
    // result's own `base`.
    const auto highlights = state.colourings.highlight(document.id, document.version, grammar, *highlighter,
                                                       **tree, document.text, base);
    return highlights_text(document.version, &highlights);
}

}  // namespace

void doc_highlights(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    // The texts doc_open takes (core/path_text).
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto base = TRY_ARG(call, optional<std::uint32_t>("baseVersion"));
    auto text = document_highlights(ctx, thread, root, path, base);
    if (!text) return call.reject_error(text.error());
    call.resolve_text(std::move(*text));
}

// Colours text that belongs to no open document, so the answer has no version and no base. An
// unknown language, or one without a grammar, resolves with both lists empty.
void code_highlights(app::CommandCall call, Context& ctx) {
    auto language = TRY_ARG(call, required<std::string>("language"));
    auto text = TRY_ARG(call, required<std::string>("text"));
    // The limit counts bytes, and a text of exactly that size is still coloured.
    if (text.size() > kMaxCodeHighlightBytes)
        return call.reject_text("the text to colour is longer than " +
                                std::to_string(kMaxCodeHighlightBytes / (1024 * 1024)) + " MiB");
    std::optional<syntax::Highlights> highlights;
    const auto definition = ctx.languages.registry().language_by_id(language);
    if (definition && definition->tree_sitter)
        highlights = syntax::highlight_text(ctx.stores.syntax().highlighters, *definition->tree_sitter, text);
    std::string out = "{";
    append_colours(out, highlights ? &*highlights : nullptr);
    out += "}";
    call.resolve_text(std::move(out));
}

RequestContext editor_error_context(std::string_view thread, DocId doc,
                                    const std::optional<std::filesystem::path>& path, std::uint32_t version) {
    RequestContext context;
    context.thread = std::string(thread);
    // A path need not hold valid UTF-8, so the shown text is repaired while `file` keeps the path
    // itself. Without a path, document 12 is shown as `DocId#12`.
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
    // A store that was found can still have no snapshot to give. This second failure can name the
    // thread, and the path and version as far as the store knows them; an unknown version is
    // reported as 0.
    auto snapshot = store->document_snapshot(doc);
    if (!snapshot) {
        const auto version = store->document_version(doc);
        return std::unexpected(editor_error_from_kind(
            not_open, editor_error_context(store->thread_id(), doc, store->document_path(doc),
                                           version ? *version : 0)));
    }
    // Chosen before the snapshot is moved into the result, since its language is read here.
    const auto* grammar = syntax::grammar_for_language_id(snapshot->language, store->document_path(doc));
    return SyntaxSnapshot{std::move(*snapshot), grammar};
}

// Takes over the snapshot: its text is moved into the context, which must happen after the parse
// has read it. Size is not looked at here, so callers test `large` first.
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
    // A null pointer in a successful result, which callers turn into their empty answer.
    if (taken.snapshot.large) return nullptr;
    return document_syntax_context(stores, doc, std::move(taken));
}

}  // namespace tarnwick::editor::documents
