/*
 * Formats a document by asking one of the language servers that has it open and turning the
 * returned edits into text changes. The request is prepared first, then a server is chosen by its
 * capabilities, the indentation is settled, and the formatting request is sent and waited for.
 * Positions travel as line and character, while the editor counts UTF-16 offsets, so both
 * directions are converted against the same snapshot buffer. The result names the snapshot's
 * version, because its offsets mean nothing for any other text.
 */
#include "editor/format/server.h"

#include <algorithm>

#include "editor/lsp/jsonrpc.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::format {

using nlohmann::json;

bool capability_flag(const json& capabilities, std::string_view member) {
    if (!capabilities.is_object()) return false;
    auto it = capabilities.find(member);
    if (it == capabilities.end()) return false;
    // A server may announce a provider as true or as an object of options, and even an empty
    // object counts as support. False, null and a missing member count as none.
    return (it->is_boolean() && it->get<bool>()) || it->is_object();
}

std::vector<FormattingServer> document_formatting_servers(lsp::LspManager& manager,
                                                          std::string_view thread_id, DocId doc) {
    std::vector<FormattingServer> out;
    std::vector<std::shared_ptr<lsp::LanguageServer>> seen;
    for (const auto& document : manager.documents()) {
        if (document.thread_id != thread_id) continue;
        for (const auto& server : document.servers) {
            // One server can be listed under several documents of the thread; without this test it
            // would be offered more than once.
            if (std::ranges::find(seen, server) != seen.end()) continue;
            // The open documents, status and capabilities are read under the server's own lock, so
            // they belong to one moment. The lock ends with this pass, and the server may go away
            // afterwards.
            std::lock_guard lock(server->mutex);
            if (!server->open_documents.contains(doc) || !lsp::status_is_live(server->status)) continue;
            seen.push_back(server);
            out.push_back({server->key.name, server->id, server,
                           capability_flag(server->capabilities, "documentFormattingProvider"),
                           capability_flag(server->capabilities, "documentRangeFormattingProvider")});
        }
    }
    return out;
}

bool a_server_formats(lsp::LspManager& manager, std::string_view thread_id, DocId doc) {
    // Uses the same test as the choice in format_with_server, so the two must change together.
    // Nothing is sent to a server here.
    return std::ranges::any_of(document_formatting_servers(manager, thread_id, doc),
                               [](const FormattingServer& s) { return s.document || s.range; });
}

json position_json_at(const text::TextBuffer& buffer, std::uint64_t offset) {
    const auto position = buffer.lsp_position_of_char(buffer.char_of_utf16_offset(offset));
    return {{"line", position.line}, {"character", position.character}};
}

