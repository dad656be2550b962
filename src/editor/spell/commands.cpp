/*
 * Answers the two spelling commands. A document check finds the store that holds the document,
 * takes a snapshot of its text, makes the thread's speller and then takes one of two routes: the
 * text as a whole through spell_document_text, or the ranges of the syntax tree the document
 * already shares. A cancelled check travels as an empty optional inside a successful result, and
 * spell_check turns it into the error the page sees. Suggestions use the same speller but need no
 * document.
 */
#include "editor/spell/commands.h"

#include "core/editor_error.h"
#include "core/folders.h"
#include "core/record_reader.h"
#include "core/request_registry.h"
#include "core/utf8.h"
#include "editor/documents/errors.h"
#include "editor/documents/syntax.h"

namespace tarnwick::editor::spell {
namespace {

AppError not_open(documents::DocId id) {
    return documents::editor_error_from_kind(
        EditorIoError{"document " + std::to_string(id) + " is not open", IoErrorClass::not_found},
        {.path = std::to_string(id), .document = std::pair{id, 0u}});
}

AppError cancelled() {
    EditorError error;
    error.kind = EditorErrorKind::editor_cancelled;
    error.message = "the request was cancelled";
    return errors::editor_failure(std::move(error));
}

}  // namespace

Speller speller_for_thread(const Context& ctx, const std::optional<std::string>& thread_id) {
    if (!thread_id || !ctx.spelling) return shared_speller({}, {});
    auto home = app::profile_dir();
    // A missing home folder is no failure: resolve_dictionary_path then gives nothing for entries
    // beginning with "~/", while those inside the thread's roots still load.
    return build_speller(ctx.spelling(*thread_id), home ? std::optional(*home) : std::nullopt);
}

// The answer has three forms: an error when the document is not open, an empty optional when the
// check was cancelled, and otherwise a list, which may be empty. Callers must keep the last two
// apart.
Result<std::optional<std::vector<Misspelling>>> check_document_spelling(const Context& ctx,
                                                                        documents::DocId id,
                                                                        const SpellScope& scope,
                                                                        const app::CancelToken& token) {
    const auto store = ctx.stores.find_store_for_document(id);
    if (!store) return std::unexpected(not_open(id));
    // A copy: edits made while the check runs do not reach it.
    auto taken = documents::document_syntax_snapshot(ctx.stores, id);
    // The snapshot can still fail after the store was found, and gives the same not-open error.
    if (!taken) return std::unexpected(not_open(id));
    const auto& snapshot = taken->snapshot;
    // Returned before a speller is made. This is a finished check with an empty list, not a
    // cancelled one.
    if (snapshot.large) return std::vector<Misspelling>{};
    const Speller speller = speller_for_thread(ctx, store->thread_id());
    const auto cancelled = [&token] { return token.cancelled(); };
    // Prose is checked whole at any length. Another language comes this way without a grammar or
    // past 0x500000 (5,242,880) bytes, and for those the syntax_ranges overload that takes a path
    // yields no ranges. This branch must stay above the move of `taken` below, because `snapshot`
    // refers into it.
    if (is_prose_language(snapshot.language) || !taken->grammar ||
        snapshot.text.size() > kMaxSyntaxSpellBytes)
        return spell_document_text(speller, snapshot.text, snapshot.language, store->document_path(id), scope,
                                   cancelled);
    // The tree the colouring and the structure parse for this version, not a parse of its own.
    const auto context = documents::document_syntax_context(ctx.stores, id, std::move(*taken));
    // Without a context there are no ranges, so empty text and an empty list go in and no
    // misspelling can come out.
    if (!context) return spell_scoped_ranges(speller, "", {}, scope, cancelled);
    return spell_scoped_ranges(speller, context->text, syntax_ranges(*context), scope, cancelled);
}

void spell_check(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<documents::DocId>("doc"));
    auto scope = TRY_ARG(call, required<SpellScope>("scope"));
    auto request = TRY_ARG(call, required<std::uint32_t>("request"));
    // The number is free again before the answer goes out, so a caller may reuse it at once.
    auto checked = [&] {
        const app::RunningRequest running(request);
        return check_document_spelling(ctx, id, scope, running.token());
    }();
    // Two layers are opened in order: the outer result may hold the not-open error, the inner
    // optional is empty after a cancel. Only past both tests is `**checked` valid.
    if (!checked) return call.reject_error(checked.error());
    if (!*checked) return call.reject_error(cancelled());
    call.answer(**checked);
}

void spell_suggest(app::CommandCall call, Context& ctx) {
    auto word = TRY_ARG(call, required<std::string>("word"));
    auto thread_id = TRY_ARG(call, optional<std::string>("threadId"));
    const std::string_view trimmed = app::trim_unicode_space(word);
    // `trimmed` is a view into `word`, which lives to the end of the call. A blank word is
    // answered before any dictionary is touched.
    if (trimmed.empty()) return call.answer(nlohmann::json::array());
    const Speller speller = speller_for_thread(ctx, thread_id);
    // The rule for prose decides here, not code_word_known, so a joined identifier part that only
    // the code rule accepts can still get suggestions.
    if (speller.spell_word_known(trimmed)) return call.answer(nlohmann::json::array());
    call.answer(speller.suggestions(trimmed, kSuggestionLimit));
}

}  // namespace tarnwick::editor::spell

namespace tarnwick::app {

// A missing member counts as true, but one of the wrong type fails the whole argument. For example
// {"code": false} gives code false with literals and comments true, while null or an array is
// refused at the first test.
Result<editor::spell::SpellScope> ArgDecoder<editor::spell::SpellScope>::decode(const nlohmann::json& value,
                                                                                std::string_view) {
    if (!value.is_object())
        return std::unexpected(errors::editor_value_invalid(invalid_type(value, "struct SpellScope")));
    editor::spell::SpellScope scope;
    const RecordReader reader(value, RecordWords::fault_alone);
    auto code = reader.or_default<bool>("code", true);
    if (!code) return std::unexpected(errors::editor_value_invalid(code.error()));
    auto literals = reader.or_default<bool>("literals", true);
    if (!literals) return std::unexpected(errors::editor_value_invalid(literals.error()));
    auto comments = reader.or_default<bool>("comments", true);
    if (!comments) return std::unexpected(errors::editor_value_invalid(comments.error()));
    scope.code = *code;
    scope.literals = *literals;
    scope.comments = *comments;
    return scope;
}

}  // namespace tarnwick::app
