/*
 * Runs a language server from launch through handshake to its end, and starts it again after a
 * crash. supervise_server loops over run_server, which prepares the launch, connects over pipes or
 * TCP, sends "initialize" and then stays in watch_server until something ends the run. A run is
 * identified by its generation number: late reports from an earlier one are recognised by
 * comparing that number under server.mutex and dropped. The small state functions change the
 * shared LanguageServer record under that mutex, and status listeners are called with a snapshot
 * after it is released. A delay passed back up to supervise_server means "restart after this
 * long", an empty one means the server stays down.
 */
#include "editor/lsp/server.h"

#include <signal.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "core/error_log.h"
#include "core/utf8.h"
#include "editor/lsp/definitions.h"
#include "editor/lsp/positions.h"
#include "editor/lsp/runtimes/jdtls.h"
#include "editor/lsp/runtimes/node_servers.h"
#include "editor/lsp/tcp.h"

namespace tarnwick::editor::lsp {

using namespace std::chrono_literals;

std::string_view status_name(ServerStatus status) {
    switch (status) {
        case ServerStatus::starting:
            return "starting";
        case ServerStatus::ready:
            return "ready";
        case ServerStatus::busy:
            return "busy";
        case ServerStatus::crashed:
            return "crashed";
        case ServerStatus::stopped:
            return "stopped";
        case ServerStatus::missing:
            return "missing";
        case ServerStatus::misconfigured:
            return "misconfigured";
    }
    // Reached only when the value matches none of the cases above, so a number cast into the
    // enumeration still gets a name.
    return "crashed";
}

// A crashed server is not live even while its restart delay runs; it becomes live again when
// begin_restart sets starting.
bool status_is_live(ServerStatus status) {
    return status == ServerStatus::starting || status == ServerStatus::ready || status == ServerStatus::busy;
}

// Two fallbacks differ here. Capabilities that are missing or have no usable "textDocumentSync"
// give full, while a number other than 1 or 2, or an object without "change", gives none. So 2 and
// {"change": 2} are incremental, {"openClose": true} is none, and null is full.
SyncKind sync_kind_from(const json& capabilities) {
    auto of_number = [](const json& value) {
        if (value.is_number_integer() || value.is_number_unsigned()) {
            const auto n = value.get<std::int64_t>();
            if (n == 1) return SyncKind::full;
            if (n == 2) return SyncKind::incremental;
        }
        return SyncKind::none;
    };
    if (!capabilities.is_object()) return SyncKind::full;
    auto sync = capabilities.find("textDocumentSync");
    if (sync == capabilities.end()) return SyncKind::full;
    if (sync->is_number()) return of_number(*sync);
    if (sync->is_object()) {
        auto change = sync->find("change");
        return change == sync->end() ? SyncKind::none : of_number(*change);
    }
    return SyncKind::full;
}

// Counts characters but cuts at a byte offset, so a multi-byte character is never split: "héllo"
// clipped to 2 characters keeps 3 bytes, "hé". A text with fewer characters than the limit comes
// back whole.
std::string clip_chars(std::string text, std::size_t chars) {
    std::size_t count = 0, at = 0;
    while (at < text.size() && count < chars) {
        at += app::decode_utf8(std::string_view(text).substr(at)).length;
        ++count;
    }
    text.resize(at);
    return text;
}

// The callers in this file hold server.mutex, and a new caller must too. Status, message, overrun,
// generation, pid and the output tail are left alone, because callers set those differently: a
// crash keeps its message, a restart clears it. Full sync is the value until
// accept_initialize_answer reads the real one.
void reset_connection_state(LanguageServer& server) {
    server.initialized = false;
    server.capabilities = nullptr;
    server.connection.reset();
    server.pending.clear();
    server.open_documents.clear();
    server.lent_documents.clear();
    server.sync_kind = SyncKind::full;
    server.wants_full_text = true;
    server.progress_tokens.clear();
    server.progress_told_at.reset();
    server.told_indentation.reset();
    server.indentation_epoch = 0;
    server.indentation_files.clear();
}

namespace {

// "/a/b//" becomes "/a/b", while "/" keeps its only slash. The result points into `root`, so it
// must not outlive that path.
std::string_view root_text(const fs::path& root) {
    std::string_view text = root.native();
    while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
    return text;
}

}  // namespace

// Orders by thread, then root, then name. Roots compare by component with trailing slashes
// removed, so "/a/b" and "/a/b/" are the same key and cannot lead to two servers for one folder.
// path::compare gives a plain int, hence the mapping to a strong ordering.
std::strong_ordering ServerKey::operator<=>(const ServerKey& other) const {
    if (auto c = thread_id <=> other.thread_id; c != 0) return c;
    const int roots = fs::path(root_text(root)).compare(fs::path(root_text(other.root)));
    if (roots != 0) return roots < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return name <=> other.name;
}

nlohmann::json to_json(const ServerStatusInfo& info) {
    nlohmann::json out = {{"threadId", info.thread_id},
                          {"server", info.id},
                          {"name", info.name},
                          {"status", status_name(info.status)}};
    // Optional fields are left out rather than sent as null or false, so a reader must test for
    // their presence.
    if (info.message) out["message"] = *info.message;
    if (info.untrusted) out["untrusted"] = true;
    if (info.overrun) out["reason"] = limit_name(*info.overrun);
    return out;
}

LanguageServer::LanguageServer(ServerKey key, std::uint32_t id, LanguageServerConfig definition)
    : key(std::move(key)), id(id), definition(std::move(definition)) {}

namespace {

// Rounds down at each unit: 59 s stays "59 s", 150 s is "2 min", and 7500 s is 125 minutes, so "2
// h 5 min".
std::string duration_text(std::chrono::steady_clock::duration ran) {
    // The span can be negative: server_status_snapshot reads the clock before it takes the lock,
    // and a progress may begin in between. It then counts as 0 s.
    const auto seconds =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(ran).count());
    if (seconds < 60) return std::to_string(seconds) + " s";
    const auto minutes = seconds / 60;
    if (minutes < 60) return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

}  // namespace

// Call with server.mutex held, as server_status_snapshot does. A stored message wins; only a busy
// server without one is described by its progress, choosing the titled one that began first. With
// title "Indexing", message "40/100" and 150 s gone the text is "Indexing, running for 2 min:
// 40/100".
std::optional<std::string> shown_message(const LanguageServer& server,
                                         std::chrono::steady_clock::time_point now) {
    if (server.message || server.status != ServerStatus::busy) return server.message;
    const RunningProgress* oldest = nullptr;
    for (const auto& [token, progress] : server.progress_tokens)
        if (!progress.title.empty() && (!oldest || progress.begun < oldest->begun)) oldest = &progress;
    if (!oldest) return std::nullopt;
    std::string text = oldest->title + ", running for " + duration_text(now - oldest->begun);
    if (!oldest->message.empty()) text += ": " + oldest->message;
    return text;
}

// Copies everything under one lock, so status and message belong together and listeners can work
// on the copy without holding the mutex.
ServerStatusInfo server_status_snapshot(const LanguageServer& server) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(server.mutex);
    return ServerStatusInfo{server.key.thread_id,       server.id,        server.key.name, server.status,
                            shown_message(server, now), server.untrusted, server.overrun};
}

