#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_home.h"
#include "vcs/remote/askpass_client.h"

namespace tarnwick::vcs {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

constexpr std::string_view server_token = "0123456789abcdef0123456789abcdef";

// Binds with port 0, so the kernel picks a free port, and reads the choice back with getsockname
// into `port` in host byte order. The caller owns the returned descriptor and has to close it.
int listen_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The checks stop at the first failure, so bind is not tried on a negative descriptor, and
    // `address` holds the chosen port only after getsockname has succeeded.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// What the peer does once it has read an accepted request.
enum class PeerMode {
    reply,    // writes the reply text as given and closes
    silent,   // writes nothing and keeps the connection until the client closes it
    endless,  // writes bytes without a line feed until the client stops taking them (256 MiB at most)
};

// 256u << 20 is 268435456 bytes, or 4096 full chunks of 64 KiB. The bound lets serve() end even
// when a client keeps reading.
constexpr std::size_t endless_bytes = 256u << 20;

// The server's side of one question: reads one request line, refuses it (closes without a line) when
// it is not a request or the token differs, otherwise answers as its mode says.
class AskpassPeer {
public:
    // listen_loopback() fills port_ while listener_ is being initialised, so clients can connect
    // as soon as the constructor returns. A reply of nullopt makes the peer close without writing
    // anything.
    explicit AskpassPeer(std::optional<std::string> reply,
                         std::string expected_token = std::string(server_token),
                         PeerMode mode = PeerMode::reply)
        : listener_(listen_loopback(port_)) {
        // Started in the body, once request_ and sent_ exist, because serve() writes to them. The
        // lambda owns its copies of the reply and token but holds a plain `this`, so the object
        // has to stay in place until finish() has joined.
        thread_ = std::thread([this, reply = std::move(reply), expected_token = std::move(expected_token),
                               mode] { serve(reply, expected_token, mode); });
    }
    explicit AskpassPeer(PeerMode mode) : AskpassPeer(std::nullopt, std::string(server_token), mode) {}
    // The thread may still be blocked in accept4 on listener_, so it is joined before the
    // descriptor is closed. Destroying a joinable std::thread would end the process.
    ~AskpassPeer() {
        finish();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    // The request line exactly as it came, line feed included; waits for the exchange to end.
    const std::string& request_line() {
        // After the join the peer thread can no longer append, so the returned reference is
        // stable. Called before a client has connected, this ends the peer and gives an empty
        // string.
        finish();
        return request_;
    }
    // How many bytes the endless mode got to write; waits for the exchange to end.
    std::size_t sent() {
        finish();
        return sent_;
    }

private:
    // May be called repeatedly: the first call joins, and later ones, including the destructor's,
    // return at the joinable() test. In the silent mode the join lasts until the client closes or
    // the receive timeout expires.
    void finish() {
        if (!thread_.joinable()) return;
        ::shutdown(listener_, SHUT_RDWR);  // wakes accept when no client came
        thread_.join();
    }

    void serve(const std::optional<std::string>& reply, const std::string& expected_token, PeerMode mode) {
        // Only one connection is accepted, so each exchange needs a new peer. A negative result is
        // what the shutdown in finish() leads to; request_ then stays empty, which tests use as
        // proof that nobody connected.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // Bounds each blocking recv and send, so a client that hangs makes the call fail after ten
        // seconds instead of leaving finish() stuck in join.
        timeval ten_seconds{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ten_seconds, sizeof ten_seconds);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &ten_seconds, sizeof ten_seconds);
        char c;
        // Reading single bytes stops exactly at the line feed. End of stream or a timeout also
        // ends the loop, and whatever has arrived by then is judged by accepted().
        while (::recv(fd, &c, 1, 0) == 1) {
            request_ += c;
            if (c == '\n') break;
        }
        if (accepted(expected_token)) {
            if (mode == PeerMode::reply && reply) {
                ::send(fd, reply->data(), reply->size(), MSG_NOSIGNAL);
            } else if (mode == PeerMode::silent) {
                // Bytes are discarded until recv gives 0 because the client closed, or -1 after
                // the timeout.
                while (::recv(fd, &c, 1, 0) == 1) {
                }
            } else if (mode == PeerMode::endless) {
                const std::string chunk(64 * 1024, 'x');
                while (sent_ < endless_bytes) {
                    // MSG_NOSIGNAL turns a write to a closed connection into an error result;
                    // without it SIGPIPE could kill the whole test process.
                    const ssize_t wrote = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                    if (wrote <= 0) break;
                    // Counts what the kernel took, which includes bytes still in socket buffers
                    // that the client never read.
                    sent_ += static_cast<std::size_t>(wrote);
                }
            }
        }
        ::close(fd);
    }

