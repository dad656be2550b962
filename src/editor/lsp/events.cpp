/*
 * Turns a language-server event into a name and a JSON text and hands both to the emitter. The
 * event is a variant: its index picks the name and a visitor builds the payload, so both must
 * follow the variant's alternatives.
 */
#include "editor/lsp/events.h"

#include "core/error_log.h"
#include "core/utf8.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

namespace {

std::string_view refresh_name(RefreshKind kind) {
    switch (kind) {
        case RefreshKind::inlay_hints:
            return "inlayHints";
        case RefreshKind::semantic_tokens:
            return "semanticTokens";
        case RefreshKind::code_lens:
            return "codeLens";
    }
    // Reached only by a value outside the enum.
    return "inlayHints";
}

std::string_view message_kind_name(ServerMessageKind kind) {
    switch (kind) {
        case ServerMessageKind::error:
            return "error";
        case ServerMessageKind::warning:
            return "warning";
        case ServerMessageKind::info:
            return "info";
        case ServerMessageKind::log:
            return "log";
    }
    return "log";
}

// One overload for each kind of event; std::visit does not compile if an alternative has none.
struct Payload {
    json operator()(const DocumentDiagnostics& e) const {
        json items = json::array();
        // Converting to the plain JSON type sorts the members by name, so the order set by
        // diagnostic_json is not kept here.
        for (const auto& d : e.items) items.push_back(json(diagnostic_json(d)));
        // A path that is not UTF-8 goes out with its unreadable bytes replaced.
        return {{"threadId", e.thread_id},
                {"path", app::to_valid_utf8(e.path.native())},
                {"source", e.source},
                {"items", std::move(items)}};
    }
    json operator()(const ServerStatusInfo& e) const { return to_json(e); }
    json operator()(const LanguageServerRemoved& e) const {
        return {{"threadId", e.thread_id}, {"server", e.server}};
    }
    json operator()(const LspRefresh& e) const {
        return {{"server", e.server}, {"kind", refresh_name(e.kind)}};
    }
    json operator()(const LanguageServerWarning& e) const {
        return {{"threadId", e.thread_id},
                {"server", e.server},
                {"name", e.name},
                {"message", e.message},
                {"installTool", e.install_tool}};
    }
    json operator()(const LspMessage& e) const {
        return {{"threadId", e.thread_id},
                {"server", e.server},
                {"kind", message_kind_name(e.kind)},
                {"message", e.message}};
    }
};

}  // namespace

std::string_view lsp_event_name(const LspEvent& event) {
    // Must stand in the order of the variant's alternatives, as the index is used unchecked.
    static constexpr std::string_view names[] = {
        "diagnostics", "language_server",         "language_server_removed",
        "lsp_refresh", "language_server_warning", "lsp_message"};
    return names[event.index()];
}

json lsp_event_payload(const LspEvent& event) { return std::visit(Payload{}, event); }

void emit_lsp_event(const app::events::EmitEvent& emit, const LspEvent& event) {
    // With no emitter set the event is dropped before any payload is built.
    if (!emit) return;
    const auto name = lsp_event_name(event);
    // Compact, on one line. Server texts may hold invalid UTF-8, on which dump would throw by
    // default; here the bad bytes are replaced.
    auto sent = emit(name, lsp_event_payload(event).dump(-1, ' ', false, json::error_handler_t::replace));
    // A failed emit is logged and not reported to the caller.
    if (!sent) app::log_error("[ipc] " + std::string(name) + " could not be emitted: " + sent.error());
}

}  // namespace tarnwick::editor::lsp
