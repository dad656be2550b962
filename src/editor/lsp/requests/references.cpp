/*
 * Finds the usages of a symbol by asking the document's chosen servers and joining their locations
 * into one list without repeats. When the Java server stands alone and offers its usages command,
 * that command is tried first; if it fails, control falls through to plain references from the
 * same server. Each server's question is wrapped in a closure, so that the project-wide pass can
 * ask it on its own terms, while a plain search calls it once. A reason for a possibly incomplete
 * list travels with the result and is written out beside it.
 */
#include "editor/lsp/requests/references.h"

#include "core/wire.h"
#include "editor/lsp/requests/java_references.h"
#include "editor/lsp/requests/navigate.h"
#include "editor/lsp/requests/project_pass.h"
#include "editor/lsp/uri.h"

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
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of a function that must return something.
    return "indexing";
}

// An ordered object keeps the keys in the order they are set here. With `too_many_files` the last
// one reads "tooManyFiles"; with no reason it is null rather than left out.
std::string references_result_json(const ReferencesResult& result) {
    nlohmann::ordered_json out;
    out["classified"] = nlohmann::ordered_json::array();
    for (const auto& reference : result.classified) out["classified"].push_back(to_json(reference));
    out["locations"] = result.locations;
    out["incomplete"] = result.incomplete ? nlohmann::ordered_json(incomplete_reason_name(*result.incomplete))
                                          : nlohmann::ordered_json(nullptr);
    return app::to_wire(out);
}

namespace {

const json& location_member(const json& record) {
    // The function returns a reference, so the null for a record without a location must outlive
    // the call; a local one would dangle. In the other case the reference points into `record` and
    // lives only as long as that does.
    static const json kNone;
    auto it = record.find("location");
    return it == record.end() ? kNone : *it;
}

}  // namespace

bool uses_java_usages(const std::vector<ServerHandle>& handles) {
    if (handles.size() != 1 || handles.front().name != "jdtls") return false;
    static const json::json_pointer kCommands("/executeCommandProvider/commands");
    const auto& capabilities = handles.front().capabilities;
    // `at` throws when part of the pointer's path is absent, so the whole path is tested first.
    if (!capabilities.is_object() || !capabilities.contains(kCommands)) return false;
    const json& commands = capabilities.at(kCommands);
    return commands.is_array() && std::ranges::find(commands, json(kJavaUsagesCommand)) != commands.end();
}

// Gets classified usages through the server's command instead of the references request. The
// records stay JSON until the answers are joined, then each is read back into its typed form.
Result<ReferencesResult> java_usages(LspManager& manager, DocId doc, const DocumentServers& servers,
                                     const ServerHandle& handle, Position position, bool include_declaration,
                                     bool project_wide) {
    const json params = {{"command", kJavaUsagesCommand},
                         {"arguments", json::array({path_to_file_uri(servers.path), position.line,
                                                    position.character, include_declaration})}};
    // The records travel through the pass as their JSON objects.
    auto request = [&]() -> Result<std::vector<json>> {
        auto answer = run_request(manager, std::nullopt, handle.connection, "workspace/executeCommand",
                                  params, kLongTimeOut);
        if (!answer) return std::unexpected(server_answer_failure(answer.error(), handle.id));
        auto records = read_java_references(*answer);
        if (!records)
            return std::unexpected(protocol_failure(
                std::string(kJavaUsagesCommand) + " answered something else: " + records.error().message(),
                handle.id));
        std::vector<json> out;
        // Reading the answer into typed records first means a malformed one fails here, inside the
        // request. Each is then turned back into a plain `json`, the type the pass works with.
        for (const auto& record : *records) out.push_back(json::parse(to_json(record).dump()));
        return out;
    };
    std::vector<json> first;
    std::optional<std::vector<json>> second;
    std::optional<IncompleteReason> reason;
    if (project_wide) {
        auto pass = project_wide_pass(manager, doc, servers, handle, position, request, location_member);
        if (!pass) return std::unexpected(pass.error());
        first = std::move(pass->first);
        second = std::move(pass->second);
        reason = pass->reason;
    } else {
        auto answer = request();
        if (!answer) return std::unexpected(answer.error());
        first = std::move(*answer);
        // An empty answer from a busy server may only mean it has not got that far. A list that
        // holds something is not marked here.
        if (first.empty() && server_is_busy(manager, handle.id)) reason = IncompleteReason::indexing;
    }
    // The second answer, asked with the files open, is the fuller one: it comes first.
    std::vector<json> records = second ? std::move(*second) : std::vector<json>{};
    // The loop below keeps the first record of a location, so this order decides whose
    // classification survives. If the second answer holds A and B and the first holds A, the
    // result is A and B, both as the second answer described them.
    records.insert(records.end(), std::make_move_iterator(first.begin()),
                   std::make_move_iterator(first.end()));
    ReferencesResult result;
    result.incomplete = reason;
    for (const auto& record : records) {
        const json& location = location_member(record);
        if (std::ranges::any_of(result.locations,
                                [&](const json& kept) { return json_values_equal(kept, location); }))
            continue;
        result.locations.push_back(location);
        // Pushed together with its location, so index i means the same usage in both lists. The
        // dereference relies on the records having been built by `request` from references that
        // were already read once.
        result.classified.push_back(*read_java_reference(record));
    }
    return result;
}

