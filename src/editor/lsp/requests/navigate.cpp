/*
 * Asks the language servers where a symbol leads and gathers their JSON answers. The document
 * features follow one path: find the document's servers, keep those that offer the capability,
 * then send the request for the position. Go-to and implementations take the first useful list;
 * the hierarchies first prepare items and then question the server that prepared them. Workspace
 * symbols start from a thread instead and join the answers of its servers. The two argument
 * decoders turn the page's enum names into the enums used here.
 */
#include "editor/lsp/requests/navigate.h"

#include <array>

#include "core/wire.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

namespace {

// What sets one go-to feature apart: its name as an argument, its LSP method, the server
// capability that offers it, and the wording for messages.
struct GotoRow {
    std::string_view name, method, key, label;
};
// In the order of GotoKind. goto_locations picks a row by the enum's value and the decoder casts a
// row's index to the enum, so both go wrong if a row moves alone.
constexpr std::array<GotoRow, 3> kGotoRows{{
    {"definition", "textDocument/definition", "definitionProvider", "go to definition"},
    {"declaration", "textDocument/declaration", "declarationProvider", "go to declaration"},
    {"typeDefinition", "textDocument/typeDefinition", "typeDefinitionProvider", "go to type definition"},
}};

// The first non-empty location list of the handles for one position.
Result<std::vector<json>> first_locations(LspManager& manager, const std::vector<ServerHandle>& handles,
                                          const std::string& method, const json& params) {
    auto taken = first_answer<std::vector<json>>(
        manager, handles, method, params,
        [](const ServerHandle&, json answer) -> std::optional<std::vector<json>> {
            auto list = locations_of_answer(answer);
            // An empty list counts as no answer, so a server that knows nothing does not hide a
            // later one that does.
            if (list.empty()) return std::nullopt;
            drop_repeated_json_values(list);
            return list;
        });
    if (!taken) return std::unexpected(taken.error());
    // Success without any location is an empty list; an error is returned only when first_answer
    // itself fails.
    return taken->value_or(std::vector<json>{});
}

}  // namespace

Result<std::vector<json>> goto_locations(LspManager& manager, DocId doc, Position position, GotoKind kind) {
    const auto& row = kGotoRows[static_cast<std::size_t>(kind)];
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    auto chosen = choose_servers(*servers, row.key, row.label);
    if (!chosen) return std::unexpected(chosen.error());
    // Narrowing gives a Result of its own, hence the second check. Of the features here only go-to
    // does this step.
    chosen = narrow_for_angular(manager, doc, std::move(*chosen), position);
    if (!chosen) return std::unexpected(chosen.error());
    return first_locations(manager, *chosen, std::string(row.method),
                           text_document_position(servers->path, position));
}

Result<std::vector<std::vector<json>>> implementations(LspManager& manager, DocId doc,
                                                       const std::vector<Position>& positions) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    // The servers are chosen once and serve all the positions. The choice is made even for an
    // empty list of positions, so that call can still fail.
    auto chosen = choose_servers(*servers, "implementationProvider", "go to implementation");
    if (!chosen) return std::unexpected(chosen.error());
    std::vector<std::vector<json>> out;
    out.reserve(positions.size());
    for (const auto& position : positions) {
        auto list = first_locations(manager, *chosen, "textDocument/implementation",
                                    text_document_position(servers->path, position));
        if (!list) return std::unexpected(list.error());
        // One entry is added per position, an empty one where nothing was found, so out[i] belongs
        // to positions[i].
        out.push_back(std::move(*list));
    }
    return out;
}

Result<std::vector<json>> workspace_symbols(LspManager& manager, const std::string& thread_id,
                                            const std::string& query) {
    auto handles = thread_server_handles(manager, thread_id);
    if (!handles) return std::unexpected(handles.error());
    // Kept apart from the next check: here there is no server to name, so the id is 0, and past
    // this point handles->front() is valid.
    if (handles->empty())
        return std::unexpected(
            server_unavailable("no language server runs for thread '" + thread_id + "'", 0));
    auto offering = offering_servers(*handles, "workspaceSymbolProvider");
    if (offering.empty())
        return std::unexpected(server_unavailable(
            "none of the language servers of thread '" + thread_id + "' offers workspace symbols",
            handles->front().id));
    auto answers = ask_servers(manager, offering, "workspace/symbol", json{{"query", query}}, kLongTimeOut);
    if (!answers) return std::unexpected(answers.error());
    std::vector<json> out;
    // The symbols are joined in the order of the answers. An answer that is not an array, such as
    // the null LSP allows, adds nothing.
    for (auto& answer : *answers)
        if (answer.answer.is_array())
            for (auto& symbol : answer.answer) out.push_back(std::move(symbol));
    // Runs after the join, so a symbol reported alike by two servers stays once.
    drop_repeated_json_values(out);
    return out;
}

}  // namespace tarnwick::editor::lsp

namespace tarnwick::app {

Result<editor::lsp::GotoKind> ArgDecoder<editor::lsp::GotoKind>::decode(const nlohmann::json& value,
                                                                        std::string_view) {
    // An enumeration may also come as an object whose only member is its name.
    std::string text;
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1) {
        text = value.begin().key();
    } else {
        return std::unexpected(errors::editor_value_invalid(invalid_type(value, "enum GotoKind")));
    }
    // The row's index becomes the enum: "typeDefinition" is found at index 2 and gives
    // GotoKind::type_definition.
    for (std::size_t i = 0; i < editor::lsp::kGotoRows.size(); ++i)
        if (editor::lsp::kGotoRows[i].name == text) return static_cast<editor::lsp::GotoKind>(i);
    return std::unexpected(errors::editor_value_invalid(
        "unknown variant `" + text + "`, expected one of `definition`, `declaration`, `typeDefinition`"));
}

}  // namespace tarnwick::app

