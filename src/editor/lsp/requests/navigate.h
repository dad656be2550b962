// From a symbol to its targets: definition, declaration, type definition and implementations of
// one document's servers (the first server with a location wins), and the symbols of a whole
// thread by name (every server's, joined).
#pragma once

#include <vector>

#include "editor/lsp/requests/requests.h"

namespace tarnwick::editor::lsp {

enum class GotoKind : std::uint8_t { definition, declaration, type_definition };

// The location values of the first server that gives any, without repeats.
Result<std::vector<nlohmann::json>> goto_locations(LspManager& manager, DocId doc, Position position,
                                                   GotoKind kind);
// One list per position; a position that every server fails fails the whole call.
Result<std::vector<std::vector<nlohmann::json>>> implementations(LspManager& manager, DocId doc,
                                                                 const std::vector<Position>& positions);
Result<std::vector<nlohmann::json>> workspace_symbols(LspManager& manager, const std::string& thread_id,
                                                      const std::string& query);

}  // namespace tarnwick::editor::lsp

namespace tarnwick::app {

template <>
struct ArgDecoder<editor::lsp::GotoKind> {
    static Result<editor::lsp::GotoKind> decode(const nlohmann::json& value, std::string_view);
};

}  // namespace tarnwick::app

namespace tarnwick::editor::lsp {

enum class HierarchyDirection : std::uint8_t { incoming, outgoing };

// The calls into (incoming) or out of (outgoing) the prepared items of the first server that
// prepares any: each `from` or `to` item with the call's `fromRanges`.
Result<std::vector<nlohmann::json>> call_hierarchy(LspManager& manager, DocId doc, Position position,
                                                   HierarchyDirection direction);
// The supertypes (incoming) or subtypes (outgoing) of the prepared items, as the server sent them.
Result<std::vector<nlohmann::json>> type_hierarchy(LspManager& manager, DocId doc, Position position,
                                                   HierarchyDirection direction);
// {items, incomplete: null}.
std::string call_hierarchy_result_json(const std::vector<nlohmann::json>& items);

}  // namespace tarnwick::editor::lsp

namespace tarnwick::app {

template <>
struct ArgDecoder<editor::lsp::HierarchyDirection> {
    static Result<editor::lsp::HierarchyDirection> decode(const nlohmann::json& value, std::string_view);
};

}  // namespace tarnwick::app
