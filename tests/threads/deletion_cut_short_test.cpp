// A thread deletion cut short by a crash at each of its steps, in the real program: the next start
// finishes it, and no listing in between shows the thread as a whole thread.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "git/git_fixture.h"
#include "git/queries.h"
#include "projects/state_store.h"
#include "support/served_program.h"
#include "threads/developments.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::ServedProgram;

// A ceiling on each wait for a program to end, for the data lock to come free and for a deletion
// to finish. A wait that succeeds sooner moves on at once, so a large value costs time only when a
// test fails.
constexpr auto kLiveness = std::chrono::seconds(90);

class DeletionCutShort : public tarnwick::testing::GitTest {};

// Each pass runs two programs over the same folders: the first is killed right after the given
// step, the second starts without the kill and has to finish from what is on disk. The thread has
// two roots so that steps 3 and 4 each have one to remove.
TEST_F(DeletionCutShort, EveryStepKilledIsFinishedAtTheNextStart) {
    // 1 the mark written, 2 the work stopped, 3 and 4 each root removed, 5 the record file removed.
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        // A folder of its own for each step keeps the records and repositories of one pass out of
        // the next. Both variables have to be set before a program starts, since it takes its
        // environment at launch.
        const fs::path base = root() / ("step-" + std::to_string(step));
        ScopedEnv home("HOME", (base / "home").string());
        ScopedEnv quorrel("QUORREL_HOME", (base / "quorrel").string());
        const fs::path app = base / "home" / "src" / "app", lib = base / "home" / "src" / "lib";
        tarnwick::testing::init_repo(app);
        tarnwick::testing::init_repo(lib);
        // Many files, so a removal takes some work.
        for (int n = 0; n < 200; ++n) tarnwick::testing::write_file(app / "data" / std::to_string(n), "x\n");
        // The files have to be committed: a new worktree checks out only what the commit holds, so
        // uncommitted files would leave its removal with little to do.
        tarnwick::testing::git_ok(app, {"add", "data"});
        tarnwick::testing::git_ok(app, {"commit", "-q", "-m", "data"});

        // Declared outside the block because the checks after the restart still need them, when
        // the record they were read from is gone.
        std::string id;
        std::vector<fs::path> worktrees;
        {
            // The variable lasts only for this block, so the second program starts without it. It
            // works together with the --e2e-hooks flag; the last test shows that the variable
            // alone kills nothing.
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
            // With fewer than two worktrees, the check that each of them is gone would prove less
            // than it seems to, or nothing at all for an empty list.
            ASSERT_EQ(worktrees.size(), 2u);
            // The answer may or may not come back before the worker kills the program.
            program.invoke("thread_delete", {{"id", id}, {"confirmDirty", true}, {"confirmUnmerged", true}});
            ASSERT_TRUE(program.wait_ended(kLiveness)) << "the program was not killed at the step";
        }
        // The end of the first process is not enough by itself: the second start needs the data
        // lock, so it waits until nobody holds it.
        ASSERT_TRUE(tarnwick::testing::data_lock_free(kLiveness));

        ServedProgram again(base / "second.err");
        ASSERT_NE(again.port(), 0) << read_file(base / "second.err");
        // One deadline for the whole loop, not for each request. It is checked only after a
        // listing that still shows the thread, so a thread that has gone passes at once.
        const auto deadline = std::chrono::steady_clock::now() + kLiveness;
        for (;;) {
            auto [ok, threads] = again.invoke("threads_list", json::object());
            ASSERT_TRUE(ok) << threads.dump();
            bool listed = false;
            for (const auto& thread : threads) {
                if (thread.value("id", "") != id) continue;
                listed = true;
                // Being listed is allowed while the deletion is unfinished, but only with the
                // mark. A listing with the thread unmarked fails here even if the next one would
                // have dropped it.
                ASSERT_TRUE(thread.contains("deleting")) << "listed as a whole thread: " << thread.dump();
            }
            if (!listed) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the deletion was never finished";
            std::this_thread::yield();
        }
        // These checks run once, without waiting, so they also hold the program to an order:
        // worktrees, branches and record file must be gone by the time the thread leaves the list.
        for (const auto& worktree : worktrees) EXPECT_FALSE(fs::exists(worktree)) << worktree;
        // The thread's name in lower case is the branch looked for, "Doomed" giving "doomed", in
        // both repositories. Comparing with no accepts only a definite answer that the branch is
        // absent.
        for (const auto& repo : {app, lib})
            EXPECT_EQ(git::local_branch_exists(repo, "doomed"), git::OptionalBool::no) << repo;
        EXPECT_FALSE(fs::exists(base / "quorrel" / "threads" / (id + ".json")));
        // Neither the program cut short nor the start that finished it logs a failure.
        for (const auto* err : {"first.err", "second.err"})
            EXPECT_EQ(read_file(base / err).find("could not"), std::string::npos) << err << ":\n"
                                                                                  << read_file(base / err);
    }
}

