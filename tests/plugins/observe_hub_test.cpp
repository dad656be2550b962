// Usage events for observer plugins: how an event is shaped and refused, the salted project key,
// and the hub's queues, batches, drops, exclusions, wake-ups and flushes, each observer's
// `on-events` standing in as the delivery function the runtime would give.
#include "plugins/observe_hub.h"

#include <condition_variable>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/host_functions.h"
#include "plugins/manager.h"
#include "support/temp_home.h"

namespace tarnwick::plugins {
namespace {

using namespace std::chrono_literals;
using EventFields = std::vector<std::pair<std::string, std::string>>;

// What one observer was handed, and the clock's reading at each call.
struct Handed {
    // Guards `batches` and `calls`. A `wait` predicate runs with it held, so a predicate may call
    // `events()`, which takes no lock, but not `all()`, which would lock the same non-recursive
    // mutex again.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<wasm::UsageEvent>> batches;
    std::vector<std::chrono::steady_clock::time_point> calls;

    // The returned function keeps a bare `this`, so the Handed must outlive the hub it is given
    // to; the tests declare it first so that it is destroyed last. Each call gives the same
    // `answer`.
    UsageDeliver deliver(std::function<std::chrono::steady_clock::time_point()> now, Delivery answer = {}) {
        return [this, now = std::move(now), answer](std::vector<wasm::UsageEvent> batch) {
            std::lock_guard lock(mutex);
            batches.push_back(std::move(batch));
            // Taken under the same lock as the batch, so `calls[i]` and `batches[i]` belong to the
            // same call.
            calls.push_back(now());
            changed.notify_all();
            return answer;
        };
    }
    UsageDeliver deliver(Delivery answer = {}) {
        return deliver([] { return std::chrono::steady_clock::now(); }, answer);
    }
    // Waits (generously) until `done` holds over what was received.
    bool wait(const std::function<bool(const Handed&)>& done) {
        // The predicate is tested before the first sleep, so a batch that came before the wait
        // began still counts. If the minute runs out, the result is what `done` says at that
        // moment.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return done(*this); });
    }
    // Takes no lock itself, so the caller must hold `mutex`; inside a `wait` predicate that is
    // already so.
    std::size_t events() const {
        std::size_t n = 0;
        for (const auto& batch : batches) n += batch.size();
        return n;
    }
    // A copy with the batch borders flattened away. A test that cares about the borders locks
    // `mutex` and reads `batches` itself.
    std::vector<wasm::UsageEvent> all() {
        std::lock_guard lock(mutex);
        std::vector<wasm::UsageEvent> out;
        for (const auto& batch : batches) out.insert(out.end(), batch.begin(), batch.end());
        return out;
    }
};

// A steady clock that moves only when told, and counts how often the hub read it; the wall clock
// stays at 1 000 000 ms.
struct HandClock {
    // Fixed once, so the difference between two readings is exactly the difference in `ms`,
    // however long the test really takes.
    const std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
    // Atomic because the test thread moves the clock while the hub may be reading it from another
    // thread.
    std::atomic<std::int64_t> ms{0};
    std::atomic<int> reads{0};

