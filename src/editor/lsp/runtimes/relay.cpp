/*
 * Carries messages that one server needs from another, or from the workbench, around its ordinary
 * handler. A Vue server's tsserver request becomes a command to the vtsls of the same root, and
 * the result returns as a notification with the request's id. The first status reports of jdtls
 * trigger its settings and then the project settings exchange. Work that outlives a notification
 * runs as a coroutine, and the server's generation tells whether it still concerns the same run.
 * Server mutexes are held for short reads and released before a message is sent.
 */
#include "editor/lsp/runtimes/relay.h"

#include <asio/co_spawn.hpp>

#include "editor/lsp/runtimes/external_project.h"
#include "editor/lsp/runtimes/jdtls.h"
#include "editor/lsp/runtimes/node_servers.h"

namespace tarnwick::editor::lsp::runtimes {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Shared by all handlers in the process and only ever counted up.
std::atomic<std::uint64_t> tsserver_weighed_{0};
std::atomic<std::uint64_t> java_syncs_ended_{0};

// A request is [id, command, arguments]. The id is kept as raw JSON because it goes back
// unchanged, and missing arguments become null.
std::optional<TsserverRequest> one_tsserver_request(const json& value) {
    if (!value.is_array() || value.size() < 2 || !value[1].is_string()) return std::nullopt;
    return TsserverRequest{value[0], value[1].get<std::string>(),
                           value.size() > 2 ? value[2] : json(nullptr)};
}

// `waiting` covers both a server that is still starting and one that is not there; the `found`
// flag tells them apart.
enum class VtslsState { answerable, gone, waiting };

// Where the vtsls of the root stands now, with its connection when it can answer.
VtslsState vtsls_state(const ServerLookup& lookup, const ServerKey& vue_key,
                       std::shared_ptr<RpcConnection>& connection, bool& found) {
    // The key is the Vue server's with another name, so the lookup stays within the same root.
    ServerKey key = vue_key;
    key.name = "vtsls";
    auto vtsls = lookup ? lookup(key) : nullptr;
    found = vtsls != nullptr;
    if (!vtsls) return VtslsState::waiting;
    connection = server_live_connection(*vtsls);
    if (connection) return VtslsState::answerable;
    std::lock_guard lock(vtsls->mutex);
    // No connection but a live status means the server is still starting; otherwise it has ended
    // and waiting is pointless.
    return status_is_live(vtsls->status) ? VtslsState::waiting : VtslsState::gone;
}

json tsserver_params(const TsserverRequest& request) {
    return {{"command", "typescript.tsserverRequest"},
            {"arguments",
             json::array({request.command, request.arguments, {{"isAsync", true}, {"lowPriority", true}}})}};
}

// A failed request, a result that is not an object and a missing body all become null, so the Vue
// server still gets an answer.
json answer_body(const RpcOutcome& outcome) {
    if (!outcome || !outcome->is_object()) return nullptr;
    auto it = outcome->find("body");
    return it == outcome->end() ? json(nullptr) : *it;
}

void answer_vue(LanguageServer& vue, std::uint64_t generation, const json& id, json body, bool nested) {
    std::shared_ptr<RpcConnection> connection;
    {
        std::lock_guard lock(vue.mutex);
        // After a restart the id belongs to the former run and would mean nothing to the new one.
        if (vue.generation != generation) return;
    }
    connection = server_live_connection(vue);
    json answer = json::array({id, std::move(body)});
    // The answer takes the shape of the request: [id, body], or [[id, body]] for a batch. The
    // explicit array matters, since a braced list holding one pair with a string id would turn
    // into an object.
    if (nested) answer = json::array({std::move(answer)});
    if (connection) send_notification(*connection, "tsserver/response", std::move(answer));
}

}  // namespace

