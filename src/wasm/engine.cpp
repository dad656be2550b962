/*
 * Runs WebAssembly components in a separate Node process and talks to it in length-prefixed
 * frames. Engine starts that process when needed, keeps transpiled components in a cache folder
 * and opens stores; Connection owns the process, its pipes and two reading threads. A request is
 * registered under an id and sent, and the calling thread then waits in await, where it also runs
 * the host functions the component calls; their answers go back through the store's FIFO. When the
 * process ends, finish wakes the waiting requests with the reason, and the next Engine::connection
 * starts a new process.
 */
#include "wasm/engine.h"
#include "core/expected.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/digest.h"
#include "core/error_log.h"
#include "core/store.h"
#include "platform/process.h"
#include "platform/process_lookup.h"
#include "platform/random.h"
#include "wasm/fault.h"

namespace tarnwick::wasm {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// 64 MiB, tested before the body is allocated, so a wrong length cannot demand up to 4 GiB.
constexpr std::uint32_t kMaxFrame = 64u << 20;
// The longest line logged and the total for one run of the host process, both in bytes;
// read_errors applies them.
constexpr std::size_t kStderrLine = 2048;
constexpr std::size_t kStderrBudget = 1u << 20;
// Liveness bounds past a call's own deadline (which the host process enforces): a host process that
// says nothing for this long is ended.
constexpr auto kCallGrace = 30s;
// Also used when a world is described.
constexpr auto kTranspileBound = 300s;
// Shared by all connections. It counts final answers, not the host calls that come before them.
std::atomic<std::uint64_t> answers_routed{0};
constexpr auto kHelloBound = 60s;

// False means the end of the input or an error, possibly with part of the bytes already taken, so
// the caller cannot go on reading the stream.
bool read_exact(int fd, char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, out, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// An unknown name becomes `error`, the one kind that does not by itself make Store::call give up
// the store.
FailureKind failure_kind(std::string_view name) {
    if (name == "timeout") return FailureKind::timeout;
    if (name == "trap") return FailureKind::trap;
    if (name == "limit") return FailureKind::limit;
    if (name == "host") return FailureKind::host;
    if (name == "invalid") return FailureKind::invalid;
    return FailureKind::error;
}

// Missing fields get defaults, so an object without a kind becomes an `error` with whatever
// message it has.
Failure failure_of(const json& wire) {
    Failure failure;
    if (!wire.is_object()) return Failure{FailureKind::error, "the host process sent an unreadable failure"};
    failure.kind = failure_kind(wire.value("kind", ""));
    failure.message = wire.value("message", "");
    failure.at_memory_cap = wire.value("atMemoryCap", false);
    failure.output = wire.value("output", "");
    return failure;
}

// jco's messages run over several lines ("…\n\nCaused by:\n    …"): one line for a failure text.
std::string one_line(std::string_view text) {
    // Blank lines and "Caused by:" are dropped and the rest is joined with ": ", so a first line
    // "a" with the cause "b" becomes "a: b".
    std::string out;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
        if (line == "Caused by:") continue;
        if (!out.empty()) out += ": ";
        out += line;
    }
    return out;
}

// Lowest byte first, whatever the machine's own order: 300 is sent as 2c 01 00 00.
void put_u32(std::string& out, std::size_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A frame: the length of what follows, the length of the JSON, the JSON, then the values in the
// binary layout of wasm/values.h.
std::string frame_of(const json& message, std::string_view values = {}) {
    // dump throws on invalid UTF-8 by default. With `replace` such bytes become replacement
    // characters and the message still goes out.
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string frame;
    frame.reserve(8 + body.size() + values.size());
    // The first length leaves out its own four bytes but counts the four of the second. For the
    // JSON {"ok":true}, 11 bytes, without values, the lengths are 15 and 11 and the whole frame is
    // 19 bytes.
    put_u32(frame, 4 + body.size() + values.size());
    put_u32(frame, body.size());
    frame += body;
    frame += values;
    return frame;
}

}  // namespace

// One message from the host process and the values it carries.
struct Frame {
    json message;
    std::string values;
};

// Adding the same interface and function again replaces the earlier entry. The size bound is only
// stored here; Engine::instantiate sends it to the host process.
HostFunctions& HostFunctions::add(std::string interface, std::string function, HostBody body,
                                  std::uint32_t max_value_bytes) {
    entries_[{std::move(interface), std::move(function)}] = Entry{std::move(body), max_value_bytes};
    return *this;
}

HostFunctions& HostFunctions::set_after_call(std::function<void()> after_call) {
    after_call_ = std::move(after_call);
    return *this;
}

const HostFunctions::Entry* HostFunctions::find(std::string_view interface, std::string_view function) const {
    const auto found = entries_.find(std::pair<std::string, std::string>(interface, function));
    return found == entries_.end() ? nullptr : &found->second;
}

// What one request waits on: the messages routed to it (host calls, then its answer), or the end of
// the host process.
struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    // Filled by the reader thread and emptied by the thread in await, which looks here before it
    // looks at `ended`, so an answer that arrived before the process ended is still delivered.
    std::deque<Frame> inbox;
    std::optional<std::string> ended;
};

