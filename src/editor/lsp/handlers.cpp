/*
 * Acts on what a language server sends by itself. ServerHandler receives the notifications and
 * requests of one connection, picks the work by method name, and passes results to the page
 * through ManagerEvents, which it must lock first because it holds it weakly. The generation it
 * was made with is compared with the server's current one under the server's mutex, so late
 * progress, messages and diagnostics of a replaced connection are dropped. Pulled and published
 * diagnostics meet in store_diagnostics. Configuration requests are answered from a copy of the
 * server's definition.
 */
#include "editor/lsp/handlers.h"

#include "core/utf8.h"
#include "editor/lsp/definitions.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

std::string diagnostics_source(const LanguageServer& server) { return "lsp:" + server.key.name; }

// ---- diagnostics ----

void store_diagnostics(ManagerEvents& events, LanguageServer& server, const fs::path& path,
                       std::vector<StoredDiagnostic> list, bool pulled) {
    {
        // Stopped for a limit: what it said last is not kept.
        std::lock_guard lock(server.mutex);
        if (server.overrun) return;
    }
    auto stored = events.diagnostics.store(server.key.thread_id, path, server.id, diagnostics_source(server),
                                           std::move(list), pulled);
    // A refused list is reported as a breach and nothing is emitted, so the page hears of no
    // change from it.
    if (stored.refused) {
        breach_limit(server, std::nullopt, *stored.refused);
        return;
    }
    events.emit(std::move(stored.combined));
}

void accept_pull_report(ManagerEvents& events, LanguageServer& server, const fs::path& path,
                        const json& report) {
    if (!report.is_object()) return;
    auto kind = report.find("kind");
    if (kind == report.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "full") return;
    std::vector<StoredDiagnostic> list;
    // Missing or unreadable items count as an empty list, which is stored like any other and so
    // replaces the earlier one.
    if (auto items = report.find("items"); items != report.end())
        list = read_protocol_diagnostics(*items).value_or(std::vector<StoredDiagnostic>{});
    store_diagnostics(events, server, path, std::move(list), true);
}

void accept_published_diagnostics(ManagerEvents& events, LanguageServer& server, std::uint64_t generation,
                                  const json& params) {
    if (!params.is_object()) return;
    auto uri = params.find("uri");
    if (uri == params.end() || !uri->is_string()) return;
    auto path = file_uri_to_path(uri->get_ref<const std::string&>());
    if (!path) return;
    std::vector<StoredDiagnostic> list;
    if (auto given = params.find("diagnostics"); given != params.end())
        list = read_protocol_diagnostics(*given).value_or(std::vector<StoredDiagnostic>{});
    // The gate stays held from the generation check through the store, so closing a document
    // cannot fall between them. The server's mutex is held for the check alone: store_diagnostics
    // locks it again, and a std::mutex cannot be locked twice by one thread.
    std::lock_guard gate(events.diagnostics_gate);
    {
        std::lock_guard lock(server.mutex);
        if (server.generation != generation) return;
    }
    store_diagnostics(events, server, *path, std::move(list), false);
}

// ---- progress ----

bool update_progress(LanguageServer& server, std::uint64_t generation, const std::string& token,
                     const ProgressReport& report, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(server.mutex);
    if (generation != server.generation || !server.initialized || server.status == ServerStatus::stopped)
        return false;
    auto running = server.progress_tokens.find(token);
    // Only a new token can go past the cap; beginning a known one again replaces its entry.
    if (report.begins && running == server.progress_tokens.end() &&
        server.progress_tokens.size() >= kMaxProgressReports) {
        if (server.connection) server.connection->breach().record(ServerLimit::progress_reports);
        return false;
    }
    // Taken before the tokens change, to tell below whether the page would see a difference.
    const auto shown_before = shown_message(server, now);
    const auto clipped = [](const std::optional<std::string>& text) {
        return clip_chars(text.value_or(""), kProgressTextChars);
    };
    // Ending an unknown token does nothing. A report that neither begins nor ends counts only for
    // a running token and only with a message; the title stays as it began.
    if (report.begins)
        server.progress_tokens[token] = RunningProgress{clipped(report.title), clipped(report.message), now};
    else if (report.ends)
        server.progress_tokens.erase(token);
    else if (running != server.progress_tokens.end() && report.message)
        running->second.message = clipped(report.message);
    const ServerStatus before = server.status;
    server.status = server.progress_tokens.empty() ? ServerStatus::ready : ServerStatus::busy;
    // A change of status is told at once; the limit of one second applies only while the status
    // stays the same. Told at 0.0 s, a new text at 0.4 s is kept but not told, and a different one
    // at 1.1 s is told.
    if (server.status == before) {
        if (shown_message(server, now) == shown_before) return false;
        // Only what a progress says changed: a server that reports every file is told of once a second.
        if (!report.begins && !report.ends && server.progress_told_at &&
            now - *server.progress_told_at < std::chrono::seconds(1))
            return false;
    }
    // Moves only when something is told, so reports held back do not lengthen the wait.
    server.progress_told_at = now;
    return true;
}