    // Leaves `reads` alone: a test that stamps its calls with this must not look like the hub
    // taking the time.
    std::chrono::steady_clock::time_point now() const { return base + std::chrono::milliseconds(ms.load()); }
    // Waits until the hub read the clock after `seen` reads.
    bool read_after(int seen) const {
        // Polls for at least a minute, then decides on a fresh look at the counter, so a false
        // result means the hub really had not read the clock by then.
        for (int i = 0; i < 60'000 && reads.load() <= seen; ++i) std::this_thread::sleep_for(1ms);
        return reads.load() > seen;
    }
    // Both readings go into the hub as functions. The steady one holds `this`, so the HandClock
    // has to be declared before the hub that uses it.
    ObserveClock clock() {
        return {
            .steady =
                [this] {
                    ++reads;
                    return now();
                },
            .wall =
                [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'000'000)); }};
    }
};

// Keeps what the hub or manager tells the page, one string per event: the window's name, or `*`
// when no window is named, then a space and the compact JSON.
struct Announcements {
    std::mutex mutex;
    std::vector<std::string> events;
    PluginUiSink sink() {
        return [this](const std::optional<std::string>& window, const PluginUiEventJson& event) {
            std::lock_guard lock(mutex);
            // An event that could not be built is recorded by its error message, so it shows up in
            // a comparison instead of being lost.
            events.push_back(window.value_or("*") + " " + (event ? event->dump() : event.error().message()));
        };
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // Empties the list in the same step, so each take covers just what came since the one
        // before.
        return std::exchange(events, {});
    }
};

const ToolwindowShown kShown{"git"};

TEST(UsageEventShape, EachKindHasItsFieldsAndIdsKeepToThePattern) {
    // The nine characters stand for the classes an id may hold. Repeating them up to 128
    // characters gives the longest accepted id; the table adds one letter to get 129, which is
    // refused.
    const std::string allowed = "Az09._:/-";
    std::string longest;
    while (longest.size() < 128) longest += allowed[longest.size() % allowed.size()];
    struct Case {
        UsageEventSource source;
        std::string kind;
        EventFields fields;  // empty with a refusal
        // Left empty, it means the event must be built; the loop below picks its branch by this
        // and not by `fields`, since an accepted event may have no fields either.
        std::string_view refusal = {};
    };
    // Some values count in just one state: an exit of 3 is left out while the session is running,
    // and 1500 ms is left out for `started` but kept for `ready`. A run without an exit code has
    // no `exit` field, while a code of 0 gives "0", so zero must not be taken for absent.
    const Case cases[] = {
        {ActionInvoked{"editor.find", ActionVia::keymap},
         "action.invoked",
         {{"id", "editor.find"}, {"via", "keymap"}}},
        {ActionInvoked{longest, ActionVia::menu}, "action.invoked", {{"id", longest}, {"via", "menu"}}},
        {ActionInvoked{longest + "a", ActionVia::menu}, "action.invoked", {}, kUsageBadId},
        {ActionInvoked{"a b", ActionVia::menu}, "action.invoked", {}, kUsageBadId},
        {ActionInvoked{"", ActionVia::menu}, "action.invoked", {}, kUsageBadId},
        {ToolwindowShown{"a#b"}, "toolwindow.shown", {}, kUsageBadId},
        {ToolwindowHidden{"git"}, "toolwindow.hidden", {{"id", "git"}}},
        {SettingsOpened{"editor/fonts"}, "settings.opened", {{"page", "editor/fonts"}}},
        {SettingsOpened{"é"}, "settings.opened", {}, kUsageBadId},
        {SessionState{SessionPhase::exited, -1}, "session.state", {{"state", "exited"}, {"exit", "-1"}}},
        {SessionState{SessionPhase::running, 3}, "session.state", {{"state", "running"}}},
        {RunFinished{}, "run.finished", {}},
        {RunFinished{0}, "run.finished", {{"exit", "0"}}},
        {AppLifecycle{1500, LifecyclePhase::ready}, "app.lifecycle", {{"phase", "ready"}, {"ms", "1500"}}},
        {AppLifecycle{1500, LifecyclePhase::started}, "app.lifecycle", {{"phase", "started"}}},
        {AppLifecycle{std::nullopt, LifecyclePhase::closing}, "app.lifecycle", {{"phase", "closing"}}},
        {UsageDropped{5}, "usage.dropped", {{"count", "5"}}},
        {QuestionAnswered{"q1", 2}, "question.answered", {{"question", "q1"}, {"option", "2"}}},
        {QuestionDismissed{"q 1"}, "question.dismissed", {}, kUsageBadId},
    };
    const UsageContext context{.project = "0123456789abcdef", .seq = 7, .t = 1000, .mono = 5, .window = 2};
    for (const auto& c : cases) {
        const auto built = build_usage_event(c.source, context);
        // Checked before the refusal branch, because a refused source must still be able to name
        // its kind for the error.
        EXPECT_EQ(usage_kind_name(c.source), c.kind);
        if (!c.refusal.empty()) {
            // Has to be an assertion that ends the test: reading `error()` from a result that
            // holds a value is not allowed.
            ASSERT_FALSE(built) << c.kind;
            EXPECT_EQ(built.error().kind, c.kind);
            EXPECT_EQ(built.error().reason, c.refusal);
            continue;
        }
        ASSERT_TRUE(built) << c.kind << ": " << built.error().reason;
        EXPECT_EQ(built->kind, c.kind);
        EXPECT_EQ(built->fields, c.fields) << c.kind;
        EXPECT_EQ(built->v, 1u);
        EXPECT_EQ(built->seq, 7u);
        EXPECT_EQ(built->window, 2u);
        EXPECT_EQ(built->project, context.project);
    }
}

TEST(UsageEventShape, TheJsonFormIsCompactSortedAndAtMost512Bytes) {
    // Put together by hand, past `build_usage_event`, so that odd number texts reach the JSON
    // step. "+15" comes out as the number 15, while "-" and 18446744073709551616, one more than 64
    // bits can hold, stay strings.
    wasm::UsageEvent event{
        .seq = 3,
        .t = 9,
        .mono = 4,
        .window = 1,
        .kind = "app.lifecycle",
        .fields = {{"phase", "ready"}, {"ms", "+15"}, {"exit", "-"}, {"count", "18446744073709551616"}}};
    // The event's own fields sit at the same level as `seq` and `window`, all in one alphabetical
    // order, and there is no `project` key because none was set.
    EXPECT_EQ(
        usage_event_json(event),
        R"({"count":"18446744073709551616","exit":"-","kind":"app.lifecycle","mono":4,"ms":15,"phase":"ready",)"
        R"("seq":3,"t":9,"v":1,"window":1})");

    // The only free text long enough to reach the bound is the project's, so it sizes the event.
    const UsageContext bare{.project = "", .seq = 1};
    // The empty project is present, so its key and quotes are already counted in `base`, and each
    // added `p` makes the JSON one byte longer. With a base of 100, for example, 412 letters would
    // give exactly 512. Both contexts use the same `seq`, so its digits do not shift the sum.
    const std::size_t base = usage_event_json(*build_usage_event(kShown, bare)).size();
    // The bound is inclusive: 512 bytes pass and 513 are refused.
    for (const auto& [size, accepted] : {std::pair{512u, true}, std::pair{513u, false}}) {
        const UsageContext context{.project = std::string(size - base, 'p'), .seq = 1};
        const auto built = build_usage_event(kShown, context);
        EXPECT_EQ(built.has_value(), accepted) << size;
        if (accepted) {
            EXPECT_EQ(usage_event_json(*built).size(), 512u);
        } else {
            EXPECT_EQ(built.error().reason, kUsageTooLarge);
        }
    }
}

TEST(ProjectKey, OneFolderHasOneKeyThroughItsLinksAndEachRunAnother) {
    testing::TempDir dir;
    const fs::path real = dir.path() / "project";
    fs::create_directories(real);
    fs::create_directory_symlink(real, dir.path() / "link");
    // A fixed salt, so that in the comparisons below the path alone can change the key.
    const ProjectSalt salt{1, 2, 3};
    const auto key = project_key(salt, real);
    // Sixteen lower-case hex digits, whatever the length of the path.
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_EQ(project_key(salt, dir.path() / "link"), key);
    EXPECT_EQ(project_key(salt, real.string() + "/"), key);
    // Following the link before going up and folding the text both end at `project` here, since
    // the link and its target share a parent.
    EXPECT_EQ(project_key(salt, dir.path() / "link/../project"), key);
    EXPECT_NE(project_key(ProjectSalt{9}, real), key);
    // A folder that is not there is keyed by its absolute form.
    const fs::path gone = dir.path() / "gone";
    // Nothing was created at this path, so there is no link to resolve; the trailing slash must
    // still not make a second key.
    EXPECT_EQ(project_key(salt, gone), project_key(salt, gone.string() + "/"));
    EXPECT_NE(project_key(salt, gone), key);
    // Two hubs draw two salts.
    EXPECT_NE(UsageHub::create()->salt(), UsageHub::create()->salt());
}

TEST(ExcludedProjects, TheSettingIsAListOfRoots) {
    using nlohmann::json;
    EXPECT_EQ(excluded_projects_from_value(json::parse(R"(["/a", "/b"])")).value(),
              (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(excluded_projects_from_value(json::array()).value().empty());
    // The length 4 is given because a plain C string would end at the zero byte and leave the
    // valid root "/a". Null is refused too, though an empty list is accepted, so a missing value
    // must not be passed in as null.
    for (const auto& bad : {json::parse(R"("/a")"), json::parse(R"([""])"), json::parse(R"([1])"),
                            json::array({std::string("/a\0b", 4)}), json()})
        EXPECT_EQ(excluded_projects_from_value(bad).error().message(),
                  "excluded-projects takes a list of project roots")
            << bad.dump();
}

TEST(UsageHub, NothingIsStampedWhileNobodyListensAndListeningIsAnnouncedOnce) {
    Handed a, b;
    Announcements announced;
    auto hub = UsageHub::create();
    // Set before anybody subscribes, or the first announcement would have nowhere to go.
    hub->set_ui_sink(announced.sink());
    hub->publish_usage_event(kShown, 0, std::nullopt);
    EXPECT_FALSE(hub->listening());

    hub->subscribe_usage("a", a.deliver());
    hub->subscribe_usage("b", b.deliver());
    EXPECT_TRUE(hub->listening());
    // Two subscriptions, one announcement: the page hears of the change from nobody to somebody,
    // not of each observer.
    EXPECT_EQ(announced.take(), std::vector<std::string>{R"(* {"type":"usageListening","listening":true})"});
    hub->publish_usage_event(kShown, 0, std::nullopt);
    // One event is far from a full batch and would wait for others, so the flush sends it. The
    // next line reads the result without waiting, which relies on the flush returning after the
    // batch was handed over.
    hub->flush_usage_queues(30s);
    ASSERT_EQ(a.all().size(), 1u);
    // The event before anybody listened took no number.
    EXPECT_EQ(a.all()[0].seq, 1u);

    // With `b` still there the hub goes on listening, so the page is told nothing until the last
    // observer closes.
    hub->close_plugin("a");
    EXPECT_TRUE(announced.take().empty());
    hub->close_plugin("b");
    EXPECT_EQ(announced.take(), std::vector<std::string>{R"(* {"type":"usageListening","listening":false})"});
    EXPECT_FALSE(hub->listening());
}

TEST(UsageHub, ABusyObserverLearnsHowManyWereDroppedAndGetsTheRestInOrder) {
    // The gate is declared before the hub because the delivery function below holds it by
    // reference and may still be running on the hub's side.
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool open = false;
    Handed received;
    auto hub = UsageHub::create();
    auto record = received.deliver();
    hub->subscribe_usage("busy", [&](std::vector<wasm::UsageEvent> batch) {
        // Read before `record`, since afterwards there would be a batch and this would be false
        // for the first call too. `all()` has let go of its lock by the time `record` takes it.
        const bool first = received.all().empty();
        auto answer = record(std::move(batch));
        if (first) {
            // Blocks inside the delivery, after the batch was recorded: the test can see that the
            // first batch arrived while the observer is still held in its call.
            std::unique_lock lock(gate_mutex);
            gate_changed.wait(lock, [&] { return open; });
        }
        return answer;
    });
    // A full batch goes at once, and the observer stays busy with it.
    for (int i = 0; i < 200; ++i)
        hub->publish_usage_event(ToolwindowShown{"w" + std::to_string(i)}, 1, std::nullopt);
    ASSERT_TRUE(received.wait([](const Handed& r) { return r.batches.size() == 1; }));
    // These take the numbers 201 to 1205. The waiting queue holds 1000, so the five oldest, 201 to
    // 205, give way and `a5` with number 206 is the first one kept.
    for (int i = 0; i < 1005; ++i)
        hub->publish_usage_event(ActionInvoked{"a" + std::to_string(i)}, 1, std::nullopt);
    {
        std::lock_guard lock(gate_mutex);
        open = true;
    }
    gate_changed.notify_all();
    hub->flush_usage_queues(60s);
    // The full first batch, one `usage.dropped` and the 1000 events that were kept: 1201 in all.
    ASSERT_TRUE(received.wait([](const Handed& r) { return r.events() == 200 + 1 + 1000; }));

    // Held to the end of the test, which reads `batches` directly because the sizes and borders
    // matter here; calling `all()` from here on would deadlock.
    std::lock_guard lock(received.mutex);
    for (const auto& batch : received.batches) EXPECT_LE(batch.size(), 200u);
    const auto& second = received.batches.at(1);
    // The notice about the drops takes one of the 200 places, so 199 kept events follow it in this
    // batch.
    EXPECT_EQ(second.size(), 200u);
    EXPECT_EQ(second[0].kind, "usage.dropped");
    EXPECT_EQ(second[0].fields, (EventFields{{"count", "5"}}));
    EXPECT_EQ(second[0].seq, 201u);  // the first dropped one's
    EXPECT_EQ(second[0].window, 1u);
    // Every number from 1 to 1205 once, in order; the five dropped ones are the counted gap.
    std::uint64_t expected = 1;
    // Traced: the first batch brings `expected` to 201, the notice adds 5 to make 206, and the
    // kept events 206 to 1205 leave it at 1206. A repeated, lost or swapped event breaks the
    // match.
    for (const auto& batch : received.batches)
        for (const auto& event : batch) {
            if (event.kind == "usage.dropped") {
                expected += 5;
                continue;
            }
            EXPECT_EQ(event.seq, expected);
            ++expected;
        }
    EXPECT_EQ(expected, 1206u);
    EXPECT_EQ(second[1].fields[0].second, "a5");
}

TEST(UsageHub, AnExcludedProjectIsNotObservedAndNoEventHoldsAPath) {
    testing::TempDir dir;
    const fs::path real = dir.path() / "secret-project";
    fs::create_directories(real);
    fs::create_directory_symlink(real, dir.path() / "linked");
    Handed keeper, other;
    ObserveHub observe;
    auto& hub = observe.usage();
    hub.subscribe_usage("keeper", keeper.deliver());
    hub.subscribe_usage("other", other.deliver());
    // Excluded through the link; the events name the real folder.
    hub.set_excluded_projects("keeper", {(dir.path() / "linked").string()});
    // An exclusion belongs to one plugin. This one names a plugin with no subscription, and
    // `other` must still see the project.
    hub.set_excluded_projects("nobody", {real.string()});
    // The first window name heard becomes window 1 and `second` becomes 2; the events carry these
    // numbers, not the names.
    observe_usage_events(observe, "main", real,
                         nlohmann::json::parse(R"([{"kind":"toolwindow.shown","id":"git"},
                                                   {"kind":"settings.opened","page":"editor"}])"));
    observe_usage_events(observe, "second", std::nullopt,
                         nlohmann::json::parse(R"([{"kind":"app.lifecycle","phase":"ready"}])"));
    hub.flush_usage_queues(30s);

    const auto kept = keeper.all();
    // Of the three events just the one without a project gets through: an exclusion has nothing to
    // match when no project is given.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].kind, "app.lifecycle");
    EXPECT_EQ(kept[0].window, 2u);
    EXPECT_FALSE(kept[0].project);
    const auto seen = other.all();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].project, project_key(hub.salt(), real));
    EXPECT_EQ(seen[0].window, 1u);
    for (const auto& event : seen) {
        // The raw field values are added to the JSON because escaping could change a path's text
        // and hide it from the search.
        std::string bytes = usage_event_json(event);
        for (const auto& [key, value] : event.fields) bytes += key + value;
        // The folder's bare name is searched for as well, since a leaked last part would not match
        // the full path.
        for (const std::string& part : {real.string(), dir.path().string(), std::string("secret-project")})
            EXPECT_EQ(bytes.find(part), std::string::npos) << bytes;
    }

    // An empty list observes every project again.
    hub.set_excluded_projects("keeper", {});
    observe_usage_events(observe, "main", real,
                         nlohmann::json::parse(R"([{"kind":"toolwindow.hidden","id":"git"}])"));
    hub.flush_usage_queues(30s);
    // One from before and the new one. The two events published while the project was excluded are
    // not delivered afterwards.
    EXPECT_EQ(keeper.all().size(), 2u);
}

TEST(UsageHub, AWakeUpIsClampedToOneSecondThroughTenMinutes) {
    HandClock fake;
    // The answers in turn: 30 s, 0, 900 s, then nothing more.
    std::atomic<int> call{0};
    // The clock's reads when the last call was made: the wake-up is counted from the next one.
    std::atomic<int> reads_at_call{0};
    Handed received;
    auto hub = UsageHub::create(fake.clock());
    // Stamps calls through `fake.now()`, which does not raise `reads`; otherwise recording a call
    // would pass for the hub's own reading in `settled`.
    auto record = received.deliver([&] { return fake.now(); });
    hub->subscribe_usage("sleepy", [&](std::vector<wasm::UsageEvent> batch) {
        // In milliseconds. 30 000 lies within the limits and is kept, 0 is raised to 1 000, and
        // 900 000 is lowered to 600 000. From the fourth call on, no wake-up is asked for.
        static constexpr std::uint32_t kAnswers[] = {30'000, 0, 900'000};
        const int n = call++;
        // Stored before `record`, which wakes the test thread. Stored later, the test could
        // compare with the previous call's count and move the clock too early.
        reads_at_call = fake.reads.load();
        record(std::move(batch));
        return Delivery{Delivery::Kind::delivered, n < 3 ? std::optional(kAnswers[n]) : std::nullopt};
    });
    hub->publish_usage_event(kShown, 0, std::nullopt);
    hub->flush_usage_queues(30s);
    ASSERT_TRUE(received.wait([](const Handed& r) { return r.calls.size() == 1; }));

    // Moves the clock, tells the hub to look at it again, and waits until exactly `calls`
    // deliveries were made.
    const auto advance_until_call = [&](std::int64_t step_ms, std::size_t calls) {
        fake.ms += step_ms;
        hub->clock_moved();
        return received.wait([calls](const Handed& r) { return r.calls.size() == calls; });
    };
    // The clock moves only once the hub took the time the call ended.
    const auto settled = [&] { return fake.read_after(reads_at_call.load()); };
    // The clock's step and the gap expected between two calls, one pair for each answer above
    // after clamping.
    const std::pair<std::int64_t, std::int64_t> waits[] = {
        {30'000, 30'000}, {1'000, 1'000}, {600'000, 600'000}};
    std::size_t calls = 1;
    for (const auto& [step, expected_gap] : waits) {
        // Just short of the wake-up nothing comes; at it, an empty batch does.
        ASSERT_TRUE(settled());
        // For the first pair this stops at 29 999 ms and the next step of 1 reaches 30 000. A call
        // made here would be stamped 1 ms short and fail the gap check.
        fake.ms += step - 1;
        hub->clock_moved();
        ASSERT_TRUE(advance_until_call(1, ++calls)) << step;
        // Let go at the end of each round, so that the next delivery can record itself.
        std::lock_guard lock(received.mutex);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(received.calls[calls - 1] -
                                                                        received.calls[calls - 2])
                      .count(),
                  expected_gap);
        // Nothing was published since the first event, so the wake-up alone causes the call. This
        // is why the waits here count `calls` and not events.
        EXPECT_TRUE(received.batches.back().empty());
    }
}

