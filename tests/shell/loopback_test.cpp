// The loopback shell for real: a server on 127.0.0.1 with the dispatcher behind it, driven by an HTTP
// client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/application.h"
#include "app/dispatch.h"
#include "app/lifecycle.h"
#include "app/run.h"
#include "core/channel.h"
#include "core/events.h"
#include "shell/context/assets.h"
#include "shell/context/config.h"
#include "shell/frames.h"
#include "shell/http/loopback_shell.h"
#include "shell/page_dialogs.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One message of a stream in a shape both wire forms share, so a test can compare them field by
// field. `type` is "event" or "channel" and `data` the parsed JSON. `units` is filled only from
// the binary form, for output and channel text frames; the text form leaves it empty.
struct Frame {
    std::string type;
    json data;
    // An output frame's units, as the back end counted them.
    std::optional<std::uint32_t> units;
};

// Reads a little-endian number of any width up to eight bytes, going from the last byte to the
// first. The bytes 2C 01 give first 0x01, then (0x01 << 8) | 0x2C = 300. An empty view gives 0,
// and with more than eight bytes the highest ones would be shifted out.
std::uint64_t read_le(std::string_view bytes) {
    std::uint64_t value = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise widen to a negative number and set all the higher bits of `value`. Testing `i-- >
    // 0` before the decrement lets the unsigned index reach 0 and stop.
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// One page's event stream, read on a thread of its own, in either form.
class EventStream {
public:
    // Starts the request on its own thread, because Get does not return while the stream is open.
    // The thread is started in the body and not in the initializer list, so the mutex, the
    // condition variable and the buffer it uses are already constructed, although they are
    // declared after it.
    EventStream(std::uint16_t port, const std::string& token, const std::string& label,
                httplib::Headers extra = {}, shell::StreamForm form = shell::StreamForm::events)
        : client_("127.0.0.1", port), form_(form) {
        // Longer than the 10 s that the wait methods allow, so that a quiet stream is not ended by
        // this client's own timeout in the middle of such a wait.
        client_.set_read_timeout(60s);
        extra.emplace("X-Tarnwick-Token", token);
        const std::string path =
            "/__ipc/events?label=" + label + (form == shell::StreamForm::binary ? "&form=binary" : "");
        reader_ = std::thread([this, path, headers = std::move(extra)] {
            // Runs on the reader thread for each piece as it arrives; a piece may end in the
            // middle of a message, so the bytes are only collected here and parsed later.
            // Returning true keeps the request going.
            auto response = client_.Get(path, headers, [this](const char* data, size_t size) {
                std::lock_guard lock(mutex_);
                buffer_.append(data, size);
                changed_.notify_all();
                return true;
            });
            std::lock_guard lock(mutex_);
            // The response object exists only after Get has returned, so the content type is known
            // only once the stream has ended. It stays empty when the request failed or was
            // stopped.
            if (response) content_type_ = response->get_header_value("Content-Type");
            // Set under the mutex, together with the content type, so a waiter either sees the
            // flag in its predicate or is already waiting when the notification comes.
            ended_ = true;
            changed_.notify_all();
        });
    }
    // The order matters: stop() breaks off the blocked Get, and only then can the join return.
    // Joining first would wait until the server ended the stream or the read timed out. The thread
    // must be joined before the members it uses are destroyed.
    ~EventStream() {
        client_.stop();
        reader_.join();
    }

    // True once the stream's first message, `ready`, has come (the window is registered by then).
    bool wait_connected() {
        const std::string& ready = shell::ready_frame(form_);
        std::unique_lock lock(mutex_);
        // The predicate looks at the length only, or at the end of the stream, and the content is
        // compared once afterwards. A refused connection therefore gives false at once instead of
        // after 10 s, and so does an answer that begins with anything but the ready message.
        return changed_.wait_for(lock, 10s, [this, &ready] {
            return buffer_.size() >= ready.size() || ended_;
        }) && buffer_.starts_with(ready);
    }

    // The first `count` events and channel messages; fewer when the stream ends or 10 s pass.
    std::vector<Frame> wait_frames(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The whole buffer is parsed again on each wake-up, which keeps no parser state between
        // pieces: a message cut in two is simply absent until its rest has come. The lock is held
        // while parsing, since the reader thread appends to the same buffer.
        changed_.wait_for(lock, 10s, [&] { return parse().size() >= count || ended_; });
        // All messages that have come are returned, which can be more than `count`. Tests that
        // compare the size exactly therefore also check that nothing extra had arrived by then.
        return parse();
    }

    // False means that 10 s passed with the stream still open.
    bool wait_ended() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return ended_; });
    }

    // Once the stream has ended.
    std::string content_type() {
        std::lock_guard lock(mutex_);
        return content_type_;
    }

private:
    // Both parsers read `buffer_` without locking, so the caller must hold `mutex_`.
    std::vector<Frame> parse() const {
        return form_ == shell::StreamForm::binary ? parse_binary() : parse_events();
    }

    // An output frame is given back as the event it stands for, with its units beside it.
    std::vector<Frame> parse_binary() const {
        std::vector<Frame> frames;
        // A view and not a copy; it stays valid because the caller's lock keeps the reader from
        // appending, which could move the buffer.
        const std::string_view all = buffer_;
        // A frame is one byte of kind, four bytes of little-endian body size, then the body. `at`
        // moves only past frames that are complete, so it never exceeds the buffer's size and the
        // unsigned subtraction cannot wrap.
        for (std::size_t at = 0; all.size() - at >= shell::kFrameHead;) {
            const auto kind = static_cast<shell::FrameKind>(all[at]);
            const auto size = read_le(all.substr(at + 1, 4));
            // The body has not fully arrived: stop here and leave the frame for the next parse.
            if (all.size() - at - shell::kFrameHead < size) break;
            const std::string_view body = all.substr(at + shell::kFrameHead, size);
            // Advanced before the kind is looked at, so a frame of a kind not handled below, such
            // as the opening one, is stepped over rather than met again.
            at += shell::kFrameHead + size;
            if (kind == shell::FrameKind::event || kind == shell::FrameKind::channel) {
                frames.push_back(
                    {kind == shell::FrameKind::event ? "event" : "channel", json::parse(body), {}});
            } else if (kind == shell::FrameKind::output) {
                // Body of an output frame: units in bytes 0 to 3, the send time as a double in 4
                // to 11, the length of the thread id in 12 and 13, the id from 14, and the output
                // up to the end. With the id "t-1" the length is 3 and the output starts at byte
                // 17.
                const auto id_size = read_le(body.substr(12, 2));
                // The send time stays a double here, while the text form parses it as an integer.
                // nlohmann::json compares the two by value, and times near 1.7e15 lie below 2^53,
                // where a double holds every integer exactly, so both forms still compare equal.
                json payload = {{"threadId", std::string(body.substr(14, id_size))},
                                {"data", std::string(body.substr(14 + id_size))},
                                {"sentAt", std::bit_cast<double>(read_le(body.substr(4, 8)))}};
                frames.push_back({"event",
                                  {{"event", "session_output"}, {"payload", std::move(payload)}},
                                  static_cast<std::uint32_t>(read_le(body.substr(0, 4)))});
            } else if (kind == shell::FrameKind::channel_text) {
                // Given back as the channel frame it stands for, its units beside it.
                const auto kind_size = static_cast<unsigned char>(body[20]);
                // Body of a channel text frame: units in bytes 0 to 3, the channel id in 4 to 11,
                // the index in 12 to 19, the length of the message kind in byte 20, the kind from
                // 21, then the text. A kind of six bytes puts the start of the text at byte 27.
                json message = {{"kind", std::string(body.substr(21, kind_size))},
                                {"text", std::string(body.substr(21 + kind_size))}};
                // The id and the index travel as doubles and are turned back into integers, the
                // shape they have in a channel frame's JSON.
                frames.push_back(
                    {"channel",
                     {{"id", static_cast<std::uint64_t>(std::bit_cast<double>(read_le(body.substr(4, 8))))},
                      {"index",
                       static_cast<std::uint64_t>(std::bit_cast<double>(read_le(body.substr(12, 8))))},
                      {"message", std::move(message)}},
                     static_cast<std::uint32_t>(read_le(body.substr(0, 4)))});
            }
        }
        return frames;
    }

    std::vector<Frame> parse_events() const {
        std::vector<Frame> frames;
        std::size_t at = 0;
        for (;;) {
            // A server-sent-event block ends with an empty line. Without one the block is still
            // arriving, and it is left in the buffer for a later parse.
            const std::size_t end = buffer_.find("\n\n", at);
            if (end == std::string::npos) break;
            const std::string block = buffer_.substr(at, end - at);
            at = end + 2;
            Frame frame;
            std::string data;
            std::size_t line_at = 0;
            // The loop ends although it compares with `<=`: the last line ends at block.size(),
            // and `line_at` then becomes one more than that.
            while (line_at <= block.size()) {
                std::size_t line_end = block.find('\n', line_at);
                if (line_end == std::string::npos) line_end = block.size();
                const std::string line = block.substr(line_at, line_end - line_at);
                if (line.starts_with("event: ")) frame.type = line.substr(7);
                // Several data lines of one block are joined with a newline between them, as the
                // server-sent-events format defines it. The 6 and the 7 above are the lengths of
                // "data: " and "event: ".
                if (line.starts_with("data: ")) data += (data.empty() ? "" : "\n") + line.substr(6);
                line_at = line_end + 1;
            }
            // `at` is already past this block, so continuing goes on to the next one. Skipping
            // also keeps json::parse away from blocks whose data need not be JSON.
            if (frame.type.empty() || frame.type == "ready") continue;  // a comment, or the opening
            frame.data = json::parse(data);
            frames.push_back(std::move(frame));
        }
        return frames;
    }

    // Used by the reader thread for the one long request; the only other call on it is the stop()
    // in the destructor.
    httplib::Client client_;
    const shell::StreamForm form_;
    std::string content_type_;
    std::thread reader_;
    // Guards `buffer_`, `content_type_` and `ended_`, which the reader thread writes and the
    // test's thread reads. `changed_` is notified after each change to the buffer or the end flag.
    std::mutex mutex_;
    std::condition_variable changed_;
    // Everything received since the start, never trimmed, so each parse begins again at the first
    // message and a later wait also returns the earlier ones.
    std::string buffer_;
    bool ended_ = false;
};

// Gives each test a running server of its own with the real dispatcher behind it. The constructor
// returns once the server has started and its main loop has a thread; the destructor takes the
// parts down in the reverse direction. Tests talk to it over HTTP or call `shell_` directly.
class Loopback : public ::testing::Test {
protected:
    // With the application context, the shell answers its built-in operations and expects the
    // declared windows (main) from the start.
    explicit Loopback(bool with_context = false, shell::http::LoopbackShell::Options options = {},
                      app::Runtime::Options runtime = {.workers = 2, .blocking = 2})
        : shell_(options), runtime_(runtime), app_{shell_, runtime_, state_, {.e2e_hooks = true}} {
        // Set before start(), so that no request can come in while there is nothing to hand it to.
        // The lambda refers to `app_`, which lives until after the destructor has joined the main
        // loop.
        shell_.set_command_handler([this](shell::Invocation&& invocation) {
            return app::dispatch_command(app_, app::CommandCall(std::move(invocation)));
        });
        if (with_context) {
            std::shared_ptr<const app::context::AppContext> context;
            // The lambda fills a local by reference and the result is used right after, so the
            // helper must have finished the work by the time it returns. Its own result only says
            // whether it could run the lambda.
            EXPECT_TRUE(app::run_on_large_stack(
                [&context] { context = app::context::build_app_context(app::context::embedded_assets()); }));
            shell_.set_context(std::move(context));
        }
        auto started = shell_.start();
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return from the function and
        // cannot be used in a constructor. The test body therefore still runs after a failed
        // start.
        EXPECT_TRUE(started) << (started ? "" : started.error());
        // Events and channels are created without naming a shell, so they need this process-wide
        // setting. The destructor must clear it, or it would point at a destroyed shell when the
        // next fixture is built.
        app::events::install_shell(&shell_);
        // run() blocks until exit() is called, hence its own thread. `exit_code_` is written there
        // without a lock, so it may be read only after `loop_` has been joined.
        loop_ = std::thread([this] { exit_code_ = shell_.run(); });
    }
    // First the main loop is told to end and joined, then the runtime's threads are shut down, and
    // last the installed shell is cleared. All of this happens while the members that commands may
    // still use exist.
    ~Loopback() override {
        shell_.exit(0);
        // A test that ends the loop itself has already joined the thread, and joining it twice
        // would throw.
        if (loop_.joinable()) loop_.join();
        runtime_.shutdown();
        app::events::install_shell(nullptr);
    }

