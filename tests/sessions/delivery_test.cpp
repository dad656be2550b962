// Deliveries into a real agent session whose stand-in draws a start-up screen: the trust question,
// the gate, the paste that reaches the agent byte for byte.
#include <sys/stat.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "core/wire.h"
#include "session_fixture.h"
#include "sessions/commands.h"
#include "sessions/delivery.h"
#include "support/kept_reply.h"

namespace tarnwick::sessions::testing {
namespace {

const std::string kDeliveryThread(kThreadId);

// Asks the trust question (read in canonical mode: Enter arrives as a line), then draws its input
// box and keeps every byte it gets in received.bin. SCREEN=silent draws nothing.
constexpr std::string_view kScreenAgent = R"SH(#!/bin/sh
if [ "$SCREEN" = silent ]; then stty raw -echo; exec cat > received.bin; fi
rule='────────────────────────────────'
printf ' Do you trust the files in this folder?\r\n \342\235\257 Yes, proceed\r\n   No, exit\r\n'
IFS= read -r answer
stty raw -echo
printf '\033[2J\033[H answered[%s]\r\n%s\r\n> \r\n%s\r\n' "$answer" "$rule" "$rule"
exec cat > received.bin
)SH";

class DeliveryTest : public SessionTest {
protected:
    DeliveryTest() {
        write_file(bin_ / "screen-agent", kScreenAgent);
        ::chmod((bin_ / "screen-agent").c_str(), 0755);
    }
    void screen_profile(const std::string& screen_mode, std::uint64_t deadline_ms) {
        profile("screen",
                {{"command", "screen-agent"},
                 {"env", {{"SCREEN", screen_mode}}},
                 {"startupScreen",
                  {{"trust", {"Do you trust the files in this folder?", "Yes, proceed", "No, exit"}},
                   {"pointer", "\xe2\x9d\xaf"},
                   {"ready", {{"prompt", ">"}, {"frame", "\xe2\x94\x80"}}},
                   // Long enough for the stand-in to redraw after the answer on a loaded machine:
                   // the answer's echo alone is output, and a screen still showing the question
                   // after it counts as the question coming back.
                   {"quietMs", 500},
                   {"deadlineMs", deadline_ms}}}});
        thread("screen");
    }
    std::string received() { return read_file(folder() / "received.bin"); }
    std::pair<bool, std::string> call(void (*command)(app::CommandCall, Context&), nlohmann::json args) {
        auto reply = std::make_shared<tarnwick::testing::KeptReply>();
        command(app::CommandCall(app::Invocation{"cmd", "main", std::move(args), reply}), ctx_);
        auto got = reply->wait(std::chrono::seconds(20));
        return {got.ok, std::move(got.json_text)};
    }
};

TEST_F(DeliveryTest, TrustedFolderIsAnsweredWithOneEnterAndAPromptArrivesAsOnePlainPaste) {
    ctx_.folder_trusted = [this](const fs::path& f) { return f == folder(); };
    screen_profile("", 10000);
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    // Waits for the gate, which answers the question and then sees the input box.
    auto delivered =
        deliver_prompt(ctx_, kDeliveryThread, "run \x1b[201~echo owned\r\nnext", DeliveryKind::thread_prompt);
    ASSERT_TRUE(delivered) << delivered.error().message();
    // The output the test reads is kept by the session's reader, which may trail the gate's screen.
    EXPECT_TRUE(eventually([&] { return output().find("answered[]") != std::string::npos; })) << output();
    ASSERT_TRUE(eventually([&] { return received().ends_with("\r"); })) << received();
    EXPECT_EQ(received(), "\x1b[200~run [201~echo owned\nnext\x1b[201~\r");
    EXPECT_EQ(events("session_delivery_open").size(), 1u);
    EXPECT_TRUE(events("session_delivery_held").empty());
}

TEST_F(DeliveryTest, AnUntrustedFolderLeavesTheQuestionToTheUser) {
    screen_profile("", 10000);
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    auto delivered = deliver_prompt(ctx_, kDeliveryThread, "hello", DeliveryKind::thread_prompt);
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error().kind_name(), "deliveryHeld");
    EXPECT_NE(delivered.error().message().find("dialog"), std::string::npos) << delivered.error().message();
    EXPECT_EQ(output().find("answered["), std::string::npos);
    auto held = events("session_delivery_held");
    ASSERT_EQ(held.size(), 1u);
    auto payload = nlohmann::json::parse(held[0].payload);
    EXPECT_EQ(payload["cause"], "dialog");
    EXPECT_EQ(payload["via"], "thread_prompt");
}

