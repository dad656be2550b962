// The WebAssembly engine against the real host process on Node.js, with components made here by
// Debian's wat2wasm and npm's jco from the texts in fixtures/.
#include "wasm/engine.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/build_paths.h"
#include "support/hostile_files.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"
#include "wasm/fault.h"
#include "wasm/fixture_components.h"

namespace tarnwick::wasm {
namespace {

using nlohmann::json;
using testing::TempDir;
using namespace std::chrono_literals;

const fs::path kHostProgram = fs::path(TARNWICK_SOURCE_DIR) / "resources/wasm-host";

// The components are built once for the suite, as that runs several external tools, while the
// engine, the world and the cache folder are new for each test. A test may therefore kill its host
// process or exhaust a store without touching the next one.
class WasmEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        // The last argument asks for the extra files too: instances.wasm, memories.wasm and
        // truncated.wasm, which the refusal tests load.
        fixtures::make(TARNWICK_SOURCE_DIR, kHostProgram, dir_->path(), true);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        auto started = Engine::start({.host_program = kHostProgram, .log = [this](std::string_view line) {
                                          // Held while the line and its newline are added, so
                                          // lines that come from different threads do not mix.
                                          std::lock_guard lock(log_mutex_);
                                          log_ += std::string(line) + "\n";
                                      }});
        ASSERT_TRUE(started) << started.error().message();
        engine_ = *started;
        auto world = engine_->describe_world(limits_source());
        ASSERT_TRUE(world) << world.error().message();
        world_ = *world;
    }

    static WorldSource limits_source() {
        return {fs::path(TARNWICK_SOURCE_DIR) / "tests/wasm/fixtures/limits.wit", {}, "limits"};
    }

    // The fixture's `log`, answering nothing.
    static HostFunctions quiet_log(HostBody body = {}) {
        // An empty body means a function that returns an empty value at once. Tests that need the
        // guest to wait inside the host pass their own body, as slow and meet do.
        if (!body) body = [](std::vector<Value>&) -> Result<Value> { return Value{}; };
        return HostFunctions().add("tarnwick:fixture/host@0.1.0", "log", std::move(body));
    }

    static fs::path fixture(const char* name) { return dir_->path() / name; }

    // A failed load is recorded with EXPECT, since a function that returns a value cannot use
    // ASSERT. The caller then gets a default Component and goes on.
    Component load(const char* name) {
        auto component = engine_->load_component(fixture(name), cache_.path());
        EXPECT_TRUE(component) << component.error().message();
        return component.value_or(Component{});
    }

    // Returns null when instantiation fails, after recording the message, so callers check the
    // store before they use it. The default host functions are made anew for each call.
    std::unique_ptr<Store> open(const Component& component, HostFunctions host = quiet_log()) {
        auto store = engine_->instantiate(component, world_, std::move(host));
        EXPECT_TRUE(store) << (store ? "" : store.error().message);
        return store ? std::move(*store) : nullptr;
    }

    // Folds a result into one string, so tests compare values and failures in the same way.
    // Failures are worded with the default PluginLimits, so this fits only stores of an engine
    // started with those; the 3s test calls failure_text with its own limits. Only unsigned
    // numbers are spelled out, as in "returned 5".
    static std::string text_of(const Expected<Returned, Failure>& result) {
        if (!result) return failure_text(result.error(), PluginLimits{});
        const auto& data = result->value.data;
        if (std::holds_alternative<std::uint64_t>(data))
            return "returned " + std::to_string(std::get<std::uint64_t>(data));
        return std::holds_alternative<std::monostate>(data) ? "returned nothing" : "returned a value";
    }
    static std::vector<Value> numbers(std::initializer_list<std::uint64_t> items) {
        std::vector<Value> values;
        for (auto n : items) values.push_back(Value::number(n));
        return values;
    }

    static inline TempDir* dir_ = nullptr;
    TempDir cache_;
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<const World> world_;
    std::mutex log_mutex_;
    std::string log_;
};

// The peak resident size of a process, from /proc.
std::size_t peak_resident_kib(pid_t pid) {
    // VmHWM is the highest resident size the process has reached, in kB. For "VmHWM:   12345 kB"
    // the label's six characters are cut off, and stoul skips the blanks and stops at the unit,
    // giving 12345.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    // Zero means that the process has no status file or no such line in it.
    return 0;
}

