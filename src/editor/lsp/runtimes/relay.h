// What node and Java servers are told after they start: the Vue server's tsserver requests carried
// to the vtsls of its root and answered, the external project of a root without a tsconfig.json,
// and jdtls's project compiler settings once it is ready.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "editor/lsp/async.h"
#include "editor/lsp/jsonrpc.h"
#include "editor/lsp/server.h"

namespace tarnwick::editor::lsp::runtimes {

struct TsserverRequest {
    nlohmann::json id;
    std::string command;
    nlohmann::json arguments;  // null when the request has none
    bool operator==(const TsserverRequest&) const = default;
};
// One [id, command, arguments?] or a list of them; other shapes are dropped.
std::vector<TsserverRequest> read_tsserver_requests(const nlohmann::json& params);

// The server of a key, when there is one.
using ServerLookup = std::function<std::shared_ptr<LanguageServer>(const ServerKey&)>;

// How long the relay waits for vtsls, and for one that does not exist at all.
struct RelayLimits {
    std::chrono::milliseconds absent{2000};
    std::chrono::milliseconds starting{60000};
    std::chrono::milliseconds request{30000};
};

// Asks the vtsls of the Vue server's thread and root, and answers `tsserver/response` [id, body]
// to the Vue server while it is the generation that asked (a null body for every failure). A
// request that came inside a list is answered inside one, [[id, body]]: the Vue server's JSON-RPC
// library spreads a list of params over its handler's arguments both ways. `asker_gone` (the Vue
// connection's stop token) ends the wait: nobody is left to answer.
asio::awaitable<void> relay_tsserver_request(TsserverRequest request, ServerLookup lookup,
                                             std::shared_ptr<LanguageServer> vue, std::uint64_t generation,
                                             bool nested, CancelToken asker_gone, RelayLimits limits = {});

// The external project of the server's root, computed on the blocking pool and sent once, 30 s at
// most, while the server is still the generation that started.
asio::awaitable<void> external_project_relay(
    std::shared_ptr<LanguageServer> server, std::uint64_t generation,
    std::shared_ptr<RpcConnection> connection,
    std::function<void(std::move_only_function<void()>)> spawn_blocking);

// How many `tsserver/request` notifications the relaying handlers have weighed (relayed or not),
// and how many jdtls project settings exchanges have ended: for a test to know they decided.
std::uint64_t tsserver_requests_weighed();
std::uint64_t java_settings_syncs_ended();

// A connection's handler with the relays in front: `tsserver/request` of the Vue server, jdtls's
// `language/status` "Started" and "ServiceReady", and vtsls's `workspace/configuration`, answered
// by `inner` with the plugins it was started with added; everything else goes to `inner`.
class RelayingHandler final : public ServerMessageHandler {
public:
    RelayingHandler(std::shared_ptr<ServerMessageHandler> inner, Executor executor, ServerLookup lookup,
                    std::shared_ptr<LanguageServer> server, std::uint64_t generation);
    void on_notification(const std::string& method, nlohmann::json params) override;
    RpcOutcome on_request(const std::string& method, nlohmann::json params) override;
    void on_closed() override;

private:
    void relay_tsserver_requests(const nlohmann::json& params);
    void on_jdtls_status(bool service_ready);

    std::shared_ptr<ServerMessageHandler> inner_;
    Executor executor_;
    ServerLookup lookup_;
    std::shared_ptr<LanguageServer> server_;
    std::uint64_t generation_;
    std::atomic<bool> configured_{false};
    std::atomic<bool> synced_{false};
    // The Vue server's requests being relayed now (kMaxServerRequests at most).
    std::shared_ptr<std::atomic<std::size_t>> relays_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace tarnwick::editor::lsp::runtimes