TEST(UsageHub, QueuedEventsWaitForCompanyUntilAFlushOrTheirTime) {
    HandClock fake;
    Handed received;
    auto hub = UsageHub::create(fake.clock());
    hub->subscribe_usage("patient", received.deliver([&] { return fake.now(); }));
    // One short of the 200 that would be sent at once, so the passing of time has to send them.
    for (int i = 0; i < 199; ++i) hub->publish_usage_event(kShown, 0, std::nullopt);
    // 2 s after the oldest, the 199 go together.
    fake.ms += 2000;
    // The hub cannot notice that a hand-moved clock changed, so it has to be told.
    hub->clock_moved();
    ASSERT_TRUE(received.wait([](const Handed& r) { return r.events() == 199; }));
    EXPECT_EQ(received.all().size(), 199u);

    // At shutdown a flush sends what waits and every subscription ends.
    for (int i = 0; i < 10; ++i) hub->publish_usage_event(kShown, 0, std::nullopt);
    // Comes before the closing, so the ten waiting events still go out: 199 + 10 = 209. The clock
    // stands still here, so their two seconds cannot run out by themselves.
    hub->flush_usage_queues(2s);
    hub->close_all_subscribers();
    EXPECT_EQ(received.all().size(), 209u);
    EXPECT_FALSE(hub->listening());
    EXPECT_FALSE(hub->subscribed("patient"));
}

