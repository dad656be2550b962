/*
 * Answers structural questions about an open document, each command reading its arguments, running
 * a walk over the syntax tree and answering with JSON. Most commands prepare the tree and hand it
 * to a small feature function; folds and outline first go through the stores' kept answers, and
 * the support question needs only the grammar. Where the asker may name a version, it is compared
 * before the parse and again before the walk, because an edit can land in between, and a mismatch
 * rejects the call. A document that is not open is an error, while one without a usable tree gets
 * the question's empty answer.
 */
#include "editor/documents/syntax_queries.h"

#include "core/try.h"
#include "editor/documents/syntax.h"
#include "syntax/errors.h"
#include "syntax/locals.h"
#include "syntax/occurrences.h"
#include "syntax/outline.h"
#include "syntax/queries.h"
#include "syntax/structure.h"

namespace tarnwick::editor::documents {
namespace {

// The feature's answer on the document's tree; its empty answer without one.
template <class T, class Feature>
Result<T> on_tree(Context& ctx, DocId doc, Feature&& feature, T empty = {}) {
    // A document that is not open leaves here as an error. A null context is a success that has no
    // tree (no grammar, no parse, or a large file) and yields `empty`.
    const auto context = TRY(prepare_document_syntax(ctx.stores, doc));
    if (!context) return empty;
    return feature(*context);
}

// `version`, when the asker sends it, is the one its text stands at: an answer for a text the
// document has moved past is dropped by the asker, so the walk behind it is not made.
bool moved_past(DocumentStores& stores, DocId doc, std::optional<std::uint32_t> asked) {
    // Without an asked version nothing can be out of date.
    if (!asked) return false;
    const auto store = stores.find_store_for_document(doc);
    // A closed document does not count as moved; the step that takes its snapshot reports it as
    // not open.
    if (!store) return false;
    const auto version = store->document_version(doc);
    // Any difference counts, not just a newer document: asked at 5 while the document stands at 4
    // is true as well.
    return version && *version != *asked;
}

void reject_moved_past(app::CommandCall& call, DocId doc, std::uint32_t asked) {
    call.reject_text("document " + std::to_string(doc) + " has moved past version " + std::to_string(asked));
}

// As on_tree; asked at a version the document has moved past (before the parse or after it), nullopt.
template <class T, class Feature>
Result<std::optional<T>> on_tree_at(Context& ctx, DocId doc, std::optional<std::uint32_t> asked,
                                    Feature&& feature, T empty = {}) {
    // The result has three levels: an error when the document is not open, nullopt when its
    // version differs from the asked one, and otherwise the answer. This first check spares the
    // parse.
    if (moved_past(ctx.stores, doc, asked)) return std::optional<T>();
    const auto context = TRY(prepare_document_syntax(ctx.stores, doc));
    if (!context) return std::optional<T>(std::move(empty));
    // The parse takes time in which the document may be edited, so the version is compared again
    // before the walk.
    if (moved_past(ctx.stores, doc, asked)) return std::optional<T>();
    return std::optional<T>(feature(*context));
}

// The feature's JSON text at the asked version (see on_tree_at), or its refusal.
template <class Feature>
void answer_text_at(app::CommandCall& call, Context& ctx, DocId doc, std::optional<std::uint32_t> asked,
                    Feature&& feature, std::string_view empty) {
    auto text = on_tree_at<std::string>(ctx, doc, asked, std::forward<Feature>(feature), std::string(empty));
    if (!text) return call.reject_error(text.error());
    // `asked` holds a value here: nullopt comes only from moved_past, which is true only when a
    // version was asked.
    if (!*text) return reject_moved_past(call, doc, *asked);
    call.resolve_text(std::move(**text));
}

// The feature's JSON text on the document's tree, `empty` without one.
template <class Feature>
void answer_text_on_tree(app::CommandCall& call, Context& ctx, DocId doc, Feature&& feature,
                         std::string_view empty) {
    // With no asked version the refusal for a moved document cannot occur.
    answer_text_at(call, ctx, doc, std::nullopt, std::forward<Feature>(feature), empty);
}

// {doc, version?}: a whole-document answer at the document's version, kept for that version so the
// walk is made once however many ask. `make` answers it from the snapshot, none when the document
// moves past the asked version meanwhile.
template <class Make>
void answer_kept(app::CommandCall call, Context& ctx, std::string_view query, Make&& make) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    const auto asked = TRY_ARG(call, optional<std::uint32_t>("version"));
    auto taken = document_syntax_snapshot(ctx.stores, doc);
    if (!taken) return call.reject_error(taken.error());
    const auto version = taken->snapshot.version;
    // Compared with the snapshot itself, so the text that gets walked is the one the asker means.
    if (asked && version != *asked) return reject_moved_past(call, doc, *asked);
    // The answer depends on the grammar as well as the version, so both are handed to the kept
    // answers. A document without a grammar uses an empty name.
    const std::string grammar = taken->grammar ? std::string(taken->grammar->name) : std::string();
    // The lambda moves `taken` away, so it can do its work only once, and nothing after this line
    // may read the snapshot. That is why version and grammar name were read out before.
    auto text = ctx.stores.syntax().answers.answer(query, doc, version, grammar,
                                                   [&]() { return make(doc, std::move(*taken), asked); });
    // The makers return nullopt only after moved_past was true, so `asked` has a value.
    if (!text) return reject_moved_past(call, doc, *asked);
    call.resolve_text(std::move(*text));
}

// {doc, from, to}: the query over the byte range of the two UTF-16 offsets; null without a tree.
template <class Query>
void answer_range_query(app::CommandCall call, Context& ctx, Query&& query) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    const auto from = TRY_ARG(call, required<std::uint32_t>("from"));
    const auto to = TRY_ARG(call, required<std::uint32_t>("to"));
    answer_text_on_tree(
        call, ctx, doc,
        [&](const SyntaxContext& context) {
            // Both offsets are converted with the index of the very context that is queried. In
            // the text `éa`, UTF-16 offset 1 lies at byte 2, because é takes two bytes in UTF-8.
            return query(context, syntax::utf16_to_byte(context.index, from),
                         syntax::utf16_to_byte(context.index, to));
        },
        "null");
}

}  // namespace