// One run of the host process: its pipes, the thread reading its answers and the one reading its
// standard error.
class Connection {
public:
    static Expected<std::shared_ptr<Connection>, std::string> spawn(const EngineOptions& options) {
        platform::SpawnOptions spawn;
        spawn.argv = {options.node};
        spawn.argv.insert(spawn.argv.end(), kNodeFlags.begin(), kNodeFlags.end());
        spawn.argv.push_back((options.host_program / "host.mjs").string());
        spawn.cwd = options.host_program;
        spawn.in = platform::Stdio::pipe;
        auto process = platform::spawn_process(spawn);
        if (!process) return std::unexpected(options.node + ": " + process.error().message());
        auto connection = std::shared_ptr<Connection>(new Connection(std::move(*process), options.log));
        // Both threads use the members, so they start only once the object is fully built.
        connection->start_threads();
        return connection;
    }

    ~Connection() {
        {
            std::lock_guard lock(write_mutex_);
            process_.stdin_pipe().reset();  // the host ends when its input does
        }
        // The reader reaps the process once its output ends.
        for (int i = 0; i < 200 && !ended_; ++i) std::this_thread::sleep_for(10ms);
        // A host that does not end within 200 waits of 10 ms, about two seconds, is killed. That
        // closes its ends of the pipes, which lets both threads leave their reads and be joined.
        if (!ended_) kill();
        if (reader_.joinable()) reader_.join();
        if (errors_.joinable()) errors_.join();
    }

    pid_t pid() const { return process_.pid(); }
    bool alive() const { return !ended_.load(); }

    void kill() {
        // The signal goes to the whole process group, so children of the host end too. The test
        // matters because a group signal for 0 would hit this program's own group, and one for 1
        // can reach every process it may signal.
        if (process_.pid() > 1) process_.child()->signal_group(SIGKILL);
    }

    // Sends a request under a new id; its answer and the host calls made under it reach the waiter.
    std::shared_ptr<Waiter> request(json message, std::string_view values = {}) {
        auto waiter = std::make_shared<Waiter>();
        {
            std::lock_guard lock(waiters_mutex_);
            // Tested under the lock that finish holds while it sets the flag and empties the map.
            // A new waiter is therefore either refused here or found by finish, and none is left
            // waiting for ever.
            if (ended_) {
                waiter->ended = end_text_;
                return waiter;
            }
            const auto id = next_id_++;
            message["id"] = id;
            // Registered before sending, because the answer can arrive before send returns and
            // route drops ids it does not know.
            waiters_[id] = waiter;
        }
        send(message, values);
        return waiter;
    }

    void send(const json& message, std::string_view values = {}) {
        const std::string frame = frame_of(message, values);
        // Held for the whole frame, or frames from two threads would mix in the pipe. The frame is
        // built before the lock is taken, so encoding holds nobody up.
        std::lock_guard lock(write_mutex_);
        // A host that went away is noticed by the reader, which fails every waiter.
        if (process_.stdin_pipe()) (void)platform::write_all_to_pipe(process_.stdin_pipe().get(), frame);
    }

