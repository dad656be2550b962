// The run viewers' hub and watcher on real run folders and a real registry: born, the silent
// baseline, appends coalesced into one grew, the final grew before finished, the grouping above
// 1000 items, the delivery pace, and the watcher's thread and watches gone with the last viewer.
#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "plugins/runviewer/run_watch.h"
#include "plugins_runviewer/run_folders.h"
#include "support/temp_home.h"

namespace tarnwick::plugins::runviewer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing_files::write_file;

// What one viewer received, batch by batch, with the moment each arrived.
struct Received {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<Clock::time_point, std::vector<RunChange>>> batches;

    RunChangeSink sink(bool go_on = true) {
        return [this, go_on](const std::vector<RunChange>& changes) {
            {
                std::lock_guard guard(lock);
                batches.emplace_back(Clock::now(), changes);
            }
            arrived.notify_all();
            return go_on;
        };
    }
    std::vector<RunChange> all() {
        std::lock_guard guard(lock);
        std::vector<RunChange> out;
        for (auto& [_, batch] : batches) out.insert(out.end(), batch.begin(), batch.end());
        return out;
    }
    // Waits (generously) until a change satisfying `wanted` has arrived.
    bool wait_for(const std::function<bool(const RunChange&)>& wanted, std::chrono::seconds bound = 20s) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, bound, [&] {
            for (auto& [_, batch] : batches)
                if (std::ranges::any_of(batch, wanted)) return true;
            return false;
        });
    }
};

bool threads_named(const std::string& prefix) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
    const auto until = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The inotify watches this process holds, as /proc/self/fdinfo shows them.
std::size_t inotify_watches() {
    std::size_t count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(fd.path());
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("inotify wd:")) ++count;
    }
    return count;
}

struct RunWatch : ::testing::Test {
    testing::TempDir dir;
    std::shared_ptr<runs::RunRegistry> registry =
        std::make_shared<runs::RunRegistry>(runs::RegistryOptions{.keep_awake = [](bool) {}});
    RunsSource source{
        .registry = registry,
        .window_project = [](const std::string&) -> std::expected<std::optional<std::string>, std::string> {
            return std::optional<std::string>("p");
        },
        .list_projects = [] { return std::vector<std::string>{"p"}; },
        .project_threads = [](const std::string& project)
            -> std::expected<std::map<std::string, std::string>, std::string> {
            if (project != "p") return std::unexpected("no project " + project);
            return std::map<std::string, std::string>{{"t", "Thread T"}};
        },
    };
    fs::path root() const { return dir.path() / "wt"; }
    std::uint64_t start_run(const std::string& thread = "t") {
        auto ordinal = registry->register_run(
            {.thread_id = thread, .root = root(), .started_at = "2026-01-01T00:00:00Z"});
        EXPECT_TRUE(ordinal.has_value());
        return *ordinal;
    }
};

bool is_born(const RunChange& c, std::uint64_t o) {
    auto* b = std::get_if<RunBorn>(&c);
    return b && b->ordinal == o;
}
bool is_finished(const RunChange& c, std::uint64_t o) {
    auto* f = std::get_if<RunFinished>(&c);
    return f && f->ordinal == o;
}

TEST_F(RunWatch, ANewRunIsBornWatchedSilentlyThenGrowsOnceAndFinishesAfterItsLastGrowth) {
    write_file(root() / ".drovik/runs/r1/state.json", "{}");
    write_file(root() / ".drovik/runs/r1/log.txt", "start\n");
    auto hub = RunHub::create();
    Received got;
    hub->subscribe("viewer", got.sink());
    ASSERT_TRUE(hub->attach_runs_source(source));
    const auto ordinal = start_run();
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) { return is_born(c, ordinal); }));
    ASSERT_TRUE(wait_until([&] { return hub->live_watches() == 1; }));

    // Ten appends within one delivery window reach the viewer as one grew with the last size.
    for (int i = 0; i < 10; ++i) write_file(root() / ".drovik/runs/r1/log.txt", "line\n", true);
    const std::uint64_t size = fs::file_size(root() / ".drovik/runs/r1/log.txt");
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) {
        auto* g = std::get_if<RunGrew>(&c);
        return g && g->files == std::vector<RunFile>{{"log.txt", size}};
    }));
    write_file(root() / ".drovik/runs/r1/report.json", "{}");
    registry->mark_exited(ordinal, 0);
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) { return is_finished(c, ordinal); }));

    auto all = got.all();
    std::vector<RunChange> grew;
    for (auto& c : all)
        if (std::holds_alternative<RunGrew>(c)) grew.push_back(c);
    // The files present at the first look are silent: only the growth and the file written last.
    EXPECT_EQ(grew, (std::vector<RunChange>{RunGrew{ordinal, {{"log.txt", size}}},
                                            RunGrew{ordinal, {{"report.json", 2}}}}));
    const auto finished = std::ranges::find_if(all, [&](const RunChange& c) { return is_finished(c, ordinal); });
    EXPECT_EQ(std::get<RunFinished>(*finished).exit, std::optional<std::string>("0"));
    // The final grew comes before finished.
    const auto report = std::ranges::find(all, RunChange{RunGrew{ordinal, {{"report.json", 2}}}});
    EXPECT_LT(report - all.begin(), finished - all.begin());
    EXPECT_TRUE(wait_until([&] { return hub->live_watches() == 0; }));
}