    // A new client for each use. Calls made from several threads then have connections of their
    // own and do not wait for one another, which the tests with blocked commands depend on.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", shell_.port());
        c.set_read_timeout(30s);
        return c;
    }
    httplib::Headers auth() const { return {{"X-Tarnwick-Token", shell_.token()}}; }
    std::string cookie_name() const { return "tarnwick-token-" + std::to_string(shell_.port()); }

    // Sends exactly the headers it is given, so a test can leave the token out or send a wrong
    // one. The result is empty when no answer came at all, which is why tests check it before they
    // read the status.
    httplib::Result invoke(const json& body, httplib::Headers headers) {
        return client().Post("/__ipc/invoke", headers, body.dump(), "application/json");
    }
    httplib::Result invoke(const json& body) { return invoke(body, auth()); }

    std::string host() const { return "127.0.0.1:" + std::to_string(shell_.port()); }

    shell::http::LoopbackShell shell_;
    app::AppState state_;
    app::Runtime runtime_;
    // Declared after the shell, the state and the runtime, since it is built from them and members
    // are constructed in the order of their declaration.
    app::App app_;
    std::thread loop_;
    // Starts at -1, so a main loop that never returned cannot be mistaken for one that ended with
    // 0.
    int exit_code_ = -1;
};

class LoopbackWithContext : public Loopback {
protected:
    LoopbackWithContext() : Loopback(true) {}
};

