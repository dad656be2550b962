// spell_check: the spelling of one open document, under the request number that editor_cancel
// cancels; spell_suggest: the corrections offered for one word.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/request_registry.h"
#include "editor/documents/stores.h"
#include "editor/spell/check.h"
#include "editor/spell/sources.h"

namespace tarnwick::editor::spell {

struct Context {
    documents::DocumentStores& stores;
    // The thread's spelling settings and roots (bound by the assembly); unset, the embedded sources alone.
    SpellingReader spelling;
};

// The speller of a thread's settings; none, the embedded sources alone.
Speller speller_for_thread(const Context& ctx, const std::optional<std::string>& thread_id);

// The misspellings of the document's text (none for a large document), or nothing when the request
// was cancelled; a document that is not open is the store's not-found failure.
Result<std::optional<std::vector<Misspelling>>> check_document_spelling(const Context& ctx,
                                                                        documents::DocId id,
                                                                        const SpellScope& scope,
                                                                        const app::CancelToken& token);

// {doc, scope, request}: the misspellings; editorCancelled "the request was cancelled".
void spell_check(app::CommandCall call, Context& ctx);
// {word, threadId?}: at most 8 corrections, none for a blank or known word.
void spell_suggest(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"spell_check", app::CommandMode::asynchronous, &spell_check},
    {"spell_suggest", app::CommandMode::asynchronous, &spell_suggest},
});

}  // namespace tarnwick::editor::spell

namespace tarnwick::app {

template <>
struct ArgDecoder<editor::spell::SpellScope> {
    static Result<editor::spell::SpellScope> decode(const nlohmann::json& value, std::string_view label);
};

}  // namespace tarnwick::app