TEST_F(RunWatch, ARunOfAThreadOutsideTheProjectsIsNotWatchedAndADossierBornLaterIsAnnouncedFileByFile) {
    auto hub = RunHub::create();
    Received got;
    hub->subscribe("viewer", got.sink());
    hub->attach_runs_source(source);
    fs::create_directories(root() / ".drovik/runs");
    const auto stranger = start_run("elsewhere");
    const auto ordinal = start_run();
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) { return is_born(c, ordinal); }));
    // The runs folder is watched while no run folder exists.
    ASSERT_TRUE(wait_until([&] { return hub->live_watches() == 1; }));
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
        if (auto* g = std::get_if<RunGrew>(&c)) EXPECT_NE(g->ordinal, stranger);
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
    ASSERT_TRUE(wait_until([&] { return hub->live_watches() == 1; }));
    fs::create_symlink(dir.path() / "outside", root() / ".drovik/runs/r1/away");
    write_file(root() / ".drovik/runs/r1/phase/deep/a.txt", "abc");
    fs::create_symlink(dir.path() / "outside/secret.txt", root() / ".drovik/runs/r1/phase/link.txt");
    write_file(root() / ".drovik/runs/r1/phase/b.txt", "b");
    ASSERT_TRUE(got.wait_for([&](const RunChange& c) {
        auto* g = std::get_if<RunGrew>(&c);
        return g && g->files == std::vector<RunFile>{{"phase/b.txt", 1}};
    }));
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
    const auto first = Clock::now();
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
        for (std::size_t i = 0; i < files; ++i) changes.push_back(RunGrew{3, {{"f" + std::to_string(10000 + i), i}}});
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
    ASSERT_TRUE(wait_until([] { return !threads_named("plugin-drovik-a"); }));
    hub->publish({RunBorn{2}});
    ASSERT_TRUE(steady.wait_for([](const RunChange& c) { return is_born(c, 2); }));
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
        if (round == 0) ASSERT_TRUE(wait_until([&] { return hub->live_watches() == 1; }));
        const auto removed = Clock::now();
        hub->remove_run_viewer_plugin("viewer");
        EXPECT_FALSE(hub->watcher_running());
        ASSERT_TRUE(wait_until([] { return !threads_named("plugin-drovik-w"); }, 1s));
        EXPECT_LT(Clock::now() - removed, 1s);
    }
    EXPECT_EQ(hub->live_watches(), 0u);
    EXPECT_EQ(inotify_watches(), before);
}

TEST_F(RunWatch, ADossierReachedThroughALinkOrOutsideTheRootCountsAsAbsent) {
    write_file(dir.path() / "elsewhere/runs/r1/state.json", "{}");
    fs::create_directories(root() / ".drovik");
    fs::create_symlink(dir.path() / "elsewhere/runs", root() / ".drovik/runs");
    EXPECT_EQ(resolve_run_dossier_dir(root(), std::nullopt), std::nullopt);
    fs::remove(root() / ".drovik/runs");
    write_file(root() / ".drovik/runs/r1/state.json", "{}");
    fs::create_symlink(dir.path() / "elsewhere", root() / ".drovik/runs/r1/linked");
    EXPECT_EQ(resolve_run_dossier_dir(root(), std::nullopt), root() / ".drovik/runs/r1");
    auto files = list_dossier_files(root() / ".drovik/runs/r1");
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().name, "state.json");
}

}  // namespace
}  // namespace tarnwick::plugins::runviewer
