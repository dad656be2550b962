// The run viewers' hub and watcher on a real registry and the run folders of the stand-in engine
// run as the runs area runs it: born, the silent baseline, appends coalesced into one grew, the final
// grew before finished, the grouping above 1000 items, the delivery pace, the timed look at a dossier
// the inotify limits keep from being watched, and the watcher's thread and watches gone with the last
// viewer.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>

#include <gtest/gtest.h>

#include "plugins/runviewer/run_watch.h"
#include "plugins_runviewer/run_folders.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace tarnwick::plugins::runviewer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing_files::StandInRun;
using testing_files::start_stand_in;
using testing_files::wait_until;
using testing_files::write_file;

// What one viewer received, batch by batch, with the moment each arrived.
struct Received {
    // Guards batches, which the sink fills while the test's thread waits or copies. A thread
    // already holding it must not call all() or wait_for, because std::mutex is not recursive; a
    // test that needs the arrival times locks it and reads batches directly.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<Clock::time_point, std::vector<RunChange>>> batches;

    // The callable gives back go_on after each batch. With true the viewer stays subscribed; with
    // false the hub drops it, so a sink made by sink(false) is expected to receive one batch and
    // no more.
    RunChangeSink sink(bool go_on = true) {
        return [this, go_on](const std::vector<RunChange>& changes) {
            {
                std::lock_guard guard(lock);
                batches.emplace_back(Clock::now(), changes);
            }
            // The inner scope has released the lock by now, so a thread woken in wait_for can take
            // it at once instead of blocking on the notifier.
            arrived.notify_all();
            return go_on;
        };
    }
    // Flattens the batches into one copy made under the lock, so a test can search it while
    // further batches arrive. Both the order of the batches and the order inside each are kept,
    // which makes positions in the result comparable as delivery order.
    std::vector<RunChange> all() {
        std::lock_guard guard(lock);
        std::vector<RunChange> out;
        for (auto& [_, batch] : batches) out.insert(out.end(), batch.begin(), batch.end());
        return out;
    }
    // Waits (generously) until a change satisfying `wanted` has arrived.
    bool wait_for(const std::function<bool(const RunChange&)>& wanted, std::chrono::seconds bound = 20s) {
        std::unique_lock guard(lock);
        // The predicate is checked before the first sleep and scans every batch since the start,
        // so a change that came before the call counts as well. Waiting twice for the same change
        // therefore returns at once the second time; a timeout gives false.
        return arrived.wait_for(guard, bound, [&] {
            for (auto& [_, batch] : batches)
                if (std::ranges::any_of(batch, wanted)) return true;
            return false;
        });
    }
};

// Linux keeps at most 15 characters of a thread's name in comm, and "plugin-drovik-w" is exactly
// 15 long, so nothing after that letter could be matched. The scan covers the whole process, not
// one hub. A thread that ends during the scan yields an empty name and matches nothing.
bool threads_named(const std::string& prefix) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

// The inotify watches this process holds, as /proc/self/fdinfo shows them.
std::size_t inotify_watches() {
    // The kernel prints one "inotify wd:" line for each watch in the fdinfo of its inotify
    // descriptor, so this sums the watches over all instances of the process, whoever opened them.
    // Descriptors of other kinds add nothing.
    std::size_t count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(fd.path());
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("inotify wd:")) ++count;
    }
    return count;
}