TEST_F(Loopback, RefusesEveryRequestWithoutTheToken) {
    const json echo = {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", json::object()}};
    // As long as the real token, so the length alone cannot be the reason for the refusal.
    const std::string wrong(shell_.token().size(), '0');
    struct Case {
        std::string what;
        httplib::Result result;
    };
    auto c = client();
    std::vector<Case> cases;
    // The explicit empty headers choose the two-argument overload; the overload with the body
    // alone would add the token.
    cases.push_back({"invoke without token", invoke(echo, {})});
    cases.push_back({"invoke with a wrong token", invoke(echo, {{"X-Tarnwick-Token", wrong}})});
    cases.push_back({"events without token", c.Get("/__ipc/events?label=main")});
    cases.push_back(
        {"events with the token in the URL only", c.Get("/__ipc/events?label=main&token=" + shell_.token())});
    cases.push_back({"page without token", c.Get("/")});
    cases.push_back({"page with a wrong token", c.Get("/?token=" + wrong)});
    cases.push_back(
        {"page with a wrong cookie",
         c.Get("/", {{"Cookie", "tarnwick-token-" + std::to_string(shell_.port()) + "=" + wrong}})});
    // Each case must have been answered, and with 401: a dropped connection fails the first check
    // instead of passing for a refusal.
    for (const auto& [what, result] : cases) {
        ASSERT_TRUE(result) << what;
        EXPECT_EQ(result->status, 401) << what;
    }
    EXPECT_TRUE(shell_.window_labels().empty()) << "a refused stream must not make a window";
}

// Every byte of the token counts, and so does every byte of the asset key: a secret wrong at any one
// position, one byte short or one too long, is refused wherever it is sent.
TEST_F(Loopback, EveryByteOfTheTokenAndTheAssetKeyIsChecked) {
    auto c = client();
    // The asset key is not readable from the shell here, so it is taken from the cookie that a
    // page load with the right token sets.
    auto page = c.Get("/?token=" + shell_.token());
    ASSERT_TRUE(page);
    const std::string prefix = cookie_name() + "=";
    const std::string cookie = page->get_header_value("Set-Cookie");
    ASSERT_TRUE(cookie.starts_with(prefix)) << cookie;
    // The key is what lies between the prefix and the first semicolon. For
    // "tarnwick-token-4000=abc; Path=/" the prefix is 20 characters and the semicolon stands at
    // 23, which leaves three characters, "abc".
    const std::string key = cookie.substr(prefix.size(), cookie.find(';') - prefix.size());
    const json echo = {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", json::object()}};
    // One place where a secret can be sent: `send` puts the given text there, and `secret` is the
    // value accepted there. The two page ways take different secrets, the token in the query and
    // the asset key in the cookie.
    struct Way {
        std::string what;
        std::string secret;
        std::function<httplib::Result(const std::string&)> send;
    };
    const std::vector<Way> ways{
        {"invoke's header", shell_.token(),
         [&](const std::string& given) {
             return invoke(echo, {{"X-Tarnwick-Token", given}});
         }},
        {"a page's query", shell_.token(),
         [&](const std::string& given) { return c.Get("/?token=" + given); }},
        {"a page's cookie", key,
         [&](const std::string& given) {
             return c.Get("/", {{"Cookie", prefix + given}});
         }},
    };
    for (const auto& [what, secret, send] : ways) {
        ASSERT_EQ(secret.size(), 64u) << what;
        // The right secret goes first, to show that this way works at all. Without it, the 401
        // answers below could come from a badly formed request.
        auto right = send(secret);
        ASSERT_TRUE(right) << what;
        EXPECT_EQ(right->status, 200) << what;
        std::vector<std::pair<std::string, std::string>> wrongs{
            {"one byte short", secret.substr(0, secret.size() - 1)},
            {"one byte too long", secret + secret.back()},
            {"empty", ""},
        };
        // One variant for each of the 64 positions, which with the three above makes 67 wrong
        // secrets for each way. A comparison that skipped a position or stopped early would let
        // one of them through.
        for (std::size_t at = 0; at < secret.size(); ++at) {
            std::string wrong = secret;
            // Gives a different character whatever stood there: '0' becomes '1' and anything else
            // becomes '0'. The length and all the other bytes stay as they were.
            wrong[at] = wrong[at] == '0' ? '1' : '0';
            wrongs.emplace_back("wrong at byte " + std::to_string(at), std::move(wrong));
        }
        for (const auto& [how, wrong] : wrongs) {
            auto result = send(wrong);
            ASSERT_TRUE(result) << what << ", " << how;
            EXPECT_EQ(result->status, 401) << what << ", " << how;
        }
    }
}

TEST_F(Loopback, RefusesAHostThatIsNotLoopback) {
    const json echo = {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", {{"x", 1}}}};
    const std::string port = std::to_string(shell_.port());
    struct Case {
        std::string host;
        int status;
    };
    // The name must be a loopback one and the port must be the server's own. A loopback address
    // used as the beginning of a longer name is refused, and so is a host without a port. With the
    // port 4000, the last case asks for 14000.
    for (const auto& [host, status] : std::vector<Case>{
             {"127.0.0.1:" + port, 200},
             {"localhost:" + port, 200},
             {"[::1]:" + port, 200},
             {"evil.example:" + port, 403},
             {"127.0.0.1.evil.example:" + port, 403},
             {"127.0.0.1", 403},
             {"127.0.0.1:1" + port, 403},
         }) {
        // Each request carries the right token, so the Host header alone decides the status.
        auto headers = auth();
        // The client library adds its own Host header only when none is given, so this one
        // replaces it.
        headers.emplace("Host", host);
        auto result = invoke(echo, headers);
        ASSERT_TRUE(result) << host;
        EXPECT_EQ(result->status, status) << host;
    }
}

TEST_F(Loopback, RefusesAPageOfAnotherOriginEvenWithTheToken) {
    const json echo = {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", {{"x", 1}}}};
    const std::string port = std::to_string(shell_.port());
    struct Case {
        std::optional<std::string> origin;
        int status;
    };
    // An origin is scheme, host and port together, so https on the right host and port is refused
    // as well, and so is the literal "null" that browsers send for opaque origins. A request with
    // no Origin header passes, and the token decides.
    for (const auto& [origin, status] : std::vector<Case>{
             {std::nullopt, 200},
             {"http://127.0.0.1:" + port, 200},
             {"http://localhost:" + port, 200},
             {"https://evil.example", 403},
             {"http://evil.example:" + port, 403},
             {"http://127.0.0.1:1" + port, 403},
             {"https://127.0.0.1:" + port, 403},
             {"null", 403},
         }) {
        const std::string what = origin.value_or("no Origin");
        auto headers = auth();
        if (origin) headers.emplace("Origin", *origin);
        auto result = invoke(echo, headers);
        ASSERT_TRUE(result) << what;
        EXPECT_EQ(result->status, status) << what;
        if (status == 403) {
            // Only the answer's status is read: a stream that was let through would never end.
            int events_status = 0;
            (void)client().Get(
                "/__ipc/events?label=origin-probe", headers,
                [&](const httplib::Response& response) {
                    // Returning false from the response handler breaks off the request as soon as
                    // the head is in. If no answer came, the status stays 0 and the check below
                    // fails.
                    events_status = response.status;
                    return false;
                },
                [](const char*, std::size_t) { return false; });
            EXPECT_EQ(events_status, 403) << what;
        }
    }
}

TEST_F(Loopback, APageLoadMayCarryTheTokenInItsUrlAndThenTheAssetKeyInACookie) {
    auto c = client();
    auto page = c.Get("/?token=" + shell_.token() + "&label=main");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const std::string cookie = page->get_header_value("Set-Cookie");
    const std::string prefix = cookie_name() + "=";
    // The attributes are compared as one exact text, so a dropped attribute or a changed order
    // fails the test. HttpOnly keeps scripts from reading the key, and SameSite=Strict keeps it
    // off requests that other sites start.
    const std::string suffix = "; Path=/; HttpOnly; SameSite=Strict";
    ASSERT_TRUE(cookie.starts_with(prefix) && cookie.ends_with(suffix)) << cookie;
    // What remains between the known beginning and the known end is the key; the check before it
    // makes sure both are there, so the subtraction cannot wrap.
    const std::string key = cookie.substr(prefix.size(), cookie.size() - prefix.size() - suffix.size());
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(cookie.find(shell_.token()), std::string::npos) << "the cookie goes to every port of the host";

    // Another cookie stands in front, so the server has to find its own by name in the list. Only
    // 401 is ruled out, because whether a file of this name exists does not matter here.
    auto script = c.Get("/assets/index.js", {{"Cookie", "other=1; " + prefix + key}});
    ASSERT_TRUE(script);
    EXPECT_NE(script->status, 401);

    // The asset key opens no command and no stream, however it is sent; the token is no asset key.
    const json echo = {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", json::object()}};
    struct Case {
        std::string what;
        httplib::Result result;
    };
    // The two secrets are swapped and misplaced in each combination: the key where the token
    // belongs, and the token where the key belongs. Each must give 401, so having one of them
    // never stands in for the other.
    std::vector<Case> cases;
    cases.push_back({"invoke with the key as token", invoke(echo, {{"X-Tarnwick-Token", key}})});
    cases.push_back({"invoke with the key's cookie", invoke(echo, {{"Cookie", prefix + key}})});
    cases.push_back(
        {"events with the key as token", c.Get("/__ipc/events?label=main", {{"X-Tarnwick-Token", key}})});
    cases.push_back(
        {"events with the key's cookie", c.Get("/__ipc/events?label=main", {{"Cookie", prefix + key}})});
    cases.push_back({"page with the key in the query", c.Get("/?token=" + key)});
    cases.push_back({"page with the token in the cookie", c.Get("/", {{"Cookie", prefix + shell_.token()}})});
    for (const auto& [what, result] : cases) {
        ASSERT_TRUE(result) << what;
        EXPECT_EQ(result->status, 401) << what;
    }
}

// The echo command answers with its own arguments, which makes the body's way through the server
// visible: the JSON, the UTF-8 text and the content type.
TEST_F(Loopback, InvokeAnswersTheResult) {
    auto echoed = invoke({{"cmd", "e2e_echo"}, {"label", "main"}, {"args", {{"text", "ñandú"}, {"n", 3}}}});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 200);
    EXPECT_EQ(echoed->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(json::parse(echoed->body), json({{"text", "ñandú"}, {"n", 3}}));

    // A large answer to a client that takes brotli still goes out as it is.
    auto headers = auth();
    headers.emplace("Accept-Encoding", "gzip, deflate, br");
    // 2 << 20 is 2,097,152 characters of one letter, an answer that would compress very well if
    // the server compressed command answers.
    const std::string large(2 << 20, 'a');
    auto big = invoke({{"cmd", "e2e_echo"}, {"label", "main"}, {"args", {{"text", large}}}}, headers);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 200);
    EXPECT_FALSE(big->has_header("Content-Encoding"));
    EXPECT_EQ(json::parse(big->body)["text"].get<std::string>().size(), large.size());

    // A body without `args` reaches the command as an empty object, so the echo answers "{}" and
    // not null.
    auto no_args = invoke({{"cmd", "e2e_echo"}, {"label", "main"}});
    ASSERT_TRUE(no_args);
    EXPECT_EQ(no_args->body, "{}");
}

TEST_F(Loopback, AFailedCommandAnswersTheApplicationError) {
    auto failed = invoke({{"cmd", "e2e_fail"}, {"label", "main"}, {"args", json::object()}});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 400);
    const json body = json::parse(failed->body);
    // The error of a command that ran is an object with a kind, a message and data. A call that
    // never reached a command has a plain string under the same key, so a page can tell the two
    // apart by the type.
    ASSERT_TRUE(body.contains("error"));
    const json& error = body["error"];
    EXPECT_EQ(error["kind"], "notImplemented");
    EXPECT_TRUE(error["message"].is_string());
    EXPECT_EQ(error["leftBehind"], json::array());
    EXPECT_TRUE(error["data"].is_object());
}

TEST_F(LoopbackWithContext, SeveralCommandsSentTogetherAnswerInTheirOrder) {
    // Wraps the calls in one `__calls` request and gives back the status and the parsed body. It
    // uses EXPECT because a lambda that returns a value cannot use ASSERT, and answers status 0
    // when no response came.
    auto together = [this](json calls) {
        auto result =
            invoke({{"cmd", "__calls"}, {"label", "main"}, {"args", {{"calls", std::move(calls)}}}});
        EXPECT_TRUE(result);
        return result ? std::pair(result->status, json::parse(result->body)) : std::pair(0, json());
    };
    // The request as a whole answers 200 even though some of its calls fail. Each call has its own
    // entry, `ok` or `error`, at the position it was sent in, so a failing call neither stops nor
    // shifts the ones after it.
    const auto [status, answers] = together(json::array({
        {{"cmd", "e2e_echo"}, {"args", {{"x", 1}}}},
        {{"cmd", "e2e_fail"}},
        {{"cmd", "e2e_echo"}, {"args", {{"x", 2}}}},
        {{"cmd", "no_such_command"}},
        // The built-in operations with the checks they get alone; the shell's own commands go only on
        // their own path.
        {{"cmd", "path:join"}, {"args", {{"paths", {"a", "b"}}}}},
        {{"cmd", "window:minimize"}},
        {{"cmd", "__shell_abilities"}},
        {{"cmd", "__emit"}, {"args", {{"event", "x"}}}},
        {{"cmd", "__calls"}, {"args", {{"calls", json::array()}}}},
        json(5),
    }));
    EXPECT_EQ(status, 200);
    ASSERT_TRUE(answers.is_array());
    // The size is asserted before the entries are read, because the indexing below needs all ten
    // to be there.
    ASSERT_EQ(answers.size(), 10U);
    EXPECT_EQ(answers[0], json({{"ok", {{"x", 1}}}}));
    EXPECT_EQ(answers[1]["error"]["kind"], "notImplemented");
    EXPECT_EQ(answers[2], json({{"ok", {{"x", 2}}}}));
    EXPECT_EQ(answers[3], json({{"error", "command no_such_command not found"}}));
    EXPECT_EQ(answers[4], json({{"ok", "a/b"}}));
    EXPECT_EQ(answers[5], json({{"error", "`window:minimize` is not allowed in the window 'main'"}}));
    EXPECT_EQ(answers[6], json({{"error", "`__shell_abilities` cannot be called inside `__calls`"}}));
    EXPECT_EQ(answers[7], json({{"error", "`__emit` cannot be called inside `__calls`"}}));
    EXPECT_EQ(answers[8], json({{"error", "`__calls` cannot be called inside `__calls`"}}));
    EXPECT_EQ(answers[9], json({{"error", "a call of `__calls` names no command"}}));

    // An empty list is a valid request with an empty answer, while an object in place of the list
    // is refused as a whole with 400.
    EXPECT_EQ(together(json::array()), std::pair(200, json::array()));
    const auto [refused, body] = together(json({{"cmd", "e2e_echo"}}));
    EXPECT_EQ(refused, 400);
    EXPECT_TRUE(body["error"].is_string());
    // More than a page's first loads in one request: refused whole, none of them run.
    const auto [tooMany, tooManyBody] = together(json(std::vector<json>(65, {{"cmd", "e2e_fail"}})));
    EXPECT_EQ(tooMany, 400);
    EXPECT_NE(tooManyBody["error"].get<std::string>().find("at most 64 calls"), std::string::npos)
        << tooManyBody;
    // Exactly 64 calls are still accepted, which together with the 65 refused above fixes the
    // limit on both sides.
    EXPECT_EQ(together(json(std::vector<json>(64, {{"cmd", "e2e_echo"}}))).first, 200);
}

TEST_F(Loopback, ACallThatNeverReachesACommandAnswersTheShellsText) {
    struct Case {
        json body;
        std::string error;
    };
    // Command names are matched exactly: another letter case or a trailing space makes a name
    // unknown. The message repeats the name as sent, which is why "app_exit " leaves two spaces
    // before "not found".
    for (const auto& [body, error] : std::vector<Case>{
             {{{"cmd", "App_exit"}, {"label", "main"}, {"args", json::object()}},
              "command App_exit not found"},
             {{{"cmd", "app_exit "}, {"label", "main"}, {"args", json::object()}},
              "command app_exit  not found"},
             {{{"cmd", "window_set_unsaved"}, {"label", "main"}, {"args", {{"unsaved", "yes"}}}},
              "invalid args `unsaved` for command `window_set_unsaved`: invalid type: string \"yes\", "
              "expected a "
              "boolean"},
             {{{"cmd", "window_set_unsaved"}, {"label", "main"}, {"args", json::object()}},
              "invalid args `unsaved` for command `window_set_unsaved`: command window_set_unsaved missing "
              "required "
              "key unsaved"},
             {{{"label", "main"}}, "the invoke body names no command"},
         }) {
        auto result = invoke(body);
        ASSERT_TRUE(result) << body.dump();
        EXPECT_EQ(result->status, 400) << body.dump();
        EXPECT_EQ(json::parse(result->body), json({{"error", error}})) << body.dump();
    }
    // This body is not JSON at all, so it is posted directly, as the helper would always write
    // valid JSON. Only the status is checked.
    auto garbage = client().Post("/__ipc/invoke", auth(), "{not json", "application/json");
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status, 400);
}

TEST_F(Loopback, InvokeTakesOnlyAWindowLabel) {
    // nothing: no label at all
    for (const std::optional<json>& label :
         {std::optional<json>(), std::optional<json>(nullptr), std::optional<json>(3),
          std::optional<json>(""), std::optional<json>("a b"), std::optional<json>("main&label=x"),
          std::optional<json>("main\n"), std::optional<json>(std::string(129, 'a'))}) {
        json body = {{"cmd", "e2e_echo"}, {"args", json::object()}};
        // An empty optional leaves the key out, while the optional holding nullptr sends a JSON
        // null. Both must be refused, and with the same text.
        if (label) body["label"] = *label;
        auto result = invoke(body);
        ASSERT_TRUE(result) << body.dump();
        EXPECT_EQ(result->status, 400) << body.dump();
        EXPECT_EQ(json::parse(result->body), json({{"error", "the invoke body needs a window label"}}))
            << body.dump();
    }
    // 128 characters is the longest label accepted; the list above has 129 refused.
    auto longest = invoke({{"cmd", "e2e_echo"}, {"label", std::string(128, 'a')}, {"args", {{"x", 1}}}});
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->status, 200);
}

TEST_F(Loopback, EventsReachOnlyTheWindowTheyAreFor) {
    // This stream is opened before main's, yet main comes first in the list of labels checked
    // below.
    EventStream project(shell_.port(), shell_.token(), "project-1");
    // A browser asks for compressed answers; the stream must still come as it is written.
    EventStream main(shell_.port(), shell_.token(), "main", {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(project.wait_connected());
    ASSERT_TRUE(main.wait_connected());
    EXPECT_EQ(shell_.window_labels(), (std::vector<std::string>{"main", "project-1"}));

    auto one = invoke({{"cmd", "e2e_emit"},
                       {"label", "main"},
                       {"args", {{"event", "one"}, {"payload", {{"n", 1}}}, {"label", "project-1"}}}});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->body, "null");
    auto two = invoke({{"cmd", "e2e_emit"}, {"label", "main"}, {"args", {{"event", "two"}}}});
    ASSERT_TRUE(two);

    // Asked for first because it receives both events. The targeted one carries a `target` field,
    // the one for every window has none, and a payload that was not given is sent as null.
    const auto to_project = project.wait_frames(2);
    ASSERT_EQ(to_project.size(), 2u);
    EXPECT_EQ(to_project[0].type, "event");
    EXPECT_EQ(to_project[0].data, json({{"event", "one"}, {"payload", {{"n", 1}}}, {"target", "project-1"}}));
    EXPECT_EQ(to_project[1].data, json({{"event", "two"}, {"payload", nullptr}}));

    // The event for project-1 was sent before the one for everybody. Had it reached main as well,
    // it would be the first frame here, so looking at the first frame is enough.
    const auto to_main = main.wait_frames(1);
    ASSERT_GE(to_main.size(), 1u);
    EXPECT_EQ(to_main[0].data["event"], "two") << "main got an event meant for project-1";
}

TEST_F(Loopback, ChannelMessagesArriveInOrderThenTheEndMark) {
    EventStream page(shell_.port(), shell_.token(), "main");
    ASSERT_TRUE(page.wait_connected());
    constexpr int kMessages = 200;
    {
        // The inner block is there for its end: the channel and its copy are destroyed at the
        // closing brace, and only then is the end mark sent.
        app::Channel channel("main", 9);
        app::Channel copy = channel;  // copies share one channel: one end mark, after the last copy
        for (int i = 0; i < kMessages; ++i) {
            // Sends in turn through the original and the copy. Both must draw from one counter, or
            // the indexes checked below would repeat or leave gaps.
            ASSERT_TRUE((i % 2 ? copy : channel).send(json{{"line", i}}));
        }
    }
    // 200 messages with the indexes 0 to 199, and the end mark, which takes the next index, 200.
    const auto frames = page.wait_frames(kMessages + 1);
    ASSERT_EQ(frames.size(), std::size_t(kMessages + 1));
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(frames[i].type, "channel");
        EXPECT_EQ(frames[i].data, json({{"id", 9}, {"index", i}, {"message", {{"line", i}}}})) << i;
    }
    EXPECT_EQ(frames.back().data, json({{"id", 9}, {"index", kMessages}, {"end", true}}));
}

// A page that asks for the binary form gets what a server-sent-event page gets, in the same order: a
// session's output as its UTF-8 bytes with its UTF-16 units, everything else as the same JSON.
TEST_F(Loopback, TheBinaryFormCarriesTheSameMessagesInTheSameOrder) {
    // Both streams belong to the same window, so each message sent to "main" or to every window
    // reaches both, and the two lists can be compared one to one.
    EventStream text(shell_.port(), shell_.token(), "main");
    EventStream binary(shell_.port(), shell_.token(), "main", {}, shell::StreamForm::binary);
    ASSERT_TRUE(text.wait_connected());
    ASSERT_TRUE(binary.wait_connected());
    // The second text mixes an escape byte, characters that JSON must escape, and UTF-8 sequences
    // of two, three and four bytes. The third is a single long output of 100,000 characters.
    const std::vector<std::string> outputs = {
        "first\r\n", "\x1b[1m\"quoted\" \\ \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", std::string(100000, 'z')};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        ASSERT_TRUE(shell_.emit(
            "session_output",
            json({{"threadId", "t-1"}, {"data", outputs[i]}, {"sentAt", 1700000000000000 + i}}).dump()));
    }
    // A channel message in the middle, with channel id 4 and index 0, shows that the order holds
    // between different kinds of frame. The last argument marks the end of a channel and is set on
    // the call with index 1 below.
    ASSERT_TRUE(shell_.send_channel("main", 4, 0, R"({"n":0})", false));
    ASSERT_TRUE(shell_.emit("session_exit", R"({"threadId":"t-1","code":0})"));
    ASSERT_TRUE(shell_.emit_to("main", "session_output", R"({"threadId":"t-1","data":"x","sentAt":1})"));
    ASSERT_TRUE(shell_.send_channel("main", 4, 1, "", true));

    // Three outputs, one channel message, the exit event, the output sent to main alone, and the
    // channel's end mark make seven.
    const auto sent = text.wait_frames(7);
    const auto got = binary.wait_frames(7);
    ASSERT_EQ(sent.size(), 7u);
    ASSERT_EQ(got.size(), 7u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].type, sent[i].type) << i;
        EXPECT_EQ(got[i].data, sent[i].data) << i;
    }
    // UTF-16 units: one a character, two for the one past U+FFFF.
    const std::vector<std::uint32_t> units = {7, 19, 100000};
    for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(got[i].units, units[i]) << i;
    EXPECT_EQ(got[5].units, std::nullopt) << "an output sent to one window stays an event";

    // Closing the window ends both streams, which has to happen before the content types can be
    // read.
    ASSERT_TRUE(shell_.close_window("main"));
    ASSERT_TRUE(text.wait_ended());
    ASSERT_TRUE(binary.wait_ended());
    EXPECT_EQ(text.content_type(), "text/event-stream");
    EXPECT_EQ(binary.content_type(), "application/octet-stream");
}

