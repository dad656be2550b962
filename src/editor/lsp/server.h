// One language server: its record and status, and the supervisor that runs it generation after
// generation (prepare, start over pipes or TCP, `initialize`, watch, stop), restarting it after a
// crash with a growing delay and giving up after a few quick crashes in a row. A server that goes
// past one of its limits (limits.h) is killed and left crashed with the reason, never restarted by
// itself.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "editor/lsp/async.h"
#include "editor/lsp/indentation.h"
#include "editor/lsp/jsonrpc.h"
#include "editor/lsp/process.h"
#include "editor/lsp/runtimes/launch.h"
#include "platform/process.h"

namespace tarnwick::editor::lsp {

enum class ServerStatus : std::uint8_t { starting, ready, busy, crashed, stopped, missing, misconfigured };
std::string_view status_name(ServerStatus status);
// Starting, ready or busy.
bool status_is_live(ServerStatus status);

enum class SyncKind : std::uint8_t { none = 0, full = 1, incremental = 2 };

// An editor document's number, the same in every store.
using DocId = std::uint32_t;

// One running server per thread, root folder and server name, ordered in that order. Roots are
// compared component by component, so a trailing separator makes no other root.
struct ServerKey {
    std::string thread_id;
    fs::path root;
    std::string name;
    std::strong_ordering operator<=>(const ServerKey& other) const;
    bool operator==(const ServerKey& other) const { return (*this <=> other) == 0; }
};

// What the `language_server` event carries.
struct ServerStatusInfo {
    std::string thread_id;
    std::uint32_t id = 0;
    std::string name;
    ServerStatus status = ServerStatus::starting;
    std::optional<std::string> message;
    bool untrusted = false;
    // Crashed because it went past this limit ("reason" in the event).
    std::optional<ServerLimit> overrun;
};
nlohmann::json to_json(const ServerStatusInfo& info);

// Error-output lines kept per server, and how much of one.
inline constexpr std::size_t kOutputLinesKept = 50;
inline constexpr std::size_t kOutputLineChars = 400;

// A work-done progress begun and not ended: what it is called, what it said last, and since when.
struct RunningProgress {
    std::string title;
    std::string message;
    std::chrono::steady_clock::time_point begun;
};

// The first `chars` characters of UTF-8 text.
std::string clip_chars(std::string text, std::size_t chars);

struct LanguageServer {
    LanguageServer(ServerKey key, std::uint32_t id, LanguageServerConfig definition);

    const ServerKey key;
    const std::uint32_t id;

    // Everything below under `mutex`, never held across a wait.
    mutable std::mutex mutex;
    LanguageServerConfig definition;
    // What the current generation was started with (its prepared launch specification).
    std::optional<LanguageServerConfig> launched;
    ServerStatus status = ServerStatus::starting;
    std::optional<std::string> message;
    bool untrusted = false;  // missing only because the project is not trusted
    std::uint64_t generation = 0;
    CancelToken stop;
    std::optional<std::chrono::steady_clock::time_point> started_at;
    std::uint32_t quick_crashes = 0;
    // The limit the last generation went past: it stays crashed until a forced start.
    std::optional<ServerLimit> overrun;
    std::deque<std::string> output_tail;
    nlohmann::json capabilities;
    bool initialized = false;
    SyncKind sync_kind = SyncKind::full;
    // !initialized || sync_kind == full, kept beside them under the lock and read without it, so an
    // edit never waits on a server that is busy with its messages.
    std::atomic<bool> wants_full_text{true};
    // Notifications held until the handshake is done, in order.
    std::vector<std::pair<std::string, nlohmann::json>> pending;
    // The documents it was told of, by the path it was told.
    std::map<DocId, fs::path> open_documents;
    // Files a search opened in it that the editor has not, by URI: how many searches hold each. A
    // second didOpen of an open document, closed soon after, stops clangd answering anything.
    std::map<std::string, std::size_t> lent_documents;
    std::set<std::string> language_ids;
    std::shared_ptr<RpcConnection> connection;
    std::optional<pid_t> pid;
    Latch task_ended;  // the supervisor's task
    // The progress the server reported begun and not yet ended, by token; busy while there is any.
    std::map<std::string, RunningProgress> progress_tokens;
    // When a progress report last changed the status event, so a chatty server sends it at most so often.
    std::optional<std::chrono::steady_clock::time_point> progress_told_at;

