// WASI as plugins get it, with components built here: a JavaScript plugin (fixtures/wasi.js) and a
// hand-written one that prints and reaches for folders, the environment, sockets and a long wait
// (fixtures/wasi-program), both of the plain world, run in the real host process.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "wasm/component_suite.h"
#include "wasm/fixture_components.h"
#include "wasm/plugin_world.h"

namespace tarnwick::wasm::wasi_tests {
namespace {

using namespace std::chrono_literals;
using Ran = std::pair<std::string, std::string>;
using fixtures::kHostProgram;
using fixtures::kSources;
using fixtures::kWit;

// The stores here get no host functions, so what a plugin achieves in these tests it does through
// WASI or by itself.
class PluginWasi : public fixtures::ComponentSuite<PluginWasi> {
protected:
    static void SetUpTestSuite() {
        const auto& d = components();
        // jco is called directly because this script is built as it is, without the import lines
        // that the echo fixture needs.
        fixtures::run_tool({(kHostProgram / "node_modules/.bin/jco").string(), "componentize",
                            (kSources / "tests/wasm/fixtures/wasi.js").string(), "--wit",
                            (kWit / "valdrune-plugin").string(), "-n", "plugin", "--backend", "qjs",
                            "--backend-qjs-disable-async", "-o", (d / "wasi.wasm").string()},
                           d);
        // The program's world draws on the plugin package and on the WASI packages listed below,
        // which are staged together with it.
        std::vector<fs::path> deps{kWit / "valdrune-plugin"};
        for (const char* package : {"cli", "clocks", "filesystem", "io", "sockets"})
            deps.push_back(kSources / "tests/wasm/fixtures/wasi" / (std::string(package) + ".wit"));
        const auto wit =
            fixtures::staged_wit(kSources / "tests/wasm/fixtures/wasi-program", deps, d / "program-wit");
        fixtures::make_wat_component(kHostProgram, kSources / "tests/wasm/fixtures/wasi-program/plugin.wat",
                                     wit, "wasi-program", d / "program.wasm");
    }
    void SetUp() override {
        // Runs first, as engine_ is used on the next line and nothing here sets it.
        ComponentSuite::SetUp();
        auto world = engine_->describe_world(plugin_world_source(PluginWorld::plain, kWit));
        ASSERT_TRUE(world) << world.error().message();
        // Kept for the whole test, so that open() need not ask for the description again.
        world_ = *world;
    }

    // Returns null after a reported failure, hence the ASSERT_TRUE that follows in the tests.
    std::unique_ptr<Store> open(const char* name) {
        auto store = engine_->instantiate(load(name), world_, {});
        EXPECT_TRUE(store) << (store ? "" : store.error().message);
        return store ? std::move(*store) : nullptr;
    }

    // run-command: the text it answered and what it printed.
    static std::pair<std::string, std::string> run(Store& store, const std::string& id,
                                                   const std::string& arg = "") {
        // Calls the export through the store rather than call_run_command, because the printed
        // output is needed as well. The argument is sent as some even when it is empty.
        auto called = store.call("run-command", {Value::text(id), Value::some(Value::text(arg))});
        if (!called)
            return {"failed: " + failure_text(called.error(), PluginLimits{}), called.error().output};
        const Value& result = called->value;
        // Case 0 of the result is ok; the other one carries the error text.
        if (result.as_case().index != 0) return {"err: " + result.payload()->as_text(), called->output};
        // Two layers are opened: the result's payload is an optional, whose own payload is a null
        // pointer when the plugin answered nothing.
        const Value* some = result.payload()->payload();
        return {some ? some->as_text() : "none", called->output};
    }

