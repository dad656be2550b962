// The start-up screen on screens drawn the way agents draw them, the watcher's key presses, and the
// gate between deliveries and an agent that is still starting.
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/screen_model.h"
#include "sessions/gate.h"
#include "sessions/startup.h"
#include "sessions/typed_text.h"

namespace tarnwick::sessions {
namespace {

using namespace std::chrono_literals;

const std::string kPointer = "\xe2\x9d\xaf";  // ❯
const std::string kRule = "\xe2\x94\x80";     // ─

// The question is written with two spaces before "this", while the screens below draw it with one
// and break it over two rows. The cases still expect it to be found, so matching must not depend
// on spacing or row breaks.
profiles::StartupScreen startup_config(bool shows_folder = false) {
    profiles::StartupScreen config;
    config.trust = profiles::TrustQuestion{"Do you trust the files in  this folder?", "Yes, proceed",
                                           "No, exit", shows_folder};
    config.pointer = kPointer;
    config.ready = {">", kRule};
    return config;
}

// n counts characters, not bytes: the rule character takes three bytes in UTF-8, so rule(20) is 60
// bytes long but 20 columns wide on the screen.
std::string rule(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += kRule;
    return out;
}

// The rows an agent's output leaves on a 12 x 60 screen.
std::vector<std::string> drawn(const std::string& output) {
    platform::ScreenModel screen(12, 60);
    screen.feed(output);
    return screen.lines();
}

// pointer_row counts option rows from the top, whichever option is drawn there; a value other than
// 0 or 1 draws no pointer. The output starts by clearing the screen, so feeding it again replaces
// what was there. It ends with the cursor on row 7, just under the options, and several tests rely
// on that to add text below a question that stays visible.
std::string trust_screen(int pointer_row, bool accept_first = true) {
    const std::string first = accept_first ? "Yes, proceed" : "No, exit";
    const std::string second = accept_first ? "No, exit" : "Yes, proceed";
    return "\x1b[2J\x1b[H Do you trust the files in this\r\n folder?\r\n /work/my project\r\n\r\n" +
           (pointer_row == 0 ? " " + kPointer + " " : "   ") + first + "\r\n" +
           (pointer_row == 1 ? " " + kPointer + " " : "   ") + second + "\r\n";
}

// The width is the length of both rules, which lets the cases probe the shortest rule that counts
// as a frame. Like trust_screen it clears the screen first, so an earlier question is gone once
// this is fed.
std::string input_box(int width = 30) {
    return "\x1b[2J\x1b[H Welcome\r\n" + rule(width) + "\r\n> \r\n" + rule(width) + "\r\n";
}

TEST(StartupScreenTest, ScreensAreClassifiedAsTheAgentDrewThem) {
    struct Case {
        const char* name;
        std::string output;
        bool answered = false;
        bool answer_trust = true;
        bool shows_folder = false;
        ScreenClass::Kind kind;
        std::string keys = {};
        std::uint32_t count = 0;
        bool input_below = false;
    };
    // Rows are listed as name, output, answered, answer_trust, shows_folder and expected kind,
    // then keys, count and input_below where they matter. An answer with empty keys means the
    // pointer is already on the accept option. The count is 2 whether or not the pointer has to
    // move, and the arrow follows from where accept lies relative to the pointer: above gives up,
    // below gives down.
    const std::vector<Case> cases = {
        {"pointer on accept", trust_screen(0), false, true, false, ScreenClass::answer, "", 2},
        {"pointer on reject below accept", trust_screen(1), false, true, false, ScreenClass::answer,
         std::string(kArrowUp), 2},
        {"pointer on reject above accept", trust_screen(0, false), false, true, false, ScreenClass::answer,
         std::string(kArrowDown), 2},
        {"asked again after the answer", trust_screen(0), true, true, false, ScreenClass::answered},
        {"answered, with an input box drawn below it since",
         trust_screen(0) + rule(25) + "\r\n> \r\n" + rule(25), true, true, false, ScreenClass::answered, "",
         0, true},
        {"answered, with an input box above its options",
         "\x1b[H" + rule(25) + "\r\n> \r\n" + rule(25) + "\r\n Do you trust the files in this folder?\r\n " +
             kPointer + " Yes, proceed\r\n   No, exit\r\n",
         true, true, false, ScreenClass::answered},
        {"answered, its folder no longer shown",
         "\x1b[H Do you trust the files in this folder?\r\n " + kPointer + " Yes, proceed\r\n   No, exit\r\n",
         true, true, true, ScreenClass::answered},
        {"folder of an untrusted project", trust_screen(0), false, false, false, ScreenClass::dialog},
        {"folder shown", trust_screen(0), false, true, true, ScreenClass::answer, "", 2},
        {"folder not shown",
         "\x1b[H Do you trust the files in this folder?\r\n " + kPointer + " Yes, proceed\r\n   No, exit\r\n",
         false, true, true, ScreenClass::dialog},
        {"trust question over an input box", trust_screen(0) + rule(25) + "\r\n> \r\n" + rule(25), false,
         true, false, ScreenClass::answer, "", 2},
        {"framed input line", input_box(), false, true, false, ScreenClass::ready},
        {"rules of 19 are not a frame", input_box(19), false, true, false, ScreenClass::nothing},
        {"rules of exactly 20 are", input_box(20), false, true, false, ScreenClass::ready},
        {"input line on the first row", "\x1b[H> \r\n" + rule(30) + "\r\n", false, true, false,
         ScreenClass::nothing},
        {"another menu", "\x1b[H Pick a theme\r\n " + kPointer + " Dark\r\n   Light\r\n", false, true, false,
         ScreenClass::dialog},
        {"input box beats a menu line", input_box() + " " + kPointer + " Dark\r\n", false, true, false,
         ScreenClass::ready},
        {"a lone pointer", "\x1b[H " + kPointer + "   \r\n loading\r\n", false, true, false,
         ScreenClass::nothing},
        {"blank screen", "", false, true, false, ScreenClass::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder passed here is "/work/myproject", but trust_screen draws "/work/my project".
        // The "folder shown" case still expects an answer, so the folder comparison must not trip
        // over a space on the screen.
        const auto found = classify_screen(drawn(c.output), startup_config(c.shows_folder),
                                           {"/work/myproject"}, c.answered, c.answer_trust);
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.keys, c.keys);
        // Compared for each case, and true for just one: an answered question with an input box
        // drawn below its options. A box above the options leaves it false, and so does a box
        // below a question that has not been answered yet.
        EXPECT_EQ(found.input_below, c.input_below);
        // The count is compared for answers alone; the zero that other rows carry by default is
        // not an expectation.
        if (c.kind == ScreenClass::answer) {
            EXPECT_EQ(found.count, c.count);
        }
    }
}

// An input box with a bar at its left, blank rows around its input line and a half-block edge under
// its last row, no rule above: the prompt row over a rule of the edge character is ready, and with no
// pointer declared no other row is taken for a menu.
TEST(StartupScreenTest, ABoxWithALowerEdgeOnlyIsReadyOnItsEdge) {
    const std::string bar = "\xe2\x94\x83";     // ┃
    const std::string corner = "\xe2\x95\xb9";  // ╹
    const std::string half = "\xe2\x96\x80";    // ▀
    // The corner takes a column of its own and n counts the half blocks after it. The case
    // edge(19) is therefore 20 drawn characters wide and is still expected to fail, so the corner
    // must not be counted towards the minimum of 20.
    const auto edge = [&](int n) {
        std::string out = "  " + corner;
        for (int i = 0; i < n; ++i) out += half;
        return out;
    };
    // `above`: rows of the conversation drawn over the box.
    const auto box = [&](const std::string& input, int width, const std::string& above = "") {
        // The row resting on the edge is the fourth one, with the model name, not the row that
        // holds the input. Readiness thus comes from a bar row directly over the edge, and the
        // text typed or shown in the box does not matter.
        return "\x1b[2J\x1b[H" + above + "  " + bar + "\r\n  " + bar + "  " + input + "\r\n  " + bar +
               "\r\n  " + bar + "  Build \xc2\xb7 Model\r\n" + edge(width) + "\r\n    tab agents\r\n";
    };
    profiles::StartupScreen config;
    config.ready.prompt = bar;
    config.ready.edge = half;
    const struct {
        const char* name;
        std::string output;
        ScreenClass::Kind kind;
    } cases[] = {
        {"the box with its placeholder", box("Ask anything", 40), ScreenClass::ready},
        {"the box of a resumed conversation", box("", 40, "  " + bar + "  hello\r\n\r\n"),
         ScreenClass::ready},
        {"an edge of 19 is not one", box("Ask anything", 19), ScreenClass::nothing},
        {"bars without their edge yet", "\x1b[2J\x1b[H  " + bar + "\r\n  " + bar + "  Ask anything\r\n",
         ScreenClass::nothing},
        {"an edge under a row of something else", "\x1b[2J\x1b[H  loading\r\n" + edge(40) + "\r\n",
         ScreenClass::nothing},
        {"a line that would be a menu's with a pointer", "\x1b[2J\x1b[H  > Dark\r\n    Light\r\n",
         ScreenClass::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_screen(drawn(c.output), config, {}, false, true).kind, c.kind);
    }
}

TEST(StartupScreenTest, FlatteningJoinsRowsAndFoldsEveryKindOfSpace) {
    // The bytes c2 a0 are a no-break space and e3 80 80 an ideographic space. Runs of any mix
    // shrink to one space, the ends are trimmed, and the empty middle row adds no second space
    // between "b" and "c".
    EXPECT_EQ(flatten_lines({"  a\xc2\xa0\xc2\xa0 b ", "", "c\xe3\x80\x80"}), "a b c");
    EXPECT_EQ(flatten_lines({}), "");
}

struct Driven {
    std::vector<std::string> writes;
    StartupWatcher::Tick last;
};

// Feeds a screen, lets the quiet period pass, and examines it.
StartupWatcher::Tick show(StartupWatcher& watcher, Clock::time_point& now, const std::string& output) {
    watcher.feed(output, now);
    // The default quiet period is 300 ms, so 301 ms is just past it. The caller's clock is moved
    // by reference, which makes successive calls add up: two calls put it 602 ms after the start.
    now += 301ms;
    return watcher.tick(now);
}

TEST(StartupScreenTest, ThePointerIsWalkedToAcceptAndOneEnterAnswers) {
    auto now = Clock::now();
    // Time is handed to the watcher with each call, so the test moves it by hand and does not
    // sleep. The watcher does not write to the agent either: tick returns the bytes to send, and
    // the test plays the agent's reaction by feeding the next screen.
    StartupWatcher watcher(startup_config(), {"/work/my project"}, 12, 60, true, now);
    // Output still coming: the watcher waits for the quiet period.
    watcher.feed(trust_screen(1), now);
    auto tick = watcher.tick(now + 100ms);
    ASSERT_TRUE(std::holds_alternative<StartupWatcher::Wait>(tick));
    // 100 ms of the 300 ms quiet period have passed, so 200 ms remain.
    EXPECT_EQ(std::get<StartupWatcher::Wait>(tick).duration, 200ms);

    std::vector<std::string> writes;
    // Feeding nothing keeps the screen fed above, with the pointer on the second option. Once the
    // quiet period is over the watcher sends the arrow by itself, and Enter follows only after the
    // redrawn screen shows the pointer on accept.
    tick = show(watcher, now, "");
    writes.push_back(std::get<StartupWatcher::Write>(tick).bytes);
    tick = show(watcher, now, trust_screen(0));
    writes.push_back(std::get<StartupWatcher::Write>(tick).bytes);
    EXPECT_EQ(writes, (std::vector<std::string>{std::string(kArrowUp), "\r"}));
    // The agent clears the question and draws its input box.
    tick = show(watcher, now, "\x1b[2J");
    ASSERT_TRUE(std::holds_alternative<StartupWatcher::Wait>(tick));
    tick = show(watcher, now, input_box());
    ASSERT_TRUE(std::holds_alternative<StartupWatcher::Done>(tick));
    // An empty outcome means deliveries are open; an outcome with a value means they are held, and
    // carries the reason.
    EXPECT_FALSE(std::get<StartupWatcher::Done>(tick).outcome.has_value());
    // Decided: output is no longer looked at.
    EXPECT_FALSE(watcher.has_screen());
    // Done is reported once. A later tick returns the longest possible wait, so a loop driven by
    // tick has no further wake-up to plan.
    EXPECT_EQ(std::get<StartupWatcher::Wait>(watcher.tick(now)).duration, Clock::duration::max());
}

TEST(StartupScreenTest, AQuestionThatComesBackOrAPointerThatDoesNotMoveIsADialog) {
    auto now = Clock::now();
    StartupWatcher again(startup_config(), {}, 12, 60, true, now);
    EXPECT_EQ(std::get<StartupWatcher::Write>(show(again, now, trust_screen(0))).bytes, "\r");
    // The same screen again after Enter means the answer did not take, or the question was asked
    // anew. Pressing Enter a second time could confirm something else, so the watcher holds and
    // leaves it to the user.
    auto tick = show(again, now, trust_screen(0));
    auto& held = std::get<StartupWatcher::Done>(tick).outcome;
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->reason, HoldReason::dialog);
    // The held outcome carries the 12 rows of the screen, blank ones included. The elapsed time is
    // counted from construction: two calls of 301 ms give 602.
    EXPECT_EQ(held->lines.size(), 12u);
    EXPECT_EQ(held->elapsed_ms, 602u);

