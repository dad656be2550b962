/*
 * Turns what happens to the editor's documents into text synchronisation notifications for one
 * server. Each send takes the server's lock, consults or updates the map of open documents, and
 * passes its message to notify_or_queue, which writes it, holds it or drops it. Files lent to a
 * search are counted by URI and go straight to the wire, because a loan needs a finished
 * handshake. The two maps work together against a second didOpen: the editor's open ends a loan,
 * and a loan is refused for a path the editor has open.
 */
#include "editor/lsp/sync.h"

#include <algorithm>

#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

// The caller holds the server's mutex, which is not recursive, so this must not lock it. An
// initialized server that has no connection drops the message instead of queueing it.
void notify_or_queue(LanguageServer& server, const std::string& method, json params) {
    if (server.initialized) {
        if (server.connection) send_notification(*server.connection, method, std::move(params));
        return;
    }
    if (server.status == ServerStatus::starting) server.pending.emplace_back(method, std::move(params));
}

namespace {

json text_document(const fs::path& path) { return {{"uri", path_to_file_uri(path)}}; }

}  // namespace

void send_did_open(LanguageServer& server, DocId id, const fs::path& path, const std::string& language_id,
                   std::uint32_t version, const std::string& text) {
    std::lock_guard lock(server.mutex);
    // A document first opened now gets no entry either, so its later changes, saves and closes
    // find nothing and send nothing.
    if (!status_is_live(server.status)) return;
    // A search's copy gives way to the editor's, which the search's end then leaves alone.
    if (auto lent = server.lent_documents.find(path_to_file_uri(path)); lent != server.lent_documents.end()) {
        // The message reads the entry's key, so it is built before the erase. The entry goes
        // whatever its count: with two searches holding the file, both later returns find nothing
        // and leave the editor's copy open.
        notify_or_queue(server, "textDocument/didClose", {{"textDocument", {{"uri", lent->first}}}});
        server.lent_documents.erase(lent);
    }
    if (auto known = server.open_documents.find(id); known != server.open_documents.end()) {
        // If document 7 was told as a.ts and is now b.ts, the server hears didClose for a.ts, then
        // didOpen for b.ts.
        notify_or_queue(server, "textDocument/didClose", {{"textDocument", text_document(known->second)}});
        known->second = path;
    } else {
        server.open_documents.emplace(id, path);
    }
    notify_or_queue(server, "textDocument/didOpen",
                    {{"textDocument",
                      {{"uri", path_to_file_uri(path)},
                       {"languageId", language_id},
                       {"version", version},
                       {"text", text}}}});
}

void send_did_change(LanguageServer& server, DocId id, std::uint32_t version,
                     const std::vector<DocumentEdit>& edits, const std::function<std::string()>& full_text) {
    std::lock_guard lock(server.mutex);
    auto known = server.open_documents.find(id);
    if (known == server.open_documents.end() || server.sync_kind == SyncKind::none) return;
    // full_text is called just for full sync, so incremental servers don't pay for building the
    // text. It runs under the server's lock and must not take that lock itself.
    json changes = server.sync_kind == SyncKind::full ? json::array({{{"text", full_text()}}})
                                                      : incremental_changes(edits);
    json document = text_document(known->second);
    document["version"] = version;
    notify_or_queue(server, "textDocument/didChange",
                    {{"textDocument", std::move(document)}, {"contentChanges", std::move(changes)}});
}

// Keeps the order of the edits, since each range counts on the ones before it having been applied.
json incremental_changes(const std::vector<DocumentEdit>& edits) {
    json out = json::array();
    for (const auto& edit : edits)
        out.push_back({{"range",
                        {{"start", {{"line", edit.start_line}, {"character", edit.start_character}}},
                         {"end", {{"line", edit.end_line}, {"character", edit.end_character}}}}},
                       {"text", edit.text}});
    return out;
}

void send_did_save(LanguageServer& server, DocId id, const std::string& text) {
    std::lock_guard lock(server.mutex);
    auto known = server.open_documents.find(id);
    if (known == server.open_documents.end()) return;
    // Points into the server's capabilities, which stay put while the lock is held. It stays null
    // when textDocumentSync is a plain number, and then no save is sent.
    const json* save = nullptr;
    if (server.capabilities.is_object()) {
        auto sync = server.capabilities.find("textDocumentSync");
        if (sync != server.capabilities.end() && sync->is_object())
            if (auto at = sync->find("save"); at != sync->end()) save = &*at;
    }
    if (!save) return;
    bool include_text = false;
    // An object asks for saves even when empty, and for the text just when includeText is true. A
    // bare true asks for saves without text.
    if (save->is_object()) {
        auto include = save->find("includeText");
        include_text = include != save->end() && include->is_boolean() && include->get<bool>();
    } else if (!(save->is_boolean() && save->get<bool>())) {
        return;
    }
    json params = {{"textDocument", text_document(known->second)}};
    if (include_text) params["text"] = text;
    notify_or_queue(server, "textDocument/didSave", std::move(params));
}

void send_did_close(LanguageServer& server, DocId id) {
    std::lock_guard lock(server.mutex);
    auto known = server.open_documents.find(id);
    if (known == server.open_documents.end()) return;
    // Built before the erase, because the path lives in the entry.
    json params = {{"textDocument", text_document(known->second)}};
    server.open_documents.erase(known);
    notify_or_queue(server, "textDocument/didClose", std::move(params));
}

bool lend_document(LanguageServer& server, RpcConnection& connection, const fs::path& path,
                   const std::string& language_id, std::string text) {
    std::lock_guard lock(server.mutex);
    // Sending here bypasses the queue, so the handshake must be done and the connection still be
    // the server's own.
    if (server.connection.get() != &connection || !server.initialized) return false;
    if (std::ranges::any_of(server.open_documents, [&](const auto& entry) { return entry.second == path; }))
        return false;
    const std::string uri = path_to_file_uri(path);
    if (auto lent = server.lent_documents.find(uri); lent != server.lent_documents.end()) {
        // A second search shares the copy already open, and its own text is not sent.
        ++lent->second;
        return true;
    }
    send_notification(
        connection, "textDocument/didOpen",
        {{"textDocument",
          {{"uri", uri}, {"languageId", language_id}, {"version", 0}, {"text", std::move(text)}}}});
    server.lent_documents.emplace(uri, 1);
    return true;
}

void return_documents(LanguageServer& server, RpcConnection& connection,
                      const std::vector<std::string>& uris) {
    std::lock_guard lock(server.mutex);
    if (server.connection.get() != &connection) return;
    for (const auto& uri : uris) {
        auto lent = server.lent_documents.find(uri);
        // A count of 2 drops to 1 and the file stays open; a count of 1 drops to 0 and it is
        // closed. The check for a missing entry must come first.
        if (lent == server.lent_documents.end() || --lent->second > 0) continue;
        server.lent_documents.erase(lent);
        send_notification(connection, "textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
    }
}

// Reads the atomic without the lock, so the answer may be out of date by the time of the send;
// send_did_change chooses again from sync_kind under the lock.
bool server_wants_full_text(const LanguageServer& server) { return server.wants_full_text; }

}  // namespace tarnwick::editor::lsp