Result<ReferencesResult> find_references(LspManager& manager, DocId doc, Position position,
                                         bool include_declaration, bool project_wide) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    auto chosen = choose_servers(*servers, "referencesProvider", "find references");
    if (!chosen) return std::unexpected(chosen.error());
    // Looks the document up anew at each call, so calls before and after the wait can be compared.
    // It fails if the document has been closed meanwhile.
    auto version = [&]() -> Result<std::uint32_t> {
        auto document = manager.document_state(doc);
        if (!document)
            return std::unexpected(document_failure(doc_not_open_text(doc), DocumentFailure::not_found));
        return document->version;
    };
    const auto before = version();
    if (!before) return std::unexpected(before.error());
    if (uses_java_usages(*chosen)) {
        auto usages =
            java_usages(manager, doc, *servers, chosen->front(), position, include_declaration, project_wide);
        const auto after = version();
        if (!after) return std::unexpected(after.error());
        // Tested before the usages are looked at: if the text changed during the wait, the
        // position asked about may no longer mean the same place, and neither an answer nor a
        // fallback is wanted.
        if (*after != *before || request_cancelled()) return std::unexpected(cancelled_failure());
        if (usages) return usages;
        // Its failure is dropped: the same server is asked for plain references.
    }
    json params = text_document_position(servers->path, position);
    params["context"] = json{{"includeDeclaration", include_declaration}};
    // The Angular server also reports the declaration: without it asked for, what the definition
    // names is taken out of that server's answer.
    std::vector<json> declarations;
    if (!include_declaration &&
        std::ranges::any_of(*chosen, [](const ServerHandle& h) { return h.name == kAngularServer; })) {
        // When the definition cannot be found the list stays empty, and nothing is taken out of
        // the answer further down.
        if (auto found = goto_locations(manager, doc, position, GotoKind::definition))
            declarations = std::move(*found);
    }
    ReferencesResult result;
    std::optional<AppError> first_failure;
    // Tells "a server answered with nothing" from "no server answered"; only the latter can turn
    // into a failure.
    bool answered = false;
    for (const auto& handle : *chosen) {
        auto request = [&]() -> Result<std::vector<json>> {
            auto answer = run_request(manager, std::nullopt, handle.connection, "textDocument/references",
                                      params, kLongTimeOut);
            if (!answer) return std::unexpected(server_answer_failure(answer.error(), handle.id));
            return locations_of_answer(*answer);
        };
        std::vector<json> list;
        std::optional<IncompleteReason> reason;
        if (project_wide && handle.name != kAngularServer) {
            auto pass = project_wide_pass(manager, doc, *servers, handle, position, request,
                                          [](const json& location) -> const json& { return location; });
            if (!pass) {
                if (!first_failure) first_failure = std::move(pass).error();
                continue;
            }
            list = std::move(pass->first);
            // The order matters little here, since a plain location carries no classification and
            // repeats are dropped at the end.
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
                return std::ranges::any_of(declarations, [&](const json& declared) {
                    return json_values_equal(declared, location);
                });
            });
        // The first reason met is kept. If one server gives `too_many_files` and a later one
        // `indexing`, the result says `too_many_files`.
        if (!result.incomplete) result.incomplete = reason;
        for (auto& location : list) result.locations.push_back(std::move(location));
    }
    if (request_cancelled()) return std::unexpected(cancelled_failure());
    // One server's answer, even an empty one, hides the failures of the others. With no answer at
    // all, the earliest failure is reported.
    if (!answered && first_failure) return std::unexpected(std::move(*first_failure));
    // Two servers, or the two answers of one pass, can name the same place.
    drop_repeated_json_values(result.locations);
    return result;
}

}  // namespace tarnwick::editor::lsp