// Returns whether there is something new to tell. A stopped server refuses every status here, so a
// run that is still winding down cannot bring it back to life on the record. The comparison has to
// come before the message is moved into place.
bool set_status_for(LanguageServer& server, std::uint64_t generation, ServerStatus status,
                    std::optional<std::string> message) {
    std::lock_guard lock(server.mutex);
    if (generation != server.generation || server.status == ServerStatus::stopped) return false;
    bool changed = server.status != status || server.message != message;
    server.status = status;
    server.message = std::move(message);
    server.untrusted = false;
    return changed;
}

// Keeps the newest kOutputLinesKept lines, dropping the oldest first. The generation check stops
// the last output of an earlier process from appearing in the crash message of its successor.
void record_output_line(LanguageServer& server, std::uint64_t generation, std::string line) {
    std::lock_guard lock(server.mutex);
    if (generation != server.generation) return;
    server.output_tail.push_back(std::move(line));
    if (server.output_tail.size() > kOutputLinesKept) server.output_tail.pop_front();
}

// Decides whether a crash is followed by a restart, and builds its message. The result has three
// meanings: CrashStale when the crash belongs to another generation or a stopped server, a delay
// when a restart is due, and an empty delay when the server stays crashed.
CrashOutcome record_crash(LanguageServer& server, std::uint64_t generation, const std::string& exit_text) {
    std::lock_guard lock(server.mutex);
    if (generation != server.generation || server.status == ServerStatus::stopped) return CrashStale{};
    std::optional<std::chrono::milliseconds> delay;
    const auto now = std::chrono::steady_clock::now();
    // A run of at least 180 s forgives earlier crashes, and this one counts as the first of a new
    // series. A missing start time counts as a quick crash.
    if (server.started_at && now - *server.started_at >= 180s) {
        server.quick_crashes = 1;
        delay = 500ms;
    } else {
        const std::uint32_t previous = server.quick_crashes;
        server.quick_crashes = previous + 1;
        // Quick crashes in a row wait 500, 1000 and 2000 ms (500 shifted by 0, 1 and 2); the
        // fourth gets no delay and ends the restarts. After a long run the count stands at 1, so
        // the next quick crash waits 1000 ms.
        if (server.quick_crashes <= 3) delay = std::chrono::milliseconds(500 << previous);
    }
    std::string message = exit_text;
    if (!server.output_tail.empty()) {
        message += ":\n";
        std::size_t first = server.output_tail.size() > 5 ? server.output_tail.size() - 5 : 0;
        for (std::size_t i = first; i < server.output_tail.size(); ++i) {
            if (i > first) message += '\n';
            message += server.output_tail[i];
        }
    }
    if (delay) message += "\nRestarting\u2026";
    server.status = ServerStatus::crashed;
    server.message = std::move(message);
    reset_connection_state(server);
    return delay;
}

