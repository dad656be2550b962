// A thread's agent session from its start to the agent's first output, in a real pseudo terminal:
// once with what a governed thread of a coordinated project is handed (the graph server with its
// configuration file, the derivation of its development's launchable set through a `quorrel` that
// takes 50 ms to answer, and the coordination rule its prompt asks for), once with a profile that
// asks for none of it, alternating in the same run. The ratio of the medians is the cost of what the
// start is handed; the target is at most 1.1. Beside it, the rule file a run's agent is handed,
// written alone.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/driver.h"
#include "governance/launchable_identifiers.h"
#include "mcp_integration/graph_server.h"
#include "measure.h"
#include "profiles/stellwort_rule.h"
#include "profiles/store.h"
#include "projects/state_store.h"
#include "scratch.h"
#include "sessions/context.h"
#include "sessions/launch.h"
#include "sessions/operations.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "threads/record.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kHanded = "handed-thread";
constexpr std::string_view kPlain = "plain-thread";

// The first output of each start, signalled to the timing loop.
struct FirstOutput {
    // Guards arrived, which the emit callback in Rig's constructor sets and the timing loop reads.
    std::mutex mutex;
    std::condition_variable seen;
    // A flag beside the condition variable, so that output arriving before wait is called is still
    // seen: wait then returns at once.
    bool arrived = false;
    void reset() {
        std::lock_guard lock(mutex);
        arrived = false;
    }
    // The predicate is tested under the lock before each sleep, so an early signal or a spurious
    // wakeup does no harm. A session that never prints holds the loop for 30 s at most.
    void wait() {
        std::unique_lock lock(mutex);
        seen.wait_for(lock, std::chrono::seconds(30), [&] { return arrived; });
    }
};

// One scratch installation and what a session start works on. The callbacks capture this, so a Rig
// must stay where it was built; the mutex in first already rules out copying and moving it.
// Members are destroyed in reverse order, so ctx and derivations go before the registries and the
// cache they refer to.
struct Rig {
    bench::Scratch scratch;
    FirstOutput first;
    sessions::SessionRegistry sessions;
    threads::ThreadRegistry threads;
    // The callback given here does nothing and reports success for whatever it is called with.
    threads::WorkFacts facts{
        [](std::string_view, std::string_view) -> std::expected<void, std::string> { return {}; }};
    sessions::RequestHistoryStore history;
    sessions::PromptReports reports;
    sessions::SessionStatuses statuses;
    sessions::MarkWatches marks;
    projects::Cache cache;
    // Declared after threads and cache because its callback reads both.
    std::unique_ptr<governance::IdentifierDerivations> derivations;
    std::unique_ptr<sessions::Context> ctx;

