// A thread deletion cut short by a crash at each of its steps, in the real program: the next start
// finishes it, and no listing in between shows the thread as a whole thread.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/instance_lock.h"
#include "core/folders.h"
#include "git/git_fixture.h"
#include "git/queries.h"
#include "support/served_program.h"

namespace tarnwick::threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::ServedProgram;

constexpr auto kLiveness = std::chrono::seconds(90);

// The killed program's last child may hold the data folder's lock a moment after it is reaped.
bool data_lock_free() {
    const auto folder = tarnwick::app::ui_state_dir();
    if (!folder) return true;
    const auto deadline = std::chrono::steady_clock::now() + kLiveness;
    for (;;) {
        auto lock = tarnwick::app::take_instance_lock(*folder);
        if (lock || !lock.error().running) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
}

class DeletionCutShort : public tarnwick::testing::GitTest {};

TEST_F(DeletionCutShort, EveryStepKilledIsFinishedAtTheNextStart) {
    // 1 the mark written, 2 the work stopped, 3 and 4 each root removed, 5 the record file removed.
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        const fs::path base = root() / ("step-" + std::to_string(step));
        ScopedEnv home("HOME", (base / "home").string());
        ScopedEnv quorrel("QUORREL_HOME", (base / "quorrel").string());
        const fs::path app = base / "home" / "src" / "app", lib = base / "home" / "src" / "lib";
        tarnwick::testing::init_repo(app);
        tarnwick::testing::init_repo(lib);
        // Many files, so a removal takes some work.
        for (int n = 0; n < 200; ++n) tarnwick::testing::write_file(app / "data" / std::to_string(n), "x\n");
        tarnwick::testing::git_ok(app, {"add", "data"});
        tarnwick::testing::git_ok(app, {"commit", "-q", "-m", "data"});

        std::string id;
        std::vector<fs::path> worktrees;
        {
            ScopedEnv kill_at("TARNWICK_TEST_DELETION_KILL_AT", std::to_string(step));
            ServedProgram program(base / "first.err", {"--e2e-hooks"});
            ASSERT_NE(program.port(), 0) << read_file(base / "first.err");
            auto [created, record] = program.invoke(
                "thread_create", {{"name", "Doomed"},
                                  {"description", ""},
                                  {"agentProfileId", "claude"},
                                  {"repos", json::array({json::array({app.string(), "governed"}),
                                                         json::array({lib.string(), "governed"})})}});
            ASSERT_TRUE(created) << record.dump();
            id = record["id"];
            for (const auto& r : record["roots"]) worktrees.emplace_back(r["worktree"].get<std::string>());
            ASSERT_EQ(worktrees.size(), 2u);
            // The answer may or may not come back before the worker kills the program.
            program.invoke("thread_delete", {{"id", id}, {"confirmDirty", true}, {"confirmUnmerged", true}});
            ASSERT_TRUE(program.wait_ended(kLiveness)) << "the program was not killed at the step";
        }
        ASSERT_TRUE(data_lock_free());

        ServedProgram again(base / "second.err");
        ASSERT_NE(again.port(), 0) << read_file(base / "second.err");
        const auto deadline = std::chrono::steady_clock::now() + kLiveness;
        for (;;) {
            auto [ok, threads] = again.invoke("threads_list", json::object());
            ASSERT_TRUE(ok) << threads.dump();
            bool listed = false;
            for (const auto& thread : threads) {
                if (thread.value("id", "") != id) continue;
                listed = true;
                ASSERT_TRUE(thread.contains("deleting")) << "listed as a whole thread: " << thread.dump();
            }
            if (!listed) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the deletion was never finished";
            std::this_thread::yield();
        }
        for (const auto& worktree : worktrees) EXPECT_FALSE(fs::exists(worktree)) << worktree;
        for (const auto& repo : {app, lib})
            EXPECT_EQ(git::local_branch_exists(repo, "doomed"), git::OptionalBool::no) << repo;
        EXPECT_FALSE(fs::exists(base / "quorrel" / "threads" / (id + ".json")));
        // The start that finished it logs no failure.
        EXPECT_EQ(read_file(base / "second.err").find("could not"), std::string::npos)
            << read_file(base / "second.err");
    }
}

TEST_F(DeletionCutShort, TheKillHookIsNotReadWithoutTheTestHooks) {
    ScopedEnv home("HOME", (root() / "home").string());
    ScopedEnv quorrel("QUORREL_HOME", (root() / "quorrel").string());
    const fs::path app = root() / "home" / "src" / "app";
    tarnwick::testing::init_repo(app);
    ScopedEnv kill_at("TARNWICK_TEST_DELETION_KILL_AT", "1");
    ServedProgram program(root() / "plain.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "plain.err");
    auto [created, record] =
        program.invoke("thread_create", {{"name", "Kept alive"},
                                         {"description", ""},
                                         {"agentProfileId", "claude"},
                                         {"repos", json::array({json::array({app.string(), "governed"})})}});
    ASSERT_TRUE(created) << record.dump();
    const std::string id = record["id"];
    auto [asked, answer] =
        program.invoke("thread_delete", {{"id", id}, {"confirmDirty", true}, {"confirmUnmerged", true}});
    ASSERT_TRUE(asked) << answer.dump();
    // The deletion runs to its end in the same program: the thread leaves the list.
    for (;;) {
        auto [ok, threads] = program.invoke("threads_list", json::object());
        ASSERT_TRUE(ok) << "the program ended: " << read_file(root() / "plain.err");
        bool listed = false;
        for (const auto& thread : threads) listed = listed || thread.value("id", "") == id;
        if (!listed) break;
        std::this_thread::yield();
    }
    EXPECT_FALSE(fs::exists(root() / "quorrel" / "threads" / (id + ".json")));
}

}  // namespace
}  // namespace tarnwick::threads