// Opens the next generation, but only from crashed: a server stopped during the restart delay has
// status stopped and gets nothing. Raising the number is what makes late reports from the old run
// stale. Number and new stop token change under the same lock, so a mark_stopped that follows
// cancels the token of the new run.
std::optional<std::pair<std::uint64_t, CancelToken>> begin_restart(LanguageServer& server,
                                                                   std::uint64_t generation) {
    std::lock_guard lock(server.mutex);
    if (generation != server.generation || server.status != ServerStatus::crashed) return std::nullopt;
    server.generation += 1;
    server.stop = CancelToken{};
    server.status = ServerStatus::starting;
    server.message.reset();
    server.overrun.reset();
    server.started_at = std::chrono::steady_clock::now();
    server.output_tail.clear();
    reset_connection_state(server);
    server.pid.reset();
    return std::pair{server.generation, server.stop};
}

// The status is set before the token is cancelled, so a run that wakes on the token already finds
// the server stopped. The token is copied under the lock and cancelled outside it, as whatever
// wakes may need the mutex itself. The generation does not change; the checks for stopped reject
// later reports.
void mark_stopped(LanguageServer& server) {
    CancelToken stop;
    {
        std::lock_guard lock(server.mutex);
        server.status = ServerStatus::stopped;
        server.message.reset();
        server.overrun.reset();
        reset_connection_state(server);
        stop = server.stop;
    }
    stop.cancel();
}

// Only notes the limit on the connection; the run that owns the connection notices it, ends the
// process and reports. Without a generation the current connection is meant, whichever it is.
// Without a connection nothing is recorded.
void breach_limit(LanguageServer& server, std::optional<std::uint64_t> generation, ServerLimit limit) {
    std::shared_ptr<RpcConnection> connection;
    {
        std::lock_guard lock(server.mutex);
        if (generation && *generation != server.generation) return;
        connection = server.connection;
    }
    if (connection) connection->breach().record(limit);
}

// Leaves the server crashed but, unlike record_crash, offers no delay: a server past a limit is
// not restarted by its supervisor. A false result means the run is stale or stopped and nothing
// must be reported.
bool record_overrun(LanguageServer& server, std::uint64_t generation, ServerLimit limit) {
    std::lock_guard lock(server.mutex);
    if (generation != server.generation || server.status == ServerStatus::stopped) return false;
    server.status = ServerStatus::crashed;
    server.message = overrun_message(server.key.name, limit);
    server.overrun = limit;
    reset_connection_state(server);
    return true;
}

// Null while the server is starting, although the connection is already stored during the
// handshake. The shared pointer keeps the object alive for the caller even if a crash resets the
// server's own copy meanwhile.
std::shared_ptr<RpcConnection> server_live_connection(const LanguageServer& server) {
    std::lock_guard lock(server.mutex);
    if (server.status != ServerStatus::ready && server.status != ServerStatus::busy) return nullptr;
    return server.connection;
}

// Used when the context makes no handler. The server gets a proper JSON-RPC error instead of
// waiting for a reply that never comes.
RpcOutcome DefaultMessageHandler::on_request(const std::string& method, json) {
    return std::unexpected(rpc_error(-32601, "method not found: " + method));
}

// ---- output lines ----