    // Waits for the request's answer, serving the host calls made meanwhile. None when the host
    // process ended (end_text says how).
    std::optional<Frame> await(const std::shared_ptr<Waiter>& waiter, std::chrono::nanoseconds bound,
                               const HostFunctions* host, const World* world, int answers,
                               std::string& end_text) {
        for (;;) {
            std::unique_lock lock(waiter->mutex);
            // The bound limits silence, not the whole request: it starts anew after each host
            // call, and the time spent serving one does not count.
            const bool woke = waiter->changed.wait_for(
                lock, bound, [&] { return !waiter->inbox.empty() || waiter->ended.has_value(); });
            if (!woke) {
                lock.unlock();
                log("[wasm] the host process did not answer in time and was ended");
                // The loop goes on after the kill instead of returning. The reader then sees the
                // output end, and finish sets `ended`, which gives this wait its reason.
                kill();
                continue;
            }
            if (!waiter->inbox.empty()) {
                Frame frame = std::move(waiter->inbox.front());
                waiter->inbox.pop_front();
                lock.unlock();
                if (frame.message.value("op", "") != "host") return frame;
                // Host functions run on the thread that made the request, not on the reader, and
                // with the waiter unlocked, so other requests keep getting their messages
                // meanwhile.
                serve_host_call(frame, host, world, answers);
                continue;
            }
            end_text = *waiter->ended;
            return std::nullopt;
        }
    }

private:
    Connection(platform::Process process, std::function<void(std::string_view)> log)
        : process_(std::move(process)), log_(std::move(log)) {}

    void start_threads() {
        reader_ = std::thread([this] { read_answers(); });
        errors_ = std::thread([this] { read_errors(); });
    }

    void log(std::string_view line) {
        if (log_)
            log_(line);
        else
            app::log_error(line);
    }

    // The answer goes straight to the waiting worker through its store's FIFO.
    void serve_host_call(const Frame& frame, const HostFunctions* host, const World* world, int answers) {
        const std::string interface = frame.message.value("interface", "");
        const std::string function = frame.message.value("function", "");
        auto answer = [&]() -> Expected<std::string, std::string> {
            // The world is asked first, so a function it does not declare is refused even if
            // `host` has a body for it. Its declared types are also what arguments and result are
            // coded with.
            const json* type = world ? world->function(interface, function) : nullptr;
            if (!type) return std::unexpected(interface + " has no function " + function);
            const auto* entry = host ? host->find(interface, function) : nullptr;
            auto args = decode_values((*type)["params"], frame.values);
            if (args && (!entry || !entry->body)) {
                // A function the workbench gives no body yet: its error case where it has a text
                // one, else the call fails.
                const json& result_type = (*type)["result"];
                const std::string text = function + " is not available";
                // Index 1 of the pair is the type of the error case.
                if (result_type.is_object() && result_type.contains("result") &&
                    result_type["result"][1] == "string") {
                    std::string values;
                    if (encode_value(result_type, Value::err(Value::text(text)), values)) return values;
                }
                return std::unexpected(text);
            }
            if (!args) return std::unexpected(function + ": " + args.error().message());
            Result<Value> result;
            // An exception must not leave through await, because the worker would then still be
            // waiting on the FIFO for an answer. It becomes a failed call instead.
            try {
                result = entry->body(*args);
            } catch (const std::exception& e) {
                result = fault(std::string("a host function failed: ") + e.what());
            }
            if (!result) return std::unexpected(result.error().message());
            std::string values;
            // A null result type means the function returns nothing, and the reply then carries no
            // value bytes.
            if (const json& result_type = (*type)["result"]; !result_type.is_null())
                if (auto done = encode_value(result_type, *result, values); !done)
                    return std::unexpected(function + " answered " + done.error().message());
            return values;
        }();
        const std::string reply =
            answer ? frame_of({{"ok", true}}, *answer) : frame_of({{"fail", answer.error()}});
        // Requests that belong to no store (hello, transpile, world) pass -1, as there is no FIFO
        // to answer on.
        if (answers >= 0 && !write_answer(answers, reply))
            log("[wasm] a host-call answer could not reach its store");
    }