namespace tarnwick::editor::lsp {

namespace {

// The prepared items of the first server answering a non-empty list, and that server.
Result<std::optional<std::pair<ServerHandle, json>>> prepare_hierarchy(
    LspManager& manager, const std::vector<ServerHandle>& handles, const std::string& method,
    const json& params) {
    return first_answer<std::pair<ServerHandle, json>>(
        manager, handles, method, params,
        [](const ServerHandle& handle, json answer) -> std::optional<std::pair<ServerHandle, json>> {
            // LSP answers null where nothing can be prepared; null and an empty array both let
            // another server be taken.
            if (!answer.is_array() || answer.empty()) return std::nullopt;
            // The server travels with its items, because the follow-up requests have to go to the
            // one that made them.
            return std::pair{handle, std::move(answer)};
        });
}

// Prepares, then asks the chosen server `method` for every prepared item; `take` adds one answer.
template <class Take>
Result<std::vector<json>> walk_hierarchy(LspManager& manager, DocId doc, Position position,
                                         std::string_view key, std::string_view label,
                                         const std::string& prepare, const std::string& method, Take take) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    auto chosen = choose_servers(*servers, key, label);
    if (!chosen) return std::unexpected(chosen.error());
    auto prepared =
        prepare_hierarchy(manager, *chosen, prepare, text_document_position(servers->path, position));
    if (!prepared) return std::unexpected(prepared.error());
    std::vector<json> out;
    // No prepared item is a plain empty result: the position has no hierarchy, and nothing has
    // failed.
    if (!*prepared) return out;
    // The first star opens the Result, the second the optional; both were checked above.
    auto& [handle, items] = **prepared;
    for (auto& item : items) {
        // One request per item, one after another. The item is moved out, which is fine because it
        // is sent only once.
        auto answer = run_request(manager, std::nullopt, handle.connection, method,
                                  json{{"item", std::move(item)}}, kLongTimeOut);
        // A failure on a later item discards what the earlier ones gave, so a caller does not get
        // a partial list as if it were whole.
        if (!answer) return std::unexpected(server_answer_failure(answer.error(), handle.id));
        if (answer->is_array()) take(std::move(*answer), out);
    }
    return out;
}

}  // namespace

Result<std::vector<json>> call_hierarchy(LspManager& manager, DocId doc, Position position,
                                         HierarchyDirection direction) {
    const bool incoming = direction == HierarchyDirection::incoming;
    // LSP names the other end of a call `from` in an incoming call and `to` in an outgoing one,
    // while the ranges are called `fromRanges` in both.
    const char* member = incoming ? "from" : "to";
    return walk_hierarchy(manager, doc, position, "callHierarchyProvider", "call hierarchy",
                          "textDocument/prepareCallHierarchy",
                          incoming ? "callHierarchy/incomingCalls" : "callHierarchy/outgoingCalls",
                          [member](json calls, std::vector<json>& out) {
                              for (auto& call : calls) {
                                  if (!call.is_object() || !call.contains(member)) continue;
                                  // Flattens the call: {"from":{"name":"a"},"fromRanges":[r]}
                                  // becomes {"name":"a","fromRanges":[r]}. Moving the member out
                                  // leaves `call` itself intact, so `fromRanges` can still be
                                  // found in it.
                                  json item = std::move(call[member]);
                                  if (item.is_object()) {
                                      auto ranges = call.find("fromRanges");
                                      // Missing ranges become an empty array, so an object item
                                      // carries the member either way.
                                      item["fromRanges"] =
                                          ranges == call.end() ? json::array() : std::move(*ranges);
                                  }
                                  out.push_back(std::move(item));
                              }
                          });
}

Result<std::vector<json>> type_hierarchy(LspManager& manager, DocId doc, Position position,
                                         HierarchyDirection direction) {
    return walk_hierarchy(
        manager, doc, position, "typeHierarchyProvider", "type hierarchy",
        "textDocument/prepareTypeHierarchy",
        direction == HierarchyDirection::incoming ? "typeHierarchy/supertypes" : "typeHierarchy/subtypes",
        [](json relatives, std::vector<json>& out) {
            // Supertypes and subtypes come as bare items, so there is nothing to unwrap as with
            // calls.
            for (auto& relative : relatives) out.push_back(std::move(relative));
        });
}

std::string call_hierarchy_result_json(const std::vector<json>& items) {
    // An ordered object keeps `items` ahead of `incomplete`.
    nlohmann::ordered_json out;
    out["items"] = items;
    out["incomplete"] = nullptr;
    return app::to_wire(out);
}

}  // namespace tarnwick::editor::lsp

namespace tarnwick::app {

Result<editor::lsp::HierarchyDirection> ArgDecoder<editor::lsp::HierarchyDirection>::decode(
    const nlohmann::json& value, std::string_view) {
    std::string text;
    // Takes "incoming" or {"incoming":null}; with another value in the object, such as 1, it is a
    // type error and not an unknown variant.
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        text = value.begin().key();
    } else {
        return std::unexpected(errors::editor_value_invalid(invalid_type(value, "enum HierarchyDirection")));
    }
    if (text == "incoming") return editor::lsp::HierarchyDirection::incoming;
    if (text == "outgoing") return editor::lsp::HierarchyDirection::outgoing;
    return std::unexpected(
        errors::editor_value_invalid("unknown variant `" + text + "`, expected `incoming` or `outgoing`"));
}

}  // namespace tarnwick::app