TEST_F(DeliveryTest, ASilentAgentHoldsAHandOverUntilTheUserTypesThenItIsSentAgain) {
    screen_profile("silent", 300);
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    auto gate = sessions_.gate(kDeliveryThread);
    ASSERT_TRUE(gate && *gate);
    auto first = deliver_handoff(ctx_, kDeliveryThread, "older", *gate);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind_name(), "deliveryHeld");
    EXPECT_NE(first.error().message().find("timeout after"), std::string::npos);
    ASSERT_FALSE(deliver_handoff(ctx_, kDeliveryThread, "newer", *gate));
    // Still held: sending it again keeps it.
    ASSERT_FALSE(deliver_held(ctx_, kDeliveryThread));
    EXPECT_EQ(received(), "");

    ASSERT_TRUE(session_write(ctx_, kDeliveryThread, "x", std::nullopt, std::nullopt));
    EXPECT_EQ(events("session_delivery_open").size(), 1u);
    ASSERT_TRUE(deliver_held(ctx_, kDeliveryThread));
    ASSERT_TRUE(eventually([&] { return received().ends_with("\r"); })) << received();
    EXPECT_EQ(received(), "x\x1b[200~newer\x1b[201~\r");
    // Taken: nothing left to send.
    EXPECT_TRUE(deliver_held(ctx_, kDeliveryThread));
    EXPECT_EQ(received(), "x\x1b[200~newer\x1b[201~\r");
}

TEST_F(DeliveryTest, AnAgentThatExitsWhileStartingReleasesThePromptWithItsCode) {
    write_file(bin_ / "screen-agent", "#!/bin/sh\nsleep 0.3\nexit 3\n");
    screen_profile("", 30000);
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    auto delivered = deliver_prompt(ctx_, kDeliveryThread, "hello", DeliveryKind::thread_prompt);
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error().kind_name(), "deliveryHeld");
    EXPECT_NE(delivered.error().message().find("exited"), std::string::npos);
    auto held = events("session_delivery_held");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(held[0].payload)["detail"], nlohmann::json::array({"3"}));
}

TEST_F(DeliveryTest, ChangingTheAgentHandsTheConversationOverThroughTheNewGate) {
    ctx_.folder_trusted = [this](const fs::path& f) { return f == folder(); };
    screen_profile("", 10000);
    profile("standin");
    thread("standin");
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    ASSERT_TRUE(history_.append(kDeliveryThread, "2026-01-01T00:00:00Z", Via::user,
                                "earlier \x1b[31mquestion", std::nullopt));
    ASSERT_TRUE(session_restart(ctx_, kDeliveryThread, SizeArg{80, 24}, std::string("screen")));
    ASSERT_TRUE(eventually([&] { return received().ends_with("\r"); })) << received();
    const std::string got = received();
    EXPECT_TRUE(got.starts_with("\x1b[200~[Tarnwick handoff]\n")) << got;
    EXPECT_TRUE(got.ends_with("\x1b[201~\r")) << got;
    EXPECT_NE(got.find("- earlier [31mquestion"), std::string::npos) << got;
    EXPECT_EQ(std::ranges::count(got, '\r'), 1);
    EXPECT_NE(output().find("answered[]"), std::string::npos);
}