    // The order matters: the environment points into the scratch folder before the register path
    // is asked for, and the records are on disk or in the registry before the context is built on
    // them. A step that fails aborts, since a half-made installation would time something else.
    Rig() {
        const fs::path root = scratch.path();
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("QUORREL_HOME", (root / "quorrel").c_str(), 1);
        const fs::path bin = root / "bin", gov = root / "gov";
        fs::create_directories(bin);
        fs::create_directories(gov);
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        // The agent prints one line and then reads its input until it ends, so the session stays
        // open until it is killed and does no work that would blur the figure.
        executable(bin / "agent", "#!/bin/sh\necho ready\nwhile IFS= read -r line; do :; done\n");
        // The version question is answered without the delay; any other call sleeps 50 ms and then
        // prints one wave of two tasks.
        executable(bin / "quorrel",
                   "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 0.40.0; exit 0; fi\nsleep 0.05\n"
                   "echo '{\"flow\":{\"waves\":[{\"tasks\":[\"W-1\",\"W-2\"]}]}}'\n");
        // Each benchmark builds its own Rig in the same process, so what was remembered about an
        // earlier scratch folder's quorrel is dropped before this one is used.
        governance::forget_engine_versions();
        // The development's governance worktree, as a launch makes it: a work tree holding the model.
        bench::git(gov, {"init", "-q", "-b", "dev/d"});
        bench::write(gov / "project-model.yaml", "name: P\n");
        bench::write(gov / "topology.yaml", "residence: stellwort\n");
        const fs::path agents = root / "quorrel" / "agents";
        fs::create_directories(agents);
        bench::write(agents / "plain.json",
                     R"({"id":"plain","name":"plain","command":"agent","resume":{"kind":"none"}})");
        // Differs from the plain profile only in its name and its graphServer block. The words in
        // braces are placeholders, and the file entry is JSON inside a JSON string, hence the
        // escaped quotes.
        bench::write(agents / "handed.json",
                     R"({"id":"handed","name":"handed","command":"agent","resume":{"kind":"none"},)"
                     R"("graphServer":{"args":["--graph={graphConfig}"],"env":{"GRAPH":"{engineCommand}"},)"
                     R"("file":"{\"command\":\"{engineCommand}\",\"args\":[{engineArgs}]}"}})");
        fs::create_directories(root / "quorrel" / "developments");
        // The repository and its worktree are the same folder here, and the branch is the one git
        // init made above. Only the handed thread belongs to the development.
        bench::write(root / "quorrel" / "developments" / "d.json",
                     nlohmann::json{{"id", "d"},
                                    {"name", "D"},
                                    {"artifact", "ART"},
                                    {"roots",
                                     {{{"repo", gov.string()},
                                       {"worktree", gov.string()},
                                       {"role", "governance"},
                                       {"branch", "dev/d"}}}},
                                    {"threads", {{{"id", kHanded}, {"role", "writer"}}}}}
                         .dump());
        projects::MachineState state;
        state.id = "p";
        state.root = gov.string();
        state.thread_ids = {std::string(kHanded), std::string(kPlain)};
        if (!projects::save_project_state(state)) std::abort();
        const fs::path list = tasks::app_task_register_path().value();
        // The number that names the task comes from what add_task returned, so the task has to be
        // added before it can be tied to development d.
        const auto task =
            tasks::count_line_feeds_before(list, tasks::add_task(list, {.text = "work"}).value()).value();
        if (!tasks::set_task_realized(list, task, "d")) std::abort();
        facts.set_threads_folder(root / "quorrel" / "threads");
        // Both threads share the same root folder; the profile and the development are what set
        // them apart.
        thread(kHanded, "handed", "d", gov);
        thread(kPlain, "plain", std::nullopt, gov);
        facts.set_session_test([this](std::string_view id) { return sessions.exists(id); });
        threads::keep_registry_in_step(facts, threads);

        // Started through spawn in start_once and awaited there with wait_idle, so the derivation
        // can go on after the agent's first output.
        derivations = std::make_unique<governance::IdentifierDerivations>(
            [this](const std::string& id) { governance::derive_identifiers(cache, threads, id); });
        ctx = std::make_unique<sessions::Context>(sessions::Context{
            sessions, threads, facts, history, reports, statuses, marks,
            [this](std::string_view name, std::string_view) -> std::expected<void, std::string> {
                // The session's id is not looked at: output from any session counts. That works
                // because start_once lets one session finish before it starts the next.
                if (name == "session_output") {
                    // The flag is set under the lock so that the signal cannot fall between the
                    // waiter's test of it and its sleep.
                    std::lock_guard lock(first.mutex);
                    first.arrived = true;
                    first.seen.notify_all();
                }
                return {};
            },
            nullptr, nullptr});
    }

    // Puts the same record in the threads folder and in the registry, so both views of the thread
    // agree.
    void thread(std::string_view id, const std::string& profile, std::optional<std::string> development,
                const fs::path& gov) {
        threads::ThreadRecord record;
        record.id = std::string(id);
        record.name = record.id;
        record.roots.push_back({gov.string(), gov.string(), threads::Role::governance});
        record.agent_profile_id = profile;
        record.development_id = std::move(development);
        record.created_at = "2026-01-01T00:00:00Z";
        if (!threads::write_thread_record(scratch.path() / "quorrel" / "threads", record.id, record))
            std::abort();
        if (!threads.replace_or_append_thread(record)) std::abort();
    }

    // The execute bits are set after the write, because the scripts are started as programs by
    // name.
    static void executable(const fs::path& file, const std::string& text) {
        bench::write(file, text);
        ::chmod(file.c_str(), 0755);
    }

    // One start to its first output, in seconds; the session is ended after the timing.
    double start_once(bool handed) {
        const std::string_view id = handed ? kHanded : kPlain;
        // The hooks are set before the clock starts, so only what they do during the start is
        // counted. The plain case clears them, as the previous call may have left them set.
        if (handed) {
            ctx->graph_server =
                [this](std::string_view id, const profiles::AgentProfile& profile,
                       const profiles::EnvList& env) -> std::optional<profiles::VehicleAdditions> {
                auto launch = mcp_integration::session_graph_server(threads, id, profile, env);
                if (!launch) return std::nullopt;
                return profiles::VehicleAdditions{.args = std::move(launch->args),
                                                  .env = std::move(launch->env)};
            };
            ctx->derive_identifiers = [this](std::string_view id) { derivations->spawn(id); };
        } else {
            ctx->graph_server = nullptr;
            ctx->derive_identifiers = nullptr;
        }
        // Must come before session_start: without it the last round's flag would end the wait at
        // once, and a later reset could wipe out an output that had already arrived.
        first.reset();
        const auto started = Clock::now();
        if (!sessions::session_start(*ctx, id, std::nullopt, std::nullopt)) std::abort();
        // Runs while the agent is coming up, so it adds time only where it outlasts the first
        // output: a rule ready after 2 ms costs nothing if the output comes after 5 ms.
        if (handed && !profiles::stellwort_rule_for(id)) std::abort();
        first.wait();
        // Read before the session is killed, so the ending stays out of the figure.
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        ignore_failure(sessions::session_kill(*ctx, id),
                       "the session may have ended by itself; the next round starts a new one");
        // The derivation sleeps 50 ms in quorrel and may outlive the start. Waiting for it, for up
        // to 30 s, keeps it from running into the next start, which may be a plain one.
        derivations->wait_idle(Clock::now() + std::chrono::seconds(30));
        // Late output from this session would otherwise set the flag after the next reset and cut
        // that measurement short.
        while (sessions::running_session_pumps() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return seconds;
    }
};

