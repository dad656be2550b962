// The probe and the switch on the real server program and on stand-in programs of our own.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "mcp_integration/probe.h"
#include "mcp_integration/status.h"
#include "profiles/mcp_wiring.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::mcp_integration {
namespace {

using testing::TempHome;
using testing::write_file;

// The program comes from the build tree, so the tests that use it need tarnwick-mcp built
// beforehand.
fs::path real_server() { return fs::path(TARNWICK_BINARY_DIR) / "programs" / "tarnwick-mcp"; }

// The closing brace has to stay the last character, because Outcomes cuts it off to append one
// more member.
constexpr std::string_view kGoodAnswer =
    R"({"id":1,"jsonrpc":"2.0","result":{"serverInfo":{"name":"tarnwick","version":"0"}}})";

class McpProbe : public TempHome {
protected:
    // A stand-in server: a shell script.
    fs::path script(std::string_view name, std::string_view body) {
        // The body is shell text. Callers put their JSON inside single quotes, so it must not
        // contain a single quote itself.
        const fs::path file = root() / name;
        write_file(file, "#!/bin/sh\n" + std::string(body) + "\n");
        // Without the execute bit the script could not be started as a program.
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    // The switch is state of the process, not of the fixture, so a test that left it on would
    // change what the next one sees.
    void TearDown() override { reset_mcp_switch(); }
};

TEST_F(McpProbe, Outcomes) {
    using namespace std::chrono_literals;
    const std::string good(kGoodAnswer);
    // The time-out itself is tried on two scripts only: the others get room for a loaded machine.
    struct Case {
        fs::path program;
        McpSwitchStatus expected;
        // A case that gives no limit gets these 30 seconds. Only lingers and stuck pass 400 ms,
        // which their expected details quote.
        std::chrono::milliseconds limit = 30s;
    };
    // The path in the reason is the one given to the probe, and the server field stays empty.
    const auto failed = [](McpProbeCode code, const fs::path& path, std::optional<std::string> detail) {
        return McpSwitchStatus{.state = McpSwitchState::unavailable,
                               .reason = McpProbeFailure{code, path.string(), std::move(detail)}};
    };
    // Only the first 300 of these 10,000 characters are expected back in the detail.
    const std::string long_line(10'000, 'x');
    // The first line decides: a log line ahead of a good answer makes it a wrong answer.
    const auto log_first = script("log-first", "echo 'starting up'; echo '" + good + "'");
    // An error member refuses the answer even when its value is null and the result beside it is
    // good.
    const auto with_error =
        script("with-error", "read l; echo '" + good.substr(0, good.size() - 1) + R"(,"error":null}')");
    // A good answer is not enough: the program must also exit within the limit, and this one
    // sleeps for 5 s against 400 ms.
    const auto lingers = script("lingers", "read l; echo '" + good + "'; sleep 5");
    // cat ends only at the end of its input, so exit 1 is reached after the probe has closed its
    // side. The bad exit code then outweighs the good answer.
    const auto fails = script("fails", "read l; echo '" + good + "'; cat >/dev/null; exit 1");
    // This one exits without reading, so the request may find nobody at the other end of the pipe.
    const auto mute = script("mute", "exit 0");
    const auto stuck = script("stuck", "sleep 5");
    const auto rambles = script("rambles", "read l; echo '" + long_line + "'");
    // The id must come back as the number 1; the string "1" does not match it.
    const auto string_id =
        script("string-id", R"(read l; echo '{"id":"1","result":{"serverInfo":{"name":"tarnwick"}}}')");
    // The second case passes a folder that does exist, which still counts as not found because it
    // is no program.
    for (const auto& [program, expected, limit] : std::vector<Case>{
             {real_server(), {.state = McpSwitchState::active, .server = real_server().string()}},
             {root(), failed(McpProbeCode::not_found, root(), std::nullopt)},
             {log_first, failed(McpProbeCode::wrong_answer, log_first, "starting up")},
             {with_error, failed(McpProbeCode::wrong_answer, with_error,
                                 good.substr(0, good.size() - 1) + R"(,"error":null})")},
             {lingers, failed(McpProbeCode::no_answer, lingers, "did not exit within 400 ms"), 400ms},
             {fails, failed(McpProbeCode::wrong_answer, fails, "exited with exit code: 1")},
             {mute, failed(McpProbeCode::no_answer, mute, "closed its output without answering")},
             {stuck, failed(McpProbeCode::no_answer, stuck, "no answer to initialize in 400 ms"), 400ms},
             {rambles, failed(McpProbeCode::wrong_answer, rambles, long_line.substr(0, 300))},
             {string_id, failed(McpProbeCode::wrong_answer, string_id,
                                R"({"id":"1","result":{"serverInfo":{"name":"tarnwick"}}})")},
         }) {
        // Comparing the JSON forms covers state, server and reason at once, and a mismatch prints
        // readable text.
        EXPECT_EQ(to_json(probe_mcp_server(program, limit)), to_json(expected)) << program;
    }
}

TEST_F(McpProbe, TheProbedServerRunsWithoutTheThreadIdentity) {
    // The variable is set in the test's own process, from which a child would normally inherit it.
    testing::ScopedEnv thread("TARNWICK_THREAD", "t1");
    const fs::path seen = root() / "seen";
    // The shell form without a colon gives "unset" only when the variable is absent. An empty
    // value would print nothing, so the check tells removal from emptying.
    const auto program = script("env-check", "printf '%s' \"${TARNWICK_THREAD-unset}\" > '" + seen.string() +
                                                 "'; read l; echo '" + std::string(kGoodAnswer) + "'");
    EXPECT_EQ(probe_mcp_server(program).state, McpSwitchState::active);
    EXPECT_EQ(testing::read_file(seen), "unset");
}

TEST_F(McpProbe, AnswerCheck) {
    EXPECT_TRUE(is_server_initialize_answer(kGoodAnswer));
    // The first line fails on 1.0, which is not the integer 1, and the third on the capital
    // letter. Text that is not JSON and a JSON array give false rather than an exception.
    for (const auto* line : {R"({"id":1.0,"result":{"serverInfo":{"name":"tarnwick"}}})",
                             R"({"id":2,"result":{"serverInfo":{"name":"tarnwick"}}})",
                             R"({"id":1,"result":{"serverInfo":{"name":"Tarnwick"}}})", "not json", "[1]"})
        EXPECT_FALSE(is_server_initialize_answer(line)) << line;
}

TEST_F(McpProbe, SwitchOnMarksEveryProfileOffMarksNone) {
    for (const auto* id : {"a", "b", "c"})
        write_file(
            quorrel_home() / "agents" / (std::string(id) + ".json"),
            R"({"id":")" + std::string(id) + R"(","name":"A","command":"agent","resume":{"kind":"none"}})");
    EXPECT_EQ(to_json(mcp_switch_snapshot()).dump(), R"({"state":"off"})");
    // A failed switch-on must leave the profiles unmarked, so this call comes before the one that
    // succeeds.
    const auto missing = mcp_set_enabled_task(true, [&] { return probe_local_mcp_server(root() / "none"); });
    EXPECT_EQ(missing.state, McpSwitchState::unavailable);
    EXPECT_EQ(missing.reason->code, McpProbeCode::not_found);
    EXPECT_TRUE(profiles::read_mcp_changes(data_dir() / "mcp").empty());

    const auto on = mcp_set_enabled_task(true, [] { return probe_local_mcp_server(real_server()); });
    EXPECT_EQ(on.state, McpSwitchState::active);
    EXPECT_EQ(active_mcp_server(), real_server().string());
    const auto marks = profiles::read_mcp_changes(data_dir() / "mcp");
    ASSERT_EQ(marks.size(), 3u);
    // The marks of one switch-on carry the same value, whichever profile they belong to.
    EXPECT_EQ(marks.at("a"), marks.at("c"));

    // Turning off needs no probe, hence the empty one.
    EXPECT_EQ(to_json(mcp_set_enabled_task(false, {})).dump(), R"({"state":"off"})");
    EXPECT_FALSE(active_mcp_server());
    // With no path to report, the reason falls back to the bare program name.
    const auto unknown = probe_local_mcp_server(std::nullopt);
    EXPECT_EQ(
        to_json(unknown).dump(),
        R"({"state":"unavailable","reason":{"code":"notFound","path":"tarnwick-mcp","detail":"the path of the running executable is unknown"}})");
}

// The scheduler state of one of this process's threads ('R', 'S', ...), from /proc.
char thread_state(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one is sought. In "12 (a) b) S 1" the state is two characters after it.
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST_F(McpProbe, TwoSwitchOnsAtOnceProbeOnce) {
    // A probe that holds until the test lets it go, so the calls meet it while it runs.
    std::atomic<int> probes{0};
    // The probe blocks while this is false. The second half sets it back to false before it starts
    // another probe.
    std::atomic<bool> open{false};
    const SwitchProbe held = [&] {
        probes.fetch_add(1);
        probes.notify_all();
        open.wait(false);
        return McpSwitchStatus{.state = McpSwitchState::active, .server = "/x/tarnwick-mcp"};
    };
    McpSwitchStatus first, second;
    std::thread a([&] { first = set_switch_enabled(true, held); });
    // This returns once the first call is inside its probe, so the second call cannot arrive too
    // early.
    probes.wait(0);
    // The second call comes while the probe runs: it waits for that probe instead of starting one.
    std::atomic<pid_t> second_tid{0};
    std::thread c([&] {
        // /proc lists threads by kernel id, which std::thread does not give. The loop below takes
        // the state 'S' of this id as the sign that the call is waiting.
        second_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        second = set_switch_enabled(true, held);
    });
    while (second_tid.load() == 0 || thread_state(second_tid.load()) != 'S') std::this_thread::yield();
    // The value changes before the notification, since a woken waiter looks at it again and would
    // go back to sleep on false.
    open = true;
    open.notify_all();
    a.join();
    c.join();
    EXPECT_EQ(probes.load(), 1);
    EXPECT_EQ(first, second);

    // Turned off while a probe runs: off wins.
    open = false;
    std::thread b([&] { set_switch_enabled(true, held); });
    // The count is still 1 from the first half, so this waits for the second probe to raise it to
    // 2.
    probes.wait(1);
    // The probe is still held here, so this call must return without waiting for it. The probe's
    // late "active" must then not replace "off".
    set_switch_enabled(false, {});
    open = true;
    open.notify_all();
    b.join();
    EXPECT_EQ(probes.load(), 2);
    EXPECT_EQ(mcp_switch_snapshot().state, McpSwitchState::off);
}

}  // namespace
}  // namespace tarnwick::mcp_integration