TEST_F(Loopback, APageEmitsToEveryWindowOrToOneThroughTheShell) {
    EventStream main(shell_.port(), shell_.token(), "main");
    EventStream settings(shell_.port(), shell_.token(), "settings-main");
    ASSERT_TRUE(main.wait_connected());
    ASSERT_TRUE(settings.wait_connected());
    // The calls come from settings-main, so the test also shows that a window may send to another
    // one and that an event for every window comes back to its sender.
    auto emit = [this](json args) {
        auto result = invoke({{"cmd", "__emit"}, {"label", "settings-main"}, {"args", std::move(args)}});
        EXPECT_TRUE(result);
        return result ? std::pair(result->status, json::parse(result->body)) : std::pair(0, json());
    };
    EXPECT_EQ(emit({{"event", "tarnwick://settings/page-seen"},
                    {"payload", {{"page", "editor"}}},
                    {"target", "main"}}),
              std::pair(200, json(nullptr)));
    EXPECT_EQ(emit({{"event", "tarnwick://settings/preferences-saved"}}), std::pair(200, json(nullptr)));

    struct Refused {
        json args;
        std::string error;
    };
    // The cases cover a missing name, a name with a space, a name that is no string, a malformed
    // target, and a well-formed target that no window has. The last is not an argument error and
    // has its own text.
    for (const auto& [args, error] : std::vector<Refused>{
             {json::object(),
              "invalid args `event` for command `__emit`: command __emit missing required key event"},
             {{{"event", "two words"}},
              "invalid args `event` for command `__emit`: expected an event name of A-Z a-z 0-9 _ : / . -"},
             {{{"event", 3}},
              "invalid args `event` for command `__emit`: expected an event name of A-Z a-z 0-9 _ : / . -"},
             {{{"event", "x"}, {"target", "a b"}},
              "invalid args `target` for command `__emit`: expected a window label"},
             {{{"event", "x"}, {"target", "project-9"}}, "there is no window 'project-9'"},
         }) {
        EXPECT_EQ(emit(args), std::pair(400, json({{"error", error}}))) << args.dump();
    }

    // Exactly two frames: the refused calls in between delivered nothing to main.
    const auto to_main = main.wait_frames(2);
    ASSERT_EQ(to_main.size(), 2u);
    EXPECT_EQ(to_main[0].data, json({{"event", "tarnwick://settings/page-seen"},
                                     {"payload", {{"page", "editor"}}},
                                     {"target", "main"}}));
    EXPECT_EQ(to_main[1].data,
              json({{"event", "tarnwick://settings/preferences-saved"}, {"payload", nullptr}}));
    const auto to_settings = settings.wait_frames(1);
    ASSERT_EQ(to_settings.size(), 1u) << "the message to main alone went to settings-main too";
    EXPECT_EQ(to_settings[0].data["event"], "tarnwick://settings/preferences-saved");
}

TEST_F(Loopback, PageFilesGoOutAsTheStoredBrotliWhenTheBrowserTakesIt) {
    const app::context::Asset* stored = app::context::resolve_asset("/index.html");
    ASSERT_NE(stored, nullptr);
    const std::string brotli(reinterpret_cast<const char*>(stored->brotli.data()), stored->brotli.size());
    const std::string plain = app::context::decompress(*stored);
    ASSERT_FALSE(plain.empty());
    struct Case {
        std::optional<std::string> accept;
        bool as_brotli;
    };
    for (const auto& [accept, as_brotli] : {Case{"gzip, deflate, br", true}, Case{"br", true},
                                            Case{"identity", false}, Case{std::nullopt, false}}) {
        auto c = client();
        // Without this the client library could unpack the body itself, and the comparison with
        // the stored bytes would no longer look at what was sent.
        c.set_decompress(false);
        httplib::Headers headers;
        if (accept) headers.emplace("Accept-Encoding", *accept);
        auto page = c.Get("/?token=" + shell_.token(), headers);
        ASSERT_TRUE(page) << accept.value_or("none");
        EXPECT_EQ(page->status, 200);
        // Expected whether or not brotli was chosen: a cache must know that the answer depends on
        // the request's Accept-Encoding in either case.
        EXPECT_EQ(page->get_header_value("Vary"), "Accept-Encoding");
        if (as_brotli) {
            EXPECT_EQ(page->get_header_value("Content-Encoding"), "br") << *accept;
            EXPECT_EQ(page->body, brotli) << *accept << ": the stored bytes, not compressed again";
        } else {
            EXPECT_NE(page->get_header_value("Content-Encoding"), "br") << accept.value_or("none");
            // A page not sent as brotli may still come in another encoding, so the body is
            // compared with the plain file only when none is named.
            if (!page->has_header("Content-Encoding")) {
                EXPECT_EQ(page->body, plain);
            }
        }
        EXPECT_NE(page->get_header_value("Content-Security-Policy").find("object-src 'none'"),
                  std::string::npos);
    }
}

TEST_F(Loopback, AnswersCarryTheirHeaders) {
    auto c = client();
    auto page = c.Get("/?token=" + shell_.token());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("object-src 'none'"), std::string::npos);

    // Every answer, refusals and command answers included, is kept by no cache and sniffed by no
    // browser.
    const json echo = {{"cmd", "e2e_echo"}, {"label", "main"}, {"args", json::object()}};
    // The token is right and only the Host is foreign, so this answer comes from the host check
    // and not from the token check.
    auto foreign = auth();
    foreign.emplace("Host", "evil.example:" + std::to_string(shell_.port()));
    struct Case {
        std::string what;
        int status;
        httplib::Result result;
    };
    std::vector<Case> cases;
    // A result can be moved but not copied, so the page's own checks stand above this line and
    // `page` is not read after it.
    cases.push_back({"page", 200, std::move(page)});
    cases.push_back({"invoke without token", 401, invoke(echo, {})});
    cases.push_back({"page without token", 401, c.Get("/")});
    cases.push_back({"foreign host", 403, invoke(echo, foreign)});
    cases.push_back({"invoke", 200, invoke(echo)});
    cases.push_back({"failed command", 400, invoke({{"cmd", "e2e_fail"}, {"label", "main"}})});
    cases.push_back({"unknown command", 400, invoke({{"cmd", "nope"}, {"label", "main"}})});
    cases.push_back({"malformed body", 400, c.Post("/__ipc/invoke", auth(), "{", "application/json")});
    cases.push_back({"stream without label", 400, c.Get("/__ipc/events", auth())});
    cases.push_back({"unknown ipc path", 404, c.Get("/__ipc/other", auth())});
    for (const auto& [what, status, result] : cases) {
        ASSERT_TRUE(result) << what;
        EXPECT_EQ(result->status, status) << what;
        EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store") << what;
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff") << what;
        // get_header_value gives only one value, so a header written twice would go unnoticed
        // without counting it.
        EXPECT_EQ(result->get_header_value_count("Cache-Control"), 1u) << what;
    }

    // The stream would not end by itself, so it is kept out of the list above: its headers are
    // copied when they arrive and the request is then broken off.
    httplib::Headers stream;
    c.Get("/__ipc/events?label=main", auth(),
          httplib::ResponseHandler([&stream](const httplib::Response& res) {
              stream = res.headers;
              return false;  // the headers are all this wants of the stream
          }),
          httplib::ContentReceiver([](const char*, std::size_t) { return true; }));
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"Cache-Control", "no-store"},
                                      {"X-Content-Type-Options", "nosniff"}}) {
        EXPECT_EQ(stream.count(name), 1u) << name;
        EXPECT_EQ(stream.contains(name) ? stream.find(name)->second : "", value) << name;
    }
}

