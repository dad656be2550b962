// The folders the workbench's records use, read from the stores as the version-control views ask
// for them, and a thread's or a lease's worktree that the worktree view refuses to remove.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "git/git_fixture.h"
#include "tasks/instances.h"
#include "tasks/lease_file.h"
#include "threads/folders_in_use.h"
#include "vcs/repo_worktrees.h"

namespace tarnwick::testing {
namespace {

// A thread record as the JSON text the thread store reads. Each worktree becomes one governed root
// of the same repository. `extra` is the id of the thread's development; when it is empty the key
// is left out altogether, so the thread belongs to no development.
std::string owned_thread_text(const std::string& id, const std::string& created_at,
                              const std::vector<std::string>& worktrees, const std::string& extra = "") {
    nlohmann::json roots = nlohmann::json::array();
    for (const auto& worktree : worktrees)
        roots.push_back({{"repo", "/repos/r"}, {"worktree", worktree}, {"role", "governed"}});
    auto record = nlohmann::json{
        {"id", id}, {"name", id}, {"roots", roots}, {"agentProfileId", "p"}, {"createdAt", created_at}};
    if (!extra.empty()) record["developmentId"] = extra;
    return record.dump();
}

// A lease of `owner` on `worktree`, as an instance writes it.
tasks::LeaseFile lease_on(const std::string& worktree, const std::string& owner) {
    // The tests vary the owner, the worktree and the repository, the three fields that decide here
    // whether a lease counts and which folder it gives. The rest is filler that stays the same
    // from test to test.
    return tasks::LeaseFile{.lease_id = "l",
                            .task_id = "T-1",
                            .run_id = "r",
                            .owner_instance = owner,
                            .taken_at = "2026-01-01T00:00:00Z",
                            .heartbeat = "2026-01-01T00:00:00Z",
                            .delivery_key = "k",
                            .base = "",
                            .worktree = worktree,
                            .repo = "/r",
                            .expires_at = {},
                            .spec_hash = {},
                            .spec_ref = {}};
}

// Gives each test a real git repository with linked worktrees beside the stores that may claim
// them, so a refused or granted removal can be checked on disk as well as in the answer.
class FoldersInUse : public GitTest {
protected:
    // Threads and developments are stored under quorrel_home(), while the leases lie in the work
    // folder under data_dir(); a test has to write each record to the right one.
    fs::path threads_folder() const { return quorrel_home() / "threads"; }
    fs::path developments_folder() const { return quorrel_home() / "developments"; }
    // A worktree of the window's repository (made on first use) on a branch of its name.
    fs::path add_worktree(const std::string& name) {
        // The repository lies inside the project folder that bind_window() shows, and the linked
        // worktrees lie outside it under "trees", so they are reached through git and not by being
        // in the project.
        const auto repo = work() / "project" / "repo";
        if (!fs::exists(repo)) init_repo(repo);
        const auto worktree = work() / "trees" / name;
        // With -b git creates the branch and fails if it exists, so a name can be used only once
        // in a test.
        git_ok(repo, {"worktree", "add", "-q", "-b", name, worktree.string()});
        return worktree;
    }
    // The window "main" shows the project, and the folders in use are the assembly's.
    void bind_window(vcs::VcsState& state) const {
        // The path is captured by value because the state keeps this function after bind_window()
        // has returned. The window's label is ignored: any label gets the same project.
        state.host.window_project_root = [p = work() / "project"](std::string_view) {
            return std::optional(p);
        };
        // The stores are read again at each call, so a record written or deleted after the binding
        // still counts. The tests that free a worktree and retry on the same state depend on this.
        state.host.owned_worktree_paths = [] { return threads::folders_in_use(); };
    }
};

TEST_F(FoldersInUse, ThreadsThenDevelopmentsThenLeases) {
    write_file(threads_folder() / "t1.json", owned_thread_text("t1", "2024-01-01T00:00:00Z", {"/w/t1"}));
    // In a stored development: the development's roots stand for its own.
    write_file(threads_folder() / "t2.json",
               owned_thread_text("t2", "2024-01-02T00:00:00Z", {"/w/t2-own"}, "d1"));
    // In a development that is not stored: its own roots.
    write_file(threads_folder() / "t3.json",
               owned_thread_text("t3", "2024-01-03T00:00:00Z", {"/w/t3"}, "gone"));
    // A record that does not parse is passed over and does not spoil the answer for the others.
    write_file(threads_folder() / "broken.json", "{");
    write_file(developments_folder() / "d1.json",
               R"({"id":"d1","name":"d","roots":[)"
               R"({"repo":"/repos/r","worktree":"/w/d1-a","role":"governance","branch":"dev"},)"
               R"({"repo":"/repos/s","worktree":"/w/d1-b","role":"governed","branch":"dev"}],)"
               R"("createdAt":"2024-01-01T00:00:00Z"})");
    // Traced in order: t1 gives its own root, t2 gives the two roots of d1 in place of /w/t2-own,
    // t3 gives its own since "gone" is not stored, and then d1 itself gives its two roots again.
    // Duplicates are kept.
    const std::vector<fs::path> want{"/w/t1", "/w/d1-a", "/w/d1-b", "/w/t3", "/w/d1-a", "/w/d1-b"};
    // Without lease files in the work folder, no lease is found.
    EXPECT_EQ(threads::folders_in_use().value(), want);
    const auto work_folder = data_dir() / "work";
    // A lease owned by the running process's own instance counts as alive, so it needs no run
    // record in its worktree.
    const auto own = tasks::own_instance(work_folder / "instances").name;
    ASSERT_TRUE(tasks::write_lease_file(work_folder, "/w/lease", lease_on("/w/lease", own)));
    auto with_lease = want;
    with_lease.emplace_back("/w/lease");
    // The leased folder comes after those of the threads and developments.
    EXPECT_EQ(threads::collect_folders_in_use(developments_folder(), threads_folder(), work_folder).value(),
              with_lease);
}

TEST_F(FoldersInUse, ALiveOrKeptLeaseKeepsItsWorktree) {
    const auto work_folder = data_dir() / "work";
    auto lease = lease_on("/w/run", tasks::own_instance(work_folder / "instances").name);
    ASSERT_TRUE(tasks::write_lease_file(work_folder, "/w/run", lease));
    // A dead owner's lease keeps its worktree only while the run's record is there.
    lease.owner_instance = "gone";
    // Both leases have the same dead owner and differ only in their worktree, so the run record
    // written below is what tells them apart.
    for (const auto& worktree : {work() / "kept", work() / "released"}) {
        lease.worktree = worktree.string();
        ASSERT_TRUE(tasks::write_lease_file(work_folder, worktree, lease));
    }
    // The record lies under "r1" while the lease's run id is "r": the worktree is kept without the
    // two names matching.
    write_file(work() / "kept" / ".drovik" / "runs" / "r1" / "state.json", "{}");
    auto owned = threads::folders_in_use().value();
    // Both lists are sorted before they are compared, so the test does not rest on the order in
    // which the lease files are listed.
    std::sort(owned.begin(), owned.end());
    std::vector<fs::path> want{"/w/run", work() / "kept"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(owned, want);
}

TEST_F(FoldersInUse, OnlyReadableJsonLeasesWithARepositoryCount) {
    const auto work_folder = data_dir() / "work";
    // With no lease written yet the answer is an empty list and not an error.
    EXPECT_EQ(threads::folders_in_use().value(), std::vector<fs::path>{});
    const auto own = tasks::own_instance(work_folder / "instances").name;
    ASSERT_TRUE(tasks::write_lease_file(work_folder, "/w/live", lease_on("/w/live", own)));
    const auto text = read_file(tasks::lease_file_path(work_folder, "/w/live"));
    // This file and the next hold the very text of the lease that counts, so it is their names and
    // not their content that leave them out.
    write_file(work_folder / "capital.JSON", text);
    write_file(work_folder / ".json", text);
    write_file(work_folder / "broken.json", "{");
    auto no_repo = lease_on("/w/no-repo", own);
    // The owner is alive, so the empty repository is the one thing that rules this lease out.
    no_repo.repo.clear();
    ASSERT_TRUE(tasks::write_lease_file(work_folder, "/w/no-repo", no_repo));
    EXPECT_EQ(threads::folders_in_use().value(), std::vector<fs::path>{"/w/live"});
}

TEST_F(FoldersInUse, AFolderThatCannotBeListedSaysSoAndNothingIsRemoved) {
    const auto worktree = add_worktree("free");
    // A file where the lease folder should be: the leases cannot be listed.
    write_file(data_dir() / "work", "not a folder");
    auto told = threads::folders_in_use();
    // An unlistable lease folder has to be an error: an empty list would read as "nothing is in
    // use" and let a leased worktree be removed.
    ASSERT_FALSE(told);
    EXPECT_EQ(told.error().kind_name(), "ioError");
    EXPECT_NE(
        told.error().message().find("the folders in use cannot be told: " + (data_dir() / "work").string()),
        std::string::npos)
        << told.error().message();

    vcs::VcsState state;
    bind_window(state);
    // Listing and removing both pass the error on, the removal even with force, which is the last
    // argument.
    EXPECT_EQ(vcs::worktrees_of_window(state, "main", std::nullopt).error().kind_name(), "ioError");
    EXPECT_EQ(vcs::remove_worktree_in_window(state, "main", std::nullopt, worktree, true).error().kind_name(),
              "ioError");
    EXPECT_TRUE(fs::exists(worktree / "README.md"));
}

TEST_F(FoldersInUse, ALeasedWorktreeIsNotRemoved) {
    const auto worktree = add_worktree("task");
    const auto work_folder = data_dir() / "work";
    const auto lease = lease_on(worktree.string(), tasks::own_instance(work_folder / "instances").name);
    ASSERT_TRUE(tasks::write_lease_file(work_folder, worktree, lease));
    vcs::VcsState state;
    bind_window(state);
    auto refused = vcs::remove_worktree_in_window(state, "main", std::nullopt, worktree, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "vcsWorktreeInUse");
    EXPECT_TRUE(fs::exists(worktree / "README.md"));
    // With the lease file gone, the same call on the same state now goes through.
    ASSERT_TRUE(tasks::remove_lease_file(work_folder, worktree));
    ASSERT_TRUE(vcs::remove_worktree_in_window(state, "main", std::nullopt, worktree, true));
}

TEST_F(FoldersInUse, StoresThatCannotBeReadCountAsEmpty) {
    // Unlike the lease folder, a thread store that cannot be listed counts as empty, and the
    // development's folder is still told.
    write_file(threads_folder(), "a file where the folder should be");
    write_file(developments_folder() / "d1.json",
               R"({"id":"d1","name":"d","roots":[)"
               R"({"repo":"/r","worktree":"/w/d","role":"governed","branch":"b"}],)"
               R"("createdAt":"x"})");
    EXPECT_EQ(threads::folders_in_use(), std::vector<fs::path>{"/w/d"});
}

TEST_F(FoldersInUse, AThreadsWorktreeIsNotRemovedEvenByForce) {
    const auto worktree = add_worktree("t1");
    write_file(threads_folder() / "t1.json",
               owned_thread_text("t1", "2024-01-01T00:00:00Z", {worktree.string()}));

    vcs::VcsState state;
    bind_window(state);
    auto listed = vcs::worktrees_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(listed) << listed.error().message();
    // Git lists the repository's main worktree first and the added one second. No record names the
    // main one, so only the second is owned.
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_FALSE((*listed)[0].owned);
    EXPECT_TRUE((*listed)[1].owned);

    auto refused = vcs::remove_worktree_in_window(state, "main", std::nullopt, worktree, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "vcsWorktreeInUse");
    EXPECT_EQ(refused.error().message(),
              "the worktree " + worktree.string() + " belongs to live work and cannot be removed");
    EXPECT_EQ(refused.error().data(), (nlohmann::json{{"path", worktree.string()}}));
    EXPECT_TRUE(fs::exists(worktree / "README.md"));

    // Once the thread's record is gone the worktree is the user's to remove.
    fs::remove(threads_folder() / "t1.json");
    ASSERT_TRUE(vcs::remove_worktree_in_window(state, "main", std::nullopt, worktree, true));
    EXPECT_FALSE(fs::exists(worktree));
}

class VcsWorktreesDispatch : public AppFixture {};

TEST_F(VcsWorktreesDispatch, ArgumentsAreCheckedInTheirOrder) {
    // Each row holds the command, its arguments, the key at fault and the expected message. A null
    // is refused for the required commitish, while the optional repo and newBranch accept it
    // further down.
    const std::vector<RefusedArgs> cases = {
        {"vcs_worktrees", {{"repo", 1}}, "repo", "invalid type: integer `1`, expected a string"},
        {"vcs_add_worktree",
         {{"commitish", "HEAD"}},
         "path",
         "command vcs_add_worktree missing required key path"},
        {"vcs_add_worktree",
         {{"path", "/w"}, {"commitish", nullptr}},
         "commitish",
         "invalid type: null, expected a string"},
        {"vcs_add_worktree",
         {{"path", "/w"}, {"commitish", "HEAD"}, {"newBranch", false}},
         "newBranch",
         "invalid type: boolean `false`, expected a string"},
        {"vcs_remove_worktree",
         {{"path", "/w"}},
         "force",
         "command vcs_remove_worktree missing required key force"},
        {"vcs_remove_worktree",
         {{"force", true}},
         "path",
         "command vcs_remove_worktree missing required key path"},
    };
    for (const auto& c : cases) expect_refused_args(answer(c.command, "main", c.args), c);
    // Read well, the commands reach the window, which has no repository.
    for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"vcs_worktrees", {{"repo", nullptr}}},
             {"vcs_add_worktree", {{"path", "/w"}, {"commitish", "HEAD"}, {"newBranch", nullptr}}},
             {"vcs_remove_worktree", {{"path", "/w"}, {"force", false}}}}) {
        // This error comes from looking for the window's repository, which shows that the
        // arguments were accepted.
        auto none = answer_error(answer(command, "main", args));
        EXPECT_EQ(none["message"], "git error: this window has no working repository") << command;
    }
}

}  // namespace
}  // namespace tarnwick::testing
