/*
 * Reads and writes the records of code actions, commands and command forms, and runs the requests
 * that list, resolve and execute them against a document's servers. A listing marks every object
 * action with its server and the document version; resolving uses the server mark to find who
 * completes the action and strips both marks before sending. Commands go to the first server
 * offering them, and the edits that server hands over while the command runs are collected on its
 * LanguageServer record and returned as previews. Requests that depend on indentation first settle
 * it with the server and keep that turn until the answer is in. Failures travel back as unexpected
 * values, which callers pass on before touching later steps.
 */
#include "editor/lsp/requests/code_actions.h"
#include "core/expected.h"

#include <algorithm>
#include <array>

#include "core/utf8.h"
#include "editor/lsp/diagnostics.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

namespace {

using MemberResult = Expected<void, std::string>;

// Decodes one JSON member into a record field. The field is assigned only after a successful
// decode, so on failure it keeps its earlier value and the decoder's error is returned.
template <class T>
MemberResult take(T& into, const json& value) {
    auto read = app::ArgDecoder<T>::decode(value, "");
    if (!read) return std::unexpected(std::move(read).error());
    into = std::move(*read);
    return {};
}

// Fails as not found when the document is not open. query_code_actions calls this before and after
// asking the servers, to notice an edit made in between.
Result<std::uint32_t> current_version(const LspManager& manager, DocId doc) {
    auto document = manager.document_state(doc);
    if (!document)
        return std::unexpected(document_failure(doc_not_open_text(doc), DocumentFailure::not_found));
    return document->version;
}

// Both ends count as touching, and the pairs compare line first, then character. A diagnostic from
// 3:4 to 3:8 touches an empty range at 3:8 but not one at 3:9. This lets a caret standing just
// behind a squiggle still get its fixes.
bool touches(const StoredDiagnostic& d, const Range& range) {
    const auto end = std::pair{d.end_line, d.end_character};
    const auto start = std::pair{d.start_line, d.start_character};
    return !(end < std::pair{range.start.line, range.start.character}) &&
           !(start > std::pair{range.end.line, range.end.character});
}

// True when the array at the JSON pointer holds the text as a whole string. The `contains` test
// has to come first, since `at` throws on a path that does not exist; a value that is not an
// array, and elements that are not strings, simply do not match.
bool list_has_text(const json& capabilities, const char* pointer, std::string_view text) {
    const json::json_pointer at(pointer);
    if (!capabilities.is_object() || !capabilities.contains(at)) return false;
    const auto& list = capabilities.at(at);
    return list.is_array() && std::ranges::any_of(list, [&](const json& e) {
               return e.is_string() && e.get_ref<const std::string&>() == text;
           });
}

// Names the part of the form that could not be read, as in "invalid command form (fields): ...",
// and keeps the server's id with the failure.
AppError command_form_error(std::string_view part, const std::string& message, std::uint32_t server) {
    return protocol_failure("invalid command form (" + std::string(part) + "): " + message, server);
}

// Reads an array element by element and stops at the first bad one, so a caller gets the full list
// or an error, never part of a list. Anything but an array, null included, is an error; an empty
// array gives an empty vector.
template <class T, class Read>
Expected<std::vector<T>, std::string> read_list(const json& value, Read read) {
    if (!value.is_array()) return std::unexpected(app::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto one = read(element);
        if (!one) return std::unexpected(app::fault_text(std::move(one).error()));
        out.push_back(std::move(*one));
    }
    return out;
}

// typescript-language-server gives a file the indentation of its settings when it answers some
// requests (a hover among them) but not a refactoring's: one is asked first when the settings
// changed since the file last got them. Under the server's indentation turn.
void refresh_file_indentation(LspManager& manager, LanguageServer& server, const fs::path& path) {
    if (server.key.name != "typescript-language-server") return;
    // Both values are copied out under the lock so that the mutex is free again while the request
    // below waits for its answer.
    std::uint64_t epoch = 0;
    std::shared_ptr<RpcConnection> connection;
    {
        std::lock_guard lock(server.mutex);
        epoch = server.indentation_epoch;
        auto it = server.indentation_files.find(path);
        // Nothing is sent while the epoch is still 0, or when this file was already refreshed in
        // the current epoch. With epoch 4, a file recorded at 3 is asked again and one recorded at
        // 4 is not.
        if (epoch == 0 || (it != server.indentation_files.end() && it->second == epoch)) return;
        connection = server.connection;
    }
    const json params = {{"textDocument", text_document_identifier(path)},
                         {"position", {{"line", 0}, {"character", 0}}}};
    // Only the side effect of the hover matters, so its answer is dropped. On failure the file is
    // not recorded, and the next call tries again.
    if (!run_request(manager, path, connection, "textDocument/hover", params, kInteractiveTimeOut)) return;
    std::lock_guard lock(server.mutex);
    // The epoch may have moved on while the hover ran. Recording the old one is skipped then, so
    // the file stays due for another refresh.
    if (server.indentation_epoch == epoch) server.indentation_files[path] = epoch;
}

}  // namespace