// GoogleTest builds a new fixture for each test, so folders, registry and run ordinals are not
// shared between tests. A test makes its own hub, because the moment of attaching and subscribing
// is part of what it checks.
struct RunWatch : ::testing::Test {
    testing::TempDir dir;
    std::shared_ptr<runs::RunRegistry> registry =
        std::make_shared<runs::RunRegistry>(runs::RegistryOptions{.keep_awake = [](bool) {}});
    // Knows one project, p, with the one thread t. A run registered under another thread name
    // belongs to no project here, which is how a test gets a run the watcher must leave alone.
    RunsSource source = testing_files::projects_source(registry, {{"p", {{"t", "Thread T"}}}});
    fs::path root() const { return dir.path() / "wt"; }
    // A run of the stand-in under way before the viewer subscribes: what its folder holds at the
    // viewer's first look is the baseline, taken once the folder is under watch.
    StandInRun run_then_subscribe(RunHub& hub, Received& got) {
        EXPECT_TRUE(hub.attach_runs_source(source));
        auto run = start_stand_in(*registry, root(), "t");
        EXPECT_TRUE(run.started());
        hub.subscribe("viewer", got.sink());
        // Until the watch exists, a file written by the test could still fall into the silent
        // baseline and never be announced. Callers may send commands whose effects they expect to
        // see only once this has returned.
        EXPECT_TRUE(wait_until([&] { return hub.live_watches() == 1; }));
        return run;
    }
    // Registers a run without starting a process or making a folder: the test writes the dossier's
    // files itself and ends the run with mark_exited. This gives control over whether the folder
    // exists before or after the run is born.
    std::uint64_t start_run(const std::string& thread = "t") {
        auto ordinal = registry->register_run(
            {.thread_id = thread, .root = root(), .started_at = "2026-01-01T00:00:00Z"});
        EXPECT_TRUE(ordinal.has_value());
        return *ordinal;
    }
};

// get_if answers null for another kind of change, so the predicate can be run over mixed batches,
// where std::get would throw.
bool is_born(const RunChange& c, std::uint64_t o) {
    auto* b = std::get_if<RunBorn>(&c);
    return b && b->ordinal == o;
}
bool is_finished(const RunChange& c, std::uint64_t o) {
    auto* f = std::get_if<RunFinished>(&c);
    return f && f->ordinal == o;
}

// Keeps one entry for each grew delivered, in order, rather than merging them by file. Comparing
// the result with an exact list thus also catches a growth announced twice or in pieces.
std::vector<RunGrew> grew_of(const std::vector<RunChange>& changes, std::uint64_t ordinal) {
    std::vector<RunGrew> out;
    for (const auto& c : changes)
        if (auto* g = std::get_if<RunGrew>(&c); g && g->ordinal == ordinal) out.push_back(*g);
    return out;
}

TEST_F(RunWatch, ANewRunIsBornWatchedSilentlyThenGrowsOnceAndFinishesAfterItsLastGrowth) {
    auto hub = RunHub::create();
    Received got;
    const auto first = run_then_subscribe(*hub, got);
    // A run started now is born and watched in the same pass.
    const auto second = start_stand_in(*registry, dir.path() / "wt2", "t");
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) { return is_born(c, second.ordinal); }));
    ASSERT_TRUE(wait_until([&] { return hub->live_watches() == 2; }));

    // Ten appends within one delivery window reach the viewer as one grew with the last size.
    first.say("append 10");
    // The log holds 6 bytes before the appends and each append adds 7, so ten of them end at 6 +
    // 10 * 7 = 76. Waiting for that exact size passes over any grew that carries an earlier size.
    const std::uint64_t size = 6 + 10 * 7;
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) {
        auto* g = std::get_if<RunGrew>(&c);
        return g && g->files == std::vector<RunFile>{{"out.log", size}};
    }));
    // The file is written immediately before the run ends, so there is no quiet time in which it
    // could be noticed. It reaches the viewer only if what was written last is still announced
    // when the run finishes.
    first.say("write report.json");
    first.say("end 0");
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) { return is_finished(c, first.ordinal); }));

    auto all = got.all();
    // The files present at the first look are silent: only the growth and the file written last.
    EXPECT_EQ(grew_of(all, first.ordinal), (std::vector<RunGrew>{{first.ordinal, {{"out.log", size}}},
                                                                 {first.ordinal, {{"report.json", 12}}}}));
    // The wait above has already seen this change and all() copies everything received, so the
    // search finds it and the iterator may be dereferenced below.
    const auto finished =
        std::ranges::find_if(all, [&](const RunChange& c) { return is_finished(c, first.ordinal); });
    EXPECT_EQ(std::get<RunFinished>(*finished).exit, std::optional<std::string>("0"));
    // The final grew comes before finished.
    const auto report = std::ranges::find(all, RunChange{RunGrew{first.ordinal, {{"report.json", 12}}}});
    EXPECT_LT(report - all.begin(), finished - all.begin());
    // Finishing the first run gives up its watch alone. The second is still live and keeps the
    // count at 1 until its own end brings it to 0.
    EXPECT_TRUE(wait_until([&] { return hub->live_watches() == 1; }));
    second.say("end 3");
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) {
        return is_finished(c, second.ordinal) &&
               std::get<RunFinished>(c).exit == std::optional<std::string>("3");
    }));
    EXPECT_TRUE(wait_until([&] { return hub->live_watches() == 0; }));
}