    // Parsing without exceptions yields a discarded value for bad or empty text, so a malformed
    // request is a refusal and not a throw on the peer thread. A missing or null command_id
    // passes; a negative or fractional one does not.
    bool accepted(const std::string& expected_token) const {
        const auto request = nlohmann::json::parse(request_, nullptr, false);
        if (request.is_discarded() || !request.is_object()) return false;
        const auto t = request.find("token");
        const auto p = request.find("prompt");
        if (t == request.end() || !t->is_string() || p == request.end() || !p->is_string()) return false;
        const auto id = request.find("command_id");
        if (id != request.end() && !id->is_null() && !id->is_number_unsigned()) return false;
        return t->get<std::string>() == expected_token;
    }

    // Has to stay declared ahead of listener_. Members are initialised in declaration order, so in
    // the other order this 0 would overwrite the port that listen_loopback() had just stored.
    std::uint16_t port_ = 0;
    int listener_;
    std::string request_;
    std::size_t sent_ = 0;
    std::thread thread_;
};

// One reply line as the server frames it.
std::string line(std::string_view json) { return std::string(json) + "\n"; }

AskpassVariables variables_for(std::uint16_t port, std::string_view command_id = "42") {
    return {std::to_string(port), std::string(server_token), std::string(command_id)};
}

// A status of nullopt means the client did not take the call and the program should start
// normally; 0 is a printed answer and 1 a failure.
struct Outcome {
    std::optional<int> status;
    std::string printed;
};

// Calls the client on the current thread with its output collected in a string. The default wait
// of 20 s is longer than the peer's ten-second socket timeouts.
Outcome ask(const AskpassVariables& variables, std::optional<std::string_view> prompt = "Password: ",
            std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::ostringstream out;
    auto status = askpass_client_main(prompt, variables, out, wait);
    return {status, out.str()};
}

// A reply line of exactly `size` bytes, line feed included, whose answer is all 'k'.
std::string reply_of_size(std::size_t size) {
    // The empty frame is 14 bytes: 11 up to the opening quote of the answer, then the closing
    // quote, the brace and the line feed. A size of 100 gives 86 letters; a size below 14 would
    // wrap the unsigned subtraction.
    const std::string frame = R"({"answer":""})"
                              "\n";
    return R"({"answer":")" + std::string(size - frame.size(), 'k') + "\"}\n";
}