// The development of each listing of the project: its JSON value, or null when it is not there.
json listed_development(ServedProgram& program, const std::string& id) {
    // A failed request is recorded with EXPECT because ASSERT returns without a value and cannot
    // be used in a function that returns one.
    auto [ok, projects] = program.invoke("projects_list", json::object());
    EXPECT_TRUE(ok) << projects.dump();
    for (const auto& project : projects)
        for (const auto& development : project.value("developments", json::array()))
            if (development.value("id", "") == id) return development;
    return nullptr;
}

// Here the development is written to disk by hand before the first start, instead of being created
// through the program. Git's worktree, the development, its thread and the project's state must
// therefore agree on the same ids and paths.
TEST_F(DeletionCutShort, EveryStepOfADevelopmentsDeletionKilledIsFinishedAtTheNextStart) {
    // 1 the mark written, 2 the work stopped, 3 the root removed.
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        const fs::path base = root() / ("development-step-" + std::to_string(step));
        ScopedEnv home("HOME", (base / "home").string());
        ScopedEnv quorrel("QUORREL_HOME", (base / "quorrel").string());
        const fs::path project = base / "home" / "src" / "project", app = project / "app",
                       worktree = project / ".worktrees" / "app" / "doomed";
        tarnwick::testing::init_repo(app);
        for (int n = 0; n < 200; ++n) tarnwick::testing::write_file(app / "data" / std::to_string(n), "x\n");
        tarnwick::testing::git_ok(app, {"add", "data"});
        tarnwick::testing::git_ok(app, {"commit", "-q", "-m", "data"});
        // Makes the worktree and its branch "doomed" for real, so that the deletion has both to
        // remove. The root recorded below has to name this same path and branch.
        tarnwick::testing::git_ok(app, {"worktree", "add", "-q", "-b", "doomed", worktree.string()});
        tarnwick::testing::write_file(project / ".tarnwick" / "project.json",
                                      R"({"id": "proj", "name": "Project"})");

        // The two records point at each other: the development lists the member's id, and the
        // member's record carries the development's id.
        const std::string id = "dev-doomed", member = "dev-doomed-writer";
        Development development;
        development.id = id;
        development.name = "Doomed";
        development.created_at = "2026-01-01T00:00:00Z";
        development.roots =
            std::vector<DevelopmentRoot>{{Role::governed, app.string(), worktree.string(), "doomed"}};
        development.threads = std::vector<DevelopmentThread>{{member, "writer", std::nullopt}};
        ASSERT_TRUE(write_development(base / "quorrel" / "developments", development));
        ThreadRecord writer;
        writer.id = member;
        writer.name = "Writer";
        writer.agent_profile_id = "claude";
        writer.created_at = "2026-01-01T00:00:00Z";
        writer.development_id = id;
        writer.role = "writer";
        ASSERT_TRUE(write_thread_record(base / "quorrel" / "threads", member, writer));
        // Unlike the two writes above, this one is given no folder, so it depends on the
        // environment set at the top of the pass. The id "proj" matches the project.json file and
        // the later delete request.
        ASSERT_TRUE(projects::save_project_state(projects::MachineState{
            .id = "proj", .root = project.string(), .development_ids = {id}, .open = true}));

        {
            ScopedEnv kill_at("TARNWICK_TEST_DELETION_KILL_AT", std::to_string(step));
            ServedProgram program(base / "first.err", {"--e2e-hooks"});
            ASSERT_NE(program.port(), 0) << read_file(base / "first.err");
            // Shows that the handwritten records were taken up. Otherwise a development that was
            // never listed would look the same after the restart as one that was deleted.
            ASSERT_TRUE(listed_development(program, id).is_object()) << read_file(base / "first.err");
            program.invoke("development_delete", {{"projectId", "proj"},
                                                  {"developmentId", id},
                                                  {"confirmDirty", true},
                                                  {"confirmUnmerged", true}});
            ASSERT_TRUE(program.wait_ended(kLiveness)) << "the program was not killed at the step";
        }
        ASSERT_TRUE(tarnwick::testing::data_lock_free(kLiveness));
        // At all three steps the development's record must outlive the kill with its mark, as that
        // is what tells the next start there is a deletion to finish.
        EXPECT_NE(read_file(base / "quorrel" / "developments" / (id + ".json")).find("\"deleting\""),
                  std::string::npos);

        ServedProgram again(base / "second.err");
        ASSERT_NE(again.port(), 0) << read_file(base / "second.err");
        const auto deadline = std::chrono::steady_clock::now() + kLiveness;
        for (;;) {
            // Leaving the loop takes both a listing without the development and a project state
            // with no ids. If the listing is null while the state still holds "dev-doomed", the
            // assertion below lets it through and the loop goes round again.
            const auto listed = listed_development(again, id);
            // The project lets it go last.
            if (listed.is_null() &&
                projects::load_project_state("proj").value().value().development_ids.empty())
                break;
            ASSERT_TRUE(listed.is_null() || listed.contains("deleting"))
                << "listed as a whole development: " << listed.dump();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the deletion was never finished";
            std::this_thread::yield();
        }
        EXPECT_FALSE(fs::exists(worktree));
        EXPECT_EQ(git::local_branch_exists(app, "doomed"), git::OptionalBool::no);
        EXPECT_FALSE(fs::exists(base / "quorrel" / "developments" / (id + ".json")));
        EXPECT_FALSE(fs::exists(base / "quorrel" / "threads" / (member + ".json")));
        // After step 3 the worktree was already gone before the restart, so its absence says
        // nothing about the second program. This log line shows that the second start took up the
        // deletion itself.
        EXPECT_NE(read_file(base / "second.err").find("finishing the deletion of development 'dev-doomed'"),
                  std::string::npos)
            << read_file(base / "second.err");
    }
}

// The counterpart of the tests above: the same variable is set, but the program is started without
// --e2e-hooks and has to survive its own deletion.
TEST_F(DeletionCutShort, TheKillHookIsNotReadWithoutTheTestHooks) {
    ScopedEnv home("HOME", (root() / "home").string());
    ScopedEnv quorrel("QUORREL_HOME", (root() / "quorrel").string());
    const fs::path app = root() / "home" / "src" / "app";
    tarnwick::testing::init_repo(app);
    // Step 1 is the earliest kill point, so a program that obeyed the variable would die as soon
    // as the deletion was marked.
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
    // An answer is required here, while the killed passes ignore it, because this program is
    // expected to live on.
    ASSERT_TRUE(asked) << answer.dump();
    // The deletion runs to its end in the same program: the thread leaves the list.
    for (;;) {
        auto [ok, threads] = program.invoke("threads_list", json::object());
        // If the program died during the deletion, it would show up here as a failed request.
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