TEST_F(RunWatch, AThousandNewFilesArriveOneByOneAndAThousandAndOneAsOneChange) {
    auto hub = RunHub::create();
    Received got;
    const auto run = run_then_subscribe(*hub, got);
    // Sorts a grew by its first file only, which is enough because the two commands fill different
    // folders. The added slash makes "few" match "few/f00000" but not a name that merely starts
    // with the same letters.
    const auto files_under = [&](const std::string& folder) {
        std::vector<RunGrew> out;
        for (auto& g : grew_of(got.all(), run.ordinal))
            if (g.files.front().name.starts_with(folder + "/")) out.push_back(g);
        return out;
    };
    run.say("files 1000 few");
    ASSERT_TRUE(wait_until([&] { return files_under("few").size() >= 1000; }));
    const auto few = files_under("few");
    // The wait accepts 1000 or more, so this equality is what shows that no file was announced
    // twice. With the size check below it means 1000 changes of one file each, the largest number
    // still delivered singly.
    ASSERT_EQ(few.size(), 1000u);
    EXPECT_TRUE(std::ranges::all_of(few, [](const RunGrew& g) { return g.files.size() == 1; }));
    EXPECT_EQ(few.front().files.front(), (RunFile{"few/f00000", 0}));

    // One file more than before crosses the limit: 1001 items become a single grew that lists all
    // 1001 files, sorted by name.
    run.say("files 1001 many");
    ASSERT_TRUE(wait_until([&] { return !files_under("many").empty(); }));
    const auto many = files_under("many");
    ASSERT_EQ(many.size(), 1u);
    ASSERT_EQ(many.front().files.size(), 1001u);
    EXPECT_TRUE(std::ranges::is_sorted(many.front().files, {}, &RunFile::name));
    run.say("end 0");
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) { return is_finished(c, run.ordinal); }));
}

// Runs `body` in a child process whose own user namespace allows at most `instances` inotify
// instances and `watches` watches, so the limits are met without touching the machine's. Answers
// what `body` answers, or why the child could not run it.
std::string under_inotify_limits(int instances, int watches, const std::function<std::string()>& body) {
    // The limits belong to the user namespace the child makes for itself, so they vanish with it
    // and leave the test's own process as it was.
    return tarnwick::testing::run_in_child(
        [&]() -> std::string {
            // Opens without O_CREAT, so a missing proc file is reported and not made. The text
            // must go out in one write, since the id maps take their whole content in a single
            // call; a short write counts as failure.
            const auto put = [](const char* file, const std::string& text) {
                const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
                const bool done =
                    fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                if (fd >= 0) ::close(fd);
                return done;
            };
            // The kernel refuses a new user namespace to a process with several threads, so this
            // has to come before body, whose hub starts threads of its own.
            if (::unshare(CLONE_NEWUSER) != 0) return std::string("unshare: ") + std::strerror(errno);
            // An unprivileged writer may set gid_map only after setgroups is denied, hence the
            // order. The map "0 0 1" reads as inside id, outside id and length: id 0 stands for id
            // 0, and one id is mapped.
            if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 0 1") ||
                !put("/proc/self/gid_map", "0 0 1"))
                return std::string("the namespace's maps: ") + std::strerror(errno);
            if (!put("/proc/sys/user/max_inotify_instances", std::to_string(instances)) ||
                !put("/proc/sys/user/max_inotify_watches", std::to_string(watches)))
                return std::string("the inotify limits: ") + std::strerror(errno);
            return body();
        },
        60);
}

