// runs.json and the launch index on real files: what is kept, what a damaged file becomes, and the
// ordinal counter that never gives a number twice.
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/store.h"
#include "runs/registry.h"
#include "runs/store.h"
#include "support/temp_home.h"

namespace tarnwick::runs {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Registries and stores built in one test share the same runs.json and launch index, so a second
// one reads what the first left behind.
class RunStore : public tarnwick::testing::TempHome {
protected:
    fs::path file() const { return data_dir() / "runs.json"; }
    fs::path bindings() const { return data_dir() / "drovik-bindings"; }
    // The callback only notes each request in awake_. It holds a pointer to the fixture, so a
    // registry made with these options must not outlive the test object.
    RegistryOptions options() {
        return {.runs_file = file(), .bindings_folder = bindings(), .keep_awake = [this](bool on) {
                    awake_.push_back(on);
                }};
    }
    // Differs from an engine run in its kind alone, so any difference in behaviour comes from the
    // kind.
    static RunRegistry::NewRun test_run(std::string thread) {
        auto run = engine_run(std::move(thread));
        run.kind = RunKind::test;
        return run;
    }
    // Carries no ordinal, because register_run() hands that out.
    static RunRegistry::NewRun engine_run(std::string thread) {
        return {.thread_id = std::move(thread),
                .kind = RunKind::drovik,
                .root = "/w/t",
                .started_at = "2026-01-01T00:00:00Z",
                .identifier = std::nullopt,
                .task_id = std::nullopt};
    }
    std::vector<bool> awake_;
};

// Builds a live run whose key follows from its ordinal, such as "k5" for 5. Calling it again gives
// an equal record, so a test can change one field and store it as an update.
RunRecord record(std::uint64_t ordinal) {
    return {.ordinal = ordinal,
            .thread_id = "t",
            .kind = RunKind::drovik,
            .root = "/w",
            .identifier = std::nullopt,
            .task_id = std::nullopt,
            .started_at = "2026-01-01T00:00:00Z",
            .exit = std::nullopt,
            .run_key = "k" + std::to_string(ordinal),
            .dossier = std::nullopt};
}

TEST_F(RunStore, StoresKeepOrderAndTheHighestOrdinal) {
    NotedRuns noted(file());
    // The second argument is the counter to be saved with the record. The ordinals arrive out of
    // order, yet the file must list them as 2, 5, 9.
    for (auto ordinal : {5u, 2u, 9u}) noted.store(record(ordinal), ordinal);
    auto persisted = read_runs_file(file());
    ASSERT_EQ(persisted.runs.size(), 3u);
    EXPECT_EQ(persisted.runs[0].ordinal, 2u);
    EXPECT_EQ(persisted.runs[2].ordinal, 9u);
    // The saved counter is the highest ordinal already given out, not the next free one.
    EXPECT_EQ(persisted.next, 9u);
    // Replaced in place, with the three exit states written as omitted, null and a number.
    auto ended = record(5);
    // The exit has two levels: no state at all means the run is live, while a state without a code
    // means it ended and the code is unknown. The first is written by leaving the key out, the
    // second as null.
    ended.exit = ExitState(std::optional<std::int32_t>{});
    noted.store(ended, 5);
    auto coded = record(9);
    coded.exit = ExitState(std::optional<std::int32_t>(-1));
    // The quotes here and the accented letters in the thread name check that the stored text is
    // escaped and encoded like the JSON library's own output.
    coded.identifier = "TASK-\"1\"";
    coded.task_id = 12;
    coded.thread_id = "hilo-ñandú";
    coded.dossier = DossierBinding{"r", ".drovik/runs/r", "record-context-root-v1", "ab"};
    noted.store(coded, 9);
    const auto stored = json::parse(read_file(file()));
    EXPECT_FALSE(stored["runs"][0].contains("exitCode"));
    EXPECT_TRUE(stored["runs"][1]["exitCode"].is_null());
    EXPECT_EQ(stored["runs"][2]["exitCode"], -1);
    // The text is what the pretty writer gives the whole record.
    EXPECT_EQ(read_file(file()), to_json(read_runs_file(file())).dump(2));
    // Forgetting an ordinal that is not there rewrites nothing.
    const auto before = fs::last_write_time(file());
    const auto text = read_file(file());
    noted.forget(4);
    EXPECT_EQ(read_file(file()), text);
    // Equal text alone would not show that the file was left untouched; the unchanged write time
    // does.
    EXPECT_EQ(fs::last_write_time(file()), before);
    noted.forget(9);
    EXPECT_EQ(read_runs_file(file()).runs.size(), 2u);
    // Forgetting the highest run must not lower the counter, or the next run would get 9 again.
    EXPECT_EQ(read_runs_file(file()).next, 9u);
}

TEST_F(RunStore, SummaryKeysAreInTheirOrder) {
    auto run = record(3);
    run.identifier = "TASK-1";
    run.task_id = 7;
    run.exit = ExitState(std::optional<std::int32_t>(0));
    run.dossier = DossierBinding{"r", ".drovik/runs/r", "record-context-root-v1", "ab"};
    std::vector<std::string> keys;
    const auto summary = to_summary_json(run);
    // The keys are collected in the order the summary holds them. The dossier binding is set on
    // this run but absent from the expected keys: only the stored form carries it.
    for (const auto& [key, _] : summary.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ordinal", "threadId", "kind", "root", "identifier", "taskId",
                                              "startedAt", "exitCode", "runKey"}));
    EXPECT_TRUE(to_stored_json(run).contains("dossierBinding"));
    // The list's text is the summaries' own.
    auto bare = record(4);
    // Without an exit, a key or a dossier, this record covers the left-out forms in both the list
    // text and the round trip below.
    bare.run_key.reset();
    EXPECT_EQ(summaries_text({run, bare}), "[" + summary.dump() + "," + to_summary_json(bare).dump() + "]");
    // A full round trip: the records are written, parsed again by the reader's own JSON parser and
    // must come back equal.
    auto document = app::json_read::parse_text(to_json(Persisted{4, {run, bare}}).dump());
    ASSERT_TRUE(document);
    auto back = read_persisted(*document);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->runs, (std::vector<RunRecord>{run, bare}));
}