// ---- records ----

Result<Command> read_command(const json& value) {
    // The reader receives a member's position in this array as `index`, so the order here and the
    // branches below must change together.
    static constexpr std::array<std::string_view, 3> names{"title", "command", "arguments"};
    return read_wire_record<Command>(value, "Command", names, 2, false,
                                     [](Command& out, std::size_t index, const json& member) -> MemberResult {
                                         if (index == 0) return take(out.title, member);
                                         if (index == 1) return take(out.command, member);
                                         return take(out.arguments, member);
                                     });
}

// `default` and `error` fill the optional fields that to_json writes back as null when unset. The
// switch follows the positions in `names`, with the last one taken by the default branch.
Result<FormField> read_form_field(const json& value) {
    static constexpr std::array<std::string_view, 5> names{"id", "description", "required", "default",
                                                           "error"};
    return read_wire_record<FormField>(
        value, "FormField", names, 3, false,
        [](FormField& out, std::size_t index, const json& member) -> MemberResult {
            switch (index) {
                case 0:
                    return take(out.id, member);
                case 1:
                    return take(out.description, member);
                case 2:
                    return take(out.required, member);
                case 3:
                    return take(out.default_value, member);
                default:
                    return take(out.error, member);
            }
        });
}

Result<FormAnswer> read_form_answer(const json& value) {
    static constexpr std::array<std::string_view, 2> names{"id", "value"};
    return read_wire_record<FormAnswer>(
        value, "FormAnswer", names, 2, false,
        [](FormAnswer& out, std::size_t index, const json& member) -> MemberResult {
            return index == 0 ? take(out.id, member) : take(out.value, member);
        });
}

// Besides the types of its members, this checks a range: a tab size of 0 is refused.
Result<Indentation> read_indentation(const json& value) {
    static constexpr std::array<std::string_view, 2> names{"tabSize", "insertSpaces"};
    return read_wire_record<Indentation>(
        value, "Indentation", names, 2, false,
        [](Indentation& out, std::size_t index, const json& member) -> MemberResult {
            if (index == 1) return take(out.insert_spaces, member);
            auto taken = take(out.tab_size, member);
            // The zero test runs only once the decode succeeded, because after a failed one
            // `tab_size` would not hold the caller's value.
            if (taken && out.tab_size == 0) return std::unexpected(std::string("tabSize must be at least 1"));
            return taken;
        });
}

// The ordered type keeps members in the order they are set here. Arguments are converted from
// plain `json`, whose objects sort their keys, so inside an argument the keys come out sorted.
nlohmann::ordered_json to_json(const Command& command) {
    nlohmann::ordered_json out;
    out["title"] = command.title;
    out["command"] = command.command;
    out["arguments"] = nlohmann::ordered_json::array();
    for (const auto& argument : command.arguments)
        out["arguments"].push_back(nlohmann::ordered_json(argument));
    return out;
}

nlohmann::ordered_json to_json(const FormField& field) {
    nlohmann::ordered_json out;
    out["id"] = field.id;
    out["description"] = field.description;
    out["required"] = field.required;
    // An unset default or error is written as an explicit null, so all five members are present in
    // every field.
    out["default"] = field.default_value ? nlohmann::ordered_json(*field.default_value) : nullptr;
    out["error"] = field.error ? nlohmann::ordered_json(*field.error) : nullptr;
    return out;
}

nlohmann::ordered_json to_json(const FormAnswer& answer) {
    nlohmann::ordered_json out;
    out["id"] = answer.id;
    out["value"] = answer.value;
    return out;
}

nlohmann::ordered_json to_json(const CommandForm& form) {
    nlohmann::ordered_json out;
    out["command"] = to_json(form.command);
    out["formFields"] = nlohmann::ordered_json::array();
    for (const auto& field : form.fields) out["formFields"].push_back(to_json(field));
    out["formAnswers"] = nlohmann::ordered_json::array();
    for (const auto& answer : form.answers) out["formAnswers"].push_back(to_json(answer));
    return out;
}