TEST_F(RunWatch, ADossierTheInotifyLimitsKeepFromBeingWatchedIsLookedAtOnATimer) {
    struct Case {
        const char* name;
        int instances, watches;
        bool watched;  // the run folder is under a watch, though not every folder below it
    };
    // With no instance left, inotify cannot be used at all. With ten instances but one watch, the
    // run folder gets the watch and the folders below it get none. Both have to end in the same
    // announcements through the timed look.
    for (const Case& c : {Case{"no-instance-left", 0, 1000, false}, Case{"one-watch", 10, 1, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path run_root = dir.path() / c.name;
        // The body reports by text because an assertion failing in the child process would not
        // count in the parent. It returns "ok" or the first step that went wrong. The hub is made
        // inside it, so the hub's threads live in the child, under the limits.
        const auto answer = under_inotify_limits(c.instances, c.watches, [&]() -> std::string {
            auto hub = RunHub::create();
            hub->attach_runs_source(source);
            Received got;
            StandInRun run;
            if (c.watched) {
                // The run folder takes the one watch, a/ and b/ are left unwatched; the watch is made
                // at the first look, which takes the baseline.
                run = start_stand_in(*registry, run_root, "t");
                if (!run.started()) return "the stand-in did not start";
                run.say("write a/one.txt");
                run.say("write b/two.txt");
                // b/two.txt is the later of the two commands. Subscribing before it exists would
                // make it a new file instead of part of the baseline, and the check for silence
                // further down would fail.
                if (!wait_until([&] { return fs::exists(run.folder / "b/two.txt"); }))
                    return "b/two.txt not written";
                hub->subscribe("viewer", got.sink());
                if (!wait_until([&] { return hub->live_watches() == 1; }))
                    return "the run folder is not watched";
            } else {
                // No watch can ever be counted in this case, so live_watches is of no use as a
                // signal. Being told of the birth is the sign that the watcher knows the run.
                hub->subscribe("viewer", got.sink());
                run = start_stand_in(*registry, run_root, "t");
                if (!run.started()) return "the stand-in did not start";
                // Born is delivered well after the pass that took the run up.
                if (!got.wait_for([&](const RunChange& change) { return is_born(change, run.ordinal); }))
                    return "no born";
            }
            // b/ has no watch in either case, so this file can be found only by the timed look.
            // The append changes a file in the run folder itself, which is watched in the second
            // case.
            run.say("write b/three.txt");
            run.say("append 1");
            const auto seen = [&](const std::string& name) {
                return got.wait_for([&](const RunChange& change) {
                    auto* g = std::get_if<RunGrew>(&change);
                    return g &&
                           std::ranges::any_of(g->files, [&](const RunFile& f) { return f.name == name; });
                });
            };
            for (const char* name : {"b/three.txt", "out.log"})
                if (!seen(name)) return std::string("no grew for ") + name;
            if (c.watched)
                for (const auto& g : grew_of(got.all(), run.ordinal))
                    if (g.files.front().name != "b/three.txt" && g.files.front().name != "out.log")
                        return "the baseline was announced: " + g.files.front().name;
            run.say("end 0");
            if (!got.wait_for([&](const RunChange& change) { return is_finished(change, run.ordinal); }))
                return "no finished";
            return "ok";
        });
        EXPECT_EQ(answer, "ok");
    }
}

TEST_F(RunWatch, ARunOfAThreadOutsideTheProjectsIsNotWatchedAndADossierBornLaterIsAnnouncedFileByFile) {
    auto hub = RunHub::create();
    Received got;
    // Here the viewer comes before the source, the reverse of run_then_subscribe. Both orders have
    // to end with a running watcher.
    hub->subscribe("viewer", got.sink());
    hub->attach_runs_source(source);
    fs::create_directories(root() / ".drovik/runs");
    // The source lists only thread t, so this run must stay silent. It shares its root with the
    // next one, which means the two can be told apart by thread but not by folder.
    const auto stranger = start_run("elsewhere");
    const auto ordinal = start_run();
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) { return is_born(c, ordinal); }));
    // The runs folder is watched while no run folder exists.
    ASSERT_TRUE(wait_until([&] { return hub->live_watches() == 1; }));
    // Neither r2 nor notes exists yet, so folders and files appear together. Both files are
    // expected as separate grew changes with their full size of 2 bytes, although a watch on a new
    // folder can be set only after the folder is there.
    write_file(root() / ".drovik/runs/r2/notes/a.md", "aa");
    write_file(root() / ".drovik/runs/r2/state.json", "{}");
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) {
        auto* g = std::get_if<RunGrew>(&c);
        return g && g->files == std::vector<RunFile>{{"state.json", 2}};
    }));
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) {
        auto* g = std::get_if<RunGrew>(&c);
        return g && g->files == std::vector<RunFile>{{"notes/a.md", 2}};
    }));
    for (auto& c : got.all()) {
        if (auto* g = std::get_if<RunGrew>(&c)) {
            EXPECT_NE(g->ordinal, stranger);
        }
    }
    registry->mark_exited(ordinal, -1);
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) {
        return is_finished(c, ordinal) && std::get<RunFinished>(c).exit == std::optional<std::string>("-1");
    }));
}

