/*
 * Answers the page's language-feature commands by turning call arguments into queries on the
 * language-server manager and writing each result back as JSON text. A handler reads its
 * arguments, rejects the call when no manager exists, runs the query and ends in `answer_feature`,
 * which either rejects with an error text or resolves. Handlers that take a `request` number run
 * their query inside `with_request_ticket`; the others call it directly. Where an answer names
 * files to navigate to, these are remembered for the thread before the answer goes out. The
 * handlers keep no state of their own: it lives in the manager, the request tickets and the
 * remembered files.
 */
#include "editor/lsp/requests/feature_commands.h"

#include "core/path_text.h"
#include "editor/lsp/requests/assist.h"
#include "editor/lsp/requests/json_text.h"
#include "editor/lsp/requests/navigate.h"
#include "editor/lsp/requests/references.h"
#include "editor/lsp/requests/rename.h"
#include "editor/lsp/requests/virtual_documents.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

namespace {

// How long a completion asked ahead of its edit waits for the edit to reach the servers.
constexpr std::chrono::milliseconds kEditsTold{2000};

// The answer of a feature about document `doc`, written by `write` as JSON text.
template <class T, class Write>
void answer_feature(app::CommandCall& call, Result<T> result, const std::string& context,
                    std::optional<DocId> doc, Write write) {
    // This return guards the dereference below, so `write` only ever sees a successful value.
    // `context` is the document's id text, or the thread id for commands that concern no single
    // document; those pass no `doc` either.
    if (!result) return call.reject_error(language_server_error_text(result.error(), context, doc));
    // `result` is this function's own copy, so it can be moved out even when the caller passed an
    // lvalue and still holds its own. `write` must give complete JSON text: a plain string
    // returned here would need its quotes already in it.
    call.resolve_text(write(std::move(*result)));
}

// The files a navigation answer names, which the thread may then open from a file URI.
void remember_answer_files(LspManager& manager, DocId doc, const std::vector<json>& values) {
    // The thread is known only through the document's registration. Without one, nothing is
    // remembered, and the caller still sends its answer.
    const auto registration = manager.registration(doc);
    if (!registration) return;
    // Files are remembered under the thread's id, not the document's, so the other documents of
    // that thread share them.
    for (const auto& value : values) remember_named_files(registration->thread_id, value);
}

// Takes the list by value, so a caller that moves its result in pays for no copy of the elements.
std::string json_list_text(std::vector<json> values) {
    // The value must be an array before `get_ref` asks for one, since nlohmann throws a type error
    // on a mismatch. It also makes an empty list come out as `[]`, where a default-constructed
    // `json` would give `null`.
    json list = json::array();
    list.get_ref<json::array_t&>() = std::move(values);
    return json_text(list);
}

}  // namespace

// The plain form of the pattern the handlers below share. Arguments are read before the manager is
// fetched, and the null check has to stay ahead of the query, whose lambda dereferences the
// pointer.
void lsp_hover(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // The lambda captures locals by reference, which is sound only because the call hands back its
    // result before the handler returns. It must not be kept for later.
    auto result = with_request_ticket<json>(request, [&] { return hover(*manager, doc, pos); });
    answer_feature(call, result, doc_id_text(doc), doc, json_text);
}

void lsp_document_highlights(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // The template argument is the value type inside the `Result`, not the `Result` itself; it has
    // to match what the lambda's query yields on success.
    auto result = with_request_ticket<std::vector<json>>(
        request, [&] { return document_highlights(*manager, doc, pos); });
    answer_feature(call, result, doc_id_text(doc), doc, json_list_text);
}