// Stops at the snapshot, which brings the not-open error and the grammar; no tree is made. A null
// grammar is passed on as it is.
void syntax_support(app::CommandCall call, Context& ctx) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    auto taken = document_syntax_snapshot(ctx.stores, doc);
    if (!taken) return call.reject_error(taken.error());
    call.answer(syntax::syntax_support_of(taken->grammar));
}

// The collector starts at the root and appends to the list. An empty list can mean a text without
// errors or a document without a tree.
void syntax_errors(app::CommandCall call, Context& ctx) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    const auto asked = TRY_ARG(call, optional<std::uint32_t>("version"));
    const auto items =
        on_tree_at<std::vector<syntax::SyntaxErrorItem>>(ctx, doc, asked, [](const SyntaxContext& context) {
            std::vector<syntax::SyntaxErrorItem> items;
            syntax::collect_syntax_errors(context, context.root(), items);
            return items;
        });
    // The order matters: the error first, then the missing value of a moved document, and only
    // then the list, which needs both dereferences.
    if (!items) return call.reject_error(items.error());
    if (!*items) return reject_moved_past(call, doc, *asked);
    call.answer(**items);
}

void syntax_structural_ranges(app::CommandCall call, Context& ctx) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    const auto offset = TRY_ARG(call, required<std::uint32_t>("offset"));
    call.answer(on_tree<std::vector<syntax::KindRange>>(ctx, doc, [offset](const SyntaxContext& context) {
        // The structure walk works on bytes, so the UTF-16 offset is converted first.
        return syntax::structural_ranges_at(context, syntax::utf16_to_byte(context.index, offset));
    }));
}

// Offsets 3 and 9 give two chains in that order, and a repeated offset gets its chain again, so
// the asker can match chains to offsets by position. Without a tree the outer list itself is
// empty.
void doc_selection_ranges(app::CommandCall call, Context& ctx) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    const auto offsets = TRY_ARG(call, required<std::vector<std::uint32_t>>("offsets"));
    call.answer(on_tree<nlohmann::ordered_json>(
        ctx, doc,
        [&offsets](const SyntaxContext& context) {
            auto chains = nlohmann::ordered_json::array();
            for (const auto offset : offsets) {
                auto chain = nlohmann::ordered_json::array();
                // The offset goes in as the asker sent it, without the byte conversion other
                // questions make.
                for (const auto& range : syntax::enclosing_ranges(context, offset))
                    chain.push_back(to_json(range));
                chains.push_back(std::move(chain));
            }
            return chains;
        },
        nlohmann::ordered_json::array()));
}