nlohmann::ordered_json to_json(const CodeActionList& list) {
    nlohmann::ordered_json out;
    out["actions"] = nlohmann::ordered_json::array();
    for (const auto& action : list.actions) out["actions"].push_back(nlohmann::ordered_json(action));
    // Null means that at least one server did not say which kinds it has, which differs from an
    // empty array; see advertised_code_action_kinds.
    out["advertisedKinds"] = list.advertised_kinds ? nlohmann::ordered_json(*list.advertised_kinds) : nullptr;
    return out;
}

// ---- listing ----

std::optional<std::uint32_t> action_server(const json& action) {
    // Reads the mark that normalize_code_action sets. Actions come back from the caller as JSON,
    // so a missing, fractional, negative or too large `server` gives none instead of a truncated
    // id.
    if (!action.is_object()) return std::nullopt;
    auto it = action.find("server");
    if (it == action.end() || !it->is_number_integer()) return std::nullopt;
    // The library stores integers as signed or unsigned, and each needs its own range test. Read
    // as signed, 18446744073709551615 would turn into -1, while 4294967296 fits 64 bits but is one
    // past the largest id.
    if (it->is_number_unsigned()) {
        const auto n = it->get<std::uint64_t>();
        return n <= 0xffffffffULL ? std::optional(static_cast<std::uint32_t>(n)) : std::nullopt;
    }
    const auto n = it->get<std::int64_t>();
    return n >= 0 && n <= 0xffffffffLL ? std::optional(static_cast<std::uint32_t>(n)) : std::nullopt;
}

// The dot keeps the match to whole segments: "source" and "source.organizeImports" pass,
// "sourcery" does not.
bool is_source_kind(std::string_view kind) { return kind == "source" || kind.starts_with("source."); }

// A server may answer with code actions or with bare commands, and a string `command` tells the
// bare ones, as a code action holds an object there. From server 3, {title: "Fix", command:
// "x.fix"} becomes {title: "Fix", command: {title: "Fix", command: "x.fix"}, server: 3}. An
// element that is not an object is returned unmarked.
json normalize_code_action(json element, std::uint32_t server) {
    if (!element.is_object()) return element;
    if (auto command = element.find("command"); command != element.end() && command->is_string()) {
        // Moving the element out leaves the `command` iterator unusable; from here on only `bare`
        // is read.
        json bare = std::move(element);
        element = json::object();
        element["title"] = bare.contains("title") ? bare["title"] : json(nullptr);
        element["command"] = std::move(bare);
    }
    element["server"] = server;
    return element;
}

// Joins the servers' kinds in the order first seen, without duplicates: ["quickfix", "refactor"]
// and ["refactor", "source"] give three kinds. A single server without such a list makes the whole
// result none, because a partial union would pass for the complete set.
std::optional<std::vector<std::string>> advertised_code_action_kinds(
    const std::vector<ServerHandle>& handles) {
    std::vector<std::string> kinds;
    const json::json_pointer at("/codeActionProvider/codeActionKinds");
    for (const auto& handle : handles) {
        if (!handle.capabilities.is_object() || !handle.capabilities.contains(at)) return std::nullopt;
        const auto& list = handle.capabilities.at(at);
        if (!list.is_array()) return std::nullopt;
        for (const auto& kind : list)
            if (kind.is_string() && std::ranges::find(kinds, kind.get<std::string>()) == kinds.end())
                kinds.push_back(kind.get<std::string>());
    }
    return kinds;
}

// Rebuilds the protocol's form of a stored diagnostic, to be sent as context for code actions.
// Code, source and tags are left out when unset, not sent as null.
json diagnostic_to_lsp(const StoredDiagnostic& d) {
    json out;
    out["range"] = {{"start", {{"line", d.start_line}, {"character", d.start_character}}},
                    {"end", {{"line", d.end_line}, {"character", d.end_character}}}};
    // The protocol numbers severities and tags from 1, so an enumerator of 0 is sent as 1.
    out["severity"] = static_cast<int>(d.severity) + 1;
    out["message"] = d.message;
    if (d.code) out["code"] = *d.code;
    if (d.source) out["source"] = *d.source;
    if (!d.tags.empty()) {
        out["tags"] = json::array();
        for (auto tag : d.tags) out["tags"].push_back(static_cast<int>(tag) + 1);
    }
    return out;
}