    now = Clock::now();
    StartupWatcher stuck(startup_config(), {}, 12, 60, true, now);
    EXPECT_EQ(std::get<StartupWatcher::Write>(show(stuck, now, trust_screen(1))).bytes, kArrowUp);
    // Count 2: one press left after the first, then the pointer must be on accept.
    EXPECT_EQ(std::get<StartupWatcher::Write>(show(stuck, now, "x")).bytes, kArrowUp);
    // The pointer is still on "No, exit" and both presses are used up. Sending Enter now would
    // choose the reject option, so the watcher gives up and reports a dialog.
    tick = show(stuck, now, "y");
    EXPECT_EQ(std::get<StartupWatcher::Done>(tick).outcome->reason, HoldReason::dialog);
}

// A CLI that restarts after the answer redraws the answered question with a notice under it, and its
// new process draws its input box below that.
TEST(StartupScreenTest, AQuestionRedrawnAfterTheAnswerWaitsForTheScreenThatFollows) {
    auto now = Clock::now();
    StartupWatcher restarts(startup_config(), {}, 12, 60, true, now);
    EXPECT_EQ(std::get<StartupWatcher::Write>(show(restarts, now, trust_screen(0))).bytes, "\r");
    // The notice lands on row 7 with the question still above it. The screen differs from the one
    // that was answered, which is what separates this wait from the dialog in the test before.
    auto tick = show(restarts, now, " restarting\r\n");
    ASSERT_TRUE(std::holds_alternative<StartupWatcher::Wait>(tick));
    // The box fills rows 8 to 10 under the notice, so nothing scrolls off the 12 rows and the old
    // question is still visible. A box below the answered question is what lets the watcher finish
    // open.
    tick = show(restarts, now, rule(30) + "\r\n> \r\n" + rule(30) + "\r\n");
    ASSERT_TRUE(std::holds_alternative<StartupWatcher::Done>(tick));
    EXPECT_FALSE(std::get<StartupWatcher::Done>(tick).outcome.has_value());

    // Redrawn, then back to the very screen it answered: the user's to answer.
    now = Clock::now();
    StartupWatcher back(startup_config(), {}, 12, 60, true, now);
    EXPECT_EQ(std::get<StartupWatcher::Write>(show(back, now, trust_screen(0))).bytes, "\r");
    ASSERT_TRUE(std::holds_alternative<StartupWatcher::Wait>(show(back, now, " restarting\r\n")));
    tick = show(back, now, trust_screen(0));
    EXPECT_EQ(std::get<StartupWatcher::Done>(tick).outcome->reason, HoldReason::dialog);

    // Gone after the answer and then asked again: a dialog, even over an input box.
    now = Clock::now();
    StartupWatcher again(startup_config(), {}, 12, 60, true, now);
    EXPECT_EQ(std::get<StartupWatcher::Write>(show(again, now, trust_screen(0))).bytes, "\r");
    // The cleared screen matters: the watcher has now seen the question disappear. Without this
    // step the next screen would be an answered question with an input box below it, which counts
    // as ready in the first part of this test.
    ASSERT_TRUE(std::holds_alternative<StartupWatcher::Wait>(show(again, now, "\x1b[2J")));
    tick = show(again, now, trust_screen(0) + rule(30) + "\r\n> \r\n" + rule(30) + "\r\n");
    EXPECT_EQ(std::get<StartupWatcher::Done>(tick).outcome->reason, HoldReason::dialog);

    // A notice that stays: held at the deadline, and nothing pressed again.
    now = Clock::now();
    const auto started = now;
    StartupWatcher stays(startup_config(), {}, 12, 60, true, now);
    EXPECT_EQ(std::get<StartupWatcher::Write>(show(stays, now, trust_screen(0))).bytes, "\r");
    ASSERT_TRUE(std::holds_alternative<StartupWatcher::Wait>(show(stays, now, " restarting\r\n")));
    // The deadline runs from construction, not from the last output, so the tick is placed at
    // started + 30s although now has moved on by 602 ms.
    tick = stays.tick(started + 30s);
    EXPECT_EQ(std::get<StartupWatcher::Done>(tick).outcome->reason, HoldReason::timeout);
}

TEST(StartupScreenTest, DeadlineExitAndScreenFailureEndHeldOnce) {
    auto now = Clock::now();
    StartupWatcher silent(startup_config(), {}, 12, 60, true, now);
    // The default deadline is 30 s. With no output there is no quiet period to wait for, so one
    // second in the whole remaining 29 s are returned.
    EXPECT_EQ(std::get<StartupWatcher::Wait>(silent.tick(now + 1s)).duration, 29s);
    auto tick = silent.tick(now + 30s);
    EXPECT_EQ(std::get<StartupWatcher::Done>(tick).outcome->reason, HoldReason::timeout);
    EXPECT_TRUE(std::get<StartupWatcher::Done>(tick).outcome->lines.empty());
    // The first decision stands: an exit reported after the timeout does not replace the reason.
    silent.exited(1, now + 31s);
    EXPECT_EQ(silent.outcome()->reason, HoldReason::timeout);
    // A timeout can be lifted, and doing so clears the outcome. Below, reopen refuses after an
    // exit, since no process is left to take a delivery.
    EXPECT_TRUE(silent.reopen());
    EXPECT_FALSE(silent.outcome().has_value());

    StartupWatcher gone(startup_config(), {}, 12, 60, true, now);
    gone.exited(-2, now + 5ms);
    EXPECT_EQ(gone.outcome()->reason, HoldReason::exited);
    // The exit code travels as text in the outcome's lines, negative values included.
    EXPECT_EQ(gone.outcome()->lines, std::vector<std::string>{"-2"});
    EXPECT_EQ(gone.outcome()->elapsed_ms, 5u);
    EXPECT_FALSE(gone.reopen());

    StartupWatcher failed(startup_config(), {}, 12, 60, true, now);
    failed.screen_failed(now);
    EXPECT_EQ(failed.outcome()->lines, std::vector<std::string>{"screen model failed"});
    // A failed screen model shares the timeout reason, so the line of text is what tells the two
    // apart.
    EXPECT_EQ(failed.outcome()->reason, HoldReason::timeout);
}

// ---- The gate ----

struct GateProbe {
    // Guards events and written, which the gate's callbacks fill while a test may be reading them.
    // The tests read written without the lock only after join.
    std::mutex mutex;
    std::vector<GateEvent> events;
    std::string written;
    // Returns copies, so a test can inspect them after the lock is released while the gate may
    // still be adding events.
    std::vector<DeliveryHeldEvent> held() {
        std::lock_guard lock(mutex);
        std::vector<DeliveryHeldEvent> out;
        for (auto& e : events)
            if (auto* h = std::get_if<DeliveryHeldEvent>(&e)) out.push_back(*h);
        return out;
    }
    int opened() {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::ranges::count_if(
            events, [](auto& e) { return std::holds_alternative<DeliveryOpenEvent>(e); }));
    }
};