TEST(UsageHub, ASubscriptionEndsItselfOnStopAndASecondReplacesTheFirst) {
    Handed first, second;
    auto hub = UsageHub::create();
    hub->subscribe_usage("p", first.deliver());
    // Same plugin id as above, so this takes the first one's place instead of adding a second
    // observer, and its answer to the first batch is to stop.
    hub->subscribe_usage("p", second.deliver({Delivery::Kind::stop, std::nullopt}));
    EXPECT_TRUE(hub->subscribed("p"));
    hub->publish_usage_event(kShown, 0, std::nullopt);
    hub->flush_usage_queues(30s);
    EXPECT_TRUE(first.all().empty());
    // The batch is recorded before the answer goes back to the hub, so seeing it does not yet
    // prove that the subscription is gone. That is why the loop below polls for up to 6000 × 10
    // ms, one minute.
    ASSERT_TRUE(second.wait([](const Handed& r) { return r.batches.size() == 1; }));
    // The stop closed the subscription from its own thread.
    for (int i = 0; i < 6000 && (hub->subscribed("p") || hub->listening()); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(hub->subscribed("p"));
    EXPECT_FALSE(hub->listening());
}

TEST(UsageHub, ThePagesBatchIsReadUpToFiftyAndTheHubsTimeFillsTheLifecycle) {
    Handed received;
    ObserveHub observe;
    // Nobody listens: the batch is not even read.
    observe_usage_events(observe, "main", std::nullopt,
                         nlohmann::json::parse(R"([{"kind":"toolwindow.shown","id":"x"}])"));
    // The first number seen below is 1, so the batch sent before this line used none.
    observe.usage().subscribe_usage("p", received.deliver());
    auto batch = nlohmann::json::array();
    // Given without `ms`; the hub is expected to fill it in as the second field.
    batch.push_back({{"kind", "app.lifecycle"}, {"phase", "ready"}});
    batch.push_back({{"kind", "toolwindow.shown"}, {"id", "bad id"}});
    // Together with the two entries above this makes 62. The first 50 are read: the lifecycle
    // event, the refused id and `w0` to `w47`.
    for (int i = 0; i < 60; ++i)
        batch.push_back({{"kind", "toolwindow.shown"}, {"id", "w" + std::to_string(i)}});
    observe_usage_events(observe, "main", std::nullopt, batch);
    observe.usage().flush_usage_queues(30s);
    const auto seen = received.all();
    ASSERT_EQ(seen.size(), 49u);  // 50 read, one refused
    EXPECT_EQ(seen[0].fields[1].first, "ms");
    EXPECT_EQ(seen[0].seq, 1u);
    EXPECT_EQ(seen[1].seq, 3u);  // the refused one took a number
    EXPECT_EQ(seen.back().fields, (EventFields{{"id", "w47"}}));
}

TEST(UsageHub, AnAskerThatDoesNotObserveGetsOnlyTheAnswersToItsOwnQuestions) {
    Handed asker, watcher;
    Announcements announced;
    ObserveHub observe;
    auto& hub = observe.usage();
    hub.set_ui_sink(announced.sink());
    // The last argument makes this a subscription that does not observe: the plugin counts as
    // subscribed, but the hub does not count as listening and the page is told nothing.
    hub.subscribe_usage("asker", asker.deliver(), false);
    EXPECT_TRUE(hub.subscribed("asker"));
    EXPECT_FALSE(hub.listening());
    EXPECT_TRUE(announced.take().empty());
    hub.subscribe_usage("watcher", watcher.deliver());
    ASSERT_TRUE(hub.listening());
    hub.publish_usage_event(kShown, 0, std::nullopt);

    auto& questions = observe.questions();
    // Two options, so 0 and 1 are valid and 2 is already out of range.
    ASSERT_TRUE(questions.plugin_question_register("asker", "q1", 2));
    EXPECT_EQ(deliver_question_event(observe, "asker", "q9", 0), QuestionDelivery::unknown);
    EXPECT_EQ(deliver_question_event(observe, "asker", "q1", 2), QuestionDelivery::invalid_option);
    // Succeeds after the bad option just before, so an invalid answer leaves the question open. A
    // valid one closes it, and the same answer again is unknown.
    EXPECT_EQ(deliver_question_event(observe, "asker", "q1", 1), QuestionDelivery::handled);
    EXPECT_EQ(deliver_question_event(observe, "asker", "q1", 1), QuestionDelivery::unknown);
    ASSERT_TRUE(questions.plugin_question_register("asker", "q2", 3));
    // No option means the question was dismissed, which closes it just as an answer does.
    EXPECT_EQ(deliver_question_event(observe, "asker", "q2", std::nullopt), QuestionDelivery::handled);
    // A plugin without a subscription: handled, and nobody hears of it.
    ASSERT_TRUE(questions.plugin_question_register("silent", "q3", 2));
    EXPECT_EQ(deliver_question_event(observe, "silent", "q3", 0), QuestionDelivery::handled);
    hub.flush_usage_queues(30s);

    const auto asked = asker.all();
    // One for each question that was handled; the unknown and invalid attempts leave no event.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, "question.answered");
    EXPECT_EQ(asked[0].fields, (EventFields{{"question", "q1"}, {"option", "1"}}));
    EXPECT_EQ(asked[1].kind, "question.dismissed");
    EXPECT_EQ(asked[1].fields, (EventFields{{"question", "q2"}}));
    // Answers go to the asker without naming a window or a project.
    EXPECT_EQ(asked[0].window, 0u);
    EXPECT_FALSE(asked[0].project);
    const auto watched = watcher.all();
    // The watcher observes usage, yet the answers to another plugin's questions do not reach it.
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0].kind, "toolwindow.shown");

    // The asker going changes nothing the page hears; the watcher going does.
    announced.take();
    hub.close_plugin("asker");
    EXPECT_TRUE(announced.take().empty());
    hub.close_plugin("watcher");
    EXPECT_EQ(announced.take(), std::vector<std::string>{R"(* {"type":"usageListening","listening":false})"});
}

