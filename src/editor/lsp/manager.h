// The language servers of the editor: their own runtime (two workers named "tarnwick-lsp"), the
// table of servers by thread, root and name, the table of the open documents and the servers that
// hold each, which servers a file gets, and what a settings change, a restart or a move does to them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "code_languages/registry.h"
#include "core/events.h"
#include "core/runtime.h"
#include "editor/lsp/definitions.h"
#include "editor/lsp/handlers.h"
#include "editor/lsp/runtimes/java_format.h"
#include "editor/lsp/scope.h"
#include "editor/lsp/server.h"
#include "editor/lsp/sync.h"

namespace tarnwick::editor::lsp {

// An open document as the manager is told of it.
struct DocumentInfo {
    DocId id = 0;
    fs::path path;
    std::string text;
    std::uint32_t version = 0;
    std::string language;
    bool large = false;
    std::optional<std::string> uri;  // a document a server provided: never given to servers
};

// What the manager needs of the editor, filled by the assembly.
struct LspEditorSource {
    ThreadRootsProvider thread_roots;
    // The current state of an open document; none once it is closed.
    std::function<std::optional<DocumentInfo>(DocId)> document;
};

// The `languageServers` in force for one root.
struct LanguageServersRead {
    UserServers servers;
    std::vector<std::string> withheld;  // program keys the project's layer may not set
    bool trusted = false;               // whether the root's project is trusted
    // The code style's Java formatting profile, which reaches jdtls's settings.
    runtimes::JavaFormatter java_formatter;
};
using SettingsSource = std::function<LanguageServersRead(const fs::path& root)>;

struct LspManagerOptions {
    ToolSearchPaths paths;
    app::events::EmitEvent emit;  // language_server, language_server_removed, language_server_warning
    LspEditorSource editor;
    // The definitions of the languages; none: no language has a server.
    std::shared_ptr<const languages::LanguageRegistry> languages;
    // Whether a root's project is trusted now, asked on every open: a change counts as a change of
    // that root's settings.
    std::function<bool(const fs::path& root)> trusted;
    // The machine's runtime locations every start reads.
    runtimes::LaunchEnvironment launch;
    // The clock the editor's requests measure their time-outs on; none: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> request_clock;
};

// What a change of a document must carry to its servers.
enum class ChangeNeed : std::uint8_t { nothing, edits, text };

// Runs what it is given one after the other on its own thread, in the order given.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    void post(std::move_only_function<void()> job);
    // Blocks until what was posted before has run; not from a job.
    void drain();

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::move_only_function<void()>> jobs_;
    bool sleeping_ = false;
    // Jobs posted and not yet taken, read without the lock while the thread lingers.
    std::atomic<std::size_t> queued_{0};
    std::jthread thread_;
};

// How long a request about a document waits for the document's registration with its servers,
// queued when it opened, as long as a request waits for its edits to be told.
inline constexpr std::chrono::milliseconds kRegistrationWait{2000};

class LspManager {
public:
    explicit LspManager(LspManagerOptions options);
    // Stops every server and waits for their tasks.
    ~LspManager();
    LspManager(const LspManager&) = delete;
    LspManager& operator=(const LspManager&) = delete;

    // Starts the server of `key` (a no-op returning it when it runs already).
    std::shared_ptr<LanguageServer> start_server(ServerKey key, LanguageServerConfig config,
                                                 fs::path program);
    std::shared_ptr<LanguageServer> find(const ServerKey& key) const;
    // Stops these servers (status "stopped") and blocks until their tasks have ended. Not from a
    // task of the language-server runtime.
    void stop_servers_and_wait(const std::vector<std::shared_ptr<LanguageServer>>& servers);
    void stop_all_and_wait();
    // From now on documents are not given to servers and no server starts.
    void close() { closing_ = true; }

    // Set once: the `languageServers` of a root. Until then only the definitions count.
    void set_settings_source(SettingsSource source);