TEST_F(RunWatch, AFolderMadeInAWatchedDossierIsAnnouncedFileByFileAndLinksInItAreNot) {
    write_file(root() / ".drovik/runs/r1/state.json", "{}");
    write_file(dir.path() / "outside/secret.txt", "secret");
    auto hub = RunHub::create();
    Received got;
    hub->subscribe("viewer", got.sink());
    hub->attach_runs_source(source);
    const auto ordinal = start_run();
    // From here state.json is baseline and stays silent. Everything made below is new, links
    // included.
    ASSERT_TRUE(wait_until([&] { return hub->live_watches() == 1; }));
    fs::create_symlink(dir.path() / "outside", root() / ".drovik/runs/r1/away");
    write_file(root() / ".drovik/runs/r1/phase/deep/a.txt", "abc");
    fs::create_symlink(dir.path() / "outside/secret.txt", root() / ".drovik/runs/r1/phase/link.txt");
    write_file(root() / ".drovik/runs/r1/phase/b.txt", "b");
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) {
        auto* g = std::get_if<RunGrew>(&c);
        return g && g->files == std::vector<RunFile>{{"phase/b.txt", 1}};
    }));
    // Ending the run brings the final look before finished, so after the next wait the collected
    // names are complete and can be compared as an exact set. Missing from it are state.json, as
    // baseline, and whatever is reached through away or link.txt.
    registry->mark_exited(ordinal, std::nullopt);
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) { return is_finished(c, ordinal); }));
    std::set<std::string> names;
    for (auto& c : got.all())
        if (auto* g = std::get_if<RunGrew>(&c))
            for (auto& file : g->files) names.insert(file.name);
    EXPECT_EQ(names, (std::set<std::string>{"phase/b.txt", "phase/deep/a.txt"}));
    const auto all = got.all();
    EXPECT_EQ(std::get<RunFinished>(all.back()).exit, std::nullopt);
}

TEST(RunHubDelivery, TheFirstBatchWaitsAndLaterOnesComeAtMostOnceASecond) {
    auto hub = RunHub::create();
    Received got;
    hub->subscribe("viewer", got.sink());
    // Taken before the first publish, so the measured wait can come out slightly longer than the
    // real one but not shorter. No source is attached: publish feeds the delivery directly,
    // without registry or folders.
    const auto first = Clock::now();
    // Ten sizes of the same file are published inside one waiting time. Only the last survives, so
    // the batch holds a single grew with size 10.
    for (std::uint64_t size = 1; size <= 10; ++size) hub->publish({RunGrew{7, {{"out.log", size}}}});
    ASSERT_TRUE(got.wait_for([](const RunChange&) { return true; }));
    hub->publish({RunFinished{7, std::nullopt}});
    ASSERT_TRUE(got.wait_for([](const RunChange& c) { return is_finished(c, 7); }));
    std::lock_guard guard(got.lock);
    ASSERT_EQ(got.batches.size(), 2u);
    EXPECT_EQ(got.batches[0].second, (std::vector<RunChange>{RunGrew{7, {{"out.log", 10}}}}));
    EXPECT_EQ(got.batches[1].second, (std::vector<RunChange>{RunFinished{7, std::nullopt}}));
    EXPECT_GE(got.batches[0].first - first, 700ms);
    EXPECT_GE(got.batches[1].first - got.batches[0].first, 1000ms);
}