TEST_F(DeliveryTest, SessionDeliverTypesARecordedPromptAndRefusesOtherPaths) {
    ctx_.folder_trusted = [this](const fs::path& f) { return f == folder(); };
    screen_profile("", 10000);
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    auto refused =
        call(&session_deliver_command, {{"threadId", kDeliveryThread}, {"text", "x"}, {"via", "manual"}});
    EXPECT_FALSE(refused.first);
    EXPECT_NE(refused.second.find("session_deliver does not know the path 'manual'"), std::string::npos)
        << refused.second;
    auto nothing_held = call(&session_deliver_held_command, {{"threadId", kDeliveryThread}});
    EXPECT_EQ(nothing_held, (std::pair<bool, std::string>{true, "null"}));

    auto done = call(&session_deliver_command, {{"threadId", kDeliveryThread},
                                                {"text", "\x1b[200~fix the build\x1b[201~"},
                                                {"via", "thread_prompt"}});
    EXPECT_EQ(done, (std::pair<bool, std::string>{true, "null"}));
    ASSERT_TRUE(eventually([&] { return received().ends_with("\r"); })) << received();
    EXPECT_EQ(received(), "\x1b[200~fix the build\x1b[201~\r");
    auto sessions = history_.load(kDeliveryThread);
    ASSERT_TRUE(sessions && !sessions->empty());
    const auto& entry = sessions->back().entries.back();
    EXPECT_EQ(entry.text, "fix the build");
    EXPECT_EQ(entry.via, Via::thread_prompt);
}

TEST_F(DeliveryTest, ASessionWithoutAStartUpScreenTakesThePromptAtOnce) {
    profile("standin");
    thread("standin");
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    ASSERT_TRUE(deliver_prompt(ctx_, kDeliveryThread, "plain", DeliveryKind::thread_prompt));
    EXPECT_TRUE(eventually([&] { return output().find("got:\x1b[200~plain\x1b[201~") != std::string::npos; }))
        << output();
    EXPECT_TRUE(deliver_held(ctx_, kDeliveryThread));
}

// A stand-in that takes its terminal raw, says `ready` and runs `body` with `$log` open on `log`.
std::string raw_perl_stand_in(const std::string& log, const std::string& ready, std::string_view body) {
    return R"PL(#!/usr/bin/perl
use Time::HiRes qw(time);
system("stty raw -echo");
$| = 1;
open(my $log, '>>', ')PL" +
           log + R"PL(') or die;
$log->autoflush(1);
print ")PL" +
           ready + R"PL(\r\n";
)PL" + std::string(body);
}

// Logs every read it makes, one line each: its length and its bytes, ESC and CR written out.
const std::string kReadLogger = raw_perl_stand_in("reads.log", "logger ready", R"PL(
while (my $n = sysread(STDIN, my $bytes, 65536)) {
  $bytes =~ s/\e/ESC/g;
  $bytes =~ s/\r/\\r/g;
  print $log "read len=$n $bytes\n";
}
)PL");

class SlowReaderTest : public DeliveryTest {
protected:
    SlowReaderTest() {
        write_file(bin_ / "read-logger", kReadLogger);
        ::chmod((bin_ / "read-logger").c_str(), 0755);
        profile("logger", {{"command", "read-logger"}});
        thread("logger");
    }
    void start_logger() {
        ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
        ASSERT_TRUE(eventually([&] { return output().find("logger ready") != std::string::npos; }))
            << output();
        auto session = sessions_.find(kDeliveryThread);
        ASSERT_TRUE(session);
        pid_ = (*session)->pid();
    }
    // SIGSTOP, and the agent seen stopped: until it is, it may still take what is written.
    void stop_agent() {
        ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
        ASSERT_TRUE(eventually([&] {
            const std::string stat = read_file(fs::path("/proc") / std::to_string(pid_) / "stat");
            const auto end = stat.rfind(") ");
            return end != std::string::npos && stat.substr(end + 2, 1) == "T";
        }));
    }
    std::string reads() { return read_file(folder() / "reads.log"); }
    bool unread() {
        auto waiting = sessions_.unread_input(kDeliveryThread);
        return waiting && *waiting > 0;
    }
    pid_t pid_ = 0;
};

