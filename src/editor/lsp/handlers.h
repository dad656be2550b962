// What the workbench does with a server's own messages: progress makes it busy and ready again,
// its messages and refresh requests reach the page, its diagnostics are taken in, its questions
// for settings are answered from its definition, and the edits it asks to apply are never applied
// here. Each connection has its handler; it holds the manager's event side weakly.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "editor/lsp/diagnostics.h"
#include "editor/lsp/events.h"
#include "editor/lsp/jsonrpc.h"
#include "editor/lsp/server.h"

namespace tarnwick::editor::lsp {

// The manager's event side: its event sink and the diagnostics last reported. The gate makes the
// intake of a publication and the close of a document exclusive; it is taken before the manager's
// registry lock.
struct ManagerEvents {
    app::events::EmitEvent sink;
    std::mutex diagnostics_gate;
    DiagnosticsStore diagnostics;
    void emit(const LspEvent& event) const { emit_lsp_event(sink, event); }
};

// "lsp:" and the server's name.
std::string diagnostics_source(const LanguageServer& server);

// Stores one list of the server's for the path and tells the page the combined list; a list past
// the server's limits is not kept and records the breach on its connection.
void store_diagnostics(ManagerEvents& events, LanguageServer& server, const fs::path& path,
                       std::vector<StoredDiagnostic> list, bool pulled);
// A `textDocument/diagnostic` result: a "full" report replaces the pulled list; any other changes nothing.
void accept_pull_report(ManagerEvents& events, LanguageServer& server, const fs::path& path,
                        const nlohmann::json& report);
// `textDocument/publishDiagnostics` of a connection's generation.
void accept_published_diagnostics(ManagerEvents& events, LanguageServer& server, std::uint64_t generation,
                                  const nlohmann::json& params);

// One `$/progress` value: begun (with its title), ended, or a report of what it does now.
struct ProgressReport {
    bool begins = false;
    bool ends = false;
    std::optional<std::string> title;
    std::optional<std::string> message;
};
// How much of a progress's title and message is kept.
inline constexpr std::size_t kProgressTextChars = 400;

// Under the server's lock: a begun token is added with its title, an ended one removed, a report's
// message kept; busy while any is left. Whether the status event should be sent again (the status,
// or the progress it names, changed); nothing changes for another generation or before the
// handshake. One more begun than kMaxProgressReports records the breach on its connection.
bool update_progress(LanguageServer& server, std::uint64_t generation, const std::string& token,
                     const ProgressReport& report, std::chrono::steady_clock::time_point now);

// The answer to `workspace/configuration`: one value per item, from the settings value of the
// server's definition.
nlohmann::json resolve_configuration(const nlohmann::json& params, const std::string& server_name,
                                     const nlohmann::json& settings_value);

inline constexpr std::string_view kEditPreviewed =
    "the edit was handed to the editor to preview, and was not applied";
inline constexpr std::string_view kEditRefused =
    "this editor does not apply edits requested by a language server here";

class ServerHandler final : public ServerMessageHandler {
public:
    ServerHandler(std::weak_ptr<ManagerEvents> events, std::shared_ptr<LanguageServer> server,
                  std::uint64_t generation)
        : events_(std::move(events)), server_(std::move(server)), generation_(generation) {}
    void on_notification(const std::string& method, nlohmann::json params) override;
    RpcOutcome on_request(const std::string& method, nlohmann::json params) override;
    void on_closed() override {}

private:
    void progress(const std::shared_ptr<ManagerEvents>& events, const nlohmann::json& params);
    void show_message(const std::shared_ptr<ManagerEvents>& events, const nlohmann::json& params);

    std::weak_ptr<ManagerEvents> events_;
    std::shared_ptr<LanguageServer> server_;
    std::uint64_t generation_;
};

}  // namespace tarnwick::editor::lsp
