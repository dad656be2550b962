// What a server hears of the editor's documents: open, change (whole text or the edits, as it asked),
// save (as its capabilities ask) and close, each under the server's lock so one server's
// notifications leave in the order they were made, and held back while it starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/lsp/server.h"

namespace tarnwick::editor::lsp {

// One edit, characters in UTF-16 code units.
struct DocumentEdit {
    std::uint32_t start_line = 0, start_character = 0, end_line = 0, end_character = 0;
    std::string text;
};

// Under the server's lock: on the wire once initialized, queued while starting, dropped otherwise.
void notify_or_queue(LanguageServer& server, const std::string& method, nlohmann::json params);

// A document it already holds is closed first, under the path it was told then.
void send_did_open(LanguageServer& server, DocId id, const fs::path& path, const std::string& language_id,
                   std::uint32_t version, const std::string& text);
void send_did_change(LanguageServer& server, DocId id, std::uint32_t version,
                     const std::vector<DocumentEdit>& edits, const std::function<std::string()>& full_text);
void send_did_save(LanguageServer& server, DocId id, const std::string& text);
void send_did_close(LanguageServer& server, DocId id);

// A file opened in the server for a search, on `connection` while it is still the server's: true
// when the search now holds it (opened here with `text`, or already lent to another search);
// false when the editor has it open there, or the server moved on.
bool lend_document(LanguageServer& server, RpcConnection& connection, const fs::path& path,
                   const std::string& language_id, std::string text);
// The search is done with these URIs: each is closed once no search holds it, unless the editor
// took it over meanwhile or the connection is another by now.
void return_documents(LanguageServer& server, RpcConnection& connection,
                      const std::vector<std::string>& uris);

nlohmann::json incremental_changes(const std::vector<DocumentEdit>& edits);

// Whether a change must carry the whole text for it: while it starts, nobody knows yet.
bool server_wants_full_text(const LanguageServer& server);

}  // namespace tarnwick::editor::lsp