    // The FIFO is non-blocking: a worker ended at its deadline reads no more, and a large answer
    // must not hold the calling thread for ever.
    static bool write_answer(int fd, std::string_view frame) {
        // One deadline for the whole answer; progress does not extend it.
        const auto give_up = std::chrono::steady_clock::now() + kCallGrace;
        while (!frame.empty()) {
            const ssize_t wrote = ::write(fd, frame.data(), frame.size());
            if (wrote > 0) {
                frame.remove_prefix(static_cast<std::size_t>(wrote));
                continue;
            }
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0 && errno != EAGAIN) return false;
            if (std::chrono::steady_clock::now() >= give_up) return false;
            // The FIFO is full. Waiting in steps of at most 100 ms brings the loop back to the
            // deadline even when nobody reads.
            pollfd ready{fd, POLLOUT, 0};
            (void)::poll(&ready, 1, 100);
        }
        return true;
    }

    void route(Frame frame) {
        const json& message = frame.message;
        std::shared_ptr<Waiter> waiter;
        {
            std::lock_guard lock(waiters_mutex_);
            // A host call names the request it belongs to under "request" and leaves the waiter in
            // the map, since more calls and the answer follow. An answer comes under "id" and
            // takes the waiter out. Messages for unknown ids are dropped.
            const bool host_call = message.value("op", "") == "host";
            const auto key = host_call ? message.value("request", std::uint64_t{0})
                                       : message.value("id", std::uint64_t{0});
            const auto found = waiters_.find(key);
            if (found == waiters_.end()) return;
            waiter = found->second;
            if (!host_call) waiters_.erase(found);
        }
        // Worked out before the frame is moved into the inbox, because `message` refers into it.
        // The map's lock is already released, so the two mutexes are never held together.
        const bool answer = message.value("op", "") != "host";
        std::lock_guard lock(waiter->mutex);
        waiter->inbox.push_back(std::move(frame));
        if (answer) answers_routed.fetch_add(1);
        waiter->changed.notify_all();
    }

    void read_answers() {
        platform::set_thread_name("wasm-host-read");
        const int fd = process_.stdout_pipe().get();
        for (;;) {
            char header[4];
            if (!read_exact(fd, header, 4)) break;
            std::uint32_t size = 0;
            // The same byte order as put_u32. Going through unsigned char keeps a byte of 0x80 or
            // more from spreading its sign over the higher bits.
            for (int i = 0; i < 4; ++i)
                size |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
            // The stream cannot be trusted after such a length, so the process is ended rather
            // than the frame skipped.
            if (size > kMaxFrame) {
                log("[wasm] the host process sent a frame over the limit");
                kill();
                break;
            }
            std::string body(size, '\0');
            if (!read_exact(fd, body.data(), size)) break;
            std::uint32_t length = 0;
            for (int i = 0; i < 4 && size >= 4; ++i)
                length |= static_cast<std::uint32_t>(static_cast<unsigned char>(body[i])) << (8 * i);
            // `size >= 4` has to be tested first: `size - 4` is unsigned and would wrap for a
            // shorter frame. A frame that fails either test is handled like JSON that does not
            // parse.
            auto message = size >= 4 && length <= size - 4
                               ? json::parse(std::string_view(body).substr(4, length), nullptr, false)
                               : json(json::value_t::discarded);
            // The whole frame has been read by now, so the next one starts in the right place and
            // only this message is lost.
            if (message.is_discarded() || !message.is_object()) {
                log("[wasm] the host process sent an unreadable frame");
                continue;
            }
            route(Frame{std::move(message), body.substr(4 + length)});
        }
        finish();
    }

    void finish() {
        // The host is gone or going: make sure of it, then say how it ended.
        kill();
        std::string how = "unexpectedly";
        // Comes after the kill, because a host that closed its output but kept running would hold
        // up this wait.
        if (auto status = process_.wait(); status) {
            if (status->signal)
                how = "with signal " + std::to_string(*status->signal);
            else if (status->code)
                how = "with exit code " + std::to_string(*status->code);
        }
        std::map<std::uint64_t, std::shared_ptr<Waiter>> waiting;
        {
            std::lock_guard lock(waiters_mutex_);
            end_text_ = how;
            ended_ = true;
            // Swapped out so that the waiters can be woken without holding waiters_mutex_.
            waiting.swap(waiters_);
        }
        for (auto& [id, waiter] : waiting) {
            std::lock_guard lock(waiter->mutex);
            waiter->ended = how;
            waiter->changed.notify_all();
        }
    }

    void read_errors() {
        platform::set_thread_name("wasm-host-err");
        const int fd = process_.stderr_pipe().get();
        std::string pending;
        std::size_t logged = 0;
        char buffer[4096];
        auto emit = [&](std::string_view line) {
            // Only the logging stops at the budget; the pipe is still read, because the host would
            // block in its writes once the pipe was full.
            if (logged >= kStderrBudget) return;
            // The length before cutting is what counts towards the budget.
            logged += line.size();
            if (line.size() > kStderrLine) line = line.substr(0, kStderrLine);
            log("[wasm] host: " + std::string(line));
            if (logged >= kStderrBudget) log("[wasm] host: further output dropped");
        };
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t start = 0;
            // `start` moves past each complete line, and the used part is erased once after the
            // loop. An unfinished line stays for the next read.
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
                emit(std::string_view(pending).substr(start, nl - start));
                start = nl + 1;
            }
            pending.erase(0, start);
            // Text without a line end is logged once it exceeds the line limit, so `pending`
            // cannot keep growing. Only its first 2048 bytes reach the log.
            if (pending.size() > kStderrLine) {
                emit(pending);
                pending.clear();
            }
        }
        if (!pending.empty()) emit(pending);
    }

    platform::Process process_;
    std::function<void(std::string_view)> log_;
    // Guards the input pipe, both for writing whole frames and for closing it.
    std::mutex write_mutex_;
    // Guards the map of waiters, the next id and the end text.
    std::mutex waiters_mutex_;
    std::map<std::uint64_t, std::shared_ptr<Waiter>> waiters_;
    // Starts at 1, so the 0 that route assumes for a message without an id matches no request.
    std::uint64_t next_id_ = 1;
    // Atomic because alive and the destructor read it without the lock.
    std::atomic<bool> ended_{false};
    std::string end_text_;
    std::thread reader_;
    std::thread errors_;
};

