// The features that help while typing and reading one open document: hover, highlights,
// completion and its resolve, inline completion, signature help, semantic tokens and links. Each
// asks the document's servers one after another in ascending id and passes their JSON on, changed
// only where a member is named below.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/lsp/requests/requests.h"

namespace tarnwick::editor::lsp {

// The first answer whose `contents` has something to show; null when nobody's has.
Result<nlohmann::json> hover(LspManager& manager, DocId doc, Position position);
Result<std::vector<nlohmann::json>> document_highlights(LspManager& manager, DocId doc, Position position);

// {triggerKind 2, triggerCharacter} when the server lists the trigger exactly; else {triggerKind 1}.
nlohmann::json completion_context(const std::optional<std::string>& trigger,
                                  const std::vector<std::string>& trigger_characters);
std::vector<std::string> completion_trigger_characters(const nlohmann::json& capabilities);
struct CompletionList {
    bool incomplete = false;
    std::vector<nlohmann::json> items;
};
// An array, or a list whose `itemDefaults` fill what its items lack (`editRange` as a `textEdit`).
CompletionList read_completion_list(nlohmann::json answer);
void mark_items_with_server(std::vector<nlohmann::json>& items, std::uint32_t server);
// Each offering server's answer to the completion, in ascending id.
Result<std::vector<ServerAnswer>> completion_answers(LspManager& manager, DocId doc, Position position,
                                                     const std::optional<std::string>& trigger);
// {isIncomplete, items}: every server's items in server order, each marked with its `server`.
nlohmann::json completion_json(std::vector<ServerAnswer> answers);
// The same value's JSON text written straight from the answers, none of them changed or copied:
// what the command answers, as a list of thousands of items would cost a tree of its own.
void append_completion_json(std::string& out, const std::vector<ServerAnswer>& answers);
Result<nlohmann::json> completion(LspManager& manager, DocId doc, Position position,
                                  const std::optional<std::string>& trigger);
Result<std::string> completion_text(LspManager& manager, DocId doc, Position position,
                                    const std::optional<std::string>& trigger);
// The item completed by the server its `server` names; the item as given when that cannot be.
Result<nlohmann::json> resolve_completion_item(LspManager& manager, DocId doc, nlohmann::json item);

Result<std::vector<nlohmann::json>> inline_completion(LspManager& manager, DocId doc, Position position,
                                                      bool automatic);
Result<nlohmann::json> signature_help(LspManager& manager, DocId doc, Position position,
                                      const std::optional<std::string>& trigger);

// Tokens in absolute form (line, start, length, type, modifiers) with the answering server's legend.
struct SemanticTokens {
    std::vector<std::uint32_t> data;
    std::vector<std::string> token_types;
    std::vector<std::string> token_modifiers;
};
// From the relative encoding; a trailing group of fewer than five is dropped.
std::vector<std::uint32_t> decode_semantic_tokens(const nlohmann::json& data);
// None when no server offers full tokens with a legend, or the answer has no `data` array.
Result<std::optional<SemanticTokens>> semantic_tokens(LspManager& manager, DocId doc);
// {data, tokenTypes, tokenModifiers} written straight as JSON text.
std::string semantic_tokens_json(const SemanticTokens& tokens);

struct DocumentLink {
    Range range;
    std::optional<std::string> path;
    std::optional<std::string> fragment;
    std::optional<std::string> url;
    std::optional<std::string> tooltip;
};
nlohmann::ordered_json to_json(const DocumentLink& link);
// A link's target as a local path (and fragment) or, for anything else, a URL.
void split_link_target(const nlohmann::json& target, DocumentLink& link);
Result<std::vector<DocumentLink>> document_links(LspManager& manager, DocId doc);

}  // namespace tarnwick::editor::lsp

namespace tarnwick::editor::lsp {

// Every offering server's hints, in a stable order of (line, character); a missing part first.
Result<std::vector<nlohmann::json>> inlay_hints(LspManager& manager, DocId doc, const Range& range);
void sort_inlay_hints(std::vector<nlohmann::json>& hints);
// Whether the Angular server may serve a document at all: not TypeScript, or one naming "@angular/core".
bool file_may_use_angular(std::string_view language_id, std::string_view text);
// Every offering server's lenses; one without a command is resolved by its server when it can.
Result<std::vector<nlohmann::json>> code_lens(LspManager& manager, DocId doc);

}  // namespace tarnwick::editor::lsp