TEST(UsageHub, TheFirstThousandRefusalsAreKeptAndLaterOnesOnlyLogged) {
    Handed received;
    auto hub = UsageHub::create();
    hub->subscribe_usage("p", received.deliver());
    // Refused events take numbers as well, so this loop uses up 1 to `kUsageProblemsKept`.
    for (std::size_t i = 0; i < kUsageProblemsKept; ++i)
        hub->publish_usage_event(ToolwindowShown{"a b"}, 0, std::nullopt);
    // A refusal of another kind: had it been kept, or pushed out the oldest, the first and last
    // entries compared below would differ.
    hub->publish_usage_event(SettingsOpened{""}, 0, std::nullopt);
    hub->publish_usage_event(kShown, 0, std::nullopt);
    hub->flush_usage_queues(30s);
    const auto kept = hub->problems();
    ASSERT_EQ(kept.size(), kUsageProblemsKept);
    EXPECT_EQ(kept.front(), "[observe] usage event toolwindow.shown discarded: " + std::string(kUsageBadId));
    EXPECT_EQ(kept.back(), kept.front());
    // Only the good one reached the plugin.
    ASSERT_EQ(received.all().size(), 1u);
    // The loop's refusals and the one after it took the numbers before this, hence the 2.
    EXPECT_EQ(received.all()[0].seq, kUsageProblemsKept + 2);
}