    // Armed (present) while a command of the server runs: the edits it asks to apply, kept for the
    // editor to preview. Its own lock, always taken alone.
    std::mutex edit_previews_mutex;
    std::optional<std::vector<nlohmann::json>> edit_previews;
    // Held by a command's run from arming the previews to taking them, so runs take turns.
    std::mutex command_runs;

    // The indentation its settings were last given on this connection (under `mutex`), and the
    // turns of the requests that rely on it: shared while it is theirs, sole to change it.
    std::optional<Indentation> told_indentation;
    std::shared_mutex indentation_turns;
    // Counts the changes of the told indentation; by file, the count when the server last applied
    // it to the file (typescript-language-server does so only when some requests ask).
    std::uint64_t indentation_epoch = 0;
    std::map<fs::path, std::uint64_t> indentation_files;
};

ServerStatusInfo server_status_snapshot(const LanguageServer& server);
// Under the server's lock: the message the status is shown with. A busy server without one of its
// own names its oldest titled progress and how long it has run, so a load that never ends says what
// it is stuck on.
std::optional<std::string> shown_message(const LanguageServer& server,
                                         std::chrono::steady_clock::time_point now);

// A restart decision: the server is left crashed (no delay) or started again after the delay.
struct CrashStale {};
using CrashOutcome = std::variant<CrashStale, std::optional<std::chrono::milliseconds>>;

// The crash policy: a crash more than 179 s after the start begins a new series (0.5 s); else the
// n-th quick crash waits 0.5 s * 2^(n-1), and the fourth is not restarted.
CrashOutcome record_crash(LanguageServer& server, std::uint64_t generation, const std::string& exit_text);
// The next generation and its stop token, when `generation` is current and the server crashed.
std::optional<std::pair<std::uint64_t, CancelToken>> begin_restart(LanguageServer& server,
                                                                   std::uint64_t generation);
bool set_status_for(LanguageServer& server, std::uint64_t generation, ServerStatus status,
                    std::optional<std::string> message);
void record_output_line(LanguageServer& server, std::uint64_t generation, std::string line);
// Marks the server stopped and cancels its generation; its supervisor then ends.
void mark_stopped(LanguageServer& server);
// The current connection of the server (of `generation`, when given) has gone past `limit`.
void breach_limit(LanguageServer& server, std::optional<std::uint64_t> generation, ServerLimit limit);
// Marks the server crashed for `limit` (status message, no restart) and forgets its connection's
// state; false for another generation or a stopped server.
bool record_overrun(LanguageServer& server, std::uint64_t generation, ServerLimit limit);
// Under the server's lock: forgets what one connection knew (handshake, queue, open documents).
void reset_connection_state(LanguageServer& server);

// The sync kind its capabilities ask for: "textDocumentSync" a number, or an object's "change".
SyncKind sync_kind_from(const nlohmann::json& capabilities);
// Takes a server's `initialize` answer: the sync kind, then on the wire `initialized`, the settings
// (only when the definition has some) and what waited, in that order. False for another generation
// or a stopped server.
bool accept_initialize_answer(LanguageServer& server, std::uint64_t generation, RpcConnection& connection,
                              const nlohmann::json& answer);
// What `workspace/didChangeConfiguration` tells the server: its definition's settings value, and for
// vtsls the plugins it was started with over it. Called under the server's lock.
nlohmann::json configuration_settings(const LanguageServer& server);

// Held while a request runs whose edits the server indents from its settings: they carry the
// document's indentation, and no request of a document indented otherwise changes them meanwhile.
struct IndentationTurn {
    std::shared_lock<std::shared_mutex> shared;
    std::unique_lock<std::shared_mutex> sole;
    bool held() const { return shared.owns_lock() || sole.owns_lock(); }
};
// Tells the server the document's indentation first when its settings hold another (only a
// server `indentation_settings` names); an empty turn for the others or without one.
IndentationTurn settle_indentation(LanguageServer& server, const std::optional<Indentation>& indent);
// The server's connection while it is ready or busy.
std::shared_ptr<RpcConnection> server_live_connection(const LanguageServer& server);

// What a server's tasks need of the manager.
struct ServerContext {
    Executor executor;
    // The handler of one connection's requests and notifications; none: the default refusals.
    std::function<std::shared_ptr<ServerMessageHandler>(const std::shared_ptr<LanguageServer>&,
                                                        std::uint64_t)>
        make_handler;
    // The handshake of a generation is done and announced.
    std::function<void(const std::shared_ptr<LanguageServer>&)> handshake_done;
    std::function<void(std::move_only_function<void()>)> spawn_blocking;
    std::function<void(const ServerStatusInfo&)> status_listener;
    // A generation after a crash has been answered: the documents go to it again.
    std::function<void(const std::shared_ptr<LanguageServer>&)> restarted;
    // A server went past a limit and is crashed for it: what it reported goes.
    std::function<void(const std::shared_ptr<LanguageServer>&)> overran;
    ToolSearchPaths paths;
    // The machine's runtimes, whether a root's project may lend its own, the discovery kept per
    // root, and where a start tells what of an untrusted project it did not use.
    std::shared_ptr<const runtimes::LaunchEnvironment> launch_environment =
        std::make_shared<runtimes::LaunchEnvironment>();
    std::function<bool(const fs::path& root)> trusted;
    std::shared_ptr<runtimes::LaunchCache> launch_cache = std::make_shared<runtimes::LaunchCache>();
    std::function<void(const LanguageServer&, const std::string&)> warn;
};

// A started or attached server, until its generation ends.
struct ConnectedServer {
    std::shared_ptr<platform::Child> child;  // none for a server that was already listening
    std::shared_ptr<RpcConnection> connection;
    std::optional<Latch> collector;  // set when the output collector has ended
};

// A start that failed answers, its text the server's status message, one of:
// language_server_misconfigured (the server is misconfigured), language_server_cannot_start (it
// is crashed and not started again), language_server_crashed (a crash, restarted as one: the
// output collector of the process it started, if any, is handed beside it), or the editor's
// cancelled failure when the stop token ended the start.

// The handler every connection gets until server requests and notifications are served.
class DefaultMessageHandler : public ServerMessageHandler {
public:
    void on_notification(const std::string&, json) override {}
    RpcOutcome on_request(const std::string& method, json) override;
    void on_closed() override {}
};

// Reads a stream by lines (cut at 400 characters, blank ones skipped) into `sink` until it ends.
asio::awaitable<void> collect_output_lines(std::unique_ptr<ByteStream> stream,
                                           std::function<void(std::string)> sink, Latch ended);

// "exit code: 3", or "signal: 9" for a process a signal ended.
std::string exit_status_text(const platform::ExitStatus& status);

// Waits for the child to end (its group is killed as it is reaped), at most `limit` when given.
asio::awaitable<std::optional<platform::ExitStatus>> wait_for_child(
    const std::shared_ptr<platform::Child>& child, std::optional<std::chrono::milliseconds> limit);

// Ends a server: gracefully `shutdown` (1 s), `exit`, 1 s for the process; then its process group
// is killed in every case and the connection's stop token cancelled last.
asio::awaitable<void> stop_server_process(const std::shared_ptr<RpcConnection>& connection,
                                          const std::shared_ptr<platform::Child>& child, bool graceful);

// One server's task: generations until it is stopped or not to be restarted.
asio::awaitable<void> supervise_server(std::shared_ptr<ServerContext> context,
                                       std::shared_ptr<LanguageServer> server, fs::path program,
                                       std::uint64_t generation, CancelToken stop);

}  // namespace tarnwick::editor::lsp