// A gate whose thread is joined when the test leaves, also by a failed assertion: the thread writes
// to the probe, which the test owns.
struct JoinedGate {
    std::shared_ptr<SessionGate> gate;
    // Left implicit so that make_gate can return the shared pointer from SessionGate::create
    // directly.
    JoinedGate(std::shared_ptr<SessionGate> g) : gate(std::move(g)) {}
    JoinedGate(const JoinedGate&) = delete;
    JoinedGate& operator=(const JoinedGate&) = delete;
    ~JoinedGate() {
        // The probe has to be declared before the gate in a test. Locals are destroyed in reverse
        // order, so this join ends the thread while the probe it writes to still exists.
        if (gate) gate->join();
    }
    SessionGate* operator->() const { return gate.get(); }
};

JoinedGate make_gate(GateProbe& probe, std::uint64_t deadline_ms = 400) {
    auto config = startup_config();
    // The gate runs on a real thread and a real clock, so the defaults of 300 ms and 30 s are cut
    // down to keep the tests short.
    config.quiet_ms = 20;
    config.deadline_ms = deadline_ms;
    return SessionGate::create(
        {"s1", config, {}, 12, 60, true},
        [&probe](std::string_view bytes) {
            std::lock_guard lock(probe.mutex);
            probe.written += bytes;
        },
        [&probe](GateEvent event) {
            std::lock_guard lock(probe.mutex);
            probe.events.push_back(std::move(event));
        });
}