    // The language's definitions with the settings over them.
    std::vector<LanguageServerConfig> server_definitions_for_language(std::string_view language_id,
                                                                      const UserServers& user) const;
    // Finds or makes (and starts) the servers of a file; answers those starting, ready or busy.
    std::vector<std::shared_ptr<LanguageServer>> servers_for_file(const std::string& thread_id,
                                                                  const fs::path& thread_root,
                                                                  const fs::path& path,
                                                                  const std::string& language_id);
    // Whether the server of that name is the one chosen for the file of the thread (as
    // `servers_for_file` walks them, a fallback passed over behind one that can run) and its command
    // resolves. Starts nothing and changes no server; a `connect` address is tried only on loopback.
    bool language_server_applies(const std::string& thread_id, const fs::path& path,
                                 const std::string& language_id, std::string_view server_name);
    Result<void> register_document(const std::string& thread_id, const fs::path& thread_root,
                                   const DocumentInfo& view);

    // The document observer: each call is queued and run in order on the manager's document worker,
    // so nothing waits under a document's lock.
    void document_opened(std::string thread_id, DocumentInfo view);
    ChangeNeed change_need(DocId id) const;
    void document_changed(DocId id, std::uint32_t version, std::vector<DocumentEdit> edits,
                          std::optional<std::string> text);
    void document_saved(DocId id, std::string text);
    void document_closed(DocId id);
    // The file manager moved an open document: closed under its old name, opened under the new.
    void document_moved(DocId id, fs::path to, std::uint32_t version, std::string text);
    // The file manager moved a file or folder: the servers that asked to hear of it are told.
    void paths_moved(fs::path from, fs::path to, bool folder);
    // Until what the observer queued so far has been done.
    void wait_for_documents();
    // Until the document's servers were told of `version` or a later one (true), or `limit` passed
    // or `give_up` said so (false). A document no server is told of does not wait.
    bool wait_until_told(DocId id, std::uint32_t version, std::chrono::milliseconds limit,
                         const std::function<bool()>& give_up);

    void resend_open_documents(const std::shared_ptr<LanguageServer>& server);
    // Stops the server, waits, gives it `definition` and starts it again, then its documents.
    void restart_server(const std::shared_ptr<LanguageServer>& server, LanguageServerConfig definition);
    std::shared_ptr<LanguageServer> server_by_id(std::uint32_t id) const;
    // The thread's servers ascending by id, as `lsp_servers` answers them.
    Result<nlohmann::ordered_json> servers_of_thread(const std::string& thread_id) const;
    // The first non-empty workspace edit the servers of the thread's root answer, each asked in turn
    // (10 s each). Blocks: not from the language-server runtime.
    std::optional<nlohmann::json> will_rename_files(const std::string& thread_id, const fs::path& root,
                                                    const fs::path& from, const fs::path& to, bool folder);
    // A change of the settings key, in the project layer of `scope` or (none) the global one.
    void settings_changed(std::string_view key, const std::optional<fs::path>& scope);
    // A program was installed (the tools installer finished one): what was looked up on PATH and in
    // the tools folder is looked up again, each server's command at the next open of a file or restart,
    // the runtimes of a start (vtsls's Vue plugin, a node server's package) at the next start.
    void programs_installed();

    std::vector<LspDocument> documents() const;
    // The registration of one open document (its thread, path and servers); none when not open.
    // One still queued for registration is waited for, `kRegistrationWait` at most.
    std::optional<LspDocument> registration(DocId id) const;
    // Every server of the thread, running or not, in the table's order.
    std::vector<std::shared_ptr<LanguageServer>> thread_servers(const std::string& thread_id) const;
    // The thread's roots as the editor gives them; empty when the thread is not open.
    std::vector<fs::path> thread_roots(const std::string& thread_id) const;
    // The editor's current state of an open document.
    std::optional<DocumentInfo> document_state(DocId id) const;
    std::chrono::steady_clock::time_point request_now() const;
    const std::shared_ptr<const languages::LanguageRegistry>& language_registry() const {
        return options_.languages;
    }