TEST(UsageHub, TheProcessWideSlotCarriesSessionsRunsAndTheLifecycleWhileSomebodyListens) {
    Handed received;
    auto hub = UsageHub::create();
    // The slot is shared by the whole process, so it outlasts a single test; this one ends with
    // the slot empty.
    app::usage::register_process_hub(hub);
    EXPECT_FALSE(app::usage::process_usage_listening());
    // Nobody listens: nothing is stamped.
    app::usage::publish_process_usage(app::usage::RunFinished{1});
    hub->subscribe_usage("p", received.deliver());
    EXPECT_TRUE(app::usage::process_usage_listening());
    app::usage::publish_process_usage(app::usage::SessionState{app::usage::SessionPhase::exited, -1});
    app::usage::publish_process_usage(app::usage::RunFinished{3});
    app::usage::publish_process_usage(app::usage::AppLifecycle{.phase = app::usage::LifecyclePhase::closing});
    hub->flush_usage_queues(30s);
    const auto seen = received.all();
    ASSERT_EQ(seen.size(), 3u);
    // The run published before the subscription took no number.
    EXPECT_EQ(seen[0].seq, 1u);
    EXPECT_EQ(seen[0].kind, "session.state");
    EXPECT_EQ(seen[0].fields, (EventFields{{"state", "exited"}, {"exit", "-1"}}));
    EXPECT_EQ(seen[1].fields, (EventFields{{"exit", "3"}}));
    EXPECT_EQ(seen[2].fields, (EventFields{{"phase", "closing"}}));
    for (const auto& event : seen) {
        // What comes through the slot belongs to no window and no project, so the number is 0 and
        // the project is absent.
        EXPECT_EQ(event.window, 0u);
        EXPECT_FALSE(event.project);
    }

    // A second hub takes the slot: the first one's listening no longer counts.
    Handed later;
    auto second = UsageHub::create();
    app::usage::register_process_hub(second);
    EXPECT_FALSE(app::usage::process_usage_listening());
    hub->close_plugin("p");
    second->subscribe_usage("q", later.deliver());
    EXPECT_TRUE(app::usage::process_usage_listening());
    // Observes the first hub again while the second holds the slot. Its count staying at 3 shows
    // that publishing goes to the hub registered last, not to every hub with observers.
    hub->subscribe_usage("p", received.deliver());
    app::usage::publish_process_usage(app::usage::RunFinished{});
    second->flush_usage_queues(30s);
    hub->flush_usage_queues(30s);
    ASSERT_EQ(later.all().size(), 1u);
    EXPECT_TRUE(later.all()[0].fields.empty());
    EXPECT_EQ(received.all().size(), 3u);
    // The hub gone, the slot is empty and telling does nothing.
    second.reset();
    // Holds because the slot does not keep the hub alive: dropping the test's pointer was enough
    // to end it.
    EXPECT_FALSE(app::usage::process_usage_listening());
    app::usage::publish_process_usage(app::usage::RunFinished{});
}