TEST(RunHubDelivery, AboveAThousandItemsTheFilesOfARunTravelTogether) {
    for (std::size_t files : {1000u, 1001u}) {
        auto hub = RunHub::create();
        Received got;
        hub->subscribe("viewer", got.sink());
        std::vector<RunChange> changes;
        // Starting at 10000 keeps every number five digits long, f10000 to f11000, so sorting by
        // text equals sorting by number.
        for (std::size_t i = 0; i < files; ++i)
            changes.push_back(RunGrew{3, {{"f" + std::to_string(10000 + i), i}}});
        hub->publish(changes);
        ASSERT_TRUE(got.wait_for([](const RunChange&) { return true; }));
        auto all = got.all();
        if (files == 1000) {
            ASSERT_EQ(all.size(), 1000u);
            EXPECT_EQ(std::get<RunGrew>(all.front()).files, (std::vector<RunFile>{{"f10000", 0}}));
        } else {
            ASSERT_EQ(all.size(), 1u);
            const auto& grouped = std::get<RunGrew>(all.front()).files;
            ASSERT_EQ(grouped.size(), 1001u);
            EXPECT_TRUE(std::ranges::is_sorted(grouped, {}, &RunFile::name));
        }
    }
}

TEST(RunHubDelivery, AViewerThatStopsIsUnsubscribedAndTheOthersKeepReceiving) {
    auto hub = RunHub::create();
    Received failing, steady;
    hub->subscribe("a-failing", failing.sink(false));
    hub->subscribe("b-steady", steady.sink());
    hub->publish({RunBorn{1}});
    ASSERT_TRUE(failing.wait_for([](const RunChange& c) { return is_born(c, 1); }));
    ASSERT_TRUE(steady.wait_for([](const RunChange& c) { return is_born(c, 1); }));
    // The second change is published only after the stopped viewer's thread is gone, so it cannot
    // slip into a delivery still in progress.
    ASSERT_TRUE(wait_until([] { return !threads_named("plugin-drovik-a"); }));
    hub->publish({RunBorn{2}});
    ASSERT_TRUE(steady.wait_for([](const RunChange& c) { return is_born(c, 2); }));
    // Success here means the wait runs out, so the bound is cut from 20 s to 2 s. The steady
    // viewer already has the change by then, and 2 s leaves room for the one-second pace.
    EXPECT_FALSE(failing.wait_for([](const RunChange& c) { return is_born(c, 2); }, 2s));
}

TEST_F(RunWatch, TheLastViewerGoneStopsTheWatcherAndLeavesNoWatch) {
    write_file(root() / ".drovik/runs/r1/state.json", "{}");
    auto hub = RunHub::create();
    hub->attach_runs_source(source);
    start_run();
    const auto before = inotify_watches();
    for (int round = 0; round < 50; ++round) {
        Received got;
        hub->subscribe("viewer", got.sink());
        ASSERT_TRUE(hub->watcher_running());
        // Only the first round waits for the watch. Later rounds may remove the viewer while the
        // watcher is still starting, so stopping is tried at both moments.
        if (round == 0) {
            ASSERT_TRUE(wait_until([&] { return hub->live_watches() == 1; }));
        }
        const auto removed = Clock::now();
        hub->remove_run_viewer_plugin("viewer");
        // Read without waiting: the removal itself has to stop the watcher. The look at /proc
        // below gets up to a second, since the kernel may list a thread briefly after it has
        // ended.
        EXPECT_FALSE(hub->watcher_running());
        ASSERT_TRUE(wait_until([] { return !threads_named("plugin-drovik-w"); }, 1s));
        EXPECT_LT(Clock::now() - removed, 1s);
    }
    EXPECT_EQ(hub->live_watches(), 0u);
    EXPECT_EQ(inotify_watches(), before);
}