// A component file that is a link to /dev/zero, a FIFO or a huge file is refused before anything is
// transpiled, promptly, in bounded memory and with its cause.
TEST_F(WasmEngine, AHostileComponentFileIsRefusedPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        TempDir dir;
        const fs::path file = dir.path() / "plugin.wasm";
        tarnwick::testing::plant_hostile(file, kind);
        // Acceptance is turned into text as well, so a file that was loaded fails the comparison
        // below with "loaded" as its answer.
        auto run = tarnwick::testing::run_bounded([&] {
            auto component = engine_->load_component(file, cache_.path());
            return component ? std::string("loaded") : component.error().message();
        });
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        // The size in the text follows kComponentMaxBytes. Kinds other than huge_file and fifo
        // fall through to the device message, so a kind added to Hostile needs its own branch here
        // if it is refused for another reason.
        const std::string cause = kind == Hostile::huge_file
                                      ? "the file is larger than " + std::to_string(kComponentMaxBytes) +
                                            " bytes, the most this application reads for it"
                                  : kind == Hostile::fifo ? "it is a FIFO, not a regular file"
                                                          : "it is a device, not a regular file";
        EXPECT_EQ(run.answer, file.string() + ": " + cause);
    }
}

TEST_F(WasmEngine, EachLimitEndsItsCallAndNothingElse) {
    const auto component = load("limits.wasm");
    // Opened before the first case and kept through them all, so it would notice a limit that
    // ended more than the store it was meant for.
    auto bystander = open(component);
    ASSERT_TRUE(bystander);
    struct Case {
        const char* export_name;
        std::vector<Value> args;
        std::string expected;
    };
    // These expectations rest on the default limits, 5s for a call and 256 MiB of memory. The
    // recursion depth of 100 million is far beyond what the stack holds, and its message is the
    // JavaScript engine's own, as there is no separate limit in the text.
    const std::vector<Case> cases{
        {"spin", {}, "timed out after 5s"},
        {"grow", {}, "trapped: wasm trap: wasm `unreachable` instruction executed (memory limit 256 MiB)"},
        {"recurse", numbers({100'000'000}), "trapped: Maximum call stack size exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.export_name);
        // A new store for each case, because one that has hit a limit answers later calls with the
        // same failure.
        auto store = open(component);
        ASSERT_TRUE(store);
        const auto started = std::chrono::steady_clock::now();
        const auto result = store->call(c.export_name, c.args);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(text_of(result), c.expected);
        // Not before its deadline; how soon after it is the host benchmark's (bench/wasm_host_bench.cpp).
        if (std::string_view(c.export_name) == "spin") {
            EXPECT_GE(took, 5s);
        }
        // The failed store stays failed; the other store and the workbench carry on.
        EXPECT_EQ(text_of(store->call("add", numbers({1, 2}))), text_of(result));
        // A correct sum also shows that the host process survived the case, since live stores fail
        // when their host ends.
        EXPECT_EQ(text_of(bystander->call("add", numbers({2, 3}))), "returned 5");
    }
    // Asked after the cases, so the peak covers them all, including the store that grew its memory
    // to the limit. Of the 400 MiB, 256 may be that one store's, which leaves 144 for the rest of
    // the process.
    const auto pid = engine_->host_pid();
    ASSERT_TRUE(pid);
    EXPECT_LT(peak_resident_kib(*pid), 400u * 1024) << "the host process held more than 400 MiB";
}

TEST_F(WasmEngine, StoreCountsAreRefusedBeforeTheInstanceExists) {
    struct Case {
        const char* file;
        std::string text;
    };
    // instances.wasm has 33 core instances without memories. memories.wasm has nine instances with
    // one memory each, so it is refused for its memories and not for its instances. Only the
    // memory message carries the memory limit.
    for (const auto& c :
         std::vector<Case>{{"instances.wasm", "instance count too high at 33"},
                           {"memories.wasm", "memory count too high at 9 (memory limit 256 MiB)"}}) {
        SCOPED_TRACE(c.file);
        // These components import nothing, so an empty world and no host functions are enough, and
        // the refusal cannot come from a missing import.
        auto store = engine_->instantiate(load(c.file), std::make_shared<World>(), {});
        ASSERT_FALSE(store);
        // A limit and not a trap: no guest code has run, and the text has no "trapped:" in front.
        EXPECT_EQ(store.error().kind, FailureKind::limit);
        EXPECT_EQ(failure_text(store.error(), PluginLimits{}), c.text);
    }
}

TEST_F(WasmEngine, AKilledHostFailsLiveStoresAndTheNextStoreStartsAnother) {
    const auto component = load("limits.wasm");
    auto store = open(component);
    ASSERT_TRUE(store);
    // Shows that the store works and its host is running before the process is killed.
    ASSERT_EQ(text_of(store->call("add", numbers({1, 1}))), "returned 2");
    const auto pid = engine_->host_pid();
    // kill treats 0 and negative numbers as groups of processes, and 1 is the init process, so the
    // signal is sent only to a plain pid above that.
    ASSERT_TRUE(pid && *pid > 1);
    ASSERT_EQ(::kill(*pid, SIGKILL), 0);
    EXPECT_EQ(text_of(store->call("add", numbers({1, 1}))), "trapped: the plugin host ended with signal 9");
    // Uses the component loaded before the kill: a new host needs a new store but no second
    // load_component.
    auto again = open(component);
    ASSERT_TRUE(again);
    EXPECT_EQ(text_of(again->call("add", numbers({2, 2}))), "returned 4");
    // A different pid shows that the answer came from another process.
    EXPECT_NE(engine_->host_pid(), pid);
}

TEST_F(WasmEngine, ACallWaitingOnTheWorkbenchEndsAtTheDeadlineToo) {
    PluginLimits limits;
    // Opening the store runs under the same deadline: on a loaded machine a worker may take a
    // second or more to start, so the deadline is not shorter than that.
    limits.call_timeout = 3s;
    // The fixture's engine has the default limits, so this test starts its own and gets its
    // component, world and store from it.
    auto engine = Engine::start({.host_program = kHostProgram, .limits = limits});
    ASSERT_TRUE(engine) << engine.error().message();
    auto component = (*engine)->load_component(fixture("limits.wasm"), cache_.path());
    ASSERT_TRUE(component) << component.error().message();
    // The host function outlasts the deadline: it returns once the host process has answered the
    // call, and the call still fails as timed out.
    auto slow = [](std::vector<Value>&) -> Result<Value> {
        // Read on entry, so only an answer routed while this function is waiting lets it go on.
        // The 120s is a bound for a run in which none comes, not the expected wait.
        const auto answers = host_answers_routed();
        if (!testing::wait_until([&] { return host_answers_routed() > answers; }, 120s))
            return fault("no answer came");
        return Value{};
    };
    auto world = (*engine)->describe_world(limits_source());
    ASSERT_TRUE(world) << world.error().message();
    auto store = (*engine)->instantiate(*component, *world, quiet_log(slow));
    ASSERT_TRUE(store) << store.error().message;
    const auto result = (*store)->call("chatter", numbers({3}));
    ASSERT_FALSE(result);
    // Worded with this test's limits; text_of would say 5s, whatever the engine was given.
    EXPECT_EQ(failure_text(result.error(), limits), "timed out after 3s");
}

TEST_F(WasmEngine, TwoStoresRunCallsAtTheSameTime) {
    const auto component = load("limits.wasm");
    // Each store's host function waits for the other's to be entered: only calls that run at the
    // same time get past it.
    std::mutex mutex;
    std::condition_variable changed;
    // Never reset: once both calls have been in, a later entry passes without waiting.
    int entered = 0;
    auto meet = [&](std::vector<Value>&) -> Result<Value> {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        // The wait releases the mutex, which lets the other call in to raise the count. If calls
        // ran one after the other, the first would wait for a partner that cannot come, and its
        // result would be a failure and not "returned nothing".
        if (!changed.wait_for(lock, 60s, [&] { return entered >= 2; }))
            return fault("the other call never came");
        return Value{};
    };
    // Both stores get a copy of meet, but the copies refer to the same mutex, condition and count.
    auto first = open(component, quiet_log(meet));
    auto second = open(component, quiet_log(meet));
    ASSERT_TRUE(first && second);
    std::string first_result;
    // One call needs a thread of its own because call blocks until its result is there; the second
    // runs on the test's thread.
    std::thread other([&] { first_result = text_of(first->call("chatter", numbers({1}))); });
    const auto second_result = text_of(second->call("chatter", numbers({1})));
    // Joined before first_result is read, and before the locals that both threads use go out of
    // scope.
    other.join();
    EXPECT_EQ(first_result, "returned nothing");
    EXPECT_EQ(second_result, "returned nothing");
}

TEST_F(WasmEngine, WhatCannotRunIsToldApart) {
    struct Case {
        const char* file;
        std::string text;
    };
    // limits.core.wasm is a valid core module but not a component, and truncated.wasm is the first
    // half of limits.wasm. Their texts end in ": " because a detail follows whose wording is left
    // open; a missing file gets the system's own message.
    for (const auto& c : std::vector<Case>{
             {"limits.core.wasm", fixture("limits.core.wasm").string() + ": not a valid plugin component: "},
             {"truncated.wasm", fixture("truncated.wasm").string() + ": not a valid plugin component: "},
             {"missing.wasm", fixture("missing.wasm").string() + ": No such file or directory"},
         }) {
        SCOPED_TRACE(c.file);
        auto component = engine_->load_component(fixture(c.file), cache_.path());
        ASSERT_FALSE(component);
        // Only the beginning is compared, over the length of the expected text.
        EXPECT_EQ(component.error().message().substr(0, c.text.size()), c.text)
            << component.error().message();
        if (c.text.ends_with(": ")) {
            // The message must be longer than the prefix, so an empty detail fails.
            EXPECT_GT(component.error().message().size(), c.text.size());
        }
    }
    // An interface the store is not offered fails instantiation.
    auto unlinked = engine_->instantiate(load("limits.wasm"), std::make_shared<World>(), {});
    ASSERT_FALSE(unlinked);
    // The world is empty and no functions are offered, while limits.wasm imports the interface
    // that quiet_log provides elsewhere.
    EXPECT_EQ(unlinked.error().message,
              "component imports instance `tarnwick:fixture/host@0.1.0`, but a matching "
              "implementation was not found in the linker");
    auto no_node = Engine::start({.host_program = kHostProgram, .node = "/nonexistent/node"});
    ASSERT_FALSE(no_node);
    EXPECT_EQ(no_node.error().message(), "wasm engine: /nonexistent/node was not found");
    // The folder exists but holds no host program, so the engine has to look inside it to refuse.
    auto no_host = Engine::start({.host_program = cache_.path()});
    ASSERT_FALSE(no_host);
    // rfind from position 0 can match only at the start, so this is a prefix test; the path after
    // it is left open.
    EXPECT_EQ(no_host.error().message().rfind("wasm engine: the host program is missing: ", 0), 0u)
        << no_host.error().message();
}

TEST(WasmTexts, DurationsAndFailures) {
    // The durations all become nanoseconds in the table, so the unit in the text comes from the
    // size and not from the type: 250ms arrives as 250,000,000 ns and is still written in
    // milliseconds, while 1500ms passes one second and becomes 1.5s.
    for (const auto& [duration, text] : std::vector<std::pair<std::chrono::nanoseconds, std::string>>{
             {5s, "5s"},
             {1500ms, "1.5s"},
             {250ms, "250ms"},
             {std::chrono::microseconds(40), "40µs"},
             {std::chrono::nanoseconds(7), "7ns"}})
        EXPECT_EQ(compact_duration(duration), text);
    // Default limits supply the numbers that the failures themselves do not carry: 5s, 256 MiB and
    // the fuel per call.
    const PluginLimits limits;
    EXPECT_EQ(failure_text({FailureKind::timeout, "", false, ""}, limits), "timed out after 5s");
    // The third field decides whether the memory limit is added; the next case differs only in
    // that and ends after the trap's message.
    EXPECT_EQ(failure_text({FailureKind::trap, "unreachable", true, ""}, limits),
              "trapped: unreachable (memory limit 256 MiB)");
    EXPECT_EQ(failure_text({FailureKind::trap, "unreachable", false, ""}, limits), "trapped: unreachable");
    EXPECT_EQ(failure_text({FailureKind::limit, "table count too high at 65", false, ""}, limits),
              "table count too high at 65");
    // The message of an ended host is the tail of a sentence, "with signal 9", which failure_text
    // completes.
    EXPECT_EQ(failure_text({FailureKind::ended, "with signal 9", false, ""}, limits),
              "trapped: the plugin host ended with signal 9");
    EXPECT_EQ(failure_text({FailureKind::fuel, "", false, ""}, limits),
              "exceeded its CPU budget (5000000000 fuel per call)");
}

}  // namespace
}  // namespace tarnwick::wasm