    std::shared_ptr<const World> world_;
};

TEST_F(PluginWasi, ClocksAndRandomNumbersWork) {
    auto store = open("wasi.wasm");
    ASSERT_TRUE(store);
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto clock = run(*store, "clock").first;
    // Stops here on an error text, since stoll would throw on it.
    ASSERT_FALSE(clock.starts_with("failed") || clock.starts_with("err")) << clock;
    // A minute either way leaves room for a slow machine but still catches a clock that is fixed
    // or counts in another unit.
    EXPECT_LT(std::llabs(std::stoll(clock) - now_ms), 60'000);
    EXPECT_EQ(run(*store, "monotonic").first, "true");
    const auto first = run(*store, "random").first;
    // With more than 20 characters, two equal draws by chance are out of the question for the
    // comparison below.
    EXPECT_GT(first.size(), 20u);
    EXPECT_NE(first, run(*store, "random").first);
    // The engine offers no console, crypto, fetch, process or require to reach around WASI.
    EXPECT_EQ(run(*store, "globals").first, "undefined,undefined,undefined,undefined,undefined");
}

TEST_F(PluginWasi, StandardOutputAndErrorShareOnePipeInWriteOrder) {
    auto store = open("program.wasm");
    ASSERT_TRUE(store);
    // The interleaved lines can come out in this order just because both streams share one pipe;
    // with two, their relative order would be lost.
    EXPECT_EQ(run(*store, "print"), Ran("none", "out 1\nerr 1\nout 2\nerr 2\n"));
    // Output belongs to the call that wrote it: nothing of the previous one is left over.
    EXPECT_EQ(run(*store, "quiet"), Ran("none", ""));
}

TEST_F(PluginWasi, OutputIsCutPerCallAndNeverRunsOut) {
    auto store = open("program.wasm");
    ASSERT_TRUE(store);
    const auto [answer, output] = run(*store, "big");
    // Going over the output limit does not fail the call; the text is cut and the answer still
    // arrives.
    EXPECT_EQ(answer, "none");
    EXPECT_EQ(output.size(), 262'144u);
    // Compared inside EXPECT_TRUE so that a failure does not print both strings of 262144
    // characters.
    EXPECT_TRUE(output == std::string(262'144, 'x')) << "the output is not the first 256 KiB written";
    // Far more than the pipe holds over the store's life: every call keeps working.
    for (int i = 0; i < 10'000; ++i) {
        const auto ran = run(*store, "line");
        if (ran != Ran("none", "line\n")) {
            ADD_FAILURE() << "call " << i << ": " << ran.first << " / " << ran.second.substr(0, 200);
            // Ends at the first bad call, so one broken store does not report thousands of
            // failures.
            break;
        }
    }
}

// The threads of a process, for strace to attach to each.
std::vector<std::string> threads_of(pid_t pid) {
    // Linux lists a process's threads as folders named by thread id. This is a snapshot; threads
    // started later are picked up by strace's -f.
    std::vector<std::string> ids;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ids.push_back(entry.path().filename().string());
    return ids;
}

bool traced(const std::string& tid) {
    std::ifstream status("/proc/" + tid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
    return false;
}

TEST_F(PluginWasi, FoldersEnvironmentSocketsAndLookupsAreDenied) {
    auto store = open("program.wasm");
    ASSERT_TRUE(store);
    // Runs before strace attaches, so that files the host opens to get this store going stay out
    // of the log.
    ASSERT_EQ(run(*store, "quiet").first, "none");
    const auto pid = engine_->host_pid();
    ASSERT_TRUE(pid && *pid > 1);
    const auto log = cache_.path() / "strace.log";
    platform::SpawnOptions trace;
    // The filter limits the log to calls that open files or connect, and -qq drops strace's own
    // messages, so the searches below are not misled by other lines.
    trace.argv = {"strace", "-f", "-qq", "-e", "trace=openat,open,connect", "-o", log.string()};
    const auto tids = threads_of(*pid);
    for (const auto& tid : tids) trace.argv.insert(trace.argv.end(), {"-p", tid});
    auto tracer = platform::spawn_process(trace);
    ASSERT_TRUE(tracer) << tracer.error().message();
    const auto attach_by = std::chrono::steady_clock::now() + 60s;
    // Attaching takes a moment. Calls made before it is complete would be missing from the log,
    // and the test would pass without having watched anything.
    while (!std::all_of(tids.begin(), tids.end(), traced) && std::chrono::steady_clock::now() < attach_by)
        std::this_thread::sleep_for(20ms);
    // The loop also ends at its deadline, so the condition is checked once more.
    ASSERT_TRUE(std::all_of(tids.begin(), tids.end(), traced));

    // The fixture traps when any of them is granted.
    EXPECT_EQ(run(*store, "denied").first, "none");

    // Group signals to process ids 1 and below have other meanings, so the id is checked before
    // one is sent.
    ASSERT_GT(tracer->pid(), 1);
    tracer->child()->signal_group(SIGINT);
    (void)tracer->wait();
    // Read after strace has ended, when its log is complete.
    std::ifstream in(log);
    const std::string traced_calls((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(traced_calls.find("connect("), std::string::npos) << traced_calls;
    // This one word matches both open and openat.
    EXPECT_EQ(traced_calls.find("open"), std::string::npos) << traced_calls;
}

TEST_F(PluginWasi, AnHourLongWaitEndsAtTheCallsDeadline) {
    auto store = open("program.wasm");
    ASSERT_TRUE(store);
    // Taken before the call is sent, so the measured time cannot come out shorter than the wait
    // itself.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(*store, "wait").first, "failed: timed out after 5s");
    // Not before its deadline; how soon after it is the host benchmark's (bench/wasm_host_bench.cpp).
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(PluginWasi, EachWorldOffersWasiAndItsOwnInterfacesInOrder) {
    std::vector<std::string> wasi;
    // The list holds bare names; the version is added here to match the names in the world's
    // description.
    for (const auto name : wasi_interfaces()) wasi.push_back(std::string(name) + "@0.2.12");
    const std::vector<std::pair<PluginWorld, std::vector<std::string>>> cases{
        {PluginWorld::plain, {kPluginTypes, kPluginHost}},
        {PluginWorld::observer,
         {kObserveStore, kObserveGrant, kObserveCapture, kObserveAsk, kObserveSettings, kPluginTypes,
          kPluginHost, kObserveUsage}},
        {PluginWorld::drovik_viewer, {kDrovikTypes, kDrovikRuns, kDrovikView, kPluginTypes, kPluginHost}},
    };
    // Unlike the sorted import names in the world tests, these are compared in the order the world
    // gives them: WASI first, then its own interfaces.
    for (const auto& [which, own] : cases) {
        auto world = engine_->describe_world(plugin_world_source(which, kWit));
        ASSERT_TRUE(world) << world.error().message();
        auto expected = wasi;
        expected.insert(expected.end(), own.begin(), own.end());
        EXPECT_EQ((*world)->interfaces, expected) << (*world)->name;
    }
    // The expected lists come from wasi_interfaces() itself, so a name lost there could go
    // unnoticed above. Its two ends and its length are therefore checked against fixed values.
    EXPECT_EQ(wasi.front(), "wasi:clocks/wall-clock@0.2.12");
    EXPECT_EQ(wasi.back(), "wasi:sockets/ip-name-lookup@0.2.12");
    EXPECT_EQ(wasi.size(), 27u);
}

}  // namespace
}  // namespace tarnwick::wasm::wasi_tests
