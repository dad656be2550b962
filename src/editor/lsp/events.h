// What the language servers tell the page, one value per report, and the name and payload each
// goes out under.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/events.h"
#include "editor/lsp/diagnostics.h"
#include "editor/lsp/server.h"

namespace tarnwick::editor::lsp {

enum class RefreshKind : std::uint8_t { inlay_hints, semantic_tokens, code_lens };
enum class ServerMessageKind : std::uint8_t { error, warning, info, log };

struct LanguageServerRemoved {
    std::string thread_id;
    std::uint32_t server = 0;
};
struct LspRefresh {
    std::uint32_t server = 0;
    RefreshKind kind = RefreshKind::inlay_hints;
};
struct LanguageServerWarning {
    std::string thread_id;
    std::uint32_t server = 0;
    std::string name;
    std::string message;
    std::string install_tool;
};
struct LspMessage {
    std::string thread_id;
    std::uint32_t server = 0;
    ServerMessageKind kind = ServerMessageKind::log;
    std::string message;
};

// diagnostics, language_server, language_server_removed, lsp_refresh, language_server_warning,
// lsp_message.
using LspEvent = std::variant<DocumentDiagnostics, ServerStatusInfo, LanguageServerRemoved, LspRefresh,
                              LanguageServerWarning, LspMessage>;

std::string_view lsp_event_name(const LspEvent& event);
nlohmann::json lsp_event_payload(const LspEvent& event);
// Sends it; a failure is logged and goes no further.
void emit_lsp_event(const app::events::EmitEvent& emit, const LspEvent& event);

}  // namespace tarnwick::editor::lsp