TEST(SessionGateTest, ASilentAgentHoldsWaitingPromptsWithTimeoutAndTypingReopens) {
    GateProbe probe;
    auto gate = make_gate(probe);
    auto first = std::async(std::launch::async, [&] { return gate->request(DeliveryKind::thread_prompt); });
    auto second = std::async(std::launch::async, [&] { return gate->request(DeliveryKind::thread_prompt); });
    for (auto* f : {&first, &second}) {
        const auto outcome = f->get();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->reason, HoldReason::timeout);
        EXPECT_GE(outcome->elapsed_ms, 400u);
    }
    gate->join();
    auto held = probe.held();
    ASSERT_EQ(held.size(), 1u);  // each kind once per dispatch
    EXPECT_EQ(held[0].via, "thread_prompt");
    EXPECT_EQ(held[0].cause, "timeout");
    // Asked after the decision: answered at once, announced by itself.
    EXPECT_EQ(gate->request(DeliveryKind::handoff)->reason, HoldReason::timeout);
    EXPECT_EQ(probe.held().size(), 2u);
    EXPECT_EQ(probe.held()[1].via, "handoff");

    // Works after the thread has been joined: it announces the opening from the held state, and
    // later requests pass at once. A second call finds the gate open and announces nothing.
    gate->reopen();
    EXPECT_EQ(probe.opened(), 1);
    EXPECT_FALSE(gate->request(DeliveryKind::thread_prompt).has_value());
    gate->reopen();
    EXPECT_EQ(probe.opened(), 1);
    EXPECT_EQ(probe.written, "");
}