TEST_F(LoopbackWithContext, AnswersTheShellOperationsAPageUses) {
    EventStream page(shell_.port(), shell_.token(), "main");
    ASSERT_TRUE(page.wait_connected());
    // A failed request is reported by EXPECT and comes back as status 0, which matches none of the
    // expected answers.
    auto call = [this](const std::string& cmd, json args, const std::string& label = "main") {
        auto result = invoke({{"cmd", cmd}, {"label", label}, {"args", std::move(args)}});
        EXPECT_TRUE(result) << cmd;
        return result ? std::pair(result->status, json::parse(result->body)) : std::pair(0, json());
    };
    auto refused = [](std::string text) { return std::pair(400, json({{"error", std::move(text)}})); };
    const auto context = shell_.context();
    ASSERT_TRUE(context);
    struct Case {
        std::string cmd;
        json args;
        std::pair<int, json> answer;
        std::string label = "main";
    };
    // The order of the cases matters in one place: the valid `event:listen` registers main's page
    // for close requests, and the first `window:close` after the loop depends on it. The last case
    // uses a label other than main to show that the message names the window that asked.
    for (const auto& [cmd, args, answer, label] : std::vector<Case>{
             // A tab is neither minimized nor maximized: refused as the desktop refuses what it does
             // not grant, and the page is told so beforehand.
             {"window:is_maximized", json::object(),
              refused("`window:is_maximized` is not allowed in the window 'main'")},
             {"window:toggle_maximize", json::object(),
              refused("`window:toggle_maximize` is not allowed in the window 'main'")},
             {"window:minimize", json::object(),
              refused("`window:minimize` is not allowed in the window 'main'")},
             {"window:start_dragging", json::object(),
              refused("`window:start_dragging` is not allowed in the window 'main'")},
             {"__shell_abilities",
              json::object(),
              {200, {{"pagesOpenWindows", true}, {"minimize", false}, {"maximize", false}}}},
             {"window:get_all_windows", json::object(), {200, json::array({"main"})}},
             {"event:listen", {{"event", "tarnwick://close-requested"}}, {200, nullptr}},
             {"event:listen", {{"event", "two words"}}, refused("'two words' is not an event name")},
             {"path:resolve_directory", {{"directory", "home"}}, {200, std::getenv("HOME")}},
             {"path:resolve_directory",
              {{"directory", "nowhere"}},
              refused("there is no folder 'nowhere' here")},
             {"path:join", {{"paths", {"a", "b"}}}, {200, "a/b"}},
             {"app:version", json::object(), {200, to_string(context->package.version)}},
             {"menu:new", json::object(), refused("`menu:new` is not available in this window shell")},
             {"window:is_maximized", json::object(),
              refused("`window:is_maximized` is not allowed in the window 'other'"), "other"},
         }) {
        EXPECT_EQ(call(cmd, args, label), answer) << cmd << " " << args.dump();
    }

    // The page listens for close requests: window:close asks it, and the window stays.
    EXPECT_EQ(call("window:close", json::object()), std::pair(200, json(nullptr)));
    // The only frame so far is the request to close, sent to main alone. None of the calls in the
    // list above put anything on the stream.
    const auto frames = page.wait_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data,
              json({{"event", "tarnwick://close-requested"}, {"payload", nullptr}, {"target", "main"}}));
    EXPECT_EQ(shell_.window_labels(), std::vector<std::string>{"main"});

    // Once it no longer listens, window:close closes the window.
    EXPECT_EQ(call("event:unlisten", {{"event", "tarnwick://close-requested"}}),
              std::pair(200, json(nullptr)));
    EXPECT_EQ(call("window:close", json::object()), std::pair(200, json(nullptr)));
    // Waiting for the end first makes sure that all the frames are in the buffer, so the last one
    // read below really is the last one sent.
    EXPECT_TRUE(page.wait_ended());
    // The last thing the page hears is that its window closed: it closes its tab.
    EXPECT_EQ(page.wait_frames(2).back().data,
              json({{"event", "tarnwick://window-closed"}, {"payload", nullptr}, {"target", "main"}}));
    EXPECT_TRUE(shell_.window_labels().empty());
    // A window that is gone gives an error that names it, not a silent success.
    EXPECT_EQ(call("window:destroy", json::object()), refused("there is no window 'main'"));
}

// A command's folder pick, answered by the page's own dialog through the shell.
TEST_F(Loopback, APicksDialogGoesToThePagesAndTheirAnswerIsThePick) {
    TempDir dir;
    fs::create_directories(dir.path() / "repo");
    write_file(dir.path() / "notes.txt", "x");
    EventStream page(shell_.port(), shell_.token(), "main");
    ASSERT_TRUE(page.wait_connected());

    // The optional tells "the call has not returned" from "the call returned without a response",
    // the two things checked after the join.
    std::optional<httplib::Result> picked;
    // The pick is answered only once the dialog is, so it blocks its request. It needs a thread of
    // its own while the test plays the page and answers the dialog.
    std::thread caller([&] {
        picked = invoke({{"cmd", "pick_folder"}, {"label", "main"}, {"args", {{"title", "Open Project"}}}});
    });
    auto frames = page.wait_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data["event"], "shell_dialog_requested");
    const json request = frames[0].data["payload"];
    EXPECT_EQ(request["kind"], "folder");
    EXPECT_EQ(request["title"], "Open Project");
    // The id ties an answer to its dialog. It is read from the request event, as a page would do.
    const std::uint64_t id = request["id"].get<std::uint64_t>();
    // A page loaded meanwhile finds it open.
    auto open = invoke({{"cmd", "__dialogs_open"}, {"label", "main"}, {"args", json::object()}});
    ASSERT_TRUE(open);
    EXPECT_EQ(json::parse(open->body), json::array({request}));

    // Sends a path as the page's answer to this dialog. Null stands for a dialog closed without a
    // choice.
    const auto answer = [&](json path) {
        auto got =
            invoke({{"cmd", "__dialog_answer"}, {"label", "main"}, {"args", {{"id", id}, {"path", path}}}});
        return got ? std::pair(got->status, json::parse(got->body)) : std::pair(0, json());
    };
    const std::string notes = (dir.path() / "notes.txt").string();
    EXPECT_EQ(answer("repo"),
              (std::pair(400, json{{"error", "the chosen path must be an absolute path, not 'repo'"}})));
    // A refused answer leaves the dialog open: after a relative path and a file, the same id still
    // accepts the folder below.
    EXPECT_EQ(answer(notes), (std::pair(400, json{{"error", notes + " is not a folder"}})));
    EXPECT_EQ(answer((dir.path() / "repo" / "").string()), (std::pair(200, json(nullptr))));
    // The accepted answer lets the pick return. `picked` is written on the other thread, so it may
    // be read only after this join.
    caller.join();
    ASSERT_TRUE(picked && *picked);
    EXPECT_EQ((*picked)->status, 200);
    // The folder was answered with a trailing slash, since appending "" to the path adds one, and
    // the command gives it back without the slash.
    EXPECT_EQ(json::parse((*picked)->body), (json{{"path", (dir.path() / "repo").string()}}));
    frames = page.wait_frames(2);
    ASSERT_EQ(frames.size(), 2u);
    // The event has no `target`, so it goes to each page that showed the dialog, and each can take
    // it down by its id.
    EXPECT_EQ(frames[1].data, (json{{"event", "shell_dialog_closed"}, {"payload", {{"id", id}}}}));
    // An answered dialog is forgotten, so a second answer, such as one from another page, is
    // refused.
    EXPECT_EQ(answer(nullptr),
              (std::pair(400, json{{"error", "there is no open dialog " + std::to_string(id)}})));
}

TEST_F(Loopback, ACancelledPageDialogAnswersNothing) {
    EventStream page(shell_.port(), shell_.token(), "main");
    ASSERT_TRUE(page.wait_connected());
    std::optional<httplib::Result> picked;
    std::thread caller([&] {
        picked = invoke({{"cmd", "pick_file_path"}, {"label", "main"}, {"args", json::object()}});
    });
    auto frames = page.wait_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data["payload"]["kind"], "openFile");
    // A null path cancels. The answer itself is a success, and the waiting command also ends with
    // 200 and a null path rather than with an error.
    auto cancelled = invoke({{"cmd", "__dialog_answer"},
                             {"label", "main"},
                             {"args", {{"id", frames[0].data["payload"]["id"]}, {"path", nullptr}}}});
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, 200);
    caller.join();
    ASSERT_TRUE(picked && *picked);
    EXPECT_EQ((*picked)->body, R"({"path":null})");
}

TEST_F(Loopback, TheFolderListingStartsAtHomeAndRefusesWhatItCannotRead) {
    TempDir dir;
    const fs::path top = dir.path();
    fs::create_directories(top / "b-folder");
    fs::create_directories(top / ".hidden");
    write_file(top / "a.txt", "x");
    // One link leads to a folder and the next one to nothing. The listing follows links: the first
    // counts as a folder, the broken one as "other".
    fs::create_directory_symlink(top / "b-folder", top / "link");
    fs::create_symlink(top / "gone", top / "broken");
    const auto list = [&](json args) {
        auto got = invoke({{"cmd", "__folder_list"}, {"label", "main"}, {"args", args}});
        return got ? std::pair(got->status, json::parse(got->body)) : std::pair(0, json());
    };
    const auto names = [](const json& listing) {
        std::vector<std::string> out;
        for (const auto& entry : listing["entries"])
            out.push_back(entry["name"].get<std::string>() + ":" + entry["kind"].get<std::string>());
        return out;
    };
    auto [status, listing] = list({{"path", top.string() + "/./"}});
    ASSERT_EQ(status, 200) << listing;
    EXPECT_EQ(listing["path"], top.string());
    EXPECT_EQ(listing["parent"], top.parent_path().string());
    // Folders come first, then the rest, and each group is in the order of its names. The dot
    // folder is left out because hidden entries were not asked for, and the "/./" at the end of
    // the request is gone from the path.
    EXPECT_EQ(names(listing),
              (std::vector<std::string>{"b-folder:folder", "link:folder", "a.txt:file", "broken:other"}));
    EXPECT_EQ(listing["truncated"], false);
    std::tie(status, listing) = list({{"path", top.string()}, {"hidden", true}});
    EXPECT_EQ(names(listing).front(), ".hidden:folder");

    // Without a path the listing is that of the home folder, and `home` is named beside it.
    std::tie(status, listing) = list(json::object());
    EXPECT_EQ(status, 200);
    EXPECT_EQ(listing["path"], std::getenv("HOME"));
    EXPECT_EQ(listing["home"], std::getenv("HOME"));
    std::tie(status, listing) = list({{"path", "/"}});
    // The root has no parent, and null says so.
    EXPECT_EQ(listing["parent"], nullptr);

    const struct {
        json args;
        std::string error;
    } refused[] = {
        {{{"path", "b-folder"}}, "the folder must be an absolute path, not 'b-folder'"},
        {{{"path", (top / "a.txt").string()}},
         "cannot read " + (top / "a.txt").string() + ": Not a directory"},
        {{{"path", (top / "none").string()}},
         "cannot read " + (top / "none").string() + ": No such file or directory"},
        {{{"path", top.string()}, {"hidden", "yes"}}, "`hidden` must be true or false"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(list(c.args), (std::pair(400, json{{"error", c.error}}))) << c.args;

    // Permissions: a folder nobody may read.
    fs::create_directories(top / "closed");
    fs::permissions(top / "closed", fs::perms::owner_all);
    let_others_reach(top / "closed", top);
    // Calls the listing directly instead of over HTTP, because the server runs with the rights of
    // the test process. If that is root, the permission bits would not stop it, so the check needs
    // a user without privileges.
    const std::string said = run_as_unprivileged([&] {
        auto listed = shell::list_folder({{"path", (top / "closed").string()}});
        return listed ? std::string("listed") : listed.error().message();
    });
    EXPECT_EQ(said, "cannot read " + (top / "closed").string() + ": Permission denied");
}

TEST_F(Loopback, AListingHoldsAtMostItsLimit) {
    TempDir dir;
    // `<=` makes one file more than the limit, the smallest number that has to set `truncated`.
    for (std::size_t i = 0; i <= shell::kFolderListLimit; ++i) write_file(dir.path() / std::to_string(i), "");
    auto listed = shell::list_folder({{"path", dir.path().string()}});
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)["entries"].size(), shell::kFolderListLimit);
    EXPECT_EQ((*listed)["truncated"], true);
}

TEST_F(Loopback, APickNoPageAnsweredBeforeTheProgramEndedAnswersThatThePickerClosed) {
    auto reply = std::make_shared<KeptReply>();
    // The call goes straight to the dispatcher with a reply object the test holds. The answer
    // arrives while the program is ending, when no HTTP connection can be relied on to carry it.
    ASSERT_TRUE(app::dispatch_command(
        app_, app::CommandCall(shell::Invocation{"pick_folder", "main", json::object(), reply})));
    bool open = false;
    // The dialog opens on another thread, so its list is polled, at most 500 times with 20 ms
    // between, about 10 s in all. Ending the program before the dialog is open would test
    // something else.
    for (int tries = 0; tries < 500 && !open; ++tries) {
        auto listed = invoke({{"cmd", "__dialogs_open"}, {"label", "main"}, {"args", json::object()}});
        open = listed && json::parse(listed->body).size() == 1;
        if (!open) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(open);
    // Still unanswered here, so the answer read below can only have come from the program's end.
    EXPECT_FALSE(reply->now());
    shell_.exit(0);
    // Joined here, so the main loop has fully ended before the reply is read. The destructor then
    // finds the thread not joinable and skips its own join.
    loop_.join();
    const auto answer = reply->wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text)["message"],
              "io error: the folder picker closed without answering");
}