namespace {

std::optional<std::uint32_t> unsigned_member(const json& value, const char* name) {
    auto it = value.find(name);
    if (it == value.end() || !it->is_number_unsigned()) {
        // A JSON number built from a signed integer is not reported as unsigned even when it is
        // positive, so it gets a second chance here. Negative numbers, fractions and other types
        // give nothing.
        if (it != value.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
            return static_cast<std::uint32_t>(std::min<std::int64_t>(it->get<std::int64_t>(), UINT32_MAX));
        return std::nullopt;
    }
    // Large values are capped rather than wrapped: 5000000000 becomes 4294967295, whereas a plain
    // cast would give 705032704, a believable but wrong line.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), UINT32_MAX));
}

// A (line, UTF-16 character) position as a UTF-16 offset of the snapshot.
std::optional<std::uint32_t> offset_of(const json& position, const text::TextBuffer& buffer) {
    if (!position.is_object()) return std::nullopt;
    auto line = unsigned_member(position, "line");
    auto character = unsigned_member(position, "character");
    if (!line || !character) return std::nullopt;
    return static_cast<std::uint32_t>(buffer.utf16_of_char(buffer.char_of_line_column(*line, *character)));
}

}  // namespace

FormatOutcome<std::vector<text::TextChange>> changes_from_edits(const json& answer,
                                                                const text::TextBuffer& buffer,
                                                                std::uint32_t server) {
    const FormatFailure unusable{FailureKind::unusable_edits, {}, {}, server};
    // Null is a valid answer meaning there is nothing to change, so it succeeds with an empty
    // list.
    if (answer.is_null()) return std::vector<text::TextChange>{};
    if (!answer.is_array()) return std::unexpected(unusable);
    std::vector<text::TextChange> changes;
    changes.reserve(answer.size());
    for (const auto& edit : answer) {
        // One malformed edit rejects the whole answer, since applying only the rest could leave
        // the text half formatted.
        if (!edit.is_object()) return std::unexpected(unusable);
        auto range = edit.find("range");
        auto new_text = edit.find("newText");
        if (range == edit.end() || !range->is_object() || new_text == edit.end() || !new_text->is_string())
            return std::unexpected(unusable);
        auto start = range->find("start"), end = range->find("end");
        if (start == range->end() || end == range->end()) return std::unexpected(unusable);
        auto from = offset_of(*start, buffer), to = offset_of(*end, buffer);
        if (!from || !to) return std::unexpected(unusable);
        changes.push_back({*from, *to, text::normalize_newlines(new_text->get<std::string>())});
    }
    // Servers may send edits in any order, while the result promises them sorted. The sort is
    // stable so that several insertions at one offset keep the order in which the server sent
    // them.
    std::ranges::stable_sort(changes, [](const text::TextChange& a, const text::TextChange& b) {
        return a.from != b.from ? a.from < b.from : a.to < b.to;
    });
    std::uint32_t previous_end = 0;
    for (const auto& change : changes) {
        // Ranges may touch but not overlap: 0-3 followed by 3-5 passes, 0-4 followed by 3-5 is
        // refused because 3 lies before the previous end of 4. A reversed range is refused too.
        if (change.to < change.from || change.from < previous_end) return std::unexpected(unusable);
        previous_end = change.to;
    }
    return changes;
}

FormatOutcome<FormatResult> format_with_server(lsp::LspManager& manager, const FormatDocuments& documents,
                                               const FormatRequest& request,
                                               std::chrono::milliseconds time_out) {
    auto prepared = prepare_format_document(documents, request);
    if (!prepared) return std::unexpected(prepared.error());
    if (auto* skipped = std::get_if<FormatResult>(&*prepared)) return *skipped;
    auto& snapshot = std::get<FormatSnapshot>(*prepared);
    const auto version = snapshot.view.version;

    const auto servers = document_formatting_servers(manager, request.thread_id, request.doc);
    if (servers.empty()) return skipped_result(FormatSkip::no_server, version);
    // The first server with either capability is taken. Its iterator points into the servers
    // vector, which therefore has to outlive every use of it below.
    auto chosen =
        std::ranges::find_if(servers, [](const FormattingServer& s) { return s.document || s.range; });
    if (chosen == servers.end()) return skipped_result(FormatSkip::no_capability, version);
    // Stays false when a range was asked for but the server can only format whole documents; the
    // full document is then formatted and the result says so.
    const bool ranged = request.range.has_value() && chosen->range;

    const auto uri = lsp::path_to_file_uri(snapshot.view.path);
    json params = {{"textDocument", {{"uri", uri}}}};
    std::string method = "textDocument/formatting";
    // Range formatting also serves a server that offers nothing else: with no range requested, it
    // is sent the span from 0 to the text's length, and the result still counts as not ranged.
    if (ranged || !chosen->document) {
        method = "textDocument/rangeFormatting";
        const auto range = ranged ? ordered_range(*request.range, snapshot.utf16_length)
                                  : FormatRange{0, static_cast<std::uint32_t>(snapshot.utf16_length)};
        params["range"] = {{"start", position_json_at(snapshot.buffer, range.from)},
                           {"end", position_json_at(snapshot.buffer, range.to)}};
    }
    const auto options = request.options.value_or(FormatOptions{});
    params["options"] = {{"tabSize", options.tab_size}, {"insertSpaces", options.insert_spaces}};

    // A server that takes the indentation from its settings gets the document's first.
    lsp::IndentationTurn turn;
    // Done only for options the request really carries; the fallback of four spaces goes into the
    // request parameters but is not pushed into the server's settings. The turn is declared
    // outside this branch so that it lives until the function returns, past the server's answer.
    if (request.options)
        turn = lsp::settle_indentation(*chosen->server,
                                       lsp::Indentation{options.tab_size, options.insert_spaces});
    // Asked for again at this point because the server was last seen live when the list was made,
    // and its connection may have ended since.
    auto connection = lsp::server_live_connection(*chosen->server);
    if (!connection)
        return std::unexpected(FormatFailure{FailureKind::server_gone, {}, chosen->name, chosen->id});
    auto answer = lsp::block_on_lsp_runtime<lsp::RpcOutcome>(
        manager.executor(),
        [connection, method, params, uri, time_out]() -> asio::awaitable<lsp::RpcOutcome> {
            co_return co_await lsp::send_request_with(connection, method, params, time_out, uri,
                                                      std::nullopt);
        },
        std::unexpected(lsp::closed_error()));
    if (!answer) {
        const auto& error = answer.error();
        const std::int64_t code = lsp::rpc_code(error);
        const std::string message = error.message();
        // A timeout and a lost connection share one error code, so the message text tells them
        // apart. If that wording changed where it is produced, both would fall through and be
        // reported as an ordinary tool failure.
        if (code == lsp::kRequestCancelled && message.ends_with(" timed out"))
            return std::unexpected(FormatFailure{FailureKind::timed_out, {}, chosen->name, chosen->id});
        if (code == lsp::kRequestCancelled && message == lsp::kConnectionClosed)
            return std::unexpected(FormatFailure{FailureKind::server_gone, {}, chosen->name, chosen->id});
        return std::unexpected(tool_failed(chosen->name, message));
    }
    auto changes = changes_from_edits(*answer, snapshot.buffer, chosen->id);
    if (!changes) return std::unexpected(changes.error());
    return FormatResult{.version = version, .changes = std::move(*changes), .ranged = ranged, .skipped = {}};
}

}  // namespace tarnwick::editor::format
