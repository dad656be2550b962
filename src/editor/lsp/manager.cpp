#include "editor/lsp/manager.h"

#include <latch>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "core/error_log.h"
#include "platform/process.h"

namespace tarnwick::editor::lsp {

std::uint32_t next_server_id() {
    static std::atomic<std::uint32_t> counter{1};
    return counter.fetch_add(1);
}

namespace {

// The runtime has no names of its own for its threads: each worker takes one task that names it
// and waits until both have, so no worker takes two.
void name_workers(app::Runtime& runtime, unsigned workers) {
    auto named = std::make_shared<std::latch>(workers);
    for (unsigned i = 0; i < workers; ++i) {
        asio::post(runtime.io(), [named] {
            platform::set_thread_name("tarnwick-lsp");
            named->arrive_and_wait();
        });
    }
    named->wait();
}

}  // namespace

LspManager::LspManager(LspManagerOptions options)
    : runtime_(app::Runtime::Options{.workers = 2, .blocking = 4}), options_(std::move(options)) {
    name_workers(runtime_, 2);
    context_ = std::make_shared<ServerContext>();
    context_->executor = runtime_.io().get_executor();
    context_->spawn_blocking = [this](std::move_only_function<void()> task) { runtime_.spawn_blocking(std::move(task)); };
    context_->status_listener = [this](const ServerStatusInfo& info) { announce(info); };
    context_->paths = options_.paths;
}

LspManager::~LspManager() {
    stop_all_and_wait();
    runtime_.shutdown();
}

Executor LspManager::executor() { return runtime_.io().get_executor(); }

void LspManager::announce(const ServerStatusInfo& info) const {
    if (!options_.emit) return;
    auto sent = options_.emit("language_server", to_json(info).dump());
    if (!sent) app::log_error("[lsp] the status of " + info.name + " could not be shown: " + sent.error());
}

std::shared_ptr<LanguageServer> LspManager::start_server(ServerKey key, LanguageServerConfig config, fs::path program) {
    std::shared_ptr<LanguageServer> server;
    {
        std::lock_guard lock(mutex_);
        auto it = servers_.find(key);
        if (it != servers_.end()) {
            std::lock_guard server_lock(it->second->mutex);
            if (it->second->status != ServerStatus::stopped) return it->second;
        }
        server = std::make_shared<LanguageServer>(key, next_server_id(), std::move(config));
        servers_.insert_or_assign(std::move(key), server);
    }
    std::uint64_t generation;
    CancelToken stop;
    {
        std::lock_guard lock(server->mutex);
        server->generation = generation = 1;
        server->started_at = std::chrono::steady_clock::now();
        stop = server->stop;
    }
    announce(server_status_snapshot(*server));
    asio::co_spawn(runtime_.io(), supervise_server(context_, server, std::move(program), generation, stop),
                   kRecordPanics);
    return server;
}

std::shared_ptr<LanguageServer> LspManager::find(const ServerKey& key) const {
    std::lock_guard lock(mutex_);
    auto it = servers_.find(key);
    return it == servers_.end() ? nullptr : it->second;
}

void LspManager::stop_servers_and_wait(const std::vector<std::shared_ptr<LanguageServer>>& servers) {
    for (const auto& server : servers) {
        mark_stopped(*server);
        announce(server_status_snapshot(*server));
    }
    for (const auto& server : servers) {
        block_on_lsp_runtime<bool>(
            executor(),
            [ended = server->task_ended]() -> asio::awaitable<bool> {
                co_await ended.wait();
                co_return true;
            },
            false);
    }
}

void LspManager::stop_all_and_wait() {
    std::vector<std::shared_ptr<LanguageServer>> running;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, server] : servers_) {
            std::lock_guard server_lock(server->mutex);
            if (server->status != ServerStatus::stopped || !server->task_ended.is_set()) running.push_back(server);
        }
    }
    stop_servers_and_wait(running);
}

bool LspState::start(LspManagerOptions options) {
    std::lock_guard lock(mutex_);
    if (manager_) return false;
    manager_ = std::make_unique<LspManager>(std::move(options));
    return true;
}

LspManager* LspState::manager() {
    std::lock_guard lock(mutex_);
    return manager_.get();
}

void LspState::stop_servers() {
    if (auto* running = manager()) running->stop_all_and_wait();
}

}  // namespace tarnwick::editor::lsp