TEST_F(Loopback, ClosingAWindowEndsItsStream) {
    EventStream page(shell_.port(), shell_.token(), "project-2");
    ASSERT_TRUE(page.wait_connected());
    // Closing from outside removes the window and ends the stream. Sending to the label afterwards
    // is an error and does not create the window again.
    ASSERT_TRUE(shell_.close_window("project-2"));
    EXPECT_TRUE(page.wait_ended());
    EXPECT_TRUE(shell_.window_labels().empty());
    EXPECT_EQ(shell_.emit_to("project-2", "x", "null").error(), "there is no window 'project-2'");
}

// A browser opens every page itself: the windows a command made or focused for a page are that page's
// to open as tabs, taken once, in order, and only by it.
TEST_F(LoopbackWithContext, TheWindowsACommandMakesOrFocusesAreForThePageThatAskedToShow) {
    EventStream main(shell_.port(), shell_.token(), "main");
    ASSERT_TRUE(main.wait_connected());
    auto call = [this](const std::string& cmd, const std::string& label = "main") {
        auto result = invoke({{"cmd", cmd}, {"label", label}, {"args", json::object()}});
        EXPECT_TRUE(result) << cmd;
        return result ? std::pair(result->status, json::parse(result->body)) : std::pair(0, json());
    };
    // What the page is given for each window: the label to open or raise, and the address to load
    // for it.
    const json settings = {{"label", "settings-main"}, {"url", "index.html?window=opened"}};
    EXPECT_EQ(call("__windows_to_show"), std::pair(200, json::array()));

    // Made: the settings window of main, a tab for main's page to open.
    EXPECT_EQ(call("window_open_settings"), std::pair(200, json(nullptr)));
    EXPECT_EQ(call("__windows_to_show"), std::pair(200, json::array({settings})));
    EXPECT_EQ(call("__windows_to_show"), std::pair(200, json::array())) << "taken once";

    // Asked for again: the same window, focused, which the page raises (or opens when its tab is gone).
    EXPECT_EQ(call("window_open_settings"), std::pair(200, json(nullptr)));
    EXPECT_EQ(call("__windows_to_show", "settings-main"), std::pair(200, json::array()))
        << "not another page's";
    // The second request found the window already there. It is listed all the same, since being
    // focused counts as much as being made.
    EXPECT_EQ(call("__windows_to_show"), std::pair(200, json::array({settings})));

    // New Window from an empty main brings main itself forward, a window made at start-up.
    EXPECT_EQ(call("window_new"), std::pair(200, json(nullptr)));
    EXPECT_EQ(call("__windows_to_show"),
              std::pair(200, json::array({{{"label", "main"}, {"url", "index.html"}}})));

    // A page that never takes its list keeps the latest windows only.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(shell_.focus_window_for("settings-main", "main"));
    // The same window was focused 20 times, and each time counts as an entry of its own. The list
    // is cut at the limit, not reduced to distinct windows.
    EXPECT_EQ(call("__windows_to_show").second.size(), shell::http::kWindowsToShowLimit);
    // Nobody asked: nobody is told.
    ASSERT_TRUE(shell_.focus_window("settings-main"));
    EXPECT_EQ(call("__windows_to_show"), std::pair(200, json::array()));
    // A label without a window gives an error, although the window that asked exists.
    EXPECT_EQ(shell_.focus_window_for("project-9", "main").error(), "there is no window 'project-9'");

    // Closed by its owner: the settings window's page hears it, then its stream ends.
    EventStream tab(shell_.port(), shell_.token(), "settings-main");
    ASSERT_TRUE(tab.wait_connected());
    ASSERT_TRUE(shell_.close_window("settings-main"));
    EXPECT_TRUE(tab.wait_ended());
    const auto frames = tab.wait_frames(1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(
        frames.back().data,
        json({{"event", "tarnwick://window-closed"}, {"payload", nullptr}, {"target", "settings-main"}}));
}

// A tab that loads on a workbench label no window has (kept after its window closed, or typed) is a
// window without a project, as its label routes it; any other label stays unknown.
TEST_F(LoopbackWithContext, APageOnAWorkbenchLabelTheRegistryLacksBecomesAnEmptyWindow) {
    // Set on the main loop, which calls it.
    shell_.post_to_main([this] {
        // Passes window events on to the application, which the plain fixture does not do. Without
        // it, nobody would tell the application that a page has connected on an unknown label.
        shell_.set_window_event_listener(
            [this](const shell::WindowEvent& event) { app::on_window_event(app_, event); });
    });
    auto context = [this](const std::string& label) {
        auto result = invoke({{"cmd", "window_context"}, {"label", label}, {"args", json::object()}});
        return result ? std::pair(result->status, json::parse(result->body)) : std::pair(0, json());
    };
    // Before any page has connected, the label is unknown. This makes the later 200 the effect of
    // the stream and nothing else.
    ASSERT_EQ(context("project-9").first, 400);
    EventStream kept(shell_.port(), shell_.token(), "project-9");
    EventStream other(shell_.port(), shell_.token(), "elsewhere");
    ASSERT_TRUE(kept.wait_connected());
    ASSERT_TRUE(other.wait_connected());
    std::pair<int, json> answer;
    // The window is added on the main loop some time after the stream has connected, so the answer
    // is asked for again until it is 200 or 10 s have passed. On a timeout the last refusal stays
    // in `answer` and is shown by the check below.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline;) {
        answer = context("project-9");
        if (answer.first == 200) break;
        std::this_thread::sleep_for(20ms);
    }
    // No project belongs to it, and the count of windows is 2 although the label "elsewhere" has a
    // stream open as well.
    EXPECT_EQ(answer, std::pair(200, json({{"label", "project-9"}, {"projectId", nullptr}, {"windows", 2}})));
    EXPECT_EQ(context("elsewhere").first, 400);
}

TEST_F(Loopback, AppExitEndsTheEventLoop) {
    EventStream page(shell_.port(), shell_.token(), "main");
    ASSERT_TRUE(page.wait_connected());
    // The command is answered before the program ends: the page still gets its 200 and the null
    // body.
    auto answer = invoke({{"cmd", "app_exit"}, {"label", "main"}, {"args", json::object()}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "null");
    // After this join the write of `exit_code_` is visible to this thread, and reading it is no
    // race.
    loop_.join();
    EXPECT_EQ(exit_code_, 0);
    EXPECT_TRUE(page.wait_ended()) << "the page's stream ends with the application";
}

TEST_F(LoopbackWithContext, ADevelopmentBuildAnswersItsPagesFromThePageServer) {
    httplib::Server pages;
    pages.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        // The page server gives back the whole target it was asked for, query included, so the
        // bodies show exactly what was passed on to it.
        res.status = req.path == "/gone.js" ? 404 : 200;
        res.set_content("from the page server: " + req.target, "text/javascript");
    });
    // Binding comes before the thread starts, so the port is known, and connections can be queued,
    // before the serving loop runs.
    const int port = pages.bind_to_any_port("127.0.0.1");
    std::thread serving([&pages] { pages.listen_after_bind(); });
    // The shell's context is shared and const, so a copy is changed and then put in its place.
    auto development = std::make_shared<app::context::AppContext>(*shell_.context());
    development->config.development = true;
    development->config.dev_url = "http://localhost:" + std::to_string(port) + "/";
    shell_.set_context(development);

    auto c = client();
    auto page = c.Get("/?token=" + shell_.token() + "&label=main");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The token was in the page's address but is not in what the page server received: only the
    // label was passed on.
    EXPECT_EQ(page->body, "from the page server: /?label=main");
    const std::string cookie = page->get_header_value("Set-Cookie");
    // Takes the text between the first '=' and the first ';'. In "n=abc; Path=/" these stand at 1
    // and 5, so 5 - 1 - 1 = 3 characters are taken, "abc".
    const std::string key = cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
    const httplib::Headers with_key = {{"Cookie", cookie_name() + "=" + key}};
    auto module = c.Get("/src/main.tsx?t=12&import", with_key);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->status, 200);
    // For a file the query passes unchanged, also a parameter without a value such as `import`.
    // Status and content type come from the page server too, as the 404 below shows.
    EXPECT_EQ(module->body, "from the page server: /src/main.tsx?t=12&import");
    EXPECT_EQ(module->get_header_value("Content-Type"), "text/javascript");
    auto gone = c.Get("/gone.js", with_key);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    // Without the key the program answers, not the page server.
    auto refused = c.Get("/src/main.tsx");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    // listen_after_bind returns only after stop(), so the join has to come second.
    pages.stop();
    serving.join();
}

// A raw TCP connection to the server, for requests no HTTP client would send.
class Raw {
public:
    // From `from` (a loopback address) when one is given.
    explicit Raw(std::uint16_t port, const char* from = nullptr)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &source.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Turns off the joining of small writes, so that a head sent byte by byte leaves as single
        // bytes.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Raw() { ::close(fd_); }
    // Not copyable, because two objects with one descriptor would close it twice; the tests that
    // need many connections keep them in unique_ptr.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool connected() const { return connected_; }
    // Repeats until all the bytes are taken, as one call may accept only a part. MSG_NOSIGNAL
    // turns writing to a closed connection into a false result instead of a SIGPIPE that would end
    // the test program.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads until `done` holds of what came, the peer closes, or `limit` passes; answers what came.
    std::string read_until(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // `done` is asked before anything is read and sees all that has come since the connection
        // was opened. A condition that already holds returns without waiting, and a text from an
        // earlier answer still matches.
        while (!done(in_) && !closed_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the remaining time is
            // worked out again and ends the loop once it is used up.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly end and a negative result an error such as a reset; both count as
            // closed.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            in_.append(buffer, static_cast<std::size_t>(n));
        }
        return in_;
    }
    // Whether the server closed the connection (within the limit).
    bool wait_closed(std::chrono::milliseconds limit = 60s) {
        // The condition never holds, so only the peer's close or the limit ends the read. What
        // arrives meanwhile is kept in `in_`.
        read_until([](const std::string&) { return false; }, limit);
        return closed_;
    }
    int fd() const { return fd_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string in_;
};

// An empty line ends an HTTP head, so this holds once status and headers are complete, whether or
// not a body has followed.
bool has_head(const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; }

// What a peer of the server may cost it: a head that drips, a body too large or sent without the
// token, more connections than a peer may hold, an event stream nobody reads, and commands that wait
// on a peer that does not answer. No stream here is dropped for its page's silence: what an unread
// stream costs the others is what is looked at.
class LoopbackLimits : public Loopback {
protected:
    explicit LoopbackLimits(shell::http::LoopbackShell::Options options = {.stall_timeout = 600s},
                            app::Runtime::Options runtime = {.workers = 2, .blocking = 2})
        : Loopback(false, options, runtime) {}
    // Runs before the base destructor, while the server still answers, and lets go any command
    // that is still held, so that none of them is waiting when the runtime shuts down.
    ~LoopbackLimits() override { release_held(); }