std::vector<TsserverRequest> read_tsserver_requests(const json& params) {
    std::vector<TsserverRequest> requests;
    // An array in first place marks a batch: [[1,"a"],[2,"b"]] gives two requests and [3,"c",{}]
    // gives one. Malformed elements are dropped.
    if (params.is_array() && !params.empty() && params[0].is_array()) {
        for (const auto& element : params)
            if (auto request = one_tsserver_request(element)) requests.push_back(std::move(*request));
    } else if (auto request = one_tsserver_request(params)) {
        requests.push_back(std::move(*request));
    }
    return requests;
}

// Polls until vtsls can answer, has ended, or a limit is reached; in the last two cases the answer
// is null. The parameters are taken by value because the coroutine outlives the call that starts
// it.
asio::awaitable<void> relay_tsserver_request(TsserverRequest request, ServerLookup lookup,
                                             std::shared_ptr<LanguageServer> vue, std::uint64_t generation,
                                             bool nested, CancelToken asker_gone, RelayLimits limits) {
    const auto start = std::chrono::steady_clock::now();
    const std::string method = "workspace/executeCommand";
    json body = nullptr;
    for (;;) {
        std::shared_ptr<RpcConnection> connection;
        bool found = false;
        const VtslsState state = vtsls_state(lookup, vue->key, connection, found);
        if (state == VtslsState::answerable) {
            auto outcome = co_await send_request_with(connection, method, tsserver_params(request),
                                                      limits.request, std::nullopt, asker_gone);
            body = answer_body(outcome);
            // A request that was sent is not repeated, whether it succeeded or failed.
            break;
        }
        if (state == VtslsState::gone) break;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // `absent` bounds the wait while no vtsls is found; `starting` bounds it in either case.
        if (!found && elapsed >= limits.absent) break;
        if (elapsed >= limits.starting) break;
        const bool waited = co_await sleep_unless_cancelled(50ms, asker_gone);
        // The asking connection has ended, so no answer is built.
        if (!waited) co_return;
    }
    answer_vue(*vue, generation, request.id, std::move(body), nested);
}

asio::awaitable<void> external_project_relay(
    std::shared_ptr<LanguageServer> server, std::uint64_t generation,
    std::shared_ptr<RpcConnection> connection,
    std::function<void(std::move_only_function<void()>)> spawn_blocking) {
    Latch computed;
    auto command = std::make_shared<std::optional<json>>();
    // The command is computed through spawn_blocking while this coroutine is suspended; the shared
    // pointer keeps the result alive for both sides.
    spawn_blocking([root = server->key.root, command, computed]() mutable {
        try {
            *command = external_project_command(root);
        } catch (...) {
            command->reset();
        }
        computed.set();
    });
    co_await computed.wait();
    if (!*command) co_return;
    {
        std::lock_guard lock(server->mutex);
        // The server may have been restarted while the command was computed.
        if (server->generation != generation) co_return;
    }
    const std::string method = "workspace/executeCommand";
    auto relayed = co_await send_request(connection, method, std::move(**command), 30s);
    ignore_failure(relayed,
                   "the relayed command answers nobody; a server that refuses it acts as if unasked");
}

RelayingHandler::RelayingHandler(std::shared_ptr<ServerMessageHandler> inner, Executor executor,
                                 ServerLookup lookup, std::shared_ptr<LanguageServer> server,
                                 std::uint64_t generation)
    : inner_(std::move(inner)),
      executor_(std::move(executor)),
      lookup_(std::move(lookup)),
      server_(std::move(server)),
      generation_(generation) {}

std::uint64_t tsserver_requests_weighed() { return tsserver_weighed_.load(); }
std::uint64_t java_settings_syncs_ended() { return java_syncs_ended_.load(); }