    // Diagnostics. A pull of the document's diagnostics from the server when it offers them; one
    // already running for the pair pulls once more after its answer when forced or changed.
    void schedule_diagnostics_pull(DocId id, const std::shared_ptr<LanguageServer>& server, bool force);
    // Pulls the documents' diagnostics from each of their live servers at once and waits for all.
    // Blocks: not from the language-server runtime.
    Result<void> pull_diagnostics_now(const std::string& thread_id, const std::vector<DocId>& ids);
    // The diagnostics of an open document, every server's, ascending by server, each once.
    Result<std::vector<StoredDiagnostic>> document_diagnostics(const std::string& thread_id, DocId id) const;
    // One `diagnostics` event per document and server of the thread with stored diagnostics.
    Result<void> resend_diagnostics(const std::string& thread_id);
    const std::shared_ptr<ManagerEvents>& events() const { return events_; }
    // How many document and server pairs are being pulled now.
    std::size_t pulls_running() const;

    app::Runtime& runtime() { return runtime_; }
    Executor executor();

private:
    void announce(const ServerStatusInfo& info) const;
    // For a server its languages mark `tsserver-project`: the root's external project, once.
    void start_external_project(const std::shared_ptr<LanguageServer>& server);
    LanguageServersRead read_settings(const fs::path& root);
    CommandResolution resolve_cached(const LanguageServerConfig& definition, const fs::path& root,
                                     bool trusted);
    // Starts a new generation; forced also ends one still running and counts crashes from zero.
    void launch(const std::shared_ptr<LanguageServer>& server, const std::optional<fs::path>& program,
                bool forced);
    // True when it started a generation.
    bool apply_resolution(const std::shared_ptr<LanguageServer>& server, const CommandResolution& resolution,
                          bool forced);
    void warn_withheld(const std::shared_ptr<LanguageServer>& server, const fs::path& root,
                       const LanguageServersRead& read);
    void update_definition(const std::shared_ptr<LanguageServer>& server, LanguageServerConfig definition);
    void remove_server(const std::shared_ptr<LanguageServer>& server);
    void open_on(const std::shared_ptr<LanguageServer>& server, DocId id, const std::string& language_id);
    // Opens the document on `server` in place of a server of its name at another root, which hears
    // it closed: a file belongs to the server of the deepest root that holds it.
    void move_to(const std::shared_ptr<LanguageServer>& server, DocId id, const std::string& language_id);
    // The thread's other open documents that now lie in the root `server` was made for (a module made
    // inside the one they were opened in) move to it.
    void adopt_documents(const std::shared_ptr<LanguageServer>& server, DocId except);
    std::optional<fs::path> thread_root_of(const std::string& thread_id, const fs::path& path) const;
    Result<void> thread_open(const std::string& thread_id) const;
    // Under the registry lock: the document's path, the server's connection and the version, when
    // the server holds the open document, offers pulls and is initialized.
    struct PullSnapshot {
        fs::path path;
        std::shared_ptr<RpcConnection> connection;
        std::uint32_t version = 0;
    };
    std::optional<PullSnapshot> pull_snapshot(DocId id, const LanguageServer& server) const;
    asio::awaitable<void> run_diagnostics_pull(DocId id, std::shared_ptr<LanguageServer> server);

    app::Runtime runtime_;
    LspManagerOptions options_;
    std::shared_ptr<ServerContext> context_;
    std::atomic<bool> closing_{false};
    // The registry lock: the servers and the documents. A server's own lock may be taken under it.
    mutable std::mutex mutex_;
    std::map<ServerKey, std::shared_ptr<LanguageServer>> servers_;
    std::map<DocId, LspDocument> documents_;
    std::set<DocId> opening_;  // queued for registration
    // A document's version as its servers know it moved on, or its registration ended.
    mutable std::condition_variable told_;
    // The pulls running, by document and server, each with whether one more is forced.
    std::map<std::pair<DocId, std::uint32_t>, bool> pulls_;
    std::shared_ptr<ManagerEvents> events_;
    // Read once per root and kept until the settings change; never held across a call out.
    mutable std::mutex settings_mutex_;
    SettingsSource settings_source_;
    std::map<fs::path, LanguageServersRead> settings_cache_;
    // Each server's command by root and name, for the definition it was resolved for; one missing
    // its program is looked for again on each use, as it may have been installed since.
    std::map<std::pair<fs::path, std::string>, std::pair<LanguageServerConfig, CommandResolution>>
        resolutions_;
    std::set<std::pair<fs::path, std::string>> warned_;
    SerialWorker documents_worker_;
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

// "ServerId#7".
std::string server_id_text(std::uint32_t id);

}  // namespace tarnwick::editor::lsp