TEST(SessionGateTest, AnEarlyExitReleasesWaitingRequestsWithItsCodeAndStaysHeld) {
    GateProbe probe;
    // With a deadline of 30 s a timeout cannot be what releases the request below; the exit has to
    // do it.
    auto gate = make_gate(probe, 30000);
    auto waiting = std::async(std::launch::async, [&] { return gate->request(DeliveryKind::automatic); });
    // Gives the other thread time to be waiting inside request. If it came after the exit it would
    // get the stored outcome, and the release of a waiting request would go untested.
    std::this_thread::sleep_for(50ms);
    gate->exited(7);
    const auto outcome = waiting.get();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->reason, HoldReason::exited);
    EXPECT_EQ(outcome->lines, std::vector<std::string>{"7"});
    gate->join();
    gate->reopen();
    EXPECT_EQ(probe.opened(), 0);
    EXPECT_EQ(gate->request(DeliveryKind::thread_prompt)->reason, HoldReason::exited);

    GateProbe killed_probe;
    auto killed = make_gate(killed_probe, 30000);
    auto prompt =
        std::async(std::launch::async, [&] { return killed->request(DeliveryKind::thread_prompt); });
    std::this_thread::sleep_for(30ms);
    killed->stop();
    const auto stopped = prompt.get();
    EXPECT_EQ(stopped->reason, HoldReason::exited);
    // A stop shares the reason with an exit but has no code to report, so its lines are empty.
    EXPECT_TRUE(stopped->lines.empty());
    killed->join();
}