TEST_F(RunStore, DamagedFilesAreSetAsideAndReadAsEmpty) {
    // Broken syntax, a repeated key, an unknown kind and a record without startedAt. The last two
    // are valid JSON, so a single bad record is enough to reject the whole file.
    const std::vector<std::string> damaged{
        "{not json",
        R"({"next": 1, "next": 2, "runs": []})",
        R"({"next": 1, "runs": [{"ordinal": 1, "threadId": "t", "kind": "other", "root": "/", "startedAt": "x"}]})",
        R"({"next": 1, "runs": [{"ordinal": 1, "threadId": "t", "kind": "drovik", "root": "/"}]})",
    };
    for (const auto& text : damaged) {
        // A folder of its own per case: the diagnostics log writes beside runs.json meanwhile.
        const fs::path folder = data_dir() / ("case-" + std::to_string(&text - damaged.data()));
        const fs::path runs = folder / "runs.json";
        write_file(runs, text);
        // Reading has a side effect here: the damaged file is renamed, so the checks below look
        // for it under its new name.
        auto persisted = read_runs_file(runs);
        EXPECT_TRUE(persisted.runs.empty()) << text;
        EXPECT_FALSE(fs::exists(runs)) << text;
        std::size_t aside = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("runs.json.unreadable-")) {
                ++aside;
                // The set-aside copy must hold the original text unchanged, so nothing the user
                // had is lost.
                EXPECT_EQ(read_file(entry.path()), text);
            }
        EXPECT_EQ(aside, 1u) << text;
    }
}