TEST_F(RunWatch, AWatcherThatThrowsEndsAloneIsLoggedWhenJoinedAndTheHubGoesOn) {
    write_file(root() / ".drovik/runs/r1/state.json", "{}");
    // Counted on the watcher's thread and read on the test's, hence atomic. The lambda holds its
    // own share, so the counter lives as long as any copy of the source.
    auto thrown = std::make_shared<std::atomic<int>>(0);
    RunsSource throwing = source;
    // The return type is spelled out because a body that only throws would be deduced as void and
    // would not fit the source's function.
    throwing.project_threads = [thrown](const std::string&) -> Result<std::map<std::string, std::string>> {
        thrown->fetch_add(1);
        throw std::runtime_error("a source that throws");
    };
    auto hub = RunHub::create();
    ASSERT_TRUE(hub->attach_runs_source(throwing));
    ASSERT_TRUE(registry->register_run({.thread_id = "t",
                                        .kind = runs::RunKind::drovik,
                                        .root = root(),
                                        .started_at = "2026-01-01T00:00:00Z"}));
    Received got;
    ::testing::internal::CaptureStderr();
    hub->subscribe("viewer", got.sink());
    // The watcher's first listing asks for the threads and ends its thread by the exception.
    ASSERT_TRUE(wait_until([&] { return thrown->load() > 0 && !threads_named("plugin-drovik-w"); }));
    // The hub still delivers what is published to it.
    hub->publish({RunBorn{77}});
    EXPECT_TRUE(got.wait_for([](const RunChange& c) { return is_born(c, 77); }));
    // The exception is logged when the thread is joined, which this removal does, so the capture
    // must stay open until after it. GoogleTest allows one stderr capture at a time, so the first
    // is read before the next begins.
    hub->remove_run_viewer_plugin("viewer");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[drovik] the watching thread panicked\n"), std::string::npos) << err;
    // A viewer later gets a watcher of its own again.
    Received again;
    hub->subscribe("again", again.sink());
    EXPECT_TRUE(hub->watcher_running());
    ::testing::internal::CaptureStderr();
    hub->remove_run_viewer_plugin("again");
    (void)::testing::internal::GetCapturedStderr();
}

TEST_F(RunWatch, ALaterSourceReplacesTheEarlierOneAndTheWatchIsAskedForAgain) {
    auto hub = RunHub::create();
    Received got;
    hub->subscribe("viewer", got.sink());
    // A source without a registry: nothing to listen to, nothing to watch.
    RunsSource bare = source;
    bare.registry = nullptr;
    // The answer tells whether the hub became the registry's listener, not whether the source was
    // stored. It is false here for want of a registry, and false again for the third source, which
    // is stored nevertheless.
    EXPECT_FALSE(hub->attach_runs_source(bare));
    EXPECT_FALSE(hub->watcher_running());
    // The next one is stored and starts the watcher.
    EXPECT_TRUE(hub->attach_runs_source(source));
    EXPECT_TRUE(hub->watcher_running());
    ASSERT_TRUE(hub->runs_source());
    EXPECT_EQ(hub->runs_source()->registry, registry);
    // A third over the same registry finds its listener slot taken, and is stored all the same.
    RunsSource other = testing_files::projects_source(registry, {{"q", {{"u", "Thread U"}}}});
    // Marks this source: the fixture's own would not answer "q", so reading "q" back through the
    // hub shows which source is in use.
    other.window_project = [](const std::string&) -> Result<std::optional<std::string>> {
        return std::optional<std::string>("q");
    };
    EXPECT_FALSE(hub->attach_runs_source(other));
    auto shown = hub->runs_source()->window_project("main");
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, std::optional<std::string>("q"));
    EXPECT_TRUE(hub->watcher_running());
    hub->remove_run_viewer_plugin("viewer");
    EXPECT_FALSE(hub->watcher_running());
}

TEST_F(RunWatch, ADossierReachedThroughALinkOrOutsideTheRootCountsAsAbsent) {
    write_file(dir.path() / "elsewhere/runs/r1/state.json", "{}");
    fs::create_directories(root() / ".drovik");
    // The runs folder itself is the link here, and it leads to a complete dossier, so the absent
    // answer can come only from the link and not from a lack of files.
    fs::create_symlink(dir.path() / "elsewhere/runs", root() / ".drovik/runs");
    EXPECT_EQ(resolve_run_dossier_dir(root(), std::nullopt), std::nullopt);
    // Removes the link and leaves its target alone. The next write then creates a real runs folder
    // in its place.
    fs::remove(root() / ".drovik/runs");
    write_file(root() / ".drovik/runs/r1/state.json", "{}");
    fs::create_symlink(dir.path() / "elsewhere", root() / ".drovik/runs/r1/linked");
    EXPECT_EQ(resolve_run_dossier_dir(root(), std::nullopt), root() / ".drovik/runs/r1");
    auto files = list_dossier_files(root() / ".drovik/runs/r1");
    ASSERT_TRUE(files.has_value());
    // Following the link would also list the state.json below linked/runs/r1, making two files
    // instead of one.
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().name, "state.json");
}

}  // namespace
}  // namespace tarnwick::plugins::runviewer