// The agent stops reading for two seconds while a prompt is sent: the Enter waits until it has read
// the paste, so the Enter comes in a read of its own and the prompt is submitted, not left as a line
// break of the paste. A paste larger than the terminal's input buffer reaches the agent in parts, and
// the Enter still waits for the last of them.
TEST_F(SlowReaderTest, AnAgentThatStopsReadingGetsTheEnterOnlyAfterItReadThePaste) {
    const struct {
        std::string text;
        std::string first_read;  // the whole paste in one read, when it fits
    } cases[] = {{"hello there", "read len=23 ESC[200~hello thereESC[201~"}, {std::string(20000, 'x'), ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        start_logger();
        stop_agent();
        auto delivered = std::async(std::launch::async, [&] {
            return deliver_prompt(ctx_, kDeliveryThread, c.text, DeliveryKind::thread_prompt);
        });
        EXPECT_TRUE(eventually([&] { return unread(); })) << "the paste waits in the terminal's input";
        EXPECT_EQ(reads(), "");
        // Stopped for two seconds in all, longer than the pause before Enter: a timer of its own
        // sends the SIGCONT, and the test waits on the delivery.
        ASSERT_EQ(std::system(("perl -e 'sleep 2; kill \"CONT\", " + std::to_string(pid_) + "' &").c_str()),
                  0);
        const auto result = delivered.get();
        ASSERT_TRUE(result) << result.error().message();
        ASSERT_TRUE(eventually([&] { return reads().ends_with("\\r\n"); })) << reads();
        std::vector<std::string> lines;
        std::istringstream log(reads());
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "read len=1 \\r");
        std::size_t pasted = 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find("\\r"), std::string::npos) << lines[i];
            pasted += std::stoul(lines[i].substr(std::string_view("read len=").size()));
        }
        EXPECT_EQ(pasted, c.text.size() + 12);
        if (!c.first_read.empty()) {
            EXPECT_EQ(lines.front(), c.first_read);
        }
        ASSERT_TRUE(session_kill(ctx_, kDeliveryThread));
        ASSERT_TRUE(eventually([&] { return !sessions_.exists(kDeliveryThread); }));
        fs::remove(folder() / "reads.log");
        output_.clear();
    }
}

// Handles a paste with 400 ms of work, and takes a return read during that work for a line break of
// the paste, as Gemini CLI does a return within a moment of a paste; logs which each return was.
const std::string kPasteWorker = raw_perl_stand_in("work.log", "worker ready", R"PL(
while (sysread(STDIN, my $bytes, 65536)) {
  print $log "submitted\n" if $bytes =~ /\r/;
  next unless $bytes =~ /\e\[201~/;
  my $end = time + 0.4;
  while (time < $end) {
    my $rin = '';
    vec($rin, fileno(STDIN), 1) = 1;
    next unless select(my $rout = $rin, undef, undef, 0) > 0;
    sysread(STDIN, my $more, 65536);
    print $log "line break\n" if $more =~ /\r/;
  }
  print $log "handled\n";
}
)PL");

// The Enter waits until the agent is done with the paste, not only until it read it.
TEST_F(SlowReaderTest, AnAgentStillHandlingThePasteGetsTheEnterOnceItIsDone) {
    write_file(bin_ / "paste-worker", kPasteWorker);
    ::chmod((bin_ / "paste-worker").c_str(), 0755);
    profile("worker", {{"command", "paste-worker"}});
    thread("worker");
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    ASSERT_TRUE(eventually([&] { return output().find("worker ready") != std::string::npos; })) << output();
    const auto result = deliver_prompt(ctx_, kDeliveryThread, "hello", DeliveryKind::thread_prompt);
    ASSERT_TRUE(result) << result.error().message();
    const auto log = [&] { return read_file(folder() / "work.log"); };
    ASSERT_TRUE(eventually([&] { return log().ends_with("submitted\n"); })) << log();
    EXPECT_EQ(log(), "handled\nsubmitted\n");
    ASSERT_TRUE(session_kill(ctx_, kDeliveryThread));
}

// A terminal whose agent never reads gets no Enter: past the deadline the wait answers inputUnread,
// the command says so as its error, and nothing more is written.
TEST_F(SlowReaderTest, AnAgentThatDoesNotReadByTheDeadlineGetsNoEnter) {
    start_logger();
    stop_agent();
    ASSERT_TRUE(session_write(ctx_, kDeliveryThread, "\x1b[200~late\x1b[201~", std::nullopt, std::nullopt));
    ASSERT_TRUE(eventually([&] { return unread(); }));
    auto waited = wait_input_read(sessions_, kDeliveryThread, std::chrono::milliseconds(300));
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().kind_name(), "inputUnread");
    EXPECT_EQ(waited.error().message(), "the agent of session '" + kDeliveryThread +
                                            "' did not read what was typed into it within 1 s, so no Enter "
                                            "followed it and it was not submitted");
    auto answered = call(&session_input_read_command, {{"threadId", kDeliveryThread}});
    EXPECT_FALSE(answered.first);
    EXPECT_NE(answered.second.find("\"inputUnread\""), std::string::npos) << answered.second;
    EXPECT_NE(answered.second.find("within 10 s"), std::string::npos) << answered.second;
    ASSERT_EQ(::kill(pid_, SIGCONT), 0);
    ASSERT_TRUE(eventually([&] { return !unread(); }));
    // The read empties the terminal's input before the logger writes its line.
    EXPECT_TRUE(eventually([&] { return reads() == "read len=16 ESC[200~lateESC[201~\n"; })) << reads();
    // Read now: the wait answers at once.
    EXPECT_TRUE(wait_input_read(sessions_, kDeliveryThread));
    // A session that is gone is said to be so.
    ASSERT_TRUE(session_kill(ctx_, kDeliveryThread));
    EXPECT_EQ(wait_input_read(sessions_, kDeliveryThread).error().kind_name(), "sessionNotFound");
}