    // Hides the base method of the same name and can add the header that lets the server answer
    // 202 in place of a slow result.
    httplib::Headers auth(bool park = false) const {
        httplib::Headers headers = Loopback::auth();
        if (park) headers.emplace("X-Tarnwick-Park", "1");
        return headers;
    }
    httplib::Result call(const std::string& cmd, const json& args, bool park = false) {
        return Loopback::invoke(json{{"cmd", cmd}, {"label", "main"}, {"args", args}}, auth(park));
    }
    json holding() { return json::parse(call("e2e_holding", json::object())->body); }
    // Asks up to 3000 times with 20 ms between, at least 60 s before it gives up. The number must
    // match exactly, so a test can also wait for it to fall to zero.
    bool wait_holding(unsigned held) {
        for (int i = 0; i < 3000; ++i) {
            if (holding()["held"] == held) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void release_held() { [[maybe_unused]] auto released = call("e2e_release", json::object()); }
};

// Two hundred connections that send their head one byte at a time, with no token, hold none of the
// server's threads: a command with the token is answered while they drip.
TEST_F(LoopbackLimits, ACommandIsAnsweredWhileTwoHundredConnectionsDripTheirHeads) {
    std::vector<std::unique_ptr<Raw>> drips;
    for (int i = 0; i < 200; ++i) {
        drips.push_back(std::make_unique<Raw>(shell_.port()));
        ASSERT_TRUE(drips.back()->connected());
    }
    // There is no empty line at the end, so even sent in full this head is never complete. At
    // about 70 bytes and 20 ms or more for each, the dripping lasts at least 1.4 s, unless it is
    // stopped first.
    const std::string head = "POST /__ipc/invoke HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 2\r\n";
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        for (std::size_t at = 0; dripping && at < head.size(); ++at) {
            // A failed send is ignored, as the server may close a dripping connection at any time.
            for (auto& drip : drips) (void)drip->send(head.substr(at, 1));
            std::this_thread::sleep_for(20ms);
        }
    });
    auto answered = call("e2e_echo", {{"while", "dripping"}});
    dripping = false;
    dripper.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(json::parse(answered->body), json({{"while", "dripping"}}));
}

// The whole head must come within its deadline: a connection still dripping is closed.
class LoopbackHeadDeadline : public LoopbackLimits {
protected:
    // Passing its own options replaces the default argument of the base, so the long stall timeout
    // does not apply here, only the short deadline for the head.
    LoopbackHeadDeadline() : LoopbackLimits({.head_deadline = 300ms}) {}
};

TEST_F(LoopbackHeadDeadline, AHeadThatDoesNotComeWithinItsDeadlineIsClosed) {
    Raw drip(shell_.port());
    ASSERT_TRUE(drip.connected());
    ASSERT_TRUE(drip.send("GET / HTTP/1.1\r\n"));
    bool closed = false;
    // A byte is sent about every 20 ms, so the connection is never quiet for long. Only a deadline
    // for the whole head closes it; a timeout between bytes would never run out.
    for (int i = 0; i < 3000 && !closed; ++i) {
        (void)drip.send("X");
        closed = drip.wait_closed(20ms);
    }
    EXPECT_TRUE(closed);
    // The condition holds at once, so nothing more is read and the text is all the server ever
    // sent, which must be nothing.
    EXPECT_EQ(drip.read_until([](const std::string&) { return true; }), "") << "nothing is answered to it";
    // A kept-alive connection that says nothing goes the same way; a whole request is still served.
    auto answered = call("e2e_echo", {{"n", 1}});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
}

// A body is judged from the head: without the token it is refused 401 and the connection closed
// before the client sent one byte of it; with the token, one past the limit is refused 413 unread.
TEST_F(LoopbackLimits, AGibibyteBodyIsRefusedFromItsHeadBeforeItIsSent) {
    struct Case {
        std::string what;
        std::string token_line;
        std::string status;
    };
    for (const auto& [what, token_line, status] : std::vector<Case>{
             {"no token", "", "HTTP/1.1 401 "},
             {"a wrong token", "X-Tarnwick-Token: " + std::string(64, '0') + "\r\n", "HTTP/1.1 401 "},
             {"the token", "X-Tarnwick-Token: " + shell_.token() + "\r\n", "HTTP/1.1 413 "}}) {
        // A raw connection is needed because it can announce a body and then not send it, which
        // shows that the answer does not wait for one.
        Raw raw(shell_.port());
        ASSERT_TRUE(raw.connected()) << what;
        ASSERT_TRUE(raw.send("POST /__ipc/invoke HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Type: application/json\r\n" + token_line +
                             "Content-Length: 1073741824\r\n\r\n"))
            << what;
        const std::string answer = raw.read_until(has_head);
        EXPECT_TRUE(answer.starts_with(status)) << what << ": " << answer.substr(0, 40);
        // The server has to say that it closes and then do so: without the body, the next bytes on
        // this connection could not be told from a new request.
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << what;
        EXPECT_TRUE(raw.wait_closed()) << what;
    }
    // A chunked body is counted as it comes and refused once it passes the limit.
    Raw chunked(shell_.port());
    // The chunk size is hexadecimal: 40000000 is 1,073,741,824 bytes, one gibibyte. None of its
    // data follows, so the announced size alone is enough for the 413.
    ASSERT_TRUE(chunked.send("POST /__ipc/invoke HTTP/1.1\r\nHost: " + host() + "\r\nX-Tarnwick-Token: " +
                             shell_.token() + "\r\nTransfer-Encoding: chunked\r\n\r\n40000000\r\n"));
    EXPECT_TRUE(chunked.read_until(has_head).starts_with("HTTP/1.1 413 "));
    EXPECT_TRUE(chunked.wait_closed());
}

// A peer past its connections: a new one takes the place of its oldest that has shown no token yet.
class LoopbackPeerLimit : public LoopbackLimits {
protected:
    // Eight connections for each peer, so the ninth has to push one out.
    LoopbackPeerLimit() : LoopbackLimits({.peer_connections = 8}) {}
};

TEST_F(LoopbackPeerLimit, ANewConnectionTakesThePlaceOfTheOldestThatShowedNoToken) {
    std::vector<std::unique_ptr<Raw>> idle;
    // Fills the bound with connections that have sent one letter and shown no token. The command
    // after the loop comes from the same address and is the ninth.
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<Raw>(shell_.port()));
        ASSERT_TRUE(idle.back()->send("G"));
    }
    auto answered = call("e2e_echo", {{"n", 2}});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_TRUE(idle.front()->wait_closed()) << "the oldest idle connection made room";
}

// Connections that showed no token, from many addresses each within its own bound: past the bound
// of them all together, a new one takes the place of the oldest, whatever its address; one that
// showed the token, kept alive between its requests, is not among them.
class LoopbackTokenlessLimit : public LoopbackLimits {
protected:
    LoopbackTokenlessLimit() : LoopbackLimits({.tokenless_connections = 8}) {}
};

TEST_F(LoopbackTokenlessLimit, ANewConnectionTakesThePlaceOfTheOldestThatShowedNoTokenFromAnyAddress) {
    // Ends just after "Content-Length: ", so that each request can add the length and the body of
    // its own.
    const std::string request = "POST /__ipc/invoke HTTP/1.1\r\nHost: " + host() +
                                "\r\nX-Tarnwick-Token: " + shell_.token() +
                                "\r\nContent-Type: application/json\r\nContent-Length: ";
    const auto whole = [&](int n) {
        const std::string body = json{{"cmd", "e2e_echo"}, {"label", "main"}, {"args", {{"n", n}}}}.dump();
        return request + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const auto answered = [](const std::string& text) { return text.find("{\"n\":") != std::string::npos; };
    // Shows its token first and then stays open. It is older than all the idle ones, so it would
    // be the first to go if it were counted among them.
    Raw kept(shell_.port(), "127.0.0.1");
    ASSERT_TRUE(kept.send(whole(1)));
    ASSERT_TRUE(answered(kept.read_until(answered)));

    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 9; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i);
        idle.push_back(std::make_unique<Raw>(shell_.port(), from.c_str()));
        ASSERT_TRUE(idle.back()->connected()) << from;
        // "P" is the first letter of the POST that the newest connection finishes later, which is
        // why that request is sent from its second character on.
        ASSERT_TRUE(idle.back()->send("P")) << from;
    }
    EXPECT_TRUE(idle.front()->wait_closed()) << "the oldest made room for the ninth";
    // The newest is served once it shows the token, and so is the one kept alive.
    ASSERT_TRUE(idle.back()->send(whole(2).substr(1)));
    EXPECT_TRUE(answered(idle.back()->read_until(answered)));
    // The text received on this connection still contains the answer to the first request, so the
    // wait below looks for the 3 and not for just any answer.
    ASSERT_TRUE(kept.send(whole(3)));
    EXPECT_NE(
        kept.read_until([](const std::string& text) { return text.find("{\"n\":3}") != std::string::npos; })
            .find("{\"n\":3}"),
        std::string::npos);
}

// A request that asks for it stops waiting for a slow answer: past a few held at once, the one that
// waited longest is answered 202 with an id; the answer, once in, is told on the window's stream and
// read from /__ipc/answer. A request that does not ask waits for its answer.
TEST_F(LoopbackLimits, SlowAnswersAreKeptApartFromTheirRequests) {
    // The events are kept as raw text in this test, because it searches for ids while other
    // threads wait; the client is stopped at the end of the test.
    httplib::Client stream_client("127.0.0.1", shell_.port());
    stream_client.set_read_timeout(60s);
    std::mutex mutex;
    std::condition_variable changed;
    std::string streamed;
    std::thread stream([&] {
        (void)stream_client.Get("/__ipc/events?label=main", auth(), [&](const char* data, size_t size) {
            std::lock_guard lock(mutex);
            streamed.append(data, size);
            changed.notify_all();
            return true;
        });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return streamed.starts_with(shell::ready_frame()); }));
    }
    std::vector<std::thread> callers;
    std::vector<std::optional<httplib::Result>> held(5);
    for (std::size_t i = 0; i < held.size(); ++i)
        callers.emplace_back([&, i] { held[i].emplace(call("e2e_hold", json::object(), true)); });
    // The commands are still held here, so the joins can return only because the requests were
    // answered without their results.
    for (auto& caller : callers) caller.join();
    std::vector<std::uint64_t> ids;
    for (const auto& one : held) {
        const httplib::Result& result = *one;
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 202) << result->body;
        ids.push_back(json::parse(result->body)["parked"].get<std::uint64_t>());
    }
    EXPECT_TRUE(wait_holding(5));
    // The three states of a kept answer: 204 while the command still runs, 200 with the result
    // once it is in, and 404 for an id that was never given out.
    auto not_yet = client().Get("/__ipc/answer?id=" + std::to_string(ids[0]), auth());
    ASSERT_TRUE(not_yet);
    EXPECT_EQ(not_yet->status, 204);

    release_held();
    {
        std::unique_lock lock(mutex);
        // The held commands end in any order: each answer's event is waited for.
        const auto told = [&](std::uint64_t id) {
            // The id is matched as a whole number: for the id 1 the mark also begins `"id":12`, so
            // the character after it must not be a digit. If it is, the search goes on one
            // position later.
            const std::string mark = "\"id\":" + std::to_string(id);
            for (std::size_t at = streamed.find(mark); at != std::string::npos;
                 at = streamed.find(mark, at + 1)) {
                const std::size_t after = at + mark.size();
                if (after == streamed.size() || streamed[after] < '0' || streamed[after] > '9') return true;
            }
            return false;
        };
        EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return std::ranges::all_of(ids, told); })) << streamed;
        EXPECT_NE(streamed.find("tarnwick://answer-kept"), std::string::npos);
    }
    for (auto id : ids) {
        auto kept = client().Get("/__ipc/answer?id=" + std::to_string(id), auth());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, 200);
        // The result of the command arrives through the second request just as it would have in
        // the first: `held` is false after a release.
        EXPECT_EQ(json::parse(kept->body), json({{"held", false}}));
    }
    auto unknown = client().Get("/__ipc/answer?id=987654321", auth());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);

    // Without asking, the request itself carries the answer, however long it takes.
    std::optional<httplib::Result> waited;
    // On a thread of its own, because this request did not ask to be parked and returns only after
    // the release below.
    std::thread caller([&] { waited.emplace(call("e2e_hold", json::object())); });
    ASSERT_TRUE(wait_holding(1));
    release_held();
    caller.join();
    ASSERT_TRUE(*waited);
    EXPECT_EQ((*waited)->status, 200);
    EXPECT_EQ(json::parse((*waited)->body), json({{"held", false}}));
    // The stream stays open until its client is stopped, and only then can its thread be joined.
    stream_client.stop();
    stream.join();
}