void lsp_completion(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto trigger = TRY_ARG(call, optional<std::string>("trigger"));
    // The page may ask before its edit is answered: then the servers must have heard of it first.
    auto version = TRY_ARG(call, optional<std::uint32_t>("version"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // The return type is spelled out because the two returns differ, one a `std::unexpected` and
    // one a `Result`, and a lambda cannot deduce a common type from them.
    auto result = with_request_ticket<std::string>(request, [&]() -> Result<std::string> {
        // Without a `version` there is no wait and completion is asked at once. With one, say 7,
        // the query goes ahead only once the wait for version 7 succeeds, within 2000 ms at the
        // longest; otherwise the call fails as out of sync and no completion is computed for
        // positions in a text the servers may not have. The wait sits inside the ticket and is
        // handed `request_cancelled` as its test for giving up early.
        if (version && !manager->wait_until_told(doc, *version, kEditsTold, request_cancelled))
            return std::unexpected(out_of_sync_failure(doc));
        return completion_text(*manager, doc, pos, trigger);
    });
    // `completion_text` already yields the answer's text, so the writer passes it through. Sending
    // it through `json_text` would wrap the whole list in a quoted string.
    answer_feature(call, std::move(result), doc_id_text(doc), doc, [](std::string text) { return text; });
}

void lsp_resolve_completion(app::CommandCall call, Context& ctx) {
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto item = TRY_ARG(call, required<json>("item"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // `item` is moved into the query and is not to be read after this call.
    answer_feature(call, resolve_completion_item(*manager, doc, std::move(item)), doc_id_text(doc), doc,
                   json_text);
}

void lsp_inline_completion(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto automatic = TRY_ARG(call, optional<bool>("automatic"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // A call that leaves out `automatic` counts as one the user asked for: the missing value
    // becomes false.
    auto result = with_request_ticket<std::vector<json>>(
        request, [&] { return inline_completion(*manager, doc, pos, automatic.value_or(false)); });
    answer_feature(call, result, doc_id_text(doc), doc, json_list_text);
}

void lsp_signature_help(app::CommandCall call, Context& ctx) {
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto trigger = TRY_ARG(call, optional<std::string>("trigger"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // No ticket here: the command takes no `request` number, so the query runs directly.
    answer_feature(call, signature_help(*manager, doc, pos, trigger), doc_id_text(doc), doc, json_text);
}

void lsp_goto(app::CommandCall call, Context& ctx) {
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto kind = TRY_ARG(call, required<GotoKind>("kind"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto result = goto_locations(*manager, doc, pos, kind);
    // Has to come before the answer, for two reasons: the page may open a target as soon as it
    // hears of it, and the next line moves `result` away. A failed result is skipped here and
    // rejected there.
    if (result) remember_answer_files(*manager, doc, *result);
    answer_feature(call, std::move(result), doc_id_text(doc), doc, json_list_text);
}

void lsp_implementations(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto positions = TRY_ARG(call, required<std::vector<Position>>("positions"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto result = with_request_ticket<std::vector<std::vector<json>>>(
        request, [&] { return implementations(*manager, doc, positions); });
    // The answer is a list of lists, while the helper takes a flat one, so it is called once for
    // each inner list.
    if (result)
        for (const auto& list : *result) remember_answer_files(*manager, doc, list);
    // Nesting is kept, empty inner lists included, so the page can still match lists by index:
    // sizes 2, 0 and 1 come out as `[[a,b],[],[c]]`.
    answer_feature(call, result, doc_id_text(doc), doc, [](const std::vector<std::vector<json>>& lists) {
        json out = json::array();
        for (const auto& list : lists) out.push_back(json(list));
        return app::to_wire(out);
    });
}

void lsp_workspace_symbols(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto query = TRY_ARG(call, required<std::string>("query"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto result = with_request_ticket<std::vector<json>>(
        request, [&] { return workspace_symbols(*manager, thread_id, query); });
    // The thread id comes with the call, so the files are remembered directly, with no document
    // registration to look up.
    if (result)
        for (const auto& symbol : *result) remember_named_files(thread_id, symbol);
    answer_feature(call, result, thread_id, std::nullopt, json_list_text);
}

void lsp_semantic_tokens(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto result = with_request_ticket<std::optional<SemanticTokens>>(
        request, [&] { return semantic_tokens(*manager, doc); });
    // Two kinds of nothing are kept apart: a failed query rejects the call, while a successful one
    // without tokens resolves with the JSON word `null`.
    answer_feature(call, result, doc_id_text(doc), doc, [](const std::optional<SemanticTokens>& tokens) {
        return tokens ? semantic_tokens_json(*tokens) : std::string("null");
    });
}

void lsp_document_links(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto result = with_request_ticket<std::vector<DocumentLink>>(
        request, [&] { return document_links(*manager, doc); });
    // The ordered array keeps each link's members in the order `to_json` wrote them; plain `json`
    // would sort them by key.
    answer_feature(call, result, doc_id_text(doc), doc, [](const std::vector<DocumentLink>& links) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& link : links) out.push_back(to_json(link));
        return app::to_wire(out);
    });
}

void lsp_inlay_hints(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto range = TRY_ARG(call, required<Range>("range"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto result =
        with_request_ticket<std::vector<json>>(request, [&] { return inlay_hints(*manager, doc, range); });
    answer_feature(call, result, doc_id_text(doc), doc, json_list_text);
}

void lsp_code_lens(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto result = with_request_ticket<std::vector<json>>(request, [&] { return code_lens(*manager, doc); });
    answer_feature(call, result, doc_id_text(doc), doc, json_list_text);
}

void lsp_call_hierarchy(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto direction = TRY_ARG(call, required<HierarchyDirection>("direction"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto result = with_request_ticket<std::vector<json>>(
        request, [&] { return call_hierarchy(*manager, doc, pos, direction); });
    // The files are taken from the values as the query returned them, before
    // `call_hierarchy_result_json` shapes them for the page.
    if (result) remember_answer_files(*manager, doc, *result);
    answer_feature(call, result, doc_id_text(doc), doc, call_hierarchy_result_json);
}

void lsp_type_hierarchy(app::CommandCall call, Context& ctx) {
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto direction = TRY_ARG(call, required<HierarchyDirection>("direction"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto result = type_hierarchy(*manager, doc, pos, direction);
    if (result) remember_answer_files(*manager, doc, *result);
    answer_feature(call, std::move(result), doc_id_text(doc), doc, json_list_text);
}

void lsp_references(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto include_declaration = TRY_ARG(call, required<bool>("includeDeclaration"));
    auto project_wide = TRY_ARG(call, optional<bool>("projectWide"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // `includeDeclaration` must be given, but `projectWide` may be left out and then counts as
    // false.
    auto result = with_request_ticket<ReferencesResult>(request, [&] {
        return find_references(*manager, doc, pos, include_declaration, project_wide.value_or(false));
    });
    // Only `locations` is searched for files; whatever else the result carries goes to the page
    // without being remembered.
    if (result) remember_answer_files(*manager, doc, result->locations);
    answer_feature(call, result, doc_id_text(doc), doc, references_result_json);
}

void lsp_prepare_rename(app::CommandCall call, Context& ctx) {
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // An empty range is a success, answered as `null`, and differs from a rejected call. The range
    // is the only thing sent, since the new name comes later with `lsp_rename`.
    answer_feature(call, prepare_rename(*manager, doc, pos), doc_id_text(doc), doc,
                   [](const std::optional<Range>& range) {
                       return range ? app::to_wire(to_json(*range)) : std::string("null");
                   });
}

void lsp_rename(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto pos = TRY_ARG(call, required<Position>("pos"));
    auto new_name = TRY_ARG(call, required<std::string>("newName"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // The outcome is a list of edits per file that is only sent back as JSON; this handler changes
    // no document or file itself.
    auto result = with_request_ticket<std::vector<FileEdits>>(
        request, [&] { return rename_symbol(*manager, doc, pos, new_name); });
    answer_feature(call, result, doc_id_text(doc), doc, rename_result_json);
}

void lsp_virtual_document(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto uri = TRY_ARG(call, required<std::string>("uri"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // The document is looked up by thread and URI, with no open document involved, hence the
    // thread id as error context and no `doc`.
    answer_feature(call, virtual_document(*manager, thread_id, uri), thread_id, std::nullopt,
                   [](const VirtualDocument& document) { return app::to_wire(to_json(document)); });
}

void lsp_resolve_class_file(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto path = TRY_ARG(call, required<app::AbsolutePath>("path"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    const fs::path file(app::path_from_text(path.path.string()));
    // The path found is wrapped in a `json` string before writing, so that quotes and backslashes
    // in it are escaped and the answer stays valid JSON; the bare text of a path would not parse.
    answer_feature(
        call, resolve_class_file(*manager, thread_id, file), thread_id, std::nullopt,
        [](const std::string& found) { return app::to_wire(nlohmann::json(app::path_to_text(found))); });
}

}  // namespace tarnwick::editor::lsp