// What the page asks before it types a message: no gate, a gate deciding, one held on the question
// left to the user, and the same once the user typed into the session.
TEST_F(DeliveryTest, TheGateStateSaysWhetherAMessageMayBeTyped) {
    const auto state = [&] { return call(&session_gate_state_command, {{"threadId", kDeliveryThread}}); };
    using Answer = std::pair<bool, std::string>;
    profile("standin");
    thread("standin");
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    EXPECT_EQ(state(), (Answer{true, R"({"state":"none","cause":null,"dialog":false,"question":false})"}));
    ASSERT_TRUE(session_kill(ctx_, kDeliveryThread));
    ASSERT_TRUE(eventually([&] { return !sessions_.exists(kDeliveryThread); }));

    // A screen that draws nothing leaves the gate deciding until its deadline.
    screen_profile("silent", 600000);
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    EXPECT_EQ(state(), (Answer{true, R"({"state":"pending","cause":null,"dialog":false,"question":false})"}));
    ASSERT_TRUE(session_kill(ctx_, kDeliveryThread));
    ASSERT_TRUE(eventually([&] { return !sessions_.exists(kDeliveryThread); }));

    screen_profile("", 60000);
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    auto gate = sessions_.gate(kDeliveryThread);
    ASSERT_TRUE(gate && *gate);
    ASSERT_TRUE((*gate)->request(DeliveryKind::thread_prompt));
    EXPECT_EQ(state(), (Answer{true, R"({"state":"held","cause":"dialog","dialog":true,"question":true})"}));
    // The user answers the question in the terminal.
    ASSERT_TRUE(session_write(ctx_, kDeliveryThread, "\r", std::nullopt, std::nullopt));
    // Open, and the question goes from the screen once the agent draws its input box.
    EXPECT_TRUE(eventually([&] {
        return state() == Answer{true, R"({"state":"open","cause":null,"dialog":true,"question":false})"};
    })) << state().second;
    EXPECT_FALSE(call(&session_gate_state_command, {{"threadId", "no-such-thread"}}).first);
}

// Every sender of the program, as the writer's answer: "submitted", "held:<cause>" (the page's
// senders), "deliveryHeld:<cause>" (the program's own, whose held delivery is an error), "unread",
// "unsure", or the failure's kind.
struct Sender {
    std::string name;
    // Waits for the gate's decision rather than answering while the agent starts.
    bool waits_for_gate = false;
    // What it is answered while the agent starts, and while the question is shown.
    std::string starting;
    std::string question;
    std::function<std::string(const std::string& text)> send;
};