// A command pool of two threads with room for two more calls: past them a call is refused at once
// with the program's busy error (never left to wait without end), and the pool serves again once
// its calls end.
class LoopbackCommandQueue : public LoopbackLimits {
protected:
    LoopbackCommandQueue()
        : LoopbackLimits({.stall_timeout = 600s},
                         {.workers = 2, .blocking = 2, .commands = 2, .command_queue = 2}) {}

    // Reads the count from the runtime directly, since a queued command has not started and does
    // not show in the number of held ones.
    bool wait_queued(unsigned queued) {
        for (int i = 0; i < 3000; ++i) {
            if (runtime_.queued_commands() == queued) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

TEST_F(LoopbackCommandQueue, ACallPastTheCommandQueueIsRefusedAtOnceAndThePoolServesOnOnceItsCallsEnd) {
    // Two calls hold the two threads and two wait for them; their requests stop waiting (202).
    std::vector<std::thread> callers;
    std::vector<std::optional<httplib::Result>> held(4);
    for (std::size_t i = 0; i < held.size(); ++i)
        callers.emplace_back([&, i] { held[i].emplace(call("e2e_hold", json::object(), true)); });
    for (auto& caller : callers) caller.join();
    for (const auto& one : held) {
        ASSERT_TRUE(*one);
        ASSERT_EQ((*one)->status, 202) << (*one)->body;
    }
    // Both counts are waited for before the fifth call. If a thread or a place in the queue were
    // still free, that call would be accepted and the test would prove nothing.
    ASSERT_TRUE(wait_holding(2));
    ASSERT_TRUE(wait_queued(2));

    // The next is refused, not parked: its answer is the error itself.
    auto refused = call("e2e_hold", json::object(), true);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << refused->body;
    // The defaults turn a missing field into an empty value, so an answer of another shape fails
    // the comparisons and prints its body, instead of throwing here.
    const json error = json::parse(refused->body).value("error", json::object());
    EXPECT_EQ(error.value("kind", ""), "commandsBusy") << refused->body;
    EXPECT_EQ(error.value("message", ""),
              "the program is busy: 2 commands already wait for one of its 2 command threads");
    EXPECT_EQ(holding()["held"], 2) << "the refused call never ran";
    // A command that does not go through the pool is untouched.
    auto echoed = call("e2e_echo", {{"n", 3}});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 200);

    // The first two end and the waiting two take their threads; once they end too, a call runs.
    release_held();
    // The queue is looked at first on purpose: two commands were held before the release as well,
    // so the check for two held ones means something only once the queue is empty.
    ASSERT_TRUE(wait_queued(0));
    ASSERT_TRUE(wait_holding(2));
    release_held();
    // Both threads must be free before the last call, so that the single held command counted
    // below is that call.
    ASSERT_TRUE(wait_holding(0));
    std::optional<httplib::Result> again;
    std::thread caller([&] { again.emplace(call("e2e_hold", json::object())); });
    ASSERT_TRUE(wait_holding(1));
    release_held();
    caller.join();
    ASSERT_TRUE(*again);
    EXPECT_EQ((*again)->status, 200);
    EXPECT_EQ(json::parse((*again)->body), json({{"held", false}}));
}

// A call the page takes back: its command is told, and the peer it waits on can be stopped.
TEST_F(LoopbackLimits, ACallThePageTakesBackIsToldToItsCommand) {
    // Taken before the call, so that the test checks an increase by one and does not depend on
    // what was counted earlier.
    const auto cancelled_before = holding()["cancelled"].get<unsigned>();
    std::optional<httplib::Result> held;
    // The page chooses the id, here 41, and sends it with the call. It is the name by which the
    // call can be taken back later.
    std::thread caller([&] {
        held.emplace(client().Post(
            "/__ipc/invoke", auth(),
            json{{"id", 41}, {"cmd", "e2e_hold"}, {"label", "main"}, {"args", json::object()}}.dump(),
            "application/json"));
    });
    ASSERT_TRUE(wait_holding(1));
    // Another window's id reaches nothing.
    auto other = client().Post(
        "/__ipc/invoke", auth(),
        json{{"cmd", "__cancel"}, {"label", "project-1"}, {"args", {{"id", 41}}}}.dump(), "application/json");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    // The cancel with the same id from project-1 was answered 200 but changed nothing: ids belong
    // to a window, and main's call is still held.
    EXPECT_EQ(holding()["held"], 1);
    auto cancelled = call("__cancel", {{"id", 41}});
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, 200);
    caller.join();
    ASSERT_TRUE(*held);
    EXPECT_EQ((*held)->status, 200);
    // A cancelled command still answers its request with 200, and its own result says that it was
    // told to stop.
    EXPECT_EQ(json::parse((*held)->body), json({{"cancelled", true}}));
    EXPECT_EQ(holding()["cancelled"], cancelled_before + 1);
    EXPECT_EQ(shell_.call_cancels().size(), 0u) << "an answered call is forgotten";
}

// One window's two streams: one read, one never read, beside 200 connections dripping their heads.
// A sender that waits for room (a terminal's output) follows the reader, the unread stream costs only
// itself (it is dropped at its cap), and a command with the token is answered meanwhile.
TEST_F(LoopbackLimits, BesideDrippingHeadsAnUnreadStreamCostsOnlyItselfAndTheReaderGetsTheWholeFlood) {
    std::vector<std::unique_ptr<Raw>> drips;
    for (int i = 0; i < 200; ++i) drips.push_back(std::make_unique<Raw>(shell_.port()));
    // The padding makes the head longer than 400 bytes. At 20 ms or more for each byte it drips
    // for over 8 s if not stopped, and without an empty line it is never complete.
    const std::string drip_head =
        "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Padding: " + std::string(400, 'p');
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        for (std::size_t at = 0; dripping && at < drip_head.size(); ++at) {
            for (auto& drip : drips) (void)drip->send(drip_head.substr(at, 1));
            std::this_thread::sleep_for(20ms);
        }
    });
    Raw unread(shell_.port());
    ASSERT_TRUE(unread.send("GET /__ipc/events?label=main HTTP/1.1\r\nHost: " + host() +
                            "\r\nX-Tarnwick-Token: " + shell_.token() + "\r\n\r\n"));
    // The last time this connection is read before the flood is over. Seeing the head makes sure
    // that its stream is open when the sending begins.
    ASSERT_TRUE(has_head(unread.read_until(has_head)));
    // It takes nothing more: what the kernel holds for it fills, then its queue.

    Raw reader(shell_.port());
    ASSERT_TRUE(reader.send("GET /__ipc/events?label=main HTTP/1.1\r\nHost: " + host() +
                            "\r\nX-Tarnwick-Token: " + shell_.token() + "\r\n\r\n"));
    ASSERT_TRUE(has_head(reader.read_until(has_head)));

    const std::string payload = json{{"text", std::string(60 * 1024, 'x')}}.dump();
    constexpr int kFrames = 800;  // some 48 MiB: three times the unread stream's cap
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        for (int i = 0; i < kFrames; ++i) {
            // Asks again each time a second passes without room, so nothing is sent ahead of the
            // reader and no frame is given up because the reader is slow.
            while (!shell_.wait_for_room("main", std::chrono::steady_clock::now() + 1s)) {
            }
            ignore_failure(shell_.emit_to("main", "flood", payload),
                           "the window may be gone between two sends; the test reads what its streams took");
        }
        ignore_failure(shell_.emit_to("main", "flood_end", "null"),
                       "the window may be gone between two sends; the test reads what its streams took");
        sent = true;
    });
    // Once the flood runs, a command is answered while the heads drip.
    ASSERT_NE(reader
                  .read_until([](const std::string& text) {
                      return text.find("\"event\":\"flood\"") != std::string::npos;
                  })
                  .find("\"event\":\"flood\""),
              std::string::npos);
    auto answered = call("e2e_echo", {{"while", "flooding"}});
    // Reading here is also what lets the sender go on, so it has to come before the join; the
    // other way round, the sender would wait for room that nobody makes.
    const std::string got = reader.read_until(
        [](const std::string& text) { return text.find("flood_end") != std::string::npos; }, 300s);
    sender.join();
    dripping = false;
    dripper.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(json::parse(answered->body), json({{"while", "flooding"}}));
    EXPECT_TRUE(sent.load());
    std::size_t frames = 0;
    // The closing quote in the searched text keeps the final "flood_end" event from being counted
    // as a flood frame.
    for (std::size_t at = got.find("\"event\":\"flood\""); at != std::string::npos;
         at = got.find("\"event\":\"flood\"", at + 1))
        ++frames;
    // Each of the 800 frames must have reached the reader, although the other stream of the same
    // window was cut off on the way.
    EXPECT_EQ(frames, static_cast<std::size_t>(kFrames));
    EXPECT_TRUE(unread.wait_closed()) << "the unread stream was dropped at its cap";
}

// A page that goes (closed, reloaded) while events are sent to it: its end is read while the stream's
// writes are on their way, again and again, and each stream just ends; the window's next page is
// served as the first was.
TEST_F(Loopback, PagesThatGoWhileEventsAreSentToThemEndOnlyTheirStreams) {
    const std::string open_stream = "GET /__ipc/events?label=main HTTP/1.1\r\nHost: " + host() +
                                    "\r\nX-Tarnwick-Token: " + shell_.token() + "\r\n\r\n";
    const auto has_tick = [](const std::string& text) {
        return text.find("\"event\":\"tick\"") != std::string::npos;
    };
    const std::string payload = json{{"text", std::string(2048, 't')}}.dump();
    std::atomic<bool> sending{true};
    // The loop watches `sending` and not the thread's stop token, so the flag has to be cleared
    // before the join in the thread's destructor. The guard below is declared later and so is
    // destroyed first, also when an ASSERT leaves the test early.
    std::jthread sender([&] {
        while (sending) {
            (void)shell_.wait_for_room("main", std::chrono::steady_clock::now() + 1s);
            ignore_failure(shell_.emit_to("main", "tick", payload),
                           "the window may be gone between two sends; the test reads what its streams took");
        }
    });
    // Stopped however the test ends.
    const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> stop_sending(
        &sending, [](std::atomic<bool>* flag) { *flag = false; });
    // Whether a page's end meets a write on its way is a matter of timing, so the same step is
    // repeated 400 times.
    constexpr int kPages = 400;
    for (int page = 0; page < kPages; ++page) {
        Raw raw(shell_.port());
        ASSERT_TRUE(raw.connected());
        ASSERT_TRUE(raw.send(open_stream));
        // A tick that has arrived shows that the stream is open and being written to at the moment
        // the page goes.
        ASSERT_TRUE(has_tick(raw.read_until(has_tick))) << "page " << page;
        // The page has nothing more to say; it reads on until the server ends the stream.
        ::shutdown(raw.fd(), SHUT_WR);
        // Only the sending side was shut, so the events on their way can still be read. The server
        // has to notice the end of input and close its side.
        EXPECT_TRUE(raw.wait_closed()) << "page " << page;
    }
    // A new page on the same label still gets its events after all the others have gone, so the
    // window's stream can be opened again and the sender is not stuck.
    Raw last(shell_.port());
    ASSERT_TRUE(last.send(open_stream));
    EXPECT_TRUE(has_tick(last.read_until(has_tick)));
}

}  // namespace
}  // namespace tarnwick::testing
