/*
 * Connects to a language server over TCP, starting its program first when nothing listens at the
 * configured address. connect_tcp_server resolves the address, refuses another host unless the
 * setting is trusted, and tries one connection. If that fails it spawns the program, drains its
 * output in the background and polls until the program accepts. When the port was picked here, the
 * connection must also be held by a process of the program's own group. The resulting socket is
 * split into a reading and a writing descriptor for the RPC connection; a failed start kills the
 * process group before it reports.
 */
#include "editor/lsp/tcp.h"
#include "core/expected.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/utf8.h"
#include "platform/socket_owner.h"

namespace tarnwick::editor::lsp {

using namespace std::chrono_literals;
using asio::ip::tcp;

namespace {

// Accepts one leading plus sign and then digits alone, so "+8080" gives 8080, while "+", "-1" and
// "80a" give nothing. 65536 is refused by the range check, and a number too long for unsigned by
// from_chars. Zero passes here; address_has_port refuses it.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

struct HostPort {
    std::string host;
    std::string port;
};

// Splits at the last colon, so "::1:8080" gives host "::1" and port "8080" even without brackets.
// Neither half is checked: both may be empty, and the port may be a word.
std::optional<HostPort> split_address(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string host(text.substr(0, colon));
    // "[::1]:8080": the brackets are not part of the address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return HostPort{host, std::string(text.substr(colon + 1))};
}

}  // namespace

// Needs a host that is not blank and a numeric port from 1 to 65535: ":8080" and "localhost:0" are
// both false.
bool address_has_port(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    if (app::trim_unicode_space(text.substr(0, colon)).empty()) return false;
    auto port = parse_port(text.substr(colon + 1));
    return port && *port >= 1;
}

bool args_use_port(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (arg.find("${port}") != std::string::npos) return true;
    return false;
}

// Binding to port 0 lets the system choose a free loopback port. The acceptor closes on return, so
// the number is not reserved and another program can bind it before the server does.
Expected<std::uint16_t, std::error_code> pick_free_port() {
    asio::io_context io;
    asio::error_code ec;
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    if (ec) return std::unexpected(std::error_code(ec.value(), std::system_category()));
    return acceptor.local_endpoint().port();
}

// Blocks the calling thread on an io_context of its own. The 500 ms bound the connection attempt,
// not the name lookup before it, and just the first address found is tried.
bool address_accepts_connections(std::string_view text) {
    auto parts = split_address(text);
    if (!parts) return false;
    asio::io_context io;
    asio::error_code ec;
    tcp::resolver resolver(io);
    auto results = resolver.resolve(parts->host, parts->port, ec);
    if (ec || results.empty()) return false;
    tcp::socket socket(io);
    bool connected = false;
    socket.async_connect(*results.begin(), [&](const asio::error_code& error) { connected = !error; });
    io.run_for(500ms);
    return connected;
}

// Judges the text without a lookup: apart from the exact word "localhost", a host name is not an
// address literal and gives false.
bool address_is_loopback(std::string_view text) {
    auto parts = split_address(text);
    if (!parts) return false;
    if (parts->host == "localhost") return true;
    asio::error_code ec;
    const auto address = asio::ip::make_address(parts->host, ec);
    return !ec && address.is_loopback();
}

// Tries one connection for about 500 ms, and gives nothing for a refusal as well as for a timeout.
// The connect handler and the timer ring the same bell, and the loop then looks at the shared
// state to see what happened.
asio::awaitable<std::optional<tcp::socket>> connect_once(tcp::endpoint endpoint) {
    auto executor = co_await asio::this_coro::executor;
    auto bell = std::make_shared<Bell>(executor);
    struct Attempt {
        std::mutex mutex;
        bool done = false;
        asio::error_code error;
    };
    // Shared with the connect handler, which may still run after this coroutine has returned and
    // its socket is closed.
    auto attempt = std::make_shared<Attempt>();
    tcp::socket socket(executor);
    socket.async_connect(endpoint, [attempt, bell](const asio::error_code& ec) {
        {
            std::lock_guard lock(attempt->mutex);
            attempt->done = true;
            attempt->error = ec;
        }
        bell->ring();
    });
    asio::steady_timer timer(executor, 500ms);
    timer.async_wait([bell](const asio::error_code&) { bell->ring(); });
    const auto deadline = std::chrono::steady_clock::now() + 500ms;
    for (;;) {
        {
            // The lock ends with this block, before the wait below: a coroutine may resume on
            // another thread, and a mutex must be unlocked by the thread that locked it. Looking
            // at the result before the deadline lets a connection that finished just in time win.
            std::lock_guard lock(attempt->mutex);
            if (attempt->done) {
                if (attempt->error) co_return std::nullopt;
                asio::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                co_return std::move(socket);
            }
        }
        if (std::chrono::steady_clock::now() >= deadline || !co_await bell->wait()) {
            asio::error_code ignored;
            socket.close(ignored);
            co_return std::nullopt;
        }
    }
}

std::optional<std::uint64_t> peer_socket_inode(const tcp::socket& socket) {
    asio::error_code ec;
    auto local = socket.local_endpoint(ec);
    if (ec) return std::nullopt;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return std::nullopt;
    // The server's socket has our two ends the other way round.
    return platform::tcp_socket_inode({remote.address().to_string(), remote.port()},
                                      {local.address().to_string(), local.port()});
}

bool peer_belongs_to_group(const tcp::socket& socket, pid_t pgrp) {
    auto inode = peer_socket_inode(socket);
    return inode && platform::process_group_holds_socket(pgrp, *inode);
}

namespace {

// Never shown: the stop that ended the start reports nothing.
AppError start_cancelled() {
    return errors::editor_failure(
        EditorError{.kind = EditorErrorKind::editor_cancelled, .message = "the start was cancelled"});
}

// IPv6 hosts get brackets, as in "[::1]:8080", so the port stays distinct from the address.
std::string endpoint_text(const tcp::endpoint& endpoint) {
    std::string host = endpoint.address().to_string();
    if (endpoint.address().is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(endpoint.port());
}

std::shared_ptr<RpcConnection> start_tcp_connection(const Executor& executor, tcp::socket socket,
                                                    std::shared_ptr<ServerMessageHandler> handler,
                                                    std::shared_ptr<PositionConverter> converter) {
    // Reader and writer each get a descriptor of their own; the writer's shuts the sending
    // direction down when it ends, which the reader's end does not.
    platform::UniqueFd write_fd(socket.release());
    // The duplicate refers to the same socket, so each side can close its descriptor without
    // taking the other's away. It is close-on-exec, so programs started later don't inherit it.
    platform::UniqueFd read_fd(::fcntl(write_fd.get(), F_DUPFD_CLOEXEC, 0));
    return start_connection(executor, std::move(read_fd), std::move(write_fd), true, std::move(handler),
                            std::move(converter));
}

// Sets the latch once both streams have ended. A missing stream counts as ended at once, otherwise
// the waits below would never finish.
asio::awaitable<void> drain_server_output(std::unique_ptr<ByteStream> out, std::unique_ptr<ByteStream> err,
                                          std::function<void(std::string)> sink, Latch ended) {
    auto executor = co_await asio::this_coro::executor;
    Latch out_ended, err_ended;
    if (out) {
        asio::co_spawn(executor, collect_output_lines(std::move(out), sink, out_ended), kRecordPanics);
    } else {
        out_ended.set();
    }
    if (err) {
        asio::co_spawn(executor, collect_output_lines(std::move(err), sink, err_ended), kRecordPanics);
    } else {
        err_ended.set();
    }
    co_await out_ended.wait();
    co_await err_ended.wait();
    ended.set();
}

// Kept apart from Failure because the caller reports them differently: a stop becomes the editor's
// cancelled failure, a Failure becomes a crash with its text as the message.
struct Cancelled {};
struct Failure {
    std::string text;
};

// Waits up to 120 s for the started program to accept a connection.
asio::awaitable<std::variant<tcp::socket, Cancelled, Failure>> wait_for_listener(
    tcp::endpoint endpoint, std::shared_ptr<platform::Child> child, CancelToken stop, std::string name,
    bool check_owner) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    const std::string address = endpoint_text(endpoint);
    for (;;) {
        std::optional<tcp::socket> socket = co_await connect_once(endpoint);
        // Without a picked port, whoever answers at the configured address is accepted, just as in
        // the attempt made before the start.
        if (socket && !check_owner) co_return std::move(*socket);
        // Until a program accepts the connection, only the listening socket's queue holds it and it
        // has no inode: however long a busy server takes to accept is waited for. Once a process
        // holds it, the moment between the kernel's naming it and the descriptor's arrival is the
        // only wait before a holder outside the server's group is named a stranger.
        std::optional<std::chrono::steady_clock::time_point> held_since;
        while (socket) {
            const auto inode = peer_socket_inode(*socket);
            if (inode && platform::process_group_holds_socket(child->pid(), *inode))
                co_return std::move(*socket);
            const auto now = std::chrono::steady_clock::now();
            // Set once, at the first sight of an inode, so the 2 s run from there. A holder seen
            // at 10.0 s that is still outside the group at 12.0 s fails the start, while a
            // connection without an inode keeps waiting up to the overall deadline.
            if (inode && !held_since) held_since = now;
            if (held_since && now - *held_since >= 2s)
                co_return Failure{name + " found another program listening on " + address};
            // Both breaks leave the reporting to the checks after the loop, which name the exit
            // status or the timeout.
            if (auto status = child->try_wait_ending_group(); status && *status) break;
            if (now >= deadline) break;
            const bool go_on = co_await sleep_unless_cancelled(20ms, stop);
            if (!go_on) co_return Cancelled{};
        }
        if (auto status = child->try_wait_ending_group(); status && *status)
            co_return Failure{name + " exited before accepting connections on " + address + " (" +
                              exit_status_text(**status) + ")"};
        if (std::chrono::steady_clock::now() >= deadline)
            co_return Failure{name + " did not accept connections on " + address + " within 120s"};
        // A refused attempt comes back quickly, so this pause keeps the loop from spinning. The
        // stop token cuts it short.
        if (!co_await sleep_unless_cancelled(200ms, stop)) co_return Cancelled{};
    }
}

}  // namespace

// Gives a connection, or an error whose kind decides what follows: misconfigured for a bad or
// refused address, cannot start when no port or process can be had, crashed when a server is gone
// or never became reachable. crash_collector is filled just when a process was started and then
// failed without being cancelled.
asio::awaitable<Result<ConnectedServer>> connect_tcp_server(
    ServerContext& context, std::shared_ptr<LanguageServer> server, std::uint64_t generation,
    const PreparedLaunch& launch, CancelToken stop, std::shared_ptr<ServerMessageHandler> handler,
    std::shared_ptr<PositionConverter> converter, std::optional<Latch>& crash_collector) {
    const std::string name = server->key.name;
    const std::string connect = *launch.spec.connect;
    auto invalid = [&] {
        return std::unexpected(
            errors::language_server_misconfigured("invalid language server address `" + connect + "`"));
    };
    auto parts = split_address(connect);
    if (!parts) co_return invalid();
    std::optional<tcp::endpoint> resolved;
    asio::error_code ec;
    auto literal = asio::ip::make_address(parts->host, ec);
    auto port = parse_port(parts->port);
    // A literal address with a numeric port needs no lookup. Anything else goes to the resolver,
    // so "localhost:8080" is looked up, and the first answer is taken.
    if (!ec && port) {
        resolved = tcp::endpoint(literal, *port);
    } else {
        tcp::resolver resolver(context.executor);
        auto answer = co_await resolver.async_resolve(parts->host, parts->port,
                                                      asio::experimental::as_tuple(asio::use_awaitable));
        const auto& results = std::get<1>(answer);
        if (!std::get<0>(answer) && !results.empty()) resolved = results.begin()->endpoint();
    }
    if (!resolved) co_return invalid();
    // Every open document would go to that address in clear: a project's settings may not send
    // them off this machine.
    if (!launch.spec.connect_trusted && !resolved->address().is_loopback())
        co_return std::unexpected(errors::language_server_misconfigured(
            "the language server address `" + connect +
            "` is not on this machine: only the global settings may name another host"));

    // A server already listening is used as it is. It has no child and no collector, so there is
    // no process to watch or reap.
    if (auto socket = co_await connect_once(*resolved)) {
        ConnectedServer connected;
        connected.connection = start_tcp_connection(context.executor, std::move(*socket), handler, converter);
        co_return connected;
    }
    if (launch.program.empty())
        co_return std::unexpected(errors::language_server_crashed(
            name + " no longer listens on " + endpoint_text(*resolved) + " and has no command to start"));

    std::optional<std::uint16_t> picked;
    tcp::endpoint endpoint = *resolved;
    if (args_use_port(launch.spec.args)) {
        auto free = pick_free_port();
        if (!free)
            co_return std::unexpected(
                errors::language_server_cannot_start("no free port: " + free.error().message()));
        picked = *free;
        endpoint = tcp::endpoint(asio::ip::address_v4::loopback(), *picked);
    }
    auto args =
        substitute_placeholders(launch.spec.args, app::to_valid_utf8(server->key.root.native()), picked);
    auto process = spawn_server_tcp(launch.program, args, launch.spec, server->key.root, context.paths);
    if (!process)
        co_return std::unexpected(errors::language_server_cannot_start(
            name + " could not be started: " + process.error().message()));
    auto child = process->child();
    Latch collector;
    // Holds the server by shared pointer, because the draining task can outlive this call. The
    // generation goes with each line to say which run it came from.
    auto sink = [server, generation](std::string line) {
        record_output_line(*server, generation, std::move(line));
    };
    auto stream = [&](platform::UniqueFd& fd) -> std::unique_ptr<ByteStream> {
        if (!fd) return nullptr;
        return std::make_unique<ByteStream>(context.executor, std::move(fd), false);
    };
    // Draining starts before the wait for the listener: a program that prints a lot while loading
    // would otherwise fill its pipe and block before it listens.
    asio::co_spawn(
        context.executor,
        drain_server_output(stream(process->stdout_pipe()), stream(process->stderr_pipe()), sink, collector),
        kRecordPanics);

    // A picked port may be taken by anyone before our server binds it: only a connection that
    // the server's own processes hold is taken.
    auto outcome = co_await wait_for_listener(endpoint, child, stop, name, picked.has_value());
    if (auto* socket = std::get_if<tcp::socket>(&outcome)) {
        ConnectedServer connected;
        connected.child = child;
        connected.collector = collector;
        connected.connection = start_tcp_connection(context.executor, std::move(*socket), handler, converter);
        co_return connected;
    }
    // The whole group is killed and the child reaped before any error is returned, so a restart
    // does not meet the old process still holding its port.
    child->signal_group(SIGKILL);
    co_await wait_for_child(child, std::nullopt);
    if (std::holds_alternative<Cancelled>(outcome)) co_return std::unexpected(start_cancelled());
    // Lets the caller wait for the last output lines of the failed process. A cancelled start has
    // returned by now and hands over none.
    crash_collector = collector;
    co_return std::unexpected(errors::language_server_crashed(std::get<Failure>(outcome).text));
}

}  // namespace tarnwick::editor::lsp