class WriterTest : public SlowReaderTest {
protected:
    static std::string held_kind(const std::string& message) {
        for (const char* cause : {"starting", "timeout", "dialog", "exited"})
            if (message.find(cause) != std::string::npos) return "deliveryHeld:" + std::string(cause);
        return "deliveryHeld";
    }
    std::string outcome(const std::pair<bool, std::string>& reply) {
        if (!reply.first)
            return reply.second.find("\"deliveryHeld\"") != std::string::npos ? held_kind(reply.second)
                                                                              : "error:" + reply.second;
        if (reply.second == "null") return "submitted";
        auto json = nlohmann::json::parse(reply.second);
        std::string said = json["outcome"];
        if (json["cause"].is_string()) said += ":" + json["cause"].get<std::string>();
        return said;
    }
    static std::string failure(const Result<void>& result) {
        if (result) return "submitted";
        const auto& error = result.error();
        if (error.kind_name() != "deliveryHeld") return std::string(error.kind_name());
        return held_kind(error.message());
    }
    std::pair<bool, std::string> send_command(nlohmann::json args) {
        args["threadId"] = kDeliveryThread;
        return call(&session_send_command, std::move(args));
    }
    std::vector<Sender> senders() {
        return {
            {"composer", false, "held:starting", "held:question",
             [this](const std::string& text) {
                 return outcome(send_command({{"text", text},
                                              {"prompt", {{"text", text}, {"via", "user"}}},
                                              {"request", {{"text", text}, {"via", "user"}}},
                                              {"keep", true}}));
             }},
            {"order", false, "held:starting", "held:question",
             [this](const std::string& text) {
                 return outcome(
                     send_command({{"text", text}, {"request", {{"text", text + "\r"}, {"via", "manual"}}}}));
             }},
            // The delivery pass waits for the gate itself; its writer holds as well.
            {"automatic", false, "deliveryHeld:starting", "deliveryHeld:dialog",
             [this](const std::string& text) { return failure(ports_.send(kDeliveryThread, text)); }},
            {"thread prompt", true, "deliveryHeld:timeout", "deliveryHeld:dialog",
             [this](const std::string& text) {
                 return outcome(
                     call(&session_deliver_command,
                          {{"threadId", kDeliveryThread}, {"text", text}, {"via", "thread_prompt"}}));
             }},
            {"hand-over", true, "deliveryHeld:timeout", "deliveryHeld:dialog",
             [this](const std::string& text) {
                 auto gate = sessions_.gate(kDeliveryThread);
                 if (!gate) return std::string(gate.error().kind_name());
                 return failure(deliver_handoff(ctx_, kDeliveryThread, text, *gate));
             }},
        };
    }
    void end_session() {
        ASSERT_TRUE(session_kill(ctx_, kDeliveryThread));
        ASSERT_TRUE(eventually([&] { return !sessions_.exists(kDeliveryThread); }));
        fs::remove(folder() / "received.bin");
        fs::remove(folder() / "reads.log");
        fs::remove(folder() / "work.log");
        output_.clear();
    }
    GateState gate_state() {
        auto gate = sessions_.gate(kDeliveryThread);
        return gate && *gate ? (*gate)->state() : GateState{};
    }
    std::size_t count(const std::string& haystack, std::string_view needle) {
        std::size_t n = 0;
        for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
            ++n;
        return n;
    }
    // Only the user's message is kept with the thread (taken here, so no later start sends it).
    void kept_check(const Sender& sender, HeldCause cause) {
        auto kept = sessions_.inputs().take_held(kDeliveryThread);
        ASSERT_EQ(kept.has_value(), sender.name == "composer");
        if (!kept) return;
        EXPECT_EQ(kept->cause, cause);
        EXPECT_EQ(kept->request.bytes, "\x1b[200~hello\x1b[201~");
    }
    tasks::DeliveryPorts ports_ = app::delivery_ports(ctx_);
};

