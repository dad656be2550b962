// What the chain launch suites share: a workspace with a governance repository and its development
// worktree (<ws>/.worktrees/gov/dev), a governed repository "app" with a bare origin, a development
// "d" whose thread "t1" carries task 1 of the general list, the maker's tool answering the model, the
// plan and the readiness, and the engine stand-in on PATH.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chain/context.h"
#include "chain/launches.h"
#include "engine/driver.h"
#include "git/git_fixture.h"
#include "projects/governance_cache.h"
#include "runs/registry.h"
#include "runs/runs_fixture.h"
#include "support/build_paths.h"
#include "support/quorrel_stand_in.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "threads/registry.h"
#include "threads/thread_list.h"

namespace tarnwick::chain::launching {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::QuorrelStandIn;
using tarnwick::testing::read_file;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::write_file;

// The run suites' waits and file lines.
using runs::testing::eventually;
using runs::testing::lines_of;

// How many threads of this process carry the name.
inline std::size_t threads_named(const std::string& name) {
    // Linux lists a process's threads as folders under /proc/self/task, and each folder's comm
    // file holds that thread's name on one line. The kernel keeps at most 15 characters of a name,
    // so the "worker-renewal" the tests look for, with 14, arrives whole.
    std::size_t count = 0;
    std::error_code ec;
    // The error code overloads end the loop instead of throwing when the folder cannot be read
    // further. Threads may come and go during the walk, so tests that wait for a thread to end
    // poll this count.
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string line;
        // A thread that ended after it was listed has no comm left to read, so getline fails and
        // it is not counted.
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

// Members are built in the order they are declared, after the base that provides root(), work()
// and data_dir(). The registry is declared after the launches and the environment settings, so it
// is destroyed before them. Keep that order when adding members.
class ChainLaunchTest : public tarnwick::testing::GitTest {
protected:
    ChainLaunchTest()
        : tool_(root() / "quorrel-answers", false),
          path_("PATH",
                (fs::path(TARNWICK_SOURCE_DIR) / "tests/chain/stand_ins").string() + ":/usr/bin:/bin"),
          engine_env_("DROVIK_STAND_IN", (root() / "drovik-answers").string()) {
        fs::create_directories(engine_answers());
        tool_.version("0.36.0");
        // The governance repository and its development worktree, three folders below the workspace.
        init_repo(gov());
        git_ok(gov(), {"worktree", "add", "-q", "-b", "dev", governance_worktree().string()});
        // The governed repository with its origin.
        init_repo(app());
        git_ok(work(), {"init", "-q", "--bare", origin().string()});
        git_ok(app(), {"remote", "add", "origin", origin().string()});
        git_ok(app(), {"push", "-q", "origin", "main"});
        // Made after the push, so "dev" exists in the app repository but not in its origin, and
        // the checkout stays on main. Tests that need the branch to be missing can therefore
        // delete it with "branch -D".
        git_ok(app(), {"branch", "dev"});
        development(true);
        thread_ = threads::testing::thread(
            "t1", "Login thread",
            {{gov().string(), governance_worktree().string(), threads::Role::governance}});
        thread_.development_id = "d";
        thread_.role = "writer";
        ignore_failure(threads_.append_thread(thread_),
                       "the fixture's registry is new; the tests read the thread back");
        auto register_file = tasks::app_task_register_path();
        auto added = tasks::add_task(*register_file, {.text = "Login page"});
        // The task's id is a count of line feeds in the register file, so it can be computed only
        // once the task has been added. Tests get an id that matches no task by adding 5 or 9 to
        // it.
        task_id_ = *tasks::count_line_feeds_before(*register_file, *added);
        ignore_failure(tasks::set_task_realized(*register_file, task_id_, "d"),
                       "the tests read the task's state back");
        // One role writes both sides, and t1 holds it as "writer". A test that needs a second role
        // replaces this plan.
        tool_.put("launch-plan.out", R"({"projection":"launch-plan/1","sets":[{"id":"s","roles":[)"
                                     R"({"role":"writer","writes":["governance","governed"]}]}]})");
        // The summary matters: "Feature login" with the id T-7 becomes the branch and worktree
        // name feature-login-T-7 that the launch tests expect.
        model({{{"id", "T-7"}, {"repository", "app"}, {"summary", "Feature login"}}});
        tool_.put("tasks.out", R"({"tasks":[{"id":"T-7","ready":true}]})");
    }
    ~ChainLaunchTest() override {
        // Runs while the members are still alive, so runs that end here can still reach the
        // launches and the cache. The versions forgotten next are not held by a member and would
        // otherwise outlive this fixture.
        registry_.shutdown();
        governance::forget_engine_versions();
    }

    fs::path ws() const { return work() / "ws"; }
    fs::path gov() const { return ws() / "gov"; }
    fs::path governance_worktree() const { return ws() / ".worktrees" / "gov" / "dev"; }
    fs::path app() const { return ws() / "app"; }
    fs::path origin() const { return work() / "app.git"; }
    fs::path engine_answers() const { return root() / "drovik-answers"; }
    fs::path work_folder() const { return data_dir() / "work"; }

    // The development "d": its governance root, and the app root on its branch when `with_app`.
    void development(bool with_app) {
        // The outer braces make an array of one object, which push_back then extends. The
        // governance root is at index 0, so a repository mounted later is found at index 1.
        json roots = {{{"repo", gov().string()},
                       {"worktree", governance_worktree().string()},
                       {"role", "governance"},
                       {"branch", "dev"}}};
        if (with_app)
            roots.push_back({{"repo", app().string()},
                             {"worktree", app().string()},
                             {"role", "governed"},
                             {"branch", "dev"}});
        // Writes the whole record, so calling this again replaces what the constructor stored.
        // Tests use development(false) that way to drop the app root.
        write_file(quorrel_home() / "developments" / "d.json",
                   json{{"id", "d"},
                        {"name", "D"},
                        {"roots", roots},
                        {"threads", {{{"id", "t1"}, {"role", "writer"}}}},
                        {"createdAt", "2026-01-01T00:00:00Z"}}
                       .dump());
    }
    // The model the tool prints: the tasks of one feature, the repository "app" owning "auth".
    void model(const json& tasks) {
        // Replaces the tool's model answer as a whole. A test that passes its own tasks must
        // therefore list T-7 again if it still needs it.
        tool_.put("model.out",
                  json{{"projection", 1},
                       {"engine", "q"},
                       {"root", governance_worktree().string()},
                       {"project", {{"name", "P"}}},
                       {"repositories",
                        {{{"id", "app"}, {"name", "App"}, {"path", app().string()}, {"domains", {"auth"}}}}},
                       {"features", {{{"id", "F"}, {"dir", "features/f"}, {"tasks", tasks}}}}}
                      .dump());
    }

    // The launches go in as the fixture's shared pointer, so a claim made through the context can
    // be seen in launches_ by the test.
    Context context() {
        return Context{
            .runs = registry_,
            .threads = threads_,
            .governance = cache_,
            .launches = launches_,
            .hooks = {},
            .program_dir = [] { return std::optional(fs::path(TARNWICK_BINARY_DIR) / "programs"); }};
    }

    QuorrelStandIn tool_;
    ScopedEnv path_;
    ScopedEnv engine_env_;
    tarnwick::testing::ScopedTrust trust_;
    threads::ThreadRecord thread_;
    threads::ThreadRegistry threads_;
    projects::Cache cache_;
    std::shared_ptr<TaskLaunches> launches_ = std::make_shared<TaskLaunches>();
    // With no runs file and no bindings folder the registry is given nowhere to store its state,
    // and the keep-awake hook does nothing.
    runs::RunRegistry registry_{
        {.runs_file = std::nullopt, .bindings_folder = std::nullopt, .keep_awake = [](bool) {}}};
    std::uint64_t task_id_ = 0;
};

}  // namespace tarnwick::chain::launching