// Lists the actions for a range from every server that offers them. An empty `only` means no
// filter. The version read before the requests is compared with the one after them, so that a list
// is returned only if the document stayed the same throughout.
Result<CodeActionList> query_code_actions(LspManager& manager, DocId doc, const Range& range,
                                          const std::vector<std::string>& only,
                                          const std::optional<Indentation>& indent) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(std::move(servers).error());
    auto offering = choose_servers(*servers, "codeActionProvider", "code actions");
    if (!offering) return std::unexpected(std::move(offering).error());
    auto version = current_version(manager, doc);
    if (!version) return std::unexpected(std::move(version).error());

    CodeActionList list;
    list.advertised_kinds = advertised_code_action_kinds(*offering);
    json diagnostics = json::array();
    // Diagnostics are left out when every requested kind is a source kind. The test for an empty
    // `only` is needed because all_of is true for an empty list, and an unfiltered request would
    // then go out without diagnostics.
    if (only.empty() || !std::ranges::all_of(only, is_source_kind)) {
        auto stored = manager.document_diagnostics(servers->thread, doc);
        if (!stored)
            return std::unexpected(document_failure(stored.error().message(), DocumentFailure::not_found));
        for (const auto& diagnostic : *stored)
            if (touches(diagnostic, range)) diagnostics.push_back(diagnostic_to_lsp(diagnostic));
    }
    // In the protocol, trigger kind 1 stands for actions the user asked for explicitly.
    json context = {{"diagnostics", std::move(diagnostics)}, {"triggerKind", 1}};
    if (!only.empty()) context["only"] = only;
    const json params = {{"textDocument", text_document_identifier(servers->path)},
                         {"range", json(to_json(range))},
                         {"context", std::move(context)}};
    // Ascending by server, as every listing takes them.
    std::vector<IndentationTurn> turns;
    for (const auto& handle : *offering)
        if (auto server = manager.server_by_id(handle.id)) {
            // The turns stay in the vector until the function returns, so they cover the requests
            // below; a turn kept only inside this loop would end before the servers are asked.
            turns.push_back(settle_indentation(*server, indent));
            if (turns.back().held()) refresh_file_indentation(manager, *server, servers->path);
        }
    auto answers = ask_servers(manager, *offering, "textDocument/codeAction", params, kInteractiveTimeOut);
    if (!answers) return std::unexpected(std::move(answers).error());
    auto after = current_version(manager, doc);
    if (!after) return std::unexpected(std::move(after).error());
    // Actions computed for an older text may carry positions that no longer fit, so the whole list
    // is given up when the version moved, even if every server answered.
    if (*after != *version) return std::unexpected(out_of_sync_failure(doc));
    for (auto& [handle, answer] : *answers) {
        // A null answer, which the protocol allows for "no actions", is passed over, and the other
        // servers' actions are kept.
        if (!answer.is_array()) continue;
        for (auto& element : answer) {
            json action = normalize_code_action(std::move(element), handle.id);
            // The stamp ties an action to the text it was computed for. Elements that are not
            // objects cannot carry it and go through as they came.
            if (action.is_object()) action[std::string(kActionVersionMember)] = *version;
            list.actions.push_back(std::move(action));
        }
    }
    return list;
}

// Fills in an action's missing parts by asking the server that listed it. The action comes back as
// given when there is nobody to ask: no server mark, a server no longer among the document's, or
// one that cannot resolve. A failed request is an error.
Result<json> resolve_code_action(LspManager& manager, DocId doc, json action,
                                 const std::optional<Indentation>& indent) {
    // An action that already has its edit is complete, so this returns before the document is even
    // looked up. An `edit` of null counts as missing.
    if (action.is_object() && action.contains("edit") && !action["edit"].is_null()) return action;
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(std::move(servers).error());
    const auto server = action_server(action);
    if (!server) return action;
    auto handle = std::ranges::find(servers->handles, *server, &ServerHandle::id);
    if (handle == servers->handles.end()) return action;
    const json::json_pointer at("/codeActionProvider/resolveProvider");
    // `resolveProvider` counts as offered when it is true or an object of options; false, null or
    // an absent member does not.
    if (!handle->capabilities.is_object() || !handle->capabilities.contains(at) ||
        !(handle->capabilities.at(at).is_object() || handle->capabilities.at(at) == true))
        return action;
    // `server` and the version were added by the listing, so they are taken out of the copy that
    // is sent. `action` keeps them, and the result therefore still carries both.
    json params = action;
    params.erase("server");
    params.erase(std::string(kActionVersionMember));
    IndentationTurn turn;
    if (auto running = manager.server_by_id(handle->id)) {
        turn = settle_indentation(*running, indent);
        if (turn.held()) refresh_file_indentation(manager, *running, servers->path);
    }
    auto answer = run_request(manager, servers->path, handle->connection, "codeAction/resolve",
                              std::move(params), kInteractiveTimeOut);
    if (!answer) return std::unexpected(server_answer_failure(answer.error(), handle->id));
    // The answer is laid over the action member by member: {edit: E} adds the edit and keeps
    // title, kind and marks, while a member present in both takes the server's value. An answer
    // that is not an object changes nothing.
    if (answer->is_object())
        for (auto& [key, value] : answer->items()) action[key] = value;
    return action;
}