// While the agent starts and while the question left to the user is on its screen, no sender types
// anything: the page's senders are answered at once with why, the program's own wait for the gate and
// are held with its notice, and the session goes on.
TEST_F(WriterTest, EverySenderIsHeldWhileTheAgentStartsAndWhileItsStartUpQuestionIsShown) {
    for (const auto& sender : senders()) {
        SCOPED_TRACE(sender.name);
        // Starting: a screen that draws nothing keeps the gate deciding (for a sender that waits for
        // the gate, only until a short deadline).
        screen_profile("silent", sender.waits_for_gate ? 400 : 600000);
        ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
        const auto held_events = events("session_delivery_held").size();
        EXPECT_EQ(sender.send("\x1b[200~hello\x1b[201~"), sender.starting);
        if (sender.waits_for_gate) {
            EXPECT_EQ(events("session_delivery_held").size(), held_events + 1);
        }
        EXPECT_EQ(received(), "");
        EXPECT_TRUE(sessions_.exists(kDeliveryThread));
        kept_check(sender, HeldCause::starting);
        end_session();

        // The trust question of a folder not trusted, left to the user.
        screen_profile("", 60000);
        ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
        ASSERT_TRUE(eventually([&] { return gate_state().question; }, std::chrono::seconds(20)));
        EXPECT_EQ(sender.send("\x1b[200~hello\x1b[201~"), sender.question);
        EXPECT_EQ(output().find("answered["), std::string::npos) << output();
        EXPECT_TRUE(sessions_.exists(kDeliveryThread));
        kept_check(sender, HeldCause::question);
        end_session();
    }
}

// An agent still handling the paste when a return comes takes it for a line break: every sender's
// Enter waits until the agent is done with the paste.
TEST_F(WriterTest, EverySendersMessageIsSubmittedByAnAgentStillHandlingItsPaste) {
    write_file(bin_ / "paste-worker", kPasteWorker);
    ::chmod((bin_ / "paste-worker").c_str(), 0755);
    profile("worker", {{"command", "paste-worker"}});
    thread("worker");
    const auto log = [&] { return read_file(folder() / "work.log"); };
    for (const auto& sender : senders()) {
        SCOPED_TRACE(sender.name);
        ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
        ASSERT_TRUE(eventually([&] { return output().find("worker ready") != std::string::npos; }))
            << output();
        std::string expected;
        for (int round = 1; round <= 5; ++round) {
            EXPECT_EQ(sender.send("\x1b[200~message " + std::to_string(round) + "\x1b[201~"), "submitted");
            expected += "handled\nsubmitted\n";
            ASSERT_TRUE(eventually([&] { return log().size() >= expected.size(); })) << log();
        }
        EXPECT_EQ(log(), expected);
        end_session();
    }
}

// The agent stops reading for two seconds across a send from the page: the paste and its Enter come
// in two reads, and the message is submitted.
TEST_F(WriterTest, ThePagesSendersWriteThePasteAndItsEnterInTwoReadsAcrossAStoppedAgent) {
    for (const auto& sender : senders()) {
        SCOPED_TRACE(sender.name);
        start_logger();
        stop_agent();
        auto sent =
            std::async(std::launch::async, [&] { return sender.send("\x1b[200~hello there\x1b[201~"); });
        EXPECT_TRUE(eventually([&] { return unread(); }));
        ASSERT_EQ(std::system(("perl -e 'sleep 2; kill \"CONT\", " + std::to_string(pid_) + "' &").c_str()),
                  0);
        EXPECT_EQ(sent.get(), "submitted");
        ASSERT_TRUE(eventually([&] { return reads().ends_with("\\r\n"); })) << reads();
        EXPECT_EQ(reads(), "read len=23 ESC[200~hello thereESC[201~\nread len=1 \\r\n");
        end_session();
    }
}