asio::awaitable<void> collect_output_lines(std::unique_ptr<ByteStream> stream,
                                           std::function<void(std::string)> sink, Latch ended) {
    // `line` carries an unfinished line from one read to the next: reads of "ab\ncd" and "ef\n"
    // give "ab" and "cdef". Both ways out of this function set `ended`, because
    // report_server_crash waits on it for the last output.
    auto bell = std::make_shared<Bell>(co_await asio::this_coro::executor);
    auto read = std::make_shared<ByteStream::ReadState>(bell);
    std::string line;
    auto flush = [&] {
        // Repairing the encoding waits until a whole line is there, since a read may end in the
        // middle of a multi-byte character.
        std::string text = app::to_valid_utf8(line);
        line.clear();
        // Trailing white space goes (the CR of a CR LF among it); leading white space stays.
        std::string_view trimmed = app::trim_unicode_space(text);
        if (trimmed.empty()) return;
        // Cuts after the last character that is not white space, measured from the start of the
        // text: in "  ab \r\n" the trimmed part begins at 2 and is 2 long, so 4 bytes remain, "
        // ab".
        text.resize(static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
        if (text.empty()) return;
        sink(clip_chars(std::move(text), kOutputLineChars));
    };
    for (;;) {
        // The bell may ring without the read being finished, so `done` is checked again under the
        // read's lock after every wake.
        stream->start_read(read);
        for (;;) {
            {
                std::lock_guard lock(read->mutex);
                if (read->done) break;
            }
            if (!co_await bell->wait()) {
                ended.set();
                co_return;
            }
        }
        if (read->error || read->count == 0) break;
        std::string_view chunk(read->buffer, read->count);
        while (!chunk.empty()) {
            std::size_t lf = chunk.find('\n');
            if (lf == std::string_view::npos) {
                line.append(chunk);
                break;
            }
            line.append(chunk.substr(0, lf + 1));
            chunk.remove_prefix(lf + 1);
            flush();
        }
        // A line without its end is cut where a reader of 8 KiB would cut it.
        if (line.size() >= 8192) flush();
    }
    // The output may end without a line feed, and that last line is often the one that explains a
    // crash.
    if (!line.empty()) flush();
    ended.set();
}

// ---- processes ----

std::string exit_status_text(const platform::ExitStatus& status) {
    // A process ended by a signal has no exit code. With neither value set the text is "signal:
    // 0".
    if (status.code) return "exit code: " + std::to_string(*status.code);
    return "signal: " + std::to_string(status.signal.value_or(0));
}

// Returns the exit status, or nothing when the limit passes first; it does not end the child
// itself. Pidfd, deadline and poll timer all ring one bell, and the loop then looks at the child
// again, so a wake for any reason is harmless. The handlers hold the bell by shared pointer, since
// they may still run after this coroutine has returned.
asio::awaitable<std::optional<platform::ExitStatus>> wait_for_child(
    const std::shared_ptr<platform::Child>& child, std::optional<std::chrono::milliseconds> limit) {
    auto executor = co_await asio::this_coro::executor;
    auto bell = std::make_shared<Bell>(executor);
    const auto start = std::chrono::steady_clock::now();
    std::optional<asio::posix::stream_descriptor> pidfd;
    // A pid can be given to another process once its own has been reaped, so the pidfd is opened
    // inside this callback rather than from a pid remembered earlier. If it cannot be opened,
    // `pidfd` stays empty and the 50 ms polling takes over.
    child->while_unreaped([&](pid_t pid) {
        platform::UniqueFd fd = platform::open_pidfd(pid);
        if (fd) pidfd.emplace(executor, fd.release());
    });
    if (pidfd)
        pidfd->async_wait(asio::posix::stream_descriptor::wait_read,
                          [bell](const asio::error_code&) { bell->ring(); });
    asio::steady_timer deadline(executor);
    if (limit) {
        deadline.expires_at(start + *limit);
        deadline.async_wait([bell](const asio::error_code&) { bell->ring(); });
    }
    // Without a pidfd the child is looked at every 50 ms.
    asio::steady_timer poll(executor);
    for (;;) {
        // Looked at before the first wait, so a child that has already ended is reported at once,
        // even with a limit of zero.
        auto status = child->try_wait_ending_group();
        if (!status) co_return platform::ExitStatus{};  // waiting failed: counts as ended
        if (*status) co_return **status;
        if (limit && std::chrono::steady_clock::now() - start >= *limit) co_return std::nullopt;
        if (!pidfd) {
            poll.expires_after(50ms);
            poll.async_wait([bell](const asio::error_code&) { bell->ring(); });
        }
        if (!co_await bell->wait()) co_return std::nullopt;
    }
}

asio::awaitable<void> stop_server_process(const std::shared_ptr<RpcConnection>& connection,
                                          const std::shared_ptr<platform::Child>& child, bool graceful) {
    // Without a process of our own, only the connection can be ended.
    if (!child) {
        if (connection) connection->stop().cancel();
        co_return;
    }
    // No co_await inside a condition: GCC 12 miscompiles some of those.
    bool ended = false;
    // The LSP order is the "shutdown" request first and the "exit" notification after it. With up
    // to 1 s for the answer and 1 s for the exit, a server that reacts to neither is killed after
    // about 2 s.
    if (graceful && connection) {
        auto shut_down = co_await send_request(connection, "shutdown", nullptr, 1s);
        ignore_failure(shut_down, "a server that does not answer its shutdown is killed below");
        send_notification(*connection, "exit", nullptr);
        auto status = co_await wait_for_child(child, 1000ms);
        ended = status.has_value();
    }
    if (!ended) {
        // The whole process group is signalled, so helpers the server started in it go too. The
        // wait afterwards reaps the child.
        child->signal_group(SIGKILL);
        co_await wait_for_child(child, std::nullopt);
    }
    // Cancelled last, because the shutdown exchange above still needs the connection.
    if (connection) connection->stop().cancel();
}

// ---- a generation ----

namespace {

void report(ServerContext& context, LanguageServer& server, std::uint64_t generation, ServerStatus status,
            std::optional<std::string> message) {
    // The listener hears only real changes of a current run, and is called after set_status_for
    // has released the mutex.
    if (set_status_for(server, generation, status, std::move(message)))
        context.status_listener(server_status_snapshot(server));
}

// A server past a limit is left crashed with the reason: its diagnostics go first (a report that
// raced the stop finds the reason on the record and is not kept), then the status goes out.
void report_overrun(ServerContext& context, const std::shared_ptr<LanguageServer>& server,
                    std::uint64_t generation, ServerLimit limit) {
    if (!record_overrun(*server, generation, limit)) return;
    app::log_error("[lsp] " + overrun_message(server->key.name, limit));
    if (context.overran) context.overran(server);
    context.status_listener(server_status_snapshot(*server));
}

asio::awaitable<std::optional<std::chrono::milliseconds>> report_server_crash(
    ServerContext& context, LanguageServer& server, const std::string& message, std::uint64_t generation,
    const std::optional<Latch>& collector) {
    // The process may be gone before its last error lines are read. Waiting for the collector, at
    // most 250 ms, lets them reach the output tail before record_crash copies it into the message.
    if (collector) co_await collector->wait_for(250ms);
    auto outcome = record_crash(server, generation, message);
    if (std::holds_alternative<CrashStale>(outcome)) co_return std::nullopt;
    context.status_listener(server_status_snapshot(server));
    co_return std::get<1>(outcome);
}

asio::awaitable<Result<ConnectedServer>> connect_pipes(ServerContext& context,
                                                       std::shared_ptr<LanguageServer> server,
                                                       std::uint64_t generation, const PreparedLaunch& launch,
                                                       std::shared_ptr<ServerMessageHandler> handler,
                                                       std::shared_ptr<PositionConverter> converter) {
    const std::string name = server->key.name;
    // Every failure in this function is of the "cannot start" kind, which run_server reports as
    // crashed without a restart, since trying again at once would meet the same obstacle.
    if (launch.start_error)
        co_return std::unexpected(
            errors::language_server_cannot_start(name + " could not be started: " + *launch.start_error));
    auto process = spawn_server_stdio(launch.program, launch.spec, server->key.root, context.paths);
    if (!process)
        co_return std::unexpected(errors::language_server_cannot_start(
            name + " could not be started: " + process.error().message()));
    auto child = process->child();
    // The child is already running here, so it is killed and reaped before the error is returned;
    // otherwise it would live on with nobody holding it.
    if (!process->stdin_pipe() || !process->stdout_pipe()) {
        process->stdin_pipe().reset();
        child->signal_group(SIGKILL);
        co_await wait_for_child(child, std::nullopt);
        co_return std::unexpected(
            errors::language_server_cannot_start("the pipes of the process were not available"));
    }
    ConnectedServer connected;
    connected.child = child;
    if (process->stderr_pipe()) {
        Latch ended;
        connected.collector = ended;
        // The sink owns a reference to the server and remembers its generation, so lines read
        // after a restart are refused by record_output_line.
        auto sink = [server, generation](std::string line) {
            record_output_line(*server, generation, std::move(line));
        };
        asio::co_spawn(context.executor,
                       collect_output_lines(std::make_unique<ByteStream>(
                                                context.executor, std::move(process->stderr_pipe()), false),
                                            sink, ended),
                       kRecordPanics);
    }
    connected.connection =
        start_connection(context.executor, std::move(process->stdout_pipe()),
                         std::move(process->stdin_pipe()), false, std::move(handler), std::move(converter));
    co_return connected;
}

// The running phase: until the stop token, the process's end or the connection's end. A closed
// connection ends the generation over pipes too: a server that closed its output cannot answer.
asio::awaitable<std::optional<std::chrono::milliseconds>> watch_server(
    ServerContext& context, const std::shared_ptr<LanguageServer>& server, std::uint64_t generation,
    const CancelToken& stop, const std::shared_ptr<ConnectedServer>& held) {
    ConnectedServer connected = *held;
    const std::string name = server->key.name;
    auto executor = co_await asio::this_coro::executor;
    auto bell = std::make_shared<Bell>(executor);
    // Stop, closed connection, passed limit and process exit all ring the same bell. The bell does
    // not say which it was, so each turn of the loop checks them all, and the order of the checks
    // decides which reason wins.
    RingOnCancel on_stop(stop, bell);
    connected.connection->closed().ring_when_set(bell);
    connected.connection->breach().recorded().ring_when_set(bell);
    std::optional<asio::posix::stream_descriptor> pidfd;
    asio::steady_timer poll(executor);
    if (connected.child) {
        connected.child->while_unreaped([&](pid_t pid) {
            platform::UniqueFd fd = platform::open_pidfd(pid);
            if (fd) pidfd.emplace(executor, fd.release());
        });
        if (pidfd)
            pidfd->async_wait(asio::posix::stream_descriptor::wait_read,
                              [bell](const asio::error_code&) { bell->ring(); });
    }
    // What ended the watch; the waits that follow stand outside the loop (GCC 12 mixes up the
    // arguments of a co_await made inside nested blocks of it).
    std::string message;
    bool stopped = false;
    // A limit passed ends the connection's reader too: it comes before the closed connection.
    std::optional<ServerLimit> overrun;
    // A server that exits closes its output on the way: its exit, seen within a moment, is the
    // reason rather than the closed connection.
    std::optional<std::chrono::steady_clock::time_point> closed_since;
    for (;;) {
        bool wait_for_exit = false;
        // Checked first, so a server that exits because it was told to stop is not recorded as a
        // crash.
        if (stop.cancelled()) {
            stopped = true;
            break;
        }
        overrun = connected.connection->breach().limit();
        if (overrun) break;
        if (connected.child) {
            auto status = connected.child->try_wait_ending_group();
            if (!status) {
                message = name + " could not be waited for: " + status.error().message();
                break;
            }
            if (*status) {
                message = name + " exited: " + exit_status_text(**status);
                break;
            }
        }
        if (connected.connection->closed().is_set()) {
            const auto now = std::chrono::steady_clock::now();
            if (!closed_since) closed_since = now;
            // Example: the connection closes at 0 ms and the exit is seen at 40 ms, so the message
            // is "exited: exit code: 1". If the process is still running after 500 ms, the closed
            // connection is the reason. Without a child there is no exit to wait for.
            if (!connected.child || now - *closed_since >= 500ms) {
                message = name + " closed its connection";
                break;
            }
            wait_for_exit = true;
        }
        // The closed latch has already rung, so without this timer the loop could sleep past the
        // 500 ms. The 100 ms pace is for a child without a pidfd.
        if ((connected.child && !pidfd) || wait_for_exit) {
            poll.expires_after(wait_for_exit ? 20ms : 100ms);
            poll.async_wait([bell](const asio::error_code&) { bell->ring(); });
        }
        if (!co_await bell->wait()) co_return std::nullopt;
    }
    auto connection = connected.connection;
    auto child = connected.child;
    // What waits for a server past a limit goes at once; it is not asked to shut down.
    if (overrun) connection->queue()->close();
    // Only a requested stop is graceful. This finishes before the crash is reported, so the old
    // process has ended before a restart can begin.
    co_await stop_server_process(connection, child, stopped);
    if (stopped) co_return std::nullopt;
    if (overrun) {
        report_overrun(context, server, generation, *overrun);
        co_return std::nullopt;
    }
    auto delay = co_await report_server_crash(context, *server, message, generation, connected.collector);
    co_return delay;
}

asio::awaitable<std::optional<std::chrono::milliseconds>> run_server(std::shared_ptr<ServerContext> context,
                                                                     std::shared_ptr<LanguageServer> server,
                                                                     fs::path program,
                                                                     std::uint64_t generation,
                                                                     CancelToken stop) {
    // One run from preparation to end. The result is the delay before a restart; empty covers a
    // stop, a wrong configuration, a passed limit and too many quick crashes alike, and
    // supervise_server ends on it.
    const std::string name = server->key.name;
    LanguageServerConfig spec;
    {
        std::lock_guard lock(server->mutex);
        spec = server->definition;
    }
    // The preparation reads the disk, so it runs on the blocking pool.
    Latch prepared;
    auto launch = std::make_shared<std::optional<PreparedLaunch>>();
    context->spawn_blocking([context, spec, program, root = server->key.root, launch, prepared]() mutable {
        // No callback counts as a no. The answer is part of the cache lookup, so a launch prepared
        // under one answer is not reused under the other.
        const bool trusted = context->trusted && context->trusted(root);
        if (auto cached = context->launch_cache->find(root, spec, program, trusted)) {
            *launch = std::move(*cached);
        } else {
            *launch = prepare_server_launch(*context->launch_environment, context->paths, spec, program, root,
                                            trusted);
            context->launch_cache->store(root, spec, program, trusted, **launch);
        }
        prepared.set();
    });
    co_await prepared.wait();
    // Nothing has been started yet, so a stop during the preparation needs no cleaning up.
    if (stop.cancelled()) co_return std::nullopt;
    if (!*launch) {
        report(*context, *server, generation, ServerStatus::crashed,
               name + " could not be prepared: the task failed");
        co_return std::nullopt;
    }
    if (context->warn)
        for (const auto& note : (*launch)->notes) context->warn(*server, note);
    if ((*launch)->warning) {
        report(*context, *server, generation, ServerStatus::misconfigured, (*launch)->warning);
        co_return std::nullopt;
    }
    std::shared_ptr<ServerMessageHandler> handler;
    if (context->make_handler) handler = context->make_handler(server, generation);
    if (!handler) handler = std::make_shared<DefaultMessageHandler>();
    auto converter = std::make_shared<PositionState>();
    // Filled in during a TCP connect, so that even when connecting fails the crash report can wait
    // for the process's last output.
    std::optional<Latch> crash_collector;
    Result<ConnectedServer> connected;
    if ((*launch)->spec.connect) {
        connected = co_await connect_tcp_server(*context, server, generation, **launch, stop, handler,
                                                converter, crash_collector);
    } else {
        connected = co_await connect_pipes(*context, server, generation, **launch, handler, converter);
    }
    if (!connected) {
        const AppError& error = connected.error();
        // The kind of error decides what follows: only a crash goes through the restart count, the
        // next two kinds set a status and stay down.
        if (error.kind() == ErrorKind::language_server_crashed)
            co_return co_await report_server_crash(*context, *server, error.message(), generation,
                                                   crash_collector);
        // A cancelled start reports nothing.
        if (error.kind() == ErrorKind::language_server_misconfigured)
            report(*context, *server, generation, ServerStatus::misconfigured, error.message());
        else if (error.kind() == ErrorKind::language_server_cannot_start)
            report(*context, *server, generation, ServerStatus::crashed, error.message());
        co_return std::nullopt;
    }
    {
        // Stored before the handshake so that breach_limit can reach the connection during it. The
        // status is still starting, so server_live_connection does not hand it out yet.
        std::lock_guard lock(server->mutex);
        if (generation == server->generation) {
            server->launched = (*launch)->spec;
            server->connection = connected->connection;
            if (connected->child) server->pid = connected->child->pid();
        }
    }
    auto params = initialize_params(name, server->key.root, (*launch)->spec, context->paths);
    if (!params) {
        co_await stop_server_process(connected->connection, connected->child, false);
        report(*context, *server, generation, ServerStatus::crashed,
               name + " could not be initialized: " + params.error().message());
        co_return std::nullopt;
    }
    // The stop token cancels the request, so a stop never waits out the 120 s.
    auto answer = co_await send_request_with(connected->connection, "initialize", std::move(*params), 120s,
                                             std::nullopt, stop);
    // Checked before the answer: a cancelled request fails too, and would otherwise be counted as
    // a crash and restarted.
    if (stop.cancelled()) {
        ignore_failure(answer, "a stopped server is stopped, whatever its handshake gave");
        co_await stop_server_process(connected->connection, connected->child, false);
        co_return std::nullopt;
    }
    // Also ahead of the answer, because a passed limit can make the request fail. Taken as a
    // failed handshake it would be restarted, which a server past a limit is not.
    const auto early_overrun = connected->connection->breach().limit();
    if (early_overrun) {
        ignore_failure(answer, "the overrun is what is reported");
        connected->connection->queue()->close();
        co_await stop_server_process(connected->connection, connected->child, false);
        report_overrun(*context, server, generation, *early_overrun);
        co_return std::nullopt;
    }
    if (!answer) {
        co_await stop_server_process(connected->connection, connected->child, false);
        co_return co_await report_server_crash(*context, *server,
                                               name + " did not initialize: " + rpc_display(answer.error()),
                                               generation, connected->collector);
    }
    // Must come before the answer is accepted: accepting sends the pending messages and makes the
    // server ready, and the connection uses this same converter for positions.
    negotiate_position_encoding(*converter, *answer);
    // Refused when the server was stopped or replaced meanwhile; the process then goes without any
    // status being told.
    if (!accept_initialize_answer(*server, generation, *connected->connection, *answer)) {
        co_await stop_server_process(connected->connection, connected->child, false);
        co_return std::nullopt;
    }
    context->status_listener(server_status_snapshot(*server));
    if (context->handshake_done) context->handshake_done(server);
    auto held = std::make_shared<ConnectedServer>(std::move(*connected));
    auto delay = co_await watch_server(*context, server, generation, stop, held);
    co_return delay;
}

// jdtls takes its whole configuration from each one it is given, in the shape its start reads: the
// launch's options under the definition's current settings.
json jdtls_settings(const LanguageServer& server) {
    LanguageServerConfig spec = server.launched.value_or(server.definition);
    spec.settings = server.definition.settings;
    return runtimes::effective_server_settings(spec);
}

}  // namespace

// Reads `launched` and `told_indentation`, so hold server.mutex, as both callers here do. The
// indentation is merged last and therefore overrides the same keys in the user's settings; other
// keys stay.
json configuration_settings(const LanguageServer& server) {
    json settings =
        server.key.name == "jdtls" ? jdtls_settings(server) : server_settings_value(server.definition);
    if (server.key.name == "vtsls" && server.launched && server.launched->initialization_options)
        runtimes::add_vtsls_settings_plugins(settings, *server.launched->initialization_options);
    if (server.told_indentation)
        if (auto indentation = indentation_settings(server.key.name, *server.told_indentation)) {
            if (!settings.is_object()) settings = json::object();
            settings.merge_patch(*indentation);
        }
    return settings;
}

// Lets requests with the same indentation run side by side and keeps others out. The returned turn
// holds the lock, so the indentation cannot change until the caller lets it go. If 4 spaces are
// told, requests with 4 share the turn, and one with 2 waits for them, then tells the server.
// Without an indentation, or for a server with no setting for it, the turn is empty.
IndentationTurn settle_indentation(LanguageServer& server, const std::optional<Indentation>& indent) {
    IndentationTurn turn;
    if (!indent || !indentation_settings(server.key.name, *indent)) return turn;
    turn.shared = std::shared_lock(server.indentation_turns);
    {
        std::lock_guard lock(server.mutex);
        if (server.told_indentation == indent) return turn;
    }
    // A shared lock cannot be upgraded, so it is released before the sole one is requested;
    // keeping it would block this thread on itself. server.mutex is not held during the wait
    // either, which leaves the rest of the server usable.
    turn.shared = {};
    turn.sole = std::unique_lock(server.indentation_turns);
    std::lock_guard lock(server.mutex);
    // Another caller may have told the same indentation between the two locks, so it is compared
    // again. Before the handshake nothing is sent or recorded.
    if (server.told_indentation == indent || !server.initialized || !server.connection) return turn;
    // Set before the notification is built, because configuration_settings reads the indentation
    // from the server.
    server.told_indentation = indent;
    ++server.indentation_epoch;
    send_notification(*server.connection, "workspace/didChangeConfiguration",
                      {{"settings", configuration_settings(server)}});
    return turn;
}

// Everything happens under one lock: "initialized" goes first as the protocol demands, then the
// settings, then the queued messages in their order. Whoever takes the mutex sees either the queue
// still in use or all of it sent and `initialized` true, so a new message that respects the lock
// cannot overtake a queued one.
bool accept_initialize_answer(LanguageServer& server, std::uint64_t generation, RpcConnection& connection,
                              const json& answer) {
    std::lock_guard lock(server.mutex);
    if (generation != server.generation || server.status == ServerStatus::stopped) return false;
    auto caps = answer.is_object() ? answer.find("capabilities") : answer.end();
    // An answer without capabilities leaves null here, which sync_kind_from reads as full sync.
    server.capabilities = answer.is_object() && caps != answer.end() ? *caps : json(nullptr);
    server.sync_kind = sync_kind_from(server.capabilities);
    send_notification(connection, "initialized", json::object());
    if (server.definition.settings)
        send_notification(connection, "workspace/didChangeConfiguration",
                          {{"settings", configuration_settings(server)}});
    for (auto& [method, params] : server.pending) send_notification(connection, method, std::move(params));
    server.pending.clear();
    server.initialized = true;
    server.wants_full_text = server.sync_kind == SyncKind::full;
    server.status = ServerStatus::ready;
    server.message.reset();
    return true;
}

asio::awaitable<void> supervise_server(std::shared_ptr<ServerContext> context,
                                       std::shared_ptr<LanguageServer> server, fs::path program,
                                       std::uint64_t generation, CancelToken stop) {
    // Set however the task ends, also when the runtime drops it.
    struct Ended {
        Latch latch;
        ~Ended() { latch.set(); }
    } ended{server->task_ended};
    for (;;) {
        // A server that keeps crashing quickly runs four times, with waits of 0.5, 1 and 2 s
        // between, and then the loop ends.
        auto delay = co_await run_server(context, server, program, generation, stop);
        if (!delay) break;
        // The wait listens to the token of the run that just crashed, so a stop during the delay
        // ends the task at once.
        if (!co_await sleep_unless_cancelled(*delay, stop)) break;
        auto next = begin_restart(*server, generation);
        if (!next) break;
        // Both must be replaced together: with the old number the next run's reports would be
        // dropped as stale, and with the old token a stop would not reach it.
        generation = next->first;
        stop = next->second;
        context->status_listener(server_status_snapshot(*server));
        if (context->restarted) context->restarted(server);
    }
}

}  // namespace tarnwick::editor::lsp