// ---- commands ----

Result<std::vector<ServerHandle>> servers_offering_command(LspManager& manager, DocId doc,
                                                           const std::string& identifier,
                                                           std::optional<std::uint32_t> filter) {
    // On success the list has at least one entry, which lets the callers take `front()` without a
    // test. With a filter, only the server of that id can qualify.
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(std::move(servers).error());
    std::vector<ServerHandle> out;
    for (const auto& handle : servers->handles)
        if ((!filter || *filter == handle.id) &&
            list_has_text(handle.capabilities, "/executeCommandProvider/commands", identifier))
            out.push_back(handle);
    if (out.empty()) {
        // The error needs some server's id: the filter if one was given, else the document's first
        // server, else 0 when it has none.
        const std::uint32_t server = filter                        ? *filter
                                     : servers->server_ids.empty() ? 0
                                                                   : servers->server_ids.front();
        return std::unexpected(
            server_unavailable("no language server provides command `" + identifier + "`", server));
    }
    return out;
}

// Runs a command and returns the edits the server wanted applied, without applying them here. Runs
// on one server take turns through `command_runs`, since they share its single `edit_previews`
// list.
Result<std::vector<json>> execute_command(LspManager& manager, DocId doc, const Command& command,
                                          std::optional<std::uint32_t> filter,
                                          const std::vector<FormAnswer>& answers,
                                          const std::optional<Indentation>& indent) {
    auto offering = servers_offering_command(manager, doc, command.command, filter);
    if (!offering) return std::unexpected(std::move(offering).error());
    // This refers into `offering`, which must stay alive and unchanged for the rest of the
    // function.
    const ServerHandle& chosen = offering->front();
    json params = {{"command", command.command}, {"arguments", command.arguments}};
    // `formAnswers` is sent only when there are answers, so a plain command keeps just its two
    // usual members.
    if (!answers.empty()) {
        params["formAnswers"] = json::array();
        for (const auto& answer : answers) params["formAnswers"].push_back(json(to_json(answer)));
    }
    auto server = manager.server_by_id(chosen.id);
    if (!server) return std::unexpected(server_unavailable(std::string(kConnectionClosed), chosen.id));
    // A document without a registration does not stop the command; it runs without a path, and the
    // indentation refresh is skipped.
    const auto path =
        manager.registration(doc) ? std::optional(manager.registration(doc)->path) : std::nullopt;
    // From switching the collector on to taking its list: a second run would empty it under the first.
    std::lock_guard run(server->command_runs);
    const auto turn = settle_indentation(*server, indent);
    if (turn.held() && path) refresh_file_indentation(manager, *server, *path);
    {
        std::lock_guard lock(server->edit_previews_mutex);
        // An engaged optional means the collector is on, and `emplace` also starts it empty. The
        // mutex is held just for this step, not during the request, so that edits can be added
        // while the command runs.
        server->edit_previews.emplace();
    }
    auto answer = run_request(manager, path, chosen.connection, "workspace/executeCommand", std::move(params),
                              kLongTimeOut);
    std::vector<json> collected;
    {
        std::lock_guard lock(server->edit_previews_mutex);
        if (server->edit_previews) collected = std::move(*server->edit_previews);
        // Switched off whatever the outcome, before the error is looked at, so a failed run cannot
        // leave the collector on.
        server->edit_previews.reset();
    }
    // A server that reports the refused edit as its command's failure (clangd does) still handed
    // the edit over for preview: only a run that collected nothing fails with the server's error.
    if (!answer) {
        // A cancelled run fails even if edits had come in, as its set may be incomplete. With two
        // edits collected, a server error still returns both, whereas a cancellation returns the
        // failure.
        const bool server_answered = rpc_code(answer.error()) != kRequestCancelled;
        if (!(server_answered && !collected.empty()))
            return std::unexpected(server_answer_failure(answer.error(), chosen.id));
    }
    return collected;
}

