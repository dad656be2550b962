// spell_check: the spelling of one open document, under the request number that editor_cancel
// cancels.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/request_registry.h"
#include "editor/documents/commands.h"
#include "editor/spell/check.h"

namespace tarnwick::editor::spell {

// The misspellings of the document's text (none for a large document), or nothing when the request
// was cancelled; a document that is not open is the store's not-found failure.
Result<std::optional<std::vector<Misspelling>>> check_document_spelling(documents::DocumentStores& stores,
                                                                        documents::DocId id,
                                                                        const SpellScope& scope,
                                                                        const app::CancelToken& token);

// {doc, scope, request}: the misspellings; editorCancelled "the request was cancelled".
void spell_check(app::CommandCall call, documents::Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<documents::Context>>({
    {"spell_check", app::CommandMode::asynchronous, &spell_check},
});

}  // namespace tarnwick::editor::spell

namespace tarnwick::app {

template <>
struct ArgDecoder<editor::spell::SpellScope> {
    static std::expected<editor::spell::SpellScope, std::string> decode(const nlohmann::json& value,
                                                                        std::string_view label);
};

}  // namespace tarnwick::app