std::uint64_t host_answers_routed() { return answers_routed.load(); }

Engine::Engine(EngineOptions options) : options_(std::move(options)) {}

// Stores share ownership of the connection, so the host process may outlive the engine until the
// last of them is gone.
Engine::~Engine() {
    std::lock_guard lock(mutex_);
    connection_.reset();
}

Result<std::shared_ptr<Engine>> Engine::start(EngineOptions options) {
    // A name with a slash is taken as a path and must be executable as it stands; a bare name is
    // looked up on PATH.
    const bool has_slash = options.node.find('/') != std::string::npos;
    if (has_slash ? ::access(options.node.c_str(), X_OK) != 0 : !platform::find_program_on_path(options.node))
        return fault("wasm engine: " + options.node + " was not found" + (has_slash ? "" : " on PATH"));
    std::error_code ec;
    if (!fs::is_regular_file(options.host_program / "host.mjs", ec))
        return fault("wasm engine: the host program is missing: " +
                     (options.host_program / "host.mjs").string());
    const auto transpiler =
        options.host_program / "node_modules/@bytecodealliance/jco-transpile/package.json";
    if (!fs::is_regular_file(transpiler, ec))
        return fault("wasm engine: the transpiler is missing: " + transpiler.parent_path().string());
    // No process has been started yet: the first call that needs one does so through connection().
    return std::shared_ptr<Engine>(new Engine(std::move(options)));
}

Result<std::shared_ptr<Connection>> Engine::connection() {
    // Held through the hello, so callers that arrive together share one process instead of each
    // starting their own. A caller must not hold mutex_ already.
    std::lock_guard lock(mutex_);
    if (connection_ && connection_->alive()) return connection_;
    // Stores opened on the ended connection keep their own pointer to it, and their calls go on
    // failing with the way it ended.
    connection_.reset();
    auto spawned = Connection::spawn(options_);
    if (!spawned) return fault("wasm engine: " + spawned.error());
    std::string ended;
    auto hello =
        (*spawned)->await((*spawned)->request({{"op", "hello"}}), kHelloBound, nullptr, nullptr, -1, ended);
    if (!hello || !hello->message.contains("ok"))
        return fault("wasm engine: the host process did not start (it ended " + ended + ")");
    // Kept only after the hello was answered, so a process that failed to start is not handed out
    // later.
    connection_ = *spawned;
    return connection_;
}

std::optional<pid_t> Engine::host_pid() {
    std::lock_guard lock(mutex_);
    if (connection_ && connection_->alive()) return connection_->pid();
    return std::nullopt;
}

Result<Component> Engine::load_component(const fs::path& path, const fs::path& cache_folder) {
    auto bytes = app::read_plain_file(path, kComponentMaxBytes);
    if (!bytes) return fault(path.string() + ": " + app::file_fault_cause(bytes.error(), path));
    // A result without bytes is reported as a missing file, apart from the read faults above.
    if (!*bytes) return fault(path.string() + ": " + std::strerror(ENOENT));
    return load_component(path, **bytes, cache_folder);
}