void doc_folding(app::CommandCall call, Context& ctx) {
    answer_kept(std::move(call), ctx, "doc_folding",
                [&ctx](DocId doc, SyntaxSnapshot taken,
                       std::optional<std::uint32_t> asked) -> std::optional<std::string> {
                    std::vector<syntax::FoldRange> folds;
                    if (!taken.snapshot.large) {
                        // Region folds need only the text, and must be read before the next step
                        // moves that text into the context. They stay in the answer when there is
                        // no grammar or no tree.
                        folds = syntax::region_folds(taken.snapshot.text);
                        if (const auto context = document_syntax_context(ctx.stores, doc, std::move(taken))) {
                            // Between the parse and the walk, the one point where this maker gives
                            // up.
                            if (moved_past(ctx.stores, doc, asked)) return std::nullopt;
                            const auto blocks = syntax::syntax_folds(*context);
                            folds.insert(folds.end(), blocks.begin(), blocks.end());
                        }
                    }
                    // Two lists were joined end to end, so they are sorted together. A large
                    // document arrives here with no folds and still gets a well-formed answer.
                    return syntax::folds_json(syntax::sort_folds(std::move(folds)));
                });
}

void doc_occurrences(app::CommandCall call, Context& ctx) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    const auto offset = TRY_ARG(call, required<std::uint32_t>("offset"));
    call.answer(on_tree<std::vector<syntax::OffsetRange>>(ctx, doc, [offset](const SyntaxContext& context) {
        // As in doc_selection_ranges, the offset is passed on unconverted.
        return syntax::occurrences_at(context, offset);
    }));
}

void doc_outline(app::CommandCall call, Context& ctx) {
    answer_kept(std::move(call), ctx, "doc_outline",
                [&ctx](DocId doc, SyntaxSnapshot taken,
                       std::optional<std::uint32_t> asked) -> std::optional<std::string> {
                    // A large document or one without a tree is answered with an empty list before
                    // the version is compared again.
                    if (taken.snapshot.large) return "[]";
                    const auto context = document_syntax_context(ctx.stores, doc, std::move(taken));
                    if (!context) return "[]";
                    if (moved_past(ctx.stores, doc, asked)) return std::nullopt;
                    return syntax::outline_json(syntax::document_outline(*context));
                });
}

// Takes a range, where equal `from` and `to` stand for a single position; without a tree the
// answer is `null`.
void syntax_node_at(app::CommandCall call, Context& ctx) {
    answer_range_query(std::move(call), ctx,
                       [](const SyntaxContext& context, std::uint32_t from, std::uint32_t to) {
                           return syntax::node_at_json(syntax::node_at_range(context, from, to));
                       });
}

void syntax_statement_at(app::CommandCall call, Context& ctx) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    const auto offset = TRY_ARG(call, required<std::uint32_t>("offset"));
    answer_text_on_tree(
        call, ctx, doc,
        [offset](const SyntaxContext& context) {
            return syntax::statement_json(
                syntax::statement_context(context, syntax::utf16_to_byte(context.index, offset)));
        },
        syntax::statement_json({}));
}

void syntax_expression_at(app::CommandCall call, Context& ctx) {
    answer_range_query(std::move(call), ctx,
                       [](const SyntaxContext& context, std::uint32_t from, std::uint32_t to) {
                           return syntax::expression_json(syntax::expression_at(context, from, to));
                       });
}

// Goes through answer_text_at, unlike the other questions about a single position, so that an
// asker who sends a version is refused once the document has changed.
void syntax_locals(app::CommandCall call, Context& ctx) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    const auto offset = TRY_ARG(call, required<std::uint32_t>("offset"));
    const auto asked = TRY_ARG(call, optional<std::uint32_t>("version"));
    answer_text_at(
        call, ctx, doc, asked,
        [offset](const SyntaxContext& context) {
            return syntax::locals_json(
                syntax::locals_at(context, syntax::utf16_to_byte(context.index, offset)));
        },
        syntax::locals_json({}));
}

// Asks by name rather than by position, so no offset is converted.
void syntax_identifiers(app::CommandCall call, Context& ctx) {
    const auto doc = TRY_ARG(call, required<DocId>("doc"));
    const auto name = TRY_ARG(call, required<std::string>("name"));
    answer_text_on_tree(
        call, ctx, doc,
        [&name](const SyntaxContext& context) {
            return syntax::identifiers_json(syntax::identifiers_named(context, name));
        },
        "[]");
}

}  // namespace tarnwick::editor::documents