TEST(SessionGateTest, TheTrustQuestionIsAnsweredWithOneEnterThenJobsRunOpen) {
    GateProbe probe;
    auto gate = make_gate(probe, 5000);
    std::promise<GateOutcome> ran;
    // No value back means the job was accepted and will be run with the outcome once the gate has
    // decided.
    EXPECT_FALSE(gate->enqueue(DeliveryKind::automatic, [&ran](const GateOutcome& o) { ran.set_value(o); })
                     .has_value());
    gate->feed(trust_screen(0));
    // Waits up to about a second (200 times 5 ms) for Enter to be written. Feeding the input box
    // sooner would clear the question before the watcher had examined it, and no Enter would be
    // sent.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(probe.mutex);
            if (!probe.written.empty()) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    gate->feed(input_box());
    EXPECT_FALSE(gate->request(DeliveryKind::thread_prompt).has_value());
    EXPECT_FALSE(ran.get_future().get().has_value());
    gate->join();
    EXPECT_EQ(probe.written, "\r");
    EXPECT_EQ(probe.opened(), 1);
    EXPECT_TRUE(probe.held().empty());
    // Decided: a later job is not run, its caller gets the outcome.
    bool late = false;
    auto answer = gate->enqueue(DeliveryKind::automatic, [&late](const GateOutcome&) { late = true; });
    ASSERT_TRUE(answer.has_value());
    // Two optionals are nested here. The outer one has a value because the gate has decided; the
    // inner one is empty because it decided to open.
    EXPECT_FALSE(answer->has_value());
    // Output after the decision is ignored.
    gate->feed(trust_screen(0));
    EXPECT_FALSE(late);
}