// The Vue server's own request is consumed here; everything else still reaches the inner handler,
// including the jdtls status that is acted on.
void RelayingHandler::on_notification(const std::string& method, json params) {
    const std::string& name = server_->key.name;
    if (method == "tsserver/request" && name == "vue-language-server") {
        relay_tsserver_requests(params);
        tsserver_weighed_.fetch_add(1);
        return;
    }
    // Another server's is not ours to carry.
    if (method == "tsserver/request") tsserver_weighed_.fetch_add(1);
    if (method == "language/status" && name == "jdtls" && params.is_object()) {
        const auto type = params.find("type");
        const std::string status = type != params.end() && type->is_string() ? type->get<std::string>() : "";
        const bool ready = status == "ServiceReady";
        if (ready || status == "Started") on_jdtls_status(ready);
    }
    inner_->on_notification(method, std::move(params));
}

void RelayingHandler::relay_tsserver_requests(const json& params) {
    // Must be the same test as in read_tsserver_requests, or the answers would come back in the
    // wrong shape.
    const bool nested = params.is_array() && !params.empty() && params[0].is_array();
    // Its connection's end ends the relays: nobody is left to answer.
    CancelToken asker_gone;
    {
        std::lock_guard lock(server_->mutex);
        if (server_->generation == generation_ && server_->connection)
            asker_gone = server_->connection->stop();
    }
    for (auto& request : read_tsserver_requests(params)) {
        // Each relay is one of its requests waiting for our answer.
        if (relays_->fetch_add(1) >= kMaxServerRequests) {
            relays_->fetch_sub(1);
            breach_limit(*server_, generation_, ServerLimit::server_requests);
            return;
        }
        asio::co_spawn(
            executor_,
            relay_tsserver_request(std::move(request), lookup_, server_, generation_, nested, asker_gone),
            [relays = relays_](std::exception_ptr escaped) {
                // Runs however the relay ended, an exception included, so its slot is returned.
                // The counter is captured itself, not reached through the handler.
                relays->fetch_sub(1);
                note_task_end(escaped);
            });
    }
}

// jdtls reads its settings only once it has started: they are sent then, once per connection, and
// the project settings exchange follows its readiness.
void RelayingHandler::on_jdtls_status(bool service_ready) {
    // "Started" sends the settings and "ServiceReady" starts the exchange; if "ServiceReady" comes
    // first it does both.
    if (configured_.load() && (!service_ready || synced_.load())) return;
    auto connection = server_live_connection(*server_);
    // Returning before the flags are set lets a later status try again.
    if (!connection) return;
    LanguageServerConfig spec;
    json settings;
    {
        std::lock_guard lock(server_->mutex);
        spec = server_->launched.value_or(server_->definition);
        // The settings as they are now: a change made since the launch was sent to the server already,
        // and the launch's would take it back.
        settings = configuration_settings(*server_);
    }
    // Exchange tests and sets in one step, so two statuses arriving together cannot both send.
    if (!configured_.exchange(true))
        send_notification(*connection, "workspace/didChangeConfiguration",
                          {{"settings", std::move(settings)}});
    if (service_ready && !synced_.exchange(true))
        asio::co_spawn(executor_, sync_java_project_settings(std::move(connection), std::move(spec)),
                       [](std::exception_ptr escaped) {
                           java_syncs_ended_.fetch_add(1);
                           note_task_end(escaped);
                       });
}

RpcOutcome RelayingHandler::on_request(const std::string& method, json params) {
    if (method != "workspace/configuration" || server_->key.name != "vtsls")
        return inner_->on_request(method, std::move(params));
    // The parameters are passed as a copy, since their items are needed again to match the
    // answers.
    auto answer = inner_->on_request(method, params);
    std::optional<json> options;
    {
        std::lock_guard lock(server_->mutex);
        // The launched settings are read, not the definition, because the plugin was added while
        // the launch was prepared. They are copied so that the merge runs outside the lock.
        if (server_->launched) options = server_->launched->initialization_options;
    }
    if (answer && options) add_vtsls_plugins(*answer, params, *options);
    return answer;
}

void RelayingHandler::on_closed() { inner_->on_closed(); }

}  // namespace tarnwick::editor::lsp::runtimes