TEST_F(RunStore, LoadingEndsLiveRunsAndCountsAboveEveryOrdinal) {
    // The saved counter of 3 lies below ordinal 6, and the run has neither an exit nor a key.
    // Loading has to deal with all three.
    write_file(file(), R"({"next": 3, "runs": [{"ordinal": 6, "threadId": "t", "kind": "drovik", "root": "/w",
                            "startedAt": "2026-01-01T00:00:00Z"}]})");
    {
        RunRegistry registry(options());
        auto listed = registry.list(std::nullopt);
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 1u);
        // A run still live in the file belongs to an earlier registry, so loading marks it as
        // ended with an unknown code.
        EXPECT_EQ((*listed)[0].exit, ExitState(std::optional<std::int32_t>{}));
        ASSERT_TRUE((*listed)[0].run_key);
        EXPECT_EQ((*listed)[0].run_key->size(), 32u);
        // The counter resumes above the larger of 3 and 6, which gives 7. A failed registration
        // would show as 0 and not match.
        EXPECT_EQ(registry.register_run(engine_run("t")).value_or(0), 7u);
        // The launch index also holds ordinals the file lost.
        ASSERT_TRUE(registry.launches()->reserve(40, "k"));
    }
    // Read after the first registry is gone. The second one must find this same key in the file,
    // so a key is made up once and then kept.
    const auto key_once = json::parse(read_file(file()))["runs"][0]["runKey"];
    RunRegistry again(options());
    EXPECT_EQ(json::parse(read_file(file()))["runs"][0]["runKey"], key_once);
    // runs.json goes up to 7 but the launch index up to 40, so the next ordinal is 41. This is how
    // a number stays used even when its run is missing from the file.
    EXPECT_EQ(again.register_run(engine_run("t")).value_or(0), 41u);
}

TEST_F(RunStore, TestsStayOutOfTheFileAndOneThreadRunsOneTestAtATime) {
    RunRegistry registry(options());
    auto test = registry.register_run(test_run("t"));
    ASSERT_TRUE(test);
    auto second = registry.register_run(test_run("t"));
    // The refusal goes by thread: the same test under thread "u" is accepted while this one is
    // still live.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind_name(), "runAlreadyLive");
    EXPECT_TRUE(registry.register_run(test_run("u")));
    // Two tests are registered by now and the file does not even exist, so registering a test
    // writes nothing.
    EXPECT_FALSE(fs::exists(file()));
    // Ending the first test frees the thread for the next one.
    registry.mark_exited(*test, 0);
    EXPECT_TRUE(registry.register_run(test_run("t")));
    // Two engine runs of one thread are both taken; a removed one leaves the file.
    auto a = registry.register_run(engine_run("t"));
    auto b = registry.register_run(engine_run("t"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b, *a + 1);
    registry.remove(*b);
    auto persisted = read_runs_file(file());
    ASSERT_EQ(persisted.runs.size(), 1u);
    EXPECT_EQ(persisted.runs[0].ordinal, *a);
    // The removed run is gone from the list but its ordinal stays counted, so it cannot be given
    // to a later run.
    EXPECT_EQ(persisted.next, *b);
}

TEST_F(RunStore, ConcurrentReservationsAndClosingsKeepEveryRecord) {
    // Declared before the futures, so it is destroyed after them. Futures from std::async wait for
    // their task when destroyed, so even an early return from a failed assertion leaves no task
    // using a dead index.
    LaunchIndex index(bindings());
    constexpr int kLaunches = 50;
    std::vector<std::future<Result<LaunchRecord>>> reserved;
    for (int i = 0; i < kLaunches; ++i)
        reserved.push_back(std::async(std::launch::async, [&index, i] {
            return index.reserve(static_cast<std::uint64_t>(i + 1), "key" + std::to_string(i));
        }));
    std::vector<std::future<void>> closings;
    std::set<std::string> ids;
    // Closings start while later reservations may still be running, so both kinds of change
    // compete for the same index file. A lost update would show as a missing record or one still
    // open.
    for (int i = 0; i < kLaunches; ++i) {
        auto got = reserved[static_cast<std::size_t>(i)].get();
        ASSERT_TRUE(got) << got.error().message();
        ids.insert(got->launch_id);
        // Even values of i are closed, 0 to 48, which makes 25 of the 50. Each task takes its own
        // copy of the record, as the result it comes from ends with this pass of the loop.
        if (i % 2 == 0)
            closings.push_back(
                std::async(std::launch::async, [&index, record = *got] { index.release(record); }));
    }
    for (auto& closing : closings) closing.get();
    const auto records = index.read();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kLaunches));
    std::set<std::string> listed;
    std::size_t closed = 0;
    for (const auto& record : records) {
        listed.insert(record.launch_id);
        EXPECT_EQ(record.launch_id.size(), 32u);
        EXPECT_EQ(record.launch_id.find_first_not_of("0123456789abcdef"), std::string::npos);
        // The marker folder follows the record: it exists while the launch is open and is removed
        // on release.
        if (record.closed_at) {
            ++closed;
            EXPECT_FALSE(fs::exists(record.marker));
        } else {
            EXPECT_TRUE(fs::is_directory(record.marker));
        }
    }
    EXPECT_EQ(listed, ids);
    EXPECT_EQ(closed, static_cast<std::size_t>(kLaunches / 2));
    // No temporary file is left beside the index.
    for (const auto& entry : fs::directory_iterator(bindings()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".index.json")) << entry.path();
}

