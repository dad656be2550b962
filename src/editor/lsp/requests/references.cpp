#include "editor/lsp/requests/references.h"

#include "core/wire.h"
#include "editor/lsp/requests/navigate.h"
#include "editor/lsp/requests/project_pass.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

std::string_view incomplete_reason_name(IncompleteReason reason) {
    switch (reason) {
        case IncompleteReason::indexing:
            return "indexing";
        case IncompleteReason::too_many_files:
            return "tooManyFiles";
        case IncompleteReason::files_skipped:
            return "filesSkipped";
    }
    return "indexing";
}

std::string references_result_json(const ReferencesResult& result) {
    nlohmann::ordered_json out;
    out["classified"] = result.classified;
    out["locations"] = result.locations;
    out["incomplete"] = result.incomplete ? nlohmann::ordered_json(incomplete_reason_name(*result.incomplete))
                                          : nlohmann::ordered_json(nullptr);
    return app::to_wire(out);
}

LspResult<ReferencesResult> find_references(LspManager& manager, DocId doc, Position position,
                                            bool include_declaration, bool project_wide) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    auto chosen = choose_servers(*servers, "referencesProvider", "find references");
    if (!chosen) return std::unexpected(chosen.error());
    if (!manager.document_state(doc))
        return std::unexpected(ClientDocumentError{doc_not_open_text(doc), DocumentFailure::not_found});
    json params = text_document_position(servers->path, position);
    params["context"] = json{{"includeDeclaration", include_declaration}};
    // The Angular server also reports the declaration: without it asked for, what the definition
    // names is taken out of that server's answer.
    std::vector<json> declarations;
    if (!include_declaration &&
        std::ranges::any_of(*chosen, [](const ServerHandle& h) { return h.name == kAngularServer; })) {
        if (auto found = goto_locations(manager, doc, position, GotoKind::definition)) declarations = std::move(*found);
    }
    ReferencesResult result;
    std::optional<LspClientError> first_failure;
    bool answered = false;
    for (const auto& handle : *chosen) {
        auto request = [&]() -> LspResult<std::vector<json>> {
            auto answer = run_request(manager, std::nullopt, handle.connection, "textDocument/references", params,
                                      kLongTimeOut);
            if (!answer) return std::unexpected(ClientResponseError{std::move(answer).error(), handle.id});
            return locations_of_answer(*answer);
        };
        std::vector<json> list;
        std::optional<IncompleteReason> reason;
        if (project_wide && handle.name != kAngularServer) {
            auto pass = project_wide_pass(manager, doc, *servers, handle, position, request);
            if (!pass) {
                if (!first_failure) first_failure = std::move(pass).error();
                continue;
            }
            list = std::move(pass->first);
            if (pass->second) list.insert(list.end(), pass->second->begin(), pass->second->end());
            reason = pass->reason;
        } else {
            auto answer = request();
            if (!answer) {
                if (!first_failure) first_failure = std::move(answer).error();
                continue;
            }
            list = std::move(*answer);
            if (list.empty() && server_is_busy(manager, handle.id)) reason = IncompleteReason::indexing;
        }
        answered = true;
        if (handle.name == kAngularServer)
            std::erase_if(list, [&](const json& location) {
                return std::ranges::any_of(declarations,
                                           [&](const json& declared) { return json_values_equal(declared, location); });
            });
        if (!result.incomplete) result.incomplete = reason;
        for (auto& location : list) result.locations.push_back(std::move(location));
    }
    if (request_cancelled()) return std::unexpected(ClientCancelled{});
    if (!answered && first_failure) return std::unexpected(std::move(*first_failure));
    drop_repeated_json_values(result.locations);
    return result;
}

}  // namespace tarnwick::editor::lsp