// ---- configuration ----

namespace {

// The pointer leads into value and lives no longer than it. A member that holds JSON null is
// found; nullptr means there is no such member.
const json* member(const json& value, const std::string& name) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

const json* walk(const json& start, const std::vector<std::string>& components) {
    const json* at = &start;
    for (const auto& component : components) {
        at = member(*at, component);
        if (!at) return nullptr;
    }
    return at;
}

// "a.b" gives "a" and "b"; "a." gives "a" and an empty part, which walk then looks up as an empty
// name.
std::vector<std::string> split_dots(const std::string& section) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t dot = section.find('.', from);
        parts.push_back(section.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) return parts;
        from = dot + 1;
    }
}

// Without a section the whole value is the answer. The server's own name is compared before the
// split, so a name with dots works, and falls back to the whole value. Other sections are looked
// up in the value first, then under its "settings": with {"settings":{"x":{"y":1}}}, "x.y" fails
// in the first and gives 1 in the second.
json answer_item(const json& item, const std::string& server_name, const json& value, const json& root) {
    const std::string* section = nullptr;
    if (item.is_object())
        if (auto it = item.find("section");
            it != item.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            section = it->get_ptr<const std::string*>();
    if (!section) return value;
    if (*section == server_name) {
        const json* found = member(root, server_name);
        return found ? *found : value;
    }
    const auto components = split_dots(*section);
    if (const json* found = walk(value, components)) return *found;
    if (const json* found = walk(root, components)) return *found;
    // Null rather than nothing, because the server pairs answers with items by position.
    return nullptr;
}

}  // namespace

json resolve_configuration(const json& params, const std::string& server_name, const json& settings_value) {
    json root = nullptr;
    if (const json* settings = member(settings_value, "settings")) root = *settings;
    json answers = json::array();
    const json* items = member(params, "items");
    if (!items || !items->is_array()) return answers;
    for (const auto& item : *items) answers.push_back(answer_item(item, server_name, settings_value, root));
    return answers;
}

// ---- the handler ----

namespace {

// A token that is not a string becomes its JSON text, 7 turning into "7", so that it can be a key
// of progress_tokens.
std::optional<std::string> progress_token(const json& params) {
    if (!params.is_object()) return std::nullopt;
    auto token = params.find("token");
    if (token == params.end()) return std::nullopt;
    if (token->is_string()) return token->get<std::string>();
    return token->dump();
}

ServerMessageKind message_kind(const json& params) {
    if (!params.is_object()) return ServerMessageKind::log;
    auto type = params.find("type");
    if (type == params.end() || !type->is_number_integer()) return ServerMessageKind::log;
    // A signed value is checked before it is read as unsigned. Negative types, like those above 3,
    // count as log.
    if (!type->is_number_unsigned() && type->get<std::int64_t>() < 0) return ServerMessageKind::log;
    switch (type->get<std::uint64_t>()) {
        case 1:
            return ServerMessageKind::error;
        case 2:
            return ServerMessageKind::warning;
        case 3:
            return ServerMessageKind::info;
        default:
            return ServerMessageKind::log;
    }
}

json workspace_folders(const LanguageServer& server) {
    const std::string& root = server.key.root.native();
    // filename() of a path that ends in "/" is empty, so "/srv/app/" is cut to "/srv/app" to give
    // "app". The size test keeps the one slash of "/".
    std::string_view trimmed = root;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
    const std::string last = fs::path(trimmed).filename().native();
    return json::array({{{"uri", path_to_file_uri(server.key.root)},
                         {"name", last.empty() ? json(nullptr) : json(app::to_valid_utf8(last))}}});
}

}  // namespace