TEST(UsageHub, AStatusLineLeavesThePageWhenItsPluginStopsAndTheHubWhenItIsUninstalled) {
    testing::TempDir plugins;
    Announcements announced;
    auto host = std::make_shared<PluginHost>(PluginHostSources{.log = [](std::string_view) {}});
    PluginRuntimeOptions options{
        .plugins_folder = plugins.path(), .ui = announced.sink(), .log = [](std::string_view) {}};
    // Has to come before the options are moved into the manager on the next line, since it adds to
    // them.
    link_usage_observers(options, host, [](std::string_view) { return std::nullopt; });
    PluginManager manager(std::move(options));
    // `quiet` never writes a status line, so stopping it shows whether a clearing is sent without
    // need.
    for (const std::string id : {"shown", "quiet"}) {
        const fs::path folder = plugins.path() / id;
        fs::create_directories(folder);
        // The stream is a temporary that closes at the end of this statement, so the manifest is
        // complete on disk before `load_plugin_folder` reads it.
        std::ofstream(folder / "plugin.toml")
            << "id = \"" << id << "\"\nname = \"" << id
            << "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\ntarnwick-api = \"0.1\"\n";
        add_loaded_plugin(manager, folder, load_plugin_folder(folder));
    }
    auto& hub = *host->hub();
    hub.set_status_line("shown", "indexing");
    // Throws away what loading and the new status line announced, so `told` holds just what the
    // two stops caused.
    announced.take();

    ASSERT_TRUE(set_plugin_enabled(manager, "shown", false));
    ASSERT_TRUE(set_plugin_enabled(manager, "quiet", false));
    auto told = announced.take();
    const std::string cleared = R"(* {"type":"pluginStatusLine","pluginId":"shown","text":""})";
    // The page is told to clear the line by an empty text, once.
    EXPECT_EQ(std::count(told.begin(), told.end(), cleared), 1) << ::testing::PrintToString(told);
    // Counts status line events of any plugin: a total of 1 means `quiet` sent none.
    EXPECT_EQ(
        std::count_if(told.begin(), told.end(),
                      [](const std::string& e) { return e.find("pluginStatusLine") != std::string::npos; }),
        1);
    // Its settings still show what it last wrote.
    EXPECT_EQ(hub.status_line("shown"), std::optional<std::string>("indexing"));

    // Uninstalling is what makes the hub forget the text; disabling alone kept it.
    ASSERT_TRUE(uninstall_plugin(manager, "shown"));
    EXPECT_FALSE(hub.status_line("shown"));
}

}  // namespace
}  // namespace tarnwick::plugins