// Failure rows expect an empty output as well as status 1, so a client that printed part of an
// answer before rejecting it would fail here.
TEST(AskpassClient, PrintsTheServersAnswerOrFailsWithNothingPrinted) {
    struct Case {
        std::string name;
        std::optional<std::string> reply;
        int status;
        std::string printed;
    };
    const std::string long_answer(20000, 'k');
    // The row that uses this line cuts the answer back out with substr(11, size - 14), which skips
    // the 11 bytes before it and the 3 bytes after it.
    const std::string longest = reply_of_size(askpass_reply_limit);
    for (const auto& c : std::initializer_list<Case>{
             {"answer", line(R"({"answer":"s3cret"})"), 0, "s3cret\n"},
             {"empty answer", line(R"({"answer":""})"), 0, "\n"},
             {"answer holding a line feed", line(R"({"answer":"a\nb"})"), 1, ""},
             {"answer holding a carriage return", line(R"({"answer":"a\rb"})"), 1, ""},
             {"answer holding a tab", line(R"({"answer":"a\tb"})"), 1, ""},
             {"answer holding an escape sequence", line(R"({"answer":"\u001b[2Jx"})"), 1, ""},
             {"answer holding a NUL", line(R"({"answer":"a\u0000b"})"), 1, ""},
             {"answer holding DEL", line(R"({"answer":"a\u007fb"})"), 1, ""},
             {"answer holding a C1 control", line(R"({"answer":"a\u0085b"})"), 1, ""},
             {"reply line at the limit", longest, 0, longest.substr(11, longest.size() - 14) + "\n"},
             {"reply line one byte over the limit", reply_of_size(askpass_reply_limit + 1), 1, ""},
             {"escapes and unicode", line(R"({"answer":"\u00f1\"q\\ é"})"), 0, "ñ\"q\\ é\n"},
             {"extra keys", line(R"({"other":1,"answer":"x","more":[{}]})"), 0, "x\n"},
             {"blanks around and a carriage return", " \t{\"answer\":\"x\"} \r\n", 0, "x\n"},
             {"no final line feed", R"({"answer":"x"})", 0, "x\n"},
             {"only the first line counts", "{\"answer\":\"x\"}\nmore text\n", 0, "x\n"},
             {"answer longer than one read", "{\"answer\":\"" + long_answer + "\"}\n", 0, long_answer + "\n"},
             {"closed without a reply", std::nullopt, 1, ""},
             {"empty line", "\n", 1, ""},
             {"text after the object", line(R"({"answer":"x"} {})"), 1, ""},
             {"answer null", line(R"({"answer":null})"), 1, ""},
             {"answer absent", line(R"({"other":"x"})"), 1, ""},
             {"answer not a text", line(R"({"answer":5})"), 1, ""},
             {"answer given twice", line(R"({"answer":"a","answer":"b"})"), 1, ""},
             {"not an object", line(R"(["x"])"), 1, ""},
             {"invalid JSON", line(R"({"answer":)"), 1, ""},
             {"not UTF-8", "{\"answer\":\"\xff\"}\n", 1, ""},
         }) {
        AskpassPeer peer(c.reply);
        const auto outcome = ask(variables_for(peer.port()));
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.printed, c.printed) << c.name;
    }
}

// Compares whole lines byte for byte, so a changed key order, an added space or a missing line
// feed fails.
TEST(AskpassClient, RequestLineIsCompactWithKeysInOrder) {
    {
        AskpassPeer peer(line(R"({"answer":"u"})"));
        // The reply has to be accepted too: a peer that refused the request would close without a
        // line and the status would be 1.
        EXPECT_EQ(ask(variables_for(peer.port(), "42"), "Username for 'https://h.example':").status, 0);
        EXPECT_EQ(peer.request_line(),
                  R"({"command_id":42,"prompt":"Username for 'https://h.example':","token":")" +
                      std::string(server_token) + "\"}\n");
    }
    {  // no prompt argument: git's default question; the largest id; a leading plus
        AskpassPeer peer(line(R"({"answer":"p"})"));
        // The id is 2^64 - 1. The expected line shows it without the plus and with all its digits,
        // which a conversion through double would lose.
        EXPECT_EQ(ask(variables_for(peer.port(), "+18446744073709551615"), std::nullopt).status, 0);
        EXPECT_EQ(peer.request_line(),
                  R"({"command_id":18446744073709551615,"prompt":"Password:","token":")" +
                      std::string(server_token) + "\"}\n");
    }
    {  // the prompt is passed as it is, escaped as JSON requires
        AskpassPeer peer(line(R"({"answer":"p"})"));
        EXPECT_EQ(ask(variables_for(peer.port(), "7"), "  say \"hi\"\t\\ ñ ").status, 0);
        EXPECT_EQ(peer.request_line(), R"({"command_id":7,"prompt":"  say \"hi\"\t\\ ñ ","token":")" +
                                           std::string(server_token) + "\"}\n");
    }
}