TEST_F(RunStore, AnUnreadableIndexIsSetAsideBeforeTheNextChange) {
    // Valid JSON, but the launch has only two of its keys, which is enough to make the index
    // unreadable.
    write_file(bindings() / "index.json", R"({"launches": [{"launchId": "a", "ordinal": 1}]})");
    LaunchIndex index(bindings());
    EXPECT_TRUE(index.read().empty());
    // The reservation must succeed despite the damaged index and start a new one, which then holds
    // just this launch.
    auto reserved = index.reserve(2, "k");
    ASSERT_TRUE(reserved);
    ASSERT_EQ(index.read().size(), 1u);
    bool aside = false;
    for (const auto& entry : fs::directory_iterator(bindings()))
        aside = aside || entry.path().filename().string().starts_with("index.json.unreadable-");
    EXPECT_TRUE(aside);
    // A closedAt written as null reads as open; the latest launch of a run is its last record.
    auto second = index.reserve(2, "k");
    ASSERT_TRUE(second);
    // Both launches belong to run 2, so the ordinal alone does not pick one; the later reservation
    // wins.
    EXPECT_EQ(index.latest_of_run(2)->launch_id, second->launch_id);
    EXPECT_FALSE(index.latest_of_run(3));
}

}  // namespace
}  // namespace tarnwick::runs

namespace tarnwick::runs {
namespace {

// Keeps every call as text in one list, so a single comparison checks which calls came, with what
// values and in what order. A missing code is written as "none" to tell it apart from 0.
class Heard final : public RunListener {
public:
    void run_started(std::uint64_t ordinal) override { said.push_back("started " + std::to_string(ordinal)); }
    void run_exited(std::uint64_t ordinal, std::optional<std::int32_t> code) override {
        said.push_back("exited " + std::to_string(ordinal) + " " + (code ? std::to_string(*code) : "none"));
    }
    std::vector<std::string> said;
};

TEST_F(RunStore, TheListenerHearsEngineRunsOnlyAndIsSetOnce) {
    RunRegistry registry(options());
    auto heard = std::make_shared<Heard>();
    EXPECT_TRUE(registry.set_listener(heard));
    // A second listener is refused and the first stays in place, as the calls it records below
    // show.
    EXPECT_FALSE(registry.set_listener(std::make_shared<Heard>()));
    auto engine = registry.register_run(engine_run("t"));
    // The test run takes ordinal 2 from the same counter without the listener hearing of it, which
    // is why the next engine run is announced as 3.
    auto test = registry.register_run(test_run("t"));
    ASSERT_TRUE(engine && test);
    registry.mark_exited(*test, 1);
    registry.mark_exited(*engine, std::nullopt);
    registry.mark_exited(99, 0);  // never registered: nothing to tell
    // A start that fails after registration ends the run for the listener too.
    auto failed = registry.register_run(engine_run("t"));
    ASSERT_TRUE(failed);
    // The listener has already heard the start, so removal must report an exit, with no code, to
    // keep the pair complete.
    registry.remove(*failed);
    EXPECT_EQ(heard->said,
              (std::vector<std::string>{"started 1", "exited 1 none", "started 3", "exited 3 none"}));
    EXPECT_EQ(registry.find(*engine)->exit, ExitState(std::optional<std::int32_t>{}));
    // Although tests are kept out of runs.json, the registry still finds them in memory together
    // with their exit code.
    EXPECT_EQ(registry.find(*test)->exit, ExitState(std::optional<std::int32_t>(1)));
    // No run kept the machine awake: none had a terminal.
    EXPECT_TRUE(std::ranges::none_of(awake_, [](bool on) { return on; }));
}

}  // namespace
}  // namespace tarnwick::runs
