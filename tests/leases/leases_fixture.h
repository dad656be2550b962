// What the lease suites share: a temporary home, a repository, the worker folder, a stand-in for the
// maker's tool on PATH, and a lease written as a given instance holds it.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "support/build_paths.h"
#include "support/temp_home.h"
#include "tasks/lease_file.h"

namespace tarnwick::testing {

class LeasesTest : public GitTest {
protected:
    LeasesTest()
        : path_("PATH", (fs::path(source_dir()) / "tests/leases/stand_ins").string() + ":/usr/bin:/bin"),
          answers_("LEASE_QUORREL", (root() / "quorrel-answers").string()) {
        fs::create_directories(root() / "quorrel-answers");
        init_repo(repo());
    }
    fs::path folder() const { return data_dir() / "work"; }
    fs::path repo() const { return work() / "app"; }
    fs::path answers() const { return root() / "quorrel-answers"; }

    tasks::LeaseFile lease_of(const std::string& task, const std::string& owner, const fs::path& worktree,
                              const fs::path& repository) const {
        return tasks::LeaseFile{.lease_id = "lease-" + task,
                                .task_id = task,
                                .run_id = "run-" + task,
                                .owner_instance = owner,
                                .taken_at = "2026-01-01T00:00:00Z",
                                .heartbeat = "2026-01-01T00:00:00Z",
                                .delivery_key = "key-" + task,
                                .base = "",
                                .worktree = worktree.string(),
                                .repo = repository.string(),
                                .expires_at = {},
                                .spec_hash = {},
                                .spec_ref = {}};
    }
    void put_lease(const tasks::LeaseFile& lease) {
        ASSERT_TRUE(tasks::write_lease_file(folder(), lease.worktree, lease));
    }
    // A run record of the engine in the worktree.
    static fs::path record_in(const fs::path& worktree) {
        const auto run = worktree / ".drovik" / "runs" / "20260101-r1";
        write_file(run / "state.json", "{}");
        return run;
    }

private:
    ScopedEnv path_;
    ScopedEnv answers_;
};

}  // namespace tarnwick::testing