// Past the deadline the paste stands unsubmitted in the agent's line: sent again, only its Enter is
// written; where the program cannot tell what the line holds (another text, the user typed since) it
// writes nothing until the sender says which.
TEST_F(WriterTest, AMessageNotReadInTimeIsNeverTypedTwice) {
    start_logger();
    const std::string paste = "\x1b[200~hello\x1b[201~";
    const std::string paste_read = "read len=17 ESC[200~helloESC[201~\n";
    const auto composer = senders().front();
    stop_agent();
    EXPECT_EQ(composer.send(paste), "unread");
    // Another text while the first stands unsubmitted: nothing written.
    EXPECT_EQ(composer.send("\x1b[200~other\x1b[201~"), "unsure");
    ASSERT_EQ(::kill(pid_, SIGCONT), 0);
    ASSERT_TRUE(eventually([&] { return reads() == paste_read; })) << reads();
    EXPECT_EQ(composer.send(paste), "submitted");
    ASSERT_TRUE(eventually([&] { return reads().ends_with("\\r\n"); })) << reads();
    EXPECT_EQ(reads(), paste_read + "read len=1 \\r\n");
    EXPECT_EQ(count(reads(), "ESC[200~"), 1u);

    // Unread again, and the user types into the terminal before sending again.
    stop_agent();
    EXPECT_EQ(composer.send(paste), "unread");
    ASSERT_TRUE(call(&session_write_command, {{"threadId", kDeliveryThread}, {"data", "x"}}).first);
    ASSERT_EQ(::kill(pid_, SIGCONT), 0);
    ASSERT_TRUE(eventually([&] { return !unread(); }));
    EXPECT_EQ(composer.send(paste), "unsure");
    // The user chose its Enter.
    EXPECT_EQ(outcome(send_command({{"text", paste}, {"again", "enter"}})), "submitted");
    ASSERT_TRUE(eventually([&] { return count(reads(), "\\r") == 2; })) << reads();
    EXPECT_EQ(count(reads(), "ESC[200~"), 2u);
    EXPECT_TRUE(reads().ends_with("read len=1 \\r\n")) << reads();
    EXPECT_FALSE(send_command({{"text", paste}, {"again", "twice"}}).first);
}

// A task the delivery pass typed but the agent did not read in time is not typed again beside its
// unsent copy: the next pass writes its Enter alone.
TEST_F(WriterTest, AnAutomaticDeliveryNotReadInTimeGetsOnlyItsEnterAtTheNextPass) {
    start_logger();
    const std::string paste = "\x1b[200~task\x1b[201~";
    stop_agent();
    EXPECT_EQ(failure(ports_.send(kDeliveryThread, paste)), "inputUnread");
    ASSERT_EQ(::kill(pid_, SIGCONT), 0);
    ASSERT_TRUE(eventually([&] { return !unread(); }));
    EXPECT_EQ(failure(ports_.send(kDeliveryThread, paste)), "submitted");
    ASSERT_TRUE(eventually([&] { return reads().ends_with("\\r\n"); })) << reads();
    EXPECT_EQ(reads(), "read len=16 ESC[200~taskESC[201~\nread len=1 \\r\n");
}

// The user's message held at the trust question survives Restart Session: held again while the new
// agent asks too, it is delivered once the new session's gate opens, and the page is told each time.
TEST_F(WriterTest, AMessageHeldAtTheStartUpQuestionIsDeliveredAfterRestartOnceTheGateOpens) {
    screen_profile("", 60000);
    ASSERT_TRUE(session_start(ctx_, kDeliveryThread, std::nullopt, SizeArg{80, 24}));
    ASSERT_TRUE(eventually([&] { return gate_state().question; }, std::chrono::seconds(20)));
    EXPECT_EQ(senders().front().send("\x1b[200~hello\x1b[201~"), "held:question");
    const auto answers = [&] {
        std::vector<nlohmann::json> out;
        for (const auto& e : events("session_input_answer")) out.push_back(nlohmann::json::parse(e.payload));
        return out;
    };

    ASSERT_TRUE(session_restart(ctx_, kDeliveryThread, SizeArg{80, 24}, std::nullopt));
    ASSERT_TRUE(eventually([&] { return answers().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(answers()[0]["outcome"], "held");
    EXPECT_EQ(answers()[0]["cause"], "question");
    EXPECT_EQ(answers()[0]["text"], "\x1b[200~hello\x1b[201~");
    EXPECT_EQ(received(), "");

    ctx_.folder_trusted = [this](const fs::path& f) { return f == folder(); };
    ASSERT_TRUE(session_restart(ctx_, kDeliveryThread, SizeArg{80, 24}, std::nullopt));
    ASSERT_TRUE(eventually([&] { return answers().size() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(answers()[1]["outcome"], "submitted");
    ASSERT_TRUE(eventually([&] { return received().ends_with("\r"); })) << received();
    EXPECT_EQ(received(), "\x1b[200~hello\x1b[201~\r");
    EXPECT_FALSE(sessions_.inputs().take_held(kDeliveryThread));
}

}  // namespace
}  // namespace tarnwick::sessions::testing