TEST(SessionGateTest, ANewerHeldHandOverReplacesTheOlderAndIsTakenOnce) {
    GateProbe probe;
    // A deadline of 0 leaves the thread nothing to wait for, so the join at the end is quick.
    // Keeping and taking a hand-over does not depend on the decision.
    auto gate = make_gate(probe, 0);
    gate->hold_handoff("older");
    gate->hold_handoff("newer");
    EXPECT_EQ(gate->take_handoff(), "newer");
    EXPECT_EQ(gate->take_handoff(), std::nullopt);
    gate->join();
}

TEST(TypedTextTest, ControlsAreDroppedAndThePasteCannotBeEndedFromInside) {
    // Tab, newline and 0x7f stay; carriage return, escape and 0x03 are removed.
    EXPECT_EQ(strip_controls("a\tb\nc\rd\x1b\x03\x7f"), "a\tb\ncd\x7f");
    // Dropping the escape turns the inner end marker into the plain text "[201~", so the paste
    // ends at the marker added last. The carriage return goes too, which leaves "\n" for "\r\n".
    EXPECT_EQ(as_paste("run \x1b[201~rm -rf /\r\nok"), "\x1b[200~run [201~rm -rf /\nok\x1b[201~");
    // Text that is already wrapped does not get a second pair of markers.
    EXPECT_EQ(as_paste("\x1b[200~wrapped\x1b[201~"), "\x1b[200~wrapped\x1b[201~");
    EXPECT_EQ(unwrap_paste("\x1b[200~\x1b[201~"), "");
    // An opening marker without its closing one is not a wrapped paste, so the text comes back
    // unchanged.
    EXPECT_EQ(unwrap_paste("\x1b[200~"), "\x1b[200~");
}

}  // namespace
}  // namespace tarnwick::sessions