// Stays 0 when the start benchmark is filtered out, which main takes as a failure.
double g_ratio = 0;

// Takes a copy to sort, so the caller's samples keep their order. Needs at least one value; an
// even count gives the upper of the two middle ones, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void BM_SessionStartToFirstOutput(benchmark::State& state) {
    Rig rig;
    std::vector<double> handed, plain;
    // A pair in each iteration lets a drift in the machine's load fall on both cases alike. The
    // benchmark's own time covers both starts and their cleanup, so the counters hold the figures
    // to read.
    for (auto _ : state) {
        plain.push_back(rig.start_once(false));
        handed.push_back(rig.start_once(true));
    }
    state.counters["plain_ms"] = median(plain) * 1e3;
    state.counters["handed_ms"] = median(handed) * 1e3;
    // Medians of 21 ms handed and 20 ms plain give 1.05.
    g_ratio = median(handed) / median(plain);
    state.counters["x_plain"] = g_ratio;
}
// The count is fixed and odd, so the median is sample 50 with 50 on either side. Real time is used
// because much of the work happens in other processes and threads.
BENCHMARK(BM_SessionStartToFirstOutput)->Iterations(101)->Unit(benchmark::kMillisecond)->UseRealTime();

// The graph server's part of a start alone: the folders looked at, the configuration file written.
void BM_GraphServerSetUp(benchmark::State& state) {
    Rig rig;
    auto profile = profiles::read_agent_profile("handed").value();
    // Read after the Rig has set PATH, so it names the scratch folder's programs.
    const profiles::EnvList env{{"PATH", std::getenv("PATH")}};
    for (auto _ : state)
        if (!mcp_integration::session_graph_server(rig.threads, kHanded, profile, env)) std::abort();
}
BENCHMARK(BM_GraphServerSetUp)->Unit(benchmark::kMicrosecond);

// The rule file of one run, written afresh (its folder exists after the first).
void BM_RuleFileOfARun(benchmark::State& state) {
    // Not used by name; it is built because its constructor points HOME and QUORREL_HOME into a
    // scratch folder.
    Rig rig;
    std::uint64_t run = 0;
    // The increment comes before the remainder, so the second argument runs 1 to 7, then 0, then 1
    // again: eight values, used over and over.
    for (auto _ : state)
        if (!profiles::write_stellwort_rule_file(kHanded, ++run % 8)) std::abort();
}
BENCHMARK(BM_RuleFileOfARun)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so what is left for the next check is unknown and
    // ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("start to first output, handed / plain: %.3f (target at most 1.1)\n", g_ratio);
    return g_ratio > 0 && g_ratio <= 1.1 ? 0 : 1;
}