TEST(AskpassClient, RefusedOrUnreachableServerEndsWithOne) {
    {
        // The peer expects a token other than the one variables_for() sends, so accepted() is
        // false and the prepared reply is never written.
        AskpassPeer peer(line(R"({"answer":"never"})"), "ffffffffffffffffffffffffffffffff");
        const auto outcome = ask(variables_for(peer.port()));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.printed, "");
    }
    {
        std::uint16_t port = 0;
        ::close(listen_loopback(port));  // a port nobody listens on any more
        const auto outcome = ask(variables_for(port));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.printed, "");
    }
    {  // an answer that cannot be printed is a failure
        AskpassPeer peer(line(R"({"answer":"x"})"));
        // A stream without a buffer has badbit set from the start, so writing the answer fails
        // although the exchange itself went well.
        std::ostream broken(nullptr);
        EXPECT_EQ(askpass_client_main("Password:", variables_for(peer.port()), broken), 1);
    }
}

TEST(AskpassClient, AServerThatNeverAnswersIsGivenUpAfterTheWait) {
    AskpassPeer peer(PeerMode::silent);
    // steady_clock is not moved by changes to the wall clock, so the measured span is real elapsed
    // time.
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = ask(variables_for(peer.port()), "Password: ", std::chrono::milliseconds(300));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.printed, "");
    // The lower bound sits a little under the 300 ms wait to allow for timer rounding. The upper
    // one stays below the peer's ten-second timeout, so a client that ended only because the peer
    // hung up would fail.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_NE(peer.request_line(), "") << "the question was sent before the wait";
    // The real wait outlasts the server's own 300 s wait for the user.
    EXPECT_GT(askpass_reply_wait, std::chrono::seconds(300));
}

TEST(AskpassClient, AnEndlessReplyIsCutOffAtTheLimit) {
    AskpassPeer peer(PeerMode::endless);
    const auto outcome = ask(variables_for(peer.port()));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.printed, "");
    // The client hung up after the limit: the peer could hand over no more than the socket buffers.
    EXPECT_LT(peer.sent(), endless_bytes / 8);
}

// The table's rule: no argument, or a single one that does not look like an option. "--help" is an
// option, while "--me@h's password: " has blanks and counts as a prompt; two or more arguments are
// never the helper.
TEST(AskpassClient, OnlyAnAskpassCommandLineIsTheHelper) {
    struct Case {
        std::vector<std::string> args;
        bool helper;
    };
    for (const auto& [args, helper] : std::initializer_list<Case>{
             {{"tarnwick"}, true},
             {{"tarnwick", "Password for 'https://me@h.example':"}, true},
             {{"tarnwick", "Username for 'https://h.example': "}, true},
             {{"tarnwick", "Enter passphrase for key '/home/me/.ssh/id_ed25519': "}, true},
             {{"tarnwick", "Are you sure you want to continue connecting (yes/no/[fingerprint])? "}, true},
             {{"tarnwick", "--me@h's password: "}, true},  // a sentence, even with a leading dash
             {{"tarnwick", ""}, true},
             {{"tarnwick", "--serve"}, false},
             {{"tarnwick", "--help"}, false},
             {{"tarnwick", "-h"}, false},
             {{"tarnwick", "--serve", "--port", "0"}, false},
             {{"tarnwick", "Password:", "more"}, false},
         }) {
        // The table's strings are const, while argv needs writable char pointers. The copy must
        // outlive the call, since argv only points into it.
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        // Ends the array with a null pointer as main's argv does; the count passed below leaves it
        // out.
        argv.push_back(nullptr);
        EXPECT_EQ(started_as_askpass(static_cast<int>(copy.size()), argv.data()), helper)
            << (copy.size() > 1 ? copy[1] : "(no argument)");
    }
}

