// The language servers of the editor: their own runtime (two workers named "tarnwick-lsp"), the
// table of running servers by thread, root and name, and their start and stop.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/runtime.h"
#include "editor/lsp/scope.h"
#include "editor/lsp/server.h"

namespace tarnwick::editor::lsp {

// What the manager needs of the editor, filled by the assembly. The document store and the editor
// settings are not there yet: until they are, a thread has no roots and the settings no servers.
struct LspEditorSource {
    ThreadRootsProvider thread_roots;
};

struct LspManagerOptions {
    ToolSearchPaths paths;
    app::events::EmitEvent emit;  // the `language_server` events
    LspEditorSource editor;
};

class LspManager {
public:
    explicit LspManager(LspManagerOptions options);
    // Stops every server and waits for their tasks.
    ~LspManager();
    LspManager(const LspManager&) = delete;
    LspManager& operator=(const LspManager&) = delete;

    // Starts the server of `key` (a no-op returning it when it runs already).
    std::shared_ptr<LanguageServer> start_server(ServerKey key, LanguageServerConfig config, fs::path program);
    std::shared_ptr<LanguageServer> find(const ServerKey& key) const;
    // Stops these servers (status "stopped") and blocks until their tasks have ended. Not from a
    // task of the language-server runtime.
    void stop_servers_and_wait(const std::vector<std::shared_ptr<LanguageServer>>& servers);
    void stop_all_and_wait();

    app::Runtime& runtime() { return runtime_; }
    Executor executor();

private:
    void announce(const ServerStatusInfo& info) const;

    app::Runtime runtime_;
    LspManagerOptions options_;
    std::shared_ptr<ServerContext> context_;
    mutable std::mutex mutex_;
    std::map<ServerKey, std::shared_ptr<LanguageServer>> servers_;
};

// The manager's place in the application state: empty until the start-up hook fills it once; the
// language servers count as started exactly when it is filled.
class LspState {
public:
    // False when it was filled already.
    bool start(LspManagerOptions options);
    // Nullptr before the start.
    LspManager* manager();
    // Stops every server and waits for them; the slot stays filled.
    void stop_servers();

private:
    std::mutex mutex_;
    std::unique_ptr<LspManager> manager_;
};

// Server ids: one counter for the whole process, from 1.
std::uint32_t next_server_id();

}  // namespace tarnwick::editor::lsp