void ServerHandler::progress(const std::shared_ptr<ManagerEvents>& events, const json& params) {
    auto token = progress_token(params);
    if (!token) return;
    // contains is asked first because at throws on a missing member. A value of another type
    // counts as absent.
    auto text_at = [&](const char* pointer) -> std::optional<std::string> {
        const json::json_pointer at(pointer);
        if (params.contains(at) && params.at(at).is_string()) return params.at(at).get<std::string>();
        return std::nullopt;
    };
    const std::string kind = text_at("/value/kind").value_or("");
    const ProgressReport report{kind == "begin", kind == "end", text_at("/value/title"),
                                text_at("/value/message")};
    // update_progress has let go of the server's mutex by now, so the snapshot and the event are
    // made outside it.
    if (update_progress(*server_, generation_, *token, report, std::chrono::steady_clock::now()))
        events->emit(server_status_snapshot(*server_));
}

void ServerHandler::show_message(const std::shared_ptr<ManagerEvents>& events, const json& params) {
    {
        std::lock_guard lock(server_->mutex);
        // The lock ends with this block, so the event goes out without it.
        if (server_->generation != generation_) return;
    }
    // A message that is missing or not a string is still shown, with an empty text.
    std::string text;
    if (params.is_object())
        if (auto message = params.find("message"); message != params.end() && message->is_string())
            text = message->get<std::string>();
    events->emit(LspMessage{server_->key.thread_id, server_->id, message_kind(params), std::move(text)});
}

void ServerHandler::on_notification(const std::string& method, json params) {
    // The strong pointer keeps the event side alive until the call is done; if the manager is
    // gone, the notification is dropped. Methods not listed below are ignored.
    auto events = events_.lock();
    if (!events) return;
    if (method == "$/progress") {
        progress(events, params);
    } else if (method == "window/showMessage") {
        show_message(events, params);
    } else if (method == "angular/projectLoadingStart" || method == "angular/projectLoadingFinish") {
        const bool start = method == "angular/projectLoadingStart";
        // Start and finish share one made-up token, so the pair runs through the same rules as
        // ordinary progress and turns the server busy, then ready again if nothing else runs.
        progress(events,
                 {{"token", "angular/projectLoading"}, {"value", {{"kind", start ? "begin" : "end"}}}});
    } else if (method == "textDocument/publishDiagnostics") {
        accept_published_diagnostics(*events, *server_, generation_, params);
    }
}

RpcOutcome ServerHandler::on_request(const std::string& method, json params) {
    // Replies null even when the manager is gone, as the server waits for an answer either way.
    auto refresh = [&](RefreshKind kind) -> RpcOutcome {
        if (auto events = events_.lock()) events->emit(LspRefresh{server_->id, kind});
        return json(nullptr);
    };
    if (method == "workspace/applyEdit") {
        std::string_view reason = kEditRefused;
        if (params.is_object())
            if (auto edit = params.find("edit"); edit != params.end()) {
                std::lock_guard lock(server_->edit_previews_mutex);
                // The list is there only while someone collects edits. The edit is then copied
                // into it under its own mutex, and the answer still says it was not applied; only
                // the reason differs.
                if (server_->edit_previews) {
                    server_->edit_previews->push_back(*edit);
                    reason = kEditPreviewed;
                }
            }
        return json{{"applied", false}, {"failureReason", reason}};
    }
    if (method == "workspace/configuration") {
        LanguageServerConfig definition;
        {
            std::lock_guard lock(server_->mutex);
            // Copied under the lock, so the settings are worked out without holding it.
            definition = server_->definition;
        }
        return resolve_configuration(params, server_->key.name, server_settings_value(definition));
    }
    if (method == "workspace/workspaceFolders") return workspace_folders(*server_);
    if (method == "window/showDocument") return json{{"success", false}};
    if (method == "window/showMessageRequest") {
        if (auto events = events_.lock()) show_message(events, params);
        // Null tells the server that none of the offered actions was chosen; the text is shown
        // like a plain message.
        return json(nullptr);
    }
    if (method == "workspace/inlayHint/refresh") return refresh(RefreshKind::inlay_hints);
    if (method == "workspace/semanticTokens/refresh") return refresh(RefreshKind::semantic_tokens);
    if (method == "workspace/codeLens/refresh") return refresh(RefreshKind::code_lens);
    // These are accepted with null and have no further effect here.
    if (method == "workspace/diagnostic/refresh" || method == "window/workDoneProgress/create" ||
        method == "client/registerCapability" || method == "client/unregisterCapability")
        return json(nullptr);
    // Unknown requests get an error, not silence, since the server waits for a reply to each
    // request.
    return std::unexpected(rpc_error(-32601, "method not found: " + method));
}

}  // namespace tarnwick::editor::lsp