// One peer is enough for all rows because none of them may connect.
TEST(AskpassClient, UnusableNumbersEndWithOneWithoutConnecting) {
    AskpassPeer peer(line(R"({"answer":"x"})"));
    const std::string live = std::to_string(peer.port());
    // Covers one past the 16-bit maximum, a minus sign, blanks on either side, a sign without
    // digits, a doubled sign, a hex prefix and a trailing letter.
    for (const std::string port : {"", "65536", "-1", " 80", "80 ", "+", "++80", "0x50", "8o"}) {
        EXPECT_EQ(ask({port, std::string(server_token), "1"}).status, 1) << "port '" << port << "'";
    }
    // These rows use the live port and the right token, so the id alone can cause the failure.
    // 18446744073709551616 is 2^64, one more than 64 bits hold.
    for (const std::string id : {"", "-1", "+", "1.0", " 1", "18446744073709551616", "abc"}) {
        const auto outcome = ask({live, std::string(server_token), id});
        EXPECT_EQ(outcome.status, 1) << "id '" << id << "'";
        EXPECT_EQ(outcome.printed, "");
    }
    // Has to come last: request_line() shuts the listener down, after which a wrongly made
    // connection could no longer be noticed.
    EXPECT_EQ(peer.request_line(), "");  // nothing reached the server
}