// Flattens the edits in the order they were collected. Entries are not merged, so a file changed
// by two edits appears twice. One unreadable edit fails the whole list, with 0 as the server
// because the edits do not say whose they are.
Result<std::vector<FileEdits>> file_edits_of(const std::vector<json>& edits) {
    std::vector<FileEdits> out;
    for (const auto& edit : edits) {
        auto files = workspace_edit_from_lsp(edit);
        if (!files) return std::unexpected(protocol_failure(files.error().message(), 0));
        for (auto& file : *files) out.push_back(std::move(file));
    }
    return out;
}

// Asks the server which inputs a command needs, given the answers so far. None means that the
// command has no form to show and is not an error; a form that cannot be read is one.
Result<std::optional<CommandForm>> resolve_command_form(LspManager& manager, DocId doc, std::uint32_t server,
                                                        const Command& command,
                                                        const std::vector<FormAnswer>& answers) {
    auto offering = servers_offering_command(manager, doc, command.command, server);
    if (!offering) return std::unexpected(std::move(offering).error());
    const ServerHandle& chosen = offering->front();
    // The request is an experimental extension, so both the server's name and its advertised kind
    // must match before it is sent.
    if (chosen.name != "gopls" ||
        !list_has_text(chosen.capabilities, "/experimental/interactiveResolveProvider/kinds", "command"))
        return std::optional<CommandForm>{};
    // Unlike in execute_command, `formAnswers` is always present here, as an empty array when
    // nothing has been answered yet.
    json params = {
        {"command", command.command}, {"arguments", command.arguments}, {"formAnswers", json::array()}};
    for (const auto& answer : answers) params["formAnswers"].push_back(json(to_json(answer)));
    const auto path =
        manager.registration(doc) ? std::optional(manager.registration(doc)->path) : std::nullopt;
    auto answer =
        run_request(manager, path, chosen.connection, "command/resolve", std::move(params), kLongTimeOut);
    if (!answer) return std::unexpected(server_answer_failure(answer.error(), chosen.id));
    // Gives null for a missing member and also when the answer is no object at all, so the checks
    // below need no case of their own for either.
    auto member = [&](const char* name) {
        return answer->is_object() && answer->contains(name) ? (*answer)[name] : json(nullptr);
    };
    const json fields = member("formFields");
    // Input types are checked on the raw JSON because FormField has no member for them, and
    // reading the fields would lose them. One field of another kind than "string" refuses the
    // whole form. Fields that are not an array pass here and are reported by read_list below.
    if (fields.is_array())
        for (const auto& field : fields) {
            const json::json_pointer kind("/type/kind");
            if (!field.is_object() || !field.contains(kind) || field.at(kind) != "string")
                return std::unexpected(protocol_failure("unsupported command input type", chosen.id));
        }
    const json identifier = member("command");
    if (!identifier.is_string())
        return std::unexpected(protocol_failure("command form omitted command", chosen.id));
    auto arguments = app::ArgDecoder<std::vector<json>>::decode(member("arguments"), "");
    if (!arguments) return std::unexpected(command_form_error("arguments", arguments.error(), chosen.id));
    // The title is the caller's, while the identifier and arguments are the server's, which may
    // differ from those sent.
    CommandForm form{{command.title, identifier.get<std::string>(), std::move(*arguments)}, {}, {}};
    auto read_fields = read_list<FormField>(fields, read_form_field);
    if (!read_fields) return std::unexpected(command_form_error("fields", read_fields.error(), chosen.id));
    auto read_answers = read_list<FormAnswer>(member("formAnswers"), read_form_answer);
    if (!read_answers) return std::unexpected(command_form_error("answers", read_answers.error(), chosen.id));
    // The form is filled only after both lists were read, so no half-read form is returned.
    form.fields = std::move(*read_fields);
    form.answers = std::move(*read_answers);
    return std::optional(std::move(form));
}

}  // namespace tarnwick::editor::lsp