Result<Component> Engine::load_component(const fs::path& path, std::string_view bytes,
                                         const fs::path& cache_folder) {
    const std::string invalid = path.string() + ": not a valid plugin component: ";
    // The entry is named by the SHA-256 of the bytes, so a changed component gets a new folder,
    // and equal bytes at two paths share one.
    Component component{path, cache_folder / app::sha256_hex(bytes), app::sha256_hex(bytes)};
    std::error_code ec;
    // Reads from the final folder, not from staging. False covers a missing file, text that is not
    // JSON and JSON that is not an object.
    const auto read_types = [&]() -> bool {
        std::ifstream in(component.folder / "types.json", std::ios::binary);
        if (!in) return false;
        component.types = json::parse(in, nullptr, false);
        return !component.types.is_discarded() && component.types.is_object();
    };
    // A hit needs both files; an entry with usable code but no readable types is transpiled again.
    if (fs::is_regular_file(component.folder / "component.js", ec) && read_types()) return component;

    // Transpiled into a private folder beside the cache entry, which appears whole or not at all.
    fs::create_directories(cache_folder, ec);
    if (ec) return fault(cache_folder.string() + ": " + ec.message());
    const auto nonce = platform::random_hex(8);
    if (!nonce) return fault(cache_folder.string() + ": no random source");
    // The random part gives each caller its own folder, so two that transpile the same bytes do
    // not write over each other. It lies inside cache_folder because the rename below works only
    // within one file system.
    const fs::path staging = cache_folder / ("." + component.digest + "." + *nonce);
    fs::create_directory(staging, ec);
    if (ec) return fault(staging.string() + ": " + ec.message());
    auto drop_staging = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    {
        std::ofstream out(staging / "input.wasm", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed before the test, since a full disk may show only when the buffered bytes are
        // written.
        if (!out.flush()) {
            drop_staging();
            return fault((staging / "input.wasm").string() + ": " + std::strerror(errno));
        }
    }
    // Asked for only after a cache miss, so a cached component loads without a host process.
    auto connected = connection();
    if (!connected) {
        drop_staging();
        return fault(connected.error());
    }
    std::string ended;
    auto answer = (*connected)
                      ->await((*connected)
                                  ->request({{"op", "transpile"},
                                             {"input", (staging / "input.wasm").string()},
                                             {"out", staging.string()}}),
                              kTranspileBound, nullptr, nullptr, -1, ended);
    if (!answer) {
        drop_staging();
        return fault(invalid + "the plugin host ended " + ended);
    }
    if (answer->message.contains("failure")) {
        drop_staging();
        return fault(invalid + one_line(answer->message["failure"].value("message", "")));
    }
    // The input is there only for the transpiler and should not become part of the cache entry.
    fs::remove(staging / "input.wasm", ec);
    // A folder an older host left without the types is replaced.
    if (fs::exists(component.folder, ec) && !read_types()) fs::remove_all(component.folder, ec);
    // A folder with content is not replaced by a rename, so an entry that another caller finished
    // first stays whole and this one fails here.
    fs::rename(staging, component.folder, ec);
    if (ec) {
        // Another caller transpiled the same bytes meanwhile: theirs is as good.
        drop_staging();
        if (!fs::is_regular_file(component.folder / "component.js", ec))
            return fault(component.folder.string() + ": the transpiled component could not be kept");
    }
    // Read again from the final folder, which by now may hold this caller's result or another's.
    if (!read_types()) return fault(invalid + "its types were not kept");
    return component;
}

Result<std::shared_ptr<const World>> Engine::describe_world(const WorldSource& source) {
    // Package, world and dependencies, one to a line, so the same dependencies in another order
    // make a separate entry. The key holds paths and not contents: files that change later are not
    // read again for a key already in the map.
    std::string key = source.package.string() + "\n" + source.world;
    for (const auto& dep : source.dependencies) key += "\n" + dep.string();
    {
        // Released before connection() is called, which takes mutex_ itself.
        std::lock_guard lock(mutex_);
        if (auto found = worlds_.find(key); found != worlds_.end()) return found->second;
    }
    auto connected = connection();
    if (!connected) return fault(connected.error());
    json deps = json::array();
    for (const auto& dep : source.dependencies) deps.push_back(dep.string());
    std::string ended;
    auto answer = (*connected)
                      ->await((*connected)
                                  ->request({{"op", "world"},
                                             {"root", source.package.string()},
                                             {"deps", deps},
                                             {"world", source.world}}),
                              kTranspileBound, nullptr, nullptr, -1, ended);
    if (!answer) return fault("wasm engine: the plugin host ended " + ended);
    if (answer->message.contains("failure"))
        return fault("wasm engine: the world " + source.world + ": " +
                     one_line(answer->message["failure"].value("message", "")));
    const json& ok = answer->message["ok"];
    auto world = std::make_shared<World>();
    world->name = source.world;
    world->imports = ok.value("imports", json::object());
    world->exports = ok.value("exports", json::object());
    // Only interfaces are offered: the types a world's exports name come with them.
    for (auto it = world->imports.begin(); it != world->imports.end();)
        it = it->contains("instance") ? std::next(it) : world->imports.erase(it);
    // The WASI interfaces come first, then the package's own in the order the host process gave. A
    // name from that order is taken only if it is still among the imports after the loop above.
    for (const auto name : wasi_interfaces())
        world->interfaces.push_back(std::string(name) + "@" + std::string(kWasiVersion));
    for (const auto& name : ok.value("order", json::array()))
        if (name.is_string() && world->imports.contains(name.get<std::string>()))
            world->interfaces.push_back(name);
    // Two threads may have described the same world at once. emplace keeps the entry that came
    // first and both callers get it, so a key has one World object.
    std::lock_guard lock(mutex_);
    return worlds_.emplace(key, std::move(world)).first->second;
}

Expected<std::unique_ptr<Store>, Failure> Engine::instantiate(const Component& component,
                                                              std::shared_ptr<const World> world,
                                                              HostFunctions host,
                                                              std::optional<PluginLimits> own_limits) {
    if (!world) return std::unexpected(Failure{FailureKind::invalid, "no world to link the component to"});
    // The checks that need no host process come first, so a component that does not fit the world
    // is refused without starting one.
    if (auto refused = check_links(*world, component.types))
        return std::unexpected(Failure{FailureKind::invalid, *refused});
    json bounds = json::object();
    for (const auto& [name, entry] : host.entries()) {
        // Offering a function the world does not declare is an error, not something to ignore.
        if (!world->function(name.first, name.second))
            return std::unexpected(Failure{
                FailureKind::invalid,
                "the world " + world->name + " has no function " + name.second + " in " + name.first});
        // The key joins both names: interface a:b/c with function run becomes "a:b/c#run".
        bounds[name.first + "#" + name.second] = entry.max_value_bytes;
    }
    auto connected = connection();
    if (!connected) return std::unexpected(Failure{FailureKind::error, connected.error().message()});
    std::uint64_t id;
    fs::path answers_path;
    {
        // Covers the id counter and the scratch folder, which is made for the first store and
        // shared by the later ones. The unique id keeps their FIFO names apart.
        std::lock_guard lock(mutex_);
        id = next_store_++;
        if (!scratch_) {
            auto made = app::PrivateFolder::make("tarnwick-wasm-");
            if (!made)
                return std::unexpected(Failure{FailureKind::error, "wasm engine: " + made.error().message()});
            scratch_.emplace(std::move(*made));
        }
        answers_path = scratch_->path() / ("answers-" + std::to_string(id));
    }
    // Read and write here, so neither end waits for the other to open.
    if (::mkfifo(answers_path.c_str(), 0600) != 0)
        return std::unexpected(
            Failure{FailureKind::error, answers_path.string() + ": " + std::strerror(errno)});
    // As this descriptor also counts as a reader, writing to the FIFO raises no SIGPIPE when the
    // worker has gone.
    platform::UniqueFd answers(::open(answers_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!answers) {
        // Taken before unlink, which may change errno.
        const std::string why = std::strerror(errno);
        ::unlink(answers_path.c_str());
        return std::unexpected(Failure{FailureKind::error, answers_path.string() + ": " + why});
    }
    const PluginLimits limits = own_limits.value_or(options_.limits);
    // The cast rounds down, so a limit of 500 microseconds would become 0; the lower bound makes
    // it 1 ms.
    const auto timeout_ms = std::max<std::int64_t>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(limits.call_timeout).count());
    json interfaces = json::array();
    for (const auto& [name, _] : world->imports.items()) interfaces.push_back(name);
    json message = {{"op", "open"},
                    {"store", id},
                    {"dir", component.folder.string()},
                    {"interfaces", interfaces},
                    {"world", {{"imports", world->imports}, {"exports", world->exports}}},
                    {"bounds", bounds},
                    {"answers", answers_path.string()},
                    {"limits",
                     {{"memoryBytes", limits.memory_bytes},
                      {"callTimeoutMs", timeout_ms},
                      {"heapMb", limits.heap_mib},
                      {"instances", limits.max_instances},
                      {"memories", limits.max_memories},
                      {"tables", limits.max_tables},
                      {"outputBytes", limits.output_bytes},
                      {"valueBytes", HostFunctions::kDefaultValueBytes}}}};
    std::string ended;
    // The host functions are passed along already, because the component may call them while it is
    // being opened. The wait is longer than the call's own limit, so the host process has time to
    // report a timeout itself: with a limit of 5 s it is ended only after 35 s of silence.
    auto answer = (*connected)
                      ->await((*connected)->request(std::move(message)), limits.call_timeout + kCallGrace,
                              &host, world.get(), answers.get(), ended);
    // Runs after a failed open as well, since host functions may have been called before it
    // failed.
    host.after_call();
    // No Store exists yet whose destructor would remove the FIFO, so it is removed here.
    if (!answer || answer->message.contains("failure")) {
        ::unlink(answers_path.c_str());
        if (!answer) return std::unexpected(Failure{FailureKind::ended, ended});
        return std::unexpected(failure_of(answer->message["failure"]));
    }
    // `host` and `world` are moved only now, because await was using them through pointers. From
    // here on the store removes the FIFO.
    auto store = std::unique_ptr<Store>(new Store(*connected, id, std::move(world), std::move(host), limits,
                                                  std::move(answers), std::move(answers_path)));
    if (const json& ok = answer->message["ok"]; ok.is_object()) store->start_output_ = ok.value("output", "");
    return store;
}

Store::Store(std::shared_ptr<Connection> connection, std::uint64_t id, std::shared_ptr<const World> world,
             HostFunctions host, PluginLimits limits, platform::UniqueFd answers, fs::path answers_path)
    : connection_(std::move(connection)),
      id_(id),
      answers_(std::move(answers)),
      answers_path_(std::move(answers_path)),
      world_(std::move(world)),
      host_(std::move(host)),
      limits_(limits) {}

// The close is sent without waiting for its answer; route takes the waiter out of the map when
// that comes. A store that failed, or whose process has ended, sends nothing.
Store::~Store() {
    if (connection_->alive() && !failed_) (void)connection_->request({{"op", "close"}, {"store", id_}});
    ::unlink(answers_path_.c_str());
}

Expected<Returned, Failure> Store::call(std::string_view name, const std::vector<Value>& args) {
    // A failure that ended the store is final: later calls return that first failure without
    // asking the host process. No lock guards failed_ here, so calls on one store have to come one
    // at a time.
    if (failed_) return std::unexpected(*failed_);
    const json* type = world_->export_function(name);
    if (!type)
        return std::unexpected(Failure{FailureKind::error, "the world has no export " + std::string(name)});
    // Arguments that do not fit the declared types are refused before anything is sent, and the
    // store stays usable.
    auto values = encode_values((*type)["params"], args);
    if (!values)
        return std::unexpected(
            Failure{FailureKind::error, std::string(name) + ": " + values.error().message()});
    std::string ended;
    auto answer =
        connection_->await(connection_->request({{"op", "call"}, {"store", id_}, {"export", name}}, *values),
                           limits_.call_timeout + kCallGrace, &host_, world_.get(), answers_.get(), ended);
    host_.after_call();
    if (!answer) {
        // The store lived in the process that ended. A new process knows nothing of it, so the
        // caller has to instantiate again.
        failed_ = Failure{FailureKind::ended, ended};
        return std::unexpected(*failed_);
    }
    if (answer->message.contains("failure")) {
        const json& wire = answer->message["failure"];
        auto failure = failure_of(wire);
        // Only a refused request (an unknown export, a busy store) leaves the store as it was.
        if (failure.kind != FailureKind::error || wire.value("fatal", false)) failed_ = failure;
        return std::unexpected(std::move(failure));
    }
    const json& ok = answer->message["ok"];
    if (!ok.is_object())
        return std::unexpected(Failure{FailureKind::error, "the host process sent an unreadable answer"});
    Returned returned;
    returned.output = ok.value("output", "");
    if (const json& result = (*type)["result"]; !result.is_null()) {
        std::string_view in = answer->values;
        // decode_value moves `in` past what it has read, so anything left over means the bytes do
        // not match the declared type. The store is then given up as after a trap.
        auto value = decode_value(result, in);
        if (!value || !in.empty()) {
            failed_ = Failure{FailureKind::trap, std::string(name) + " returned " +
                                                     (value ? "bytes left over" : value.error().message())};
            return std::unexpected(*failed_);
        }
        returned.value = std::move(*value);
    }
    return returned;
}

}  // namespace tarnwick::wasm