// A leading plus and leading zeros are accepted. "-0" is refused for its sign, even though its
// value would be in range.
TEST(AskpassClient, NumberParsers) {
    EXPECT_EQ(parse_askpass_port("+8080"), 8080);
    EXPECT_EQ(parse_askpass_port("65535"), 65535);
    EXPECT_EQ(parse_askpass_port("007"), 7);
    EXPECT_EQ(parse_askpass_port("65536"), std::nullopt);
    EXPECT_EQ(parse_askpass_port("-0"), std::nullopt);
    EXPECT_EQ(parse_git_command_id("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(parse_git_command_id("+1"), 1u);
    EXPECT_EQ(parse_git_command_id("1 "), std::nullopt);
}

TEST(AskpassClient, TheLeadingPlusPortReachesTheServer) {
    AskpassPeer peer(line(R"({"answer":"ok"})"));
    const auto outcome = ask({"+" + std::to_string(peer.port()), std::string(server_token), "1"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.printed, "ok\n");
}

// The three values are invalid UTF-8 in different ways: \xff occurs nowhere in UTF-8, \xc3 lacks
// its second byte, and \x80 is a continuation byte without a lead.
TEST(AskpassClient, VariablesThatAreNotTextLeaveTheProgramToStart) {
    AskpassPeer peer(line(R"({"answer":"x"})"));
    const std::string port = std::to_string(peer.port());
    EXPECT_EQ(ask({"\xff", std::string(server_token), "1"}).status, std::nullopt);
    EXPECT_EQ(ask({port, "tok\xc3", "1"}).status, std::nullopt);
    EXPECT_EQ(ask({port, std::string(server_token), "\x80"}).status, std::nullopt);
    // Present but empty is still the credential-helper mode.
    EXPECT_EQ(ask({port, "", "1"}).status, 1);
}

// The real entry: the process environment and the process's standard output.
class AskpassProcess : public testing::TempHome {
protected:
    // Runs the entry with standard output sent to a file; answers the status and what was printed.
    Outcome run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto file = scratch_.path() / "stdout";
        // Text still buffered from earlier output would otherwise be flushed into the capture file
        // and counted as printed by the client.
        std::cout.flush();
        std::fflush(stdout);
        const int saved = ::dup(1);
        // O_TRUNC matters to tests that call run() repeatedly, as each run must start with an
        // empty file. dup2 does not carry the close-on-exec flag over to descriptor 1.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
        auto status = askpass_client_main(static_cast<int>(args.size()), argv.data());
        // Both buffers are flushed while descriptor 1 still points at the file; after the restore
        // their text would go to the real standard output and be missing from the result.
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        return {status, testing::read_file(file)};
    }

    // Taking or declining the call must leave no trace on disk, so the home folder has to be as
    // empty afterwards as before.
    void expect_no_folder_made() {
        EXPECT_FALSE(std::filesystem::exists(quorrel_home()));
        EXPECT_TRUE(std::filesystem::is_empty(home()));
    }

    TempDir scratch_;
};

// The request line proves that port, token and id came from the environment and the prompt from
// argv.
TEST_F(AskpassProcess, AllThreeVariablesTakeTheProcess) {
    AskpassPeer peer(line(R"({"answer":"hunter2"})"));
    ScopedEnv port{std::string(askpass_port_variable), std::to_string(peer.port())};
    ScopedEnv tok{std::string(askpass_token_variable), std::string(server_token)};
    ScopedEnv id{std::string(git_command_id_variable), "9"};
    const auto outcome = run({"tarnwick", "Password for 'https://me@h':"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.printed, "hunter2\n");
    EXPECT_EQ(peer.request_line(), R"({"command_id":9,"prompt":"Password for 'https://me@h':","token":")" +
                                       std::string(server_token) + "\"}\n");
    expect_no_folder_made();
}

TEST_F(AskpassProcess, UnreachableServerEndsWithOneAndPrintsNothing) {
    std::uint16_t free_port = 0;
    ::close(listen_loopback(free_port));
    ScopedEnv port{std::string(askpass_port_variable), std::to_string(free_port)};
    ScopedEnv tok{std::string(askpass_token_variable), std::string(server_token)};
    ScopedEnv id{std::string(git_command_id_variable), "9"};
    const auto outcome = run({"tarnwick"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.printed, "");
    expect_no_folder_made();
}

TEST_F(AskpassProcess, TheProgramsOwnOptionsLeaveItToStartWithAllThreeVariables) {
    AskpassPeer peer(line(R"({"answer":"x"})"));
    ScopedEnv port{std::string(askpass_port_variable), std::to_string(peer.port())};
    ScopedEnv tok{std::string(askpass_token_variable), std::string(server_token)};
    ScopedEnv id{std::string(git_command_id_variable), "9"};
    // The variables stay the same for each row, so the arguments alone decide that the client
    // declines.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"tarnwick", "--serve"}, {"tarnwick", "--serve", "--port", "0"}, {"tarnwick", "--version"}}) {
        const auto outcome = run(args);
        EXPECT_EQ(outcome.status, std::nullopt) << args[1];
        EXPECT_EQ(outcome.printed, "") << args[1];
    }
    EXPECT_EQ(peer.request_line(), "") << "nothing reached the server";
    expect_no_folder_made();
}

TEST_F(AskpassProcess, FewerThanThreeVariablesLeaveTheProgramToStart) {
    AskpassPeer peer(line(R"({"answer":"x"})"));
    const std::string values[] = {std::to_string(peer.port()), std::string(server_token), "9"};
    const std::string_view names[] = {askpass_port_variable, askpass_token_variable, git_command_id_variable};
    // Bit 0 stands for the port, bit 1 for the token and bit 2 for the id. Mask 5, binary 101,
    // gives values to port and id and nullopt to the token; mask 7 would be the full set.
    for (int mask = 0; mask < 7; ++mask) {  // every subset but all three
        // Lives for one round, so the settings of one mask are dropped before the next mask is
        // applied.
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (int i = 0; i < 3; ++i) {
            env.push_back(std::make_unique<ScopedEnv>(
                std::string(names[i]), (mask >> i) & 1 ? std::optional(values[i]) : std::nullopt));
        }
        const auto outcome = run({"tarnwick", "Password for 'https://h':"});
        EXPECT_EQ(outcome.status, std::nullopt) << "mask " << mask;
        EXPECT_EQ(outcome.printed, "") << "mask " << mask;
    }
    EXPECT_EQ(peer.request_line(), "");
    expect_no_folder_made();
}

}  // namespace
}  // namespace tarnwick::vcs
