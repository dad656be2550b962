// What the thread suites on real repositories share: a temporary home, repositories made with the
// real git, a thread registry, and a recorder for the events the operations send.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "git/queries.h"
#include "support/event_recorder.h"
#include "threads/announce.h"
#include "threads/creation.h"
#include "threads/registry.h"

namespace tarnwick::threads::testing {

namespace fs = std::filesystem;
using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

using tarnwick::testing::SentEvent;

class ThreadsTest : public tarnwick::testing::GitTest {
protected:
    fs::path threads_folder() const { return quorrel_home() / "threads"; }

    // A repository on main with one commit, in the work folder.
    fs::path repo(const std::string& name) const {
        fs::path path = work() / name;
        init_repo(path);
        return path;
    }

    static NewThread new_thread(std::string name, const std::vector<fs::path>& repos) {
        NewThread thread;
        thread.name = std::move(name);
        thread.description = "about " + thread.name;
        thread.agent_profile_id = "claude";
        for (const auto& repo : repos) thread.roots.push_back({repo.string(), Role::governed});
        return thread;
    }

    ThreadRecord create(std::string name, const std::vector<fs::path>& repos) {
        auto created =
            create_thread_with_worktrees(registry_, threads_folder(), new_thread(std::move(name), repos));
        EXPECT_TRUE(created) << created.error().message();
        return created.value_or(ThreadRecord{});
    }

    static bool has_branch(const fs::path& repo, const std::string& branch) {
        return git::local_branch_exists(repo, branch) == git::OptionalBool::yes;
    }

    EmitEvent recorder() { return sent_.recorder(); }
    std::vector<SentEvent> events() { return sent_.events(); }

    ThreadRegistry registry_;

private:
    tarnwick::testing::EventRecorder sent_;
};

}  // namespace tarnwick::threads::testing
