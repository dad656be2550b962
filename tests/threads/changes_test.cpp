/*
 * Checks the changes made to a stored thread (its name, its roots, its development) and the lookup
 * of a project's thread names. Most tests write a JSON record, load the registry from the folder,
 * make one change, and then compare the returned record, the registry's copy and the file. Some
 * write or remove the file again after the load, so that disk and registry differ and the result
 * shows which of them the change started from. The tests that add roots use real git repositories
 * in a temporary work folder, and the refused ones also check that nothing was left behind.
 */
#include "threads/changes.h"

#include <gmock/gmock.h>

#include "projects/state_store.h"
#include "thread_fixture.h"
#include "threads/catalog.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

using ::testing::ElementsAre;
using testing::git_ok;
using ::testing::HasSubstr;
using testing::read_file;
using testing::ThreadsTest;
using testing::write_file;

// Holds the two helpers that move records between the test and the threads folder; the registry
// and the folders come from the base fixture.
class Changes : public ThreadsTest {
protected:
    // A record file loaded into the registry.
    void put(const std::string& id, const std::string& body) {
        // The file has to be there before the load, since the load reads the whole folder. Calling
        // put again for another id adds to what is already stored.
        write_file(threads_folder() / (id + ".json"), body);
        // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(thread_catalog_snapshot(registry_, threads_folder()));
    }
    // Answers the raw text, so that member order, indentation and unknown members can be compared,
    // which a parsed record would hide.
    std::string file_of(const std::string& id) { return read_file(threads_folder() / (id + ".json")); }
};

TEST_F(Changes, RenameWritesOnlyTheNameAndKeepsUnknownMembers) {
    put("t1",
        R"({"id":"t1","name":"Old","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z","zeta":[1]})");
    // The spaces around the name are trimmed before it is stored: "  New name " becomes "New
    // name".
    auto renamed = rename_thread(registry_, threads_folder(), "t1", "  New name ");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(renamed->name, "New name");
    // The whole text is compared. Known members come in the record's own order and unknown ones
    // such as "zeta" last. The description the input lacked is written as an empty string, while
    // an absent state or branch stays out.
    EXPECT_EQ(file_of("t1"), R"({
  "id": "t1",
  "name": "New name",
  "description": "",
  "roots": [],
  "agentProfileId": "p",
  "createdAt": "2024-01-01T00:00:00Z",
  "zeta": [
    1
  ]
})");
    EXPECT_EQ(registry_.get_thread("t1").value().name, "New name");
}

TEST_F(Changes, RenamingToTheSameNameWritesNothing) {
    put("t1",
        R"({"id":"t1","name":"Same","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    const auto file = threads_folder() / "t1.json";
    // Both the time and the text are kept, because a rewrite with the same bytes would show only
    // in the time.
    const auto before = fs::last_write_time(file);
    const std::string text = file_of("t1");
    // The comparison is made after trimming: " Same\t" becomes "Same", which is the stored name.
    ASSERT_TRUE(rename_thread(registry_, threads_folder(), "t1", " Same\t"));
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_EQ(file_of("t1"), text);
}

TEST_F(Changes, RenameRefusesBadNamesAndRewritesAFileDeletedOutside) {
    put("t1",
        R"({"id":"t1","name":"Old","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    // Three spaces trim to an empty name, which is refused.
    EXPECT_EQ(rename_thread(registry_, threads_folder(), "t1", "   ").error().kind_name(),
              "invalidThreadName");
    // A name of 201 characters is over the length limit and gets the same error kind as an empty
    // one.
    EXPECT_EQ(rename_thread(registry_, threads_folder(), "t1", std::string(201, 'x')).error().kind_name(),
              "invalidThreadName");
    EXPECT_EQ(rename_thread(registry_, threads_folder(), "t9", "x").error().kind_name(), "threadNotFound");

    // The registry still holds t1 after its file is gone, so the rename has a full record to write
    // back.
    fs::remove(threads_folder() / "t1.json");
    ASSERT_TRUE(rename_thread(registry_, threads_folder(), "t1", "New"));
    EXPECT_THAT(file_of("t1"), HasSubstr(R"("name": "New")"));
}

TEST_F(Changes, RenameCarriesTheWorkStateOfTheFile) {
    put("t1",
        R"({"id":"t1","name":"Old","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    // Another program stored a state after the registry loaded.
    write_file(
        threads_folder() / "t1.json",
        R"({"id":"t1","name":"Old","roots":[],"agentProfileId":"p","state":"progress","startedAt":"2024-01-02T00:00:00Z","createdAt":"2024-01-01T00:00:00Z"})");
    // The registry's copy has no state at this point. The state and the start time can only come
    // from the file, so the rename must read the file again before writing.
    auto renamed = rename_thread_command(registry_, "t1", "New");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(renamed->state, ThreadState::progress);
    EXPECT_EQ(renamed->started_at, "2024-01-02T00:00:00Z");
    auto stored = read_thread_record(threads_folder(), "t1").value();
    EXPECT_EQ(stored.name, "New");
    EXPECT_EQ(stored.state, ThreadState::progress);
}

TEST_F(Changes, RenameCarriesAStoredStateItDoesNotKnowAsItIs) {
    put("t1",
        R"({"id":"t1","name":"Old","roots":[],"agentProfileId":"p","state":"done","createdAt":"2024-01-01T00:00:00Z"})");
    // A later program stored a state of a form this one does not know.
    write_file(
        threads_folder() / "t1.json",
        R"({"id":"t1","name":"Old","roots":[],"agentProfileId":"p","state":{"paused":1},"createdAt":"2024-01-01T00:00:00Z"})");
    auto renamed = rename_thread_command(registry_, "t1", "New");
    ASSERT_TRUE(renamed) << renamed.error().message();
    // An object is no known state, so the typed field stays empty and the raw value is held among
    // the unknown members under "state". The "done" the registry loaded earlier must not come back
    // in its place.
    EXPECT_FALSE(renamed->state);
    ASSERT_TRUE(renamed->unknown.contains("state"));
    EXPECT_EQ(renamed->unknown.at("state"), ordered_json::parse(R"({"paused":1})"));
    auto stored = read_thread_record(threads_folder(), "t1").value();
    EXPECT_EQ(stored.name, "New");
    EXPECT_FALSE(stored.state);
    // The value is written as an object again, not as text, one level deeper than the record's own
    // members.
    EXPECT_THAT(file_of("t1"), HasSubstr("\"state\": {\n    \"paused\": 1\n  }")) << file_of("t1");
}

TEST_F(Changes, AnAddedRootGoesBesideTheOthersOnTheThreadsBranch) {
    const auto app = repo("app");
    const auto lib = repo("lib");
    // A thread without `branch` works on the branch named by its id.
    put("t1", R"({"id":"t1","name":"Fix","roots":[{"repo":")" + app.string() + R"(","worktree":")" +
                  (work() / ".worktrees" / "app" / "fix").string() +
                  R"(","role":"governed"}],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    // The thread is given only the repository and the role; the worktree path and the branch are
    // worked out from the record.
    auto added = add_thread_root(registry_, threads_folder(), "t1", lib, Role::governance);
    ASSERT_TRUE(added) << added.error().message();
    // The new tree follows the existing one: from .worktrees/app/fix the repository part changes
    // to "lib" and the last part, "fix", is kept. The folder is therefore called "fix" while the
    // branch is "t1".
    const fs::path tree = work() / ".worktrees" / "lib" / "fix";
    ASSERT_EQ(added->roots.size(), 2u);
    EXPECT_EQ(added->roots[1].repo, lib.string());
    EXPECT_EQ(added->roots[1].worktree, tree.string());
    EXPECT_EQ(added->roots[1].role, Role::governance);
    // The stored record had no branch; adding the root fills it in with the one used, here the id.
    EXPECT_EQ(added->branch, "t1");
    EXPECT_THAT(git_ok(tree, {"rev-parse", "--abbrev-ref", "HEAD"}), HasSubstr("t1"));
    // The returned record, the registry's copy and the file must agree in full, not just in the
    // new root.
    EXPECT_EQ(registry_.get_thread("t1").value(), *added);
    EXPECT_EQ(read_thread_record(threads_folder(), "t1").value(), *added);
}

TEST_F(Changes, AddingARootOnAnExistingBranchFailsCleanly) {
    const auto app = repo("app");
    const auto lib = repo("lib");
    auto thread = create("Fix login", {app});
    // The thread "Fix login" works on the branch fix-login. Having that name taken in lib makes
    // git refuse to create the worktree.
    git_ok(lib, {"branch", "fix-login"});
    const std::string stored = file_of(thread.id);

    auto added = add_thread_root(registry_, threads_folder(), thread.id, lib, Role::governed);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind_name(), "gitError");
    EXPECT_THAT(added.error().message(), HasSubstr("creating a worktree for 'fix-login' in " + lib.string()));
    // After the failure there is no folder for the tree, and both the file and the registry are as
    // they were before the call.
    EXPECT_FALSE(fs::exists(work() / ".worktrees" / "lib" / "fix-login"));
    EXPECT_EQ(file_of(thread.id), stored);
    EXPECT_EQ(registry_.get_thread(thread.id).value(), thread);
}

TEST_F(Changes, AddingAMountedRepositoryOrAPlainFolderIsRefusedBeforeAnythingIsMade) {
    const auto app = repo("app");
    auto thread = create("Fix login", {app});
    // Three spellings of one path, with one slash at the end, with two and with none. Each has to
    // be recognised as the repository already mounted, which comparing the text alone would miss.
    for (const fs::path& same : {fs::path(app.string() + "/"), fs::path(app.string() + "//"), app}) {
        auto again = add_thread_root(registry_, threads_folder(), thread.id, same, Role::governed);
        ASSERT_FALSE(again) << same;
        EXPECT_EQ(again.error().kind_name(), "rootAlreadyMounted");
    }
    const auto plain = work() / "plain";
    fs::create_directories(plain);
    auto refused = add_thread_root(registry_, threads_folder(), thread.id, plain, Role::governed);
    ASSERT_FALSE(refused);
    // A folder without git is refused with a message of its own, before a worktree path is made
    // for it.
    EXPECT_EQ(refused.error().message(), "git error: " + plain.string() + " is not a git repository");
    EXPECT_FALSE(fs::exists(work() / ".worktrees" / "plain"));
}

TEST_F(Changes, AttachingToADevelopmentChangesTheStoredRecord) {
    put("t1",
        R"({"id":"t1","name":"Fix","roots":[{"repo":"/r","worktree":"/w/.worktrees/r/fix","role":"governed"}],"agentProfileId":"p","role":"lead","branch":"fix","createdAt":"2024-01-01T00:00:00Z","zeta":1})");
    // The repository and worktree paths are invented, so attaching changes the record without
    // needing the trees on disk.
    auto attached = attach_thread_to_development(registry_, threads_folder(), "t1", "d1");
    ASSERT_TRUE(attached) << attached.error().message();
    // Its roots and their branch stay; the role goes to the development's entry.
    ASSERT_EQ(attached->roots.size(), 1u);
    EXPECT_EQ(attached->roots[0].worktree, "/w/.worktrees/r/fix");
    EXPECT_EQ(attached->branch, "fix");
    EXPECT_EQ(attached->development_id, "d1");
    // The record had the role "lead"; once attached, the thread no longer carries it.
    EXPECT_FALSE(attached->role);
    EXPECT_EQ(attached->unknown.at("zeta"), 1);
    EXPECT_EQ(registry_.get_thread("t1").value(), *attached);

    // A file that cannot be read: the registry's copy is the one changed.
    put("t2",
        R"({"id":"t2","name":"Two","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    // A lone brace does not parse, but the registry still holds the t2 that was loaded just
    // before.
    write_file(threads_folder() / "t2.json", "{");
    auto from_registry = attach_thread_to_development(registry_, threads_folder(), "t2", "d2");
    ASSERT_TRUE(from_registry);
    EXPECT_EQ(from_registry->name, "Two");
    // The write replaces the broken text, so the file can be read again.
    EXPECT_EQ(read_thread_record(threads_folder(), "t2").value().development_id, "d2");
}

TEST_F(Changes, ProjectThreadNamesAreTheRegisteredThreadsTheProjectLists) {
    put("a",
        R"({"id":"a","name":"Alpha","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    put("b",
        R"({"id":"b","name":"Beta","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    put("c",
        R"({"id":"c","name":"Gamma","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    // The list and the registry differ on purpose: "z" is listed but not registered, and "c" is
    // registered but not listed. Neither may appear in the answer.
    ASSERT_TRUE(projects::save_project_state(
        projects::MachineState{.id = "p", .root = "/p", .thread_ids = {"b", "a", "z"}}));
    auto names = project_thread_names(registry_, "p");
    ASSERT_TRUE(names) << names.error().message();
    EXPECT_EQ(*names, (std::map<std::string, std::string>{{"a", "Alpha"}, {"b", "Beta"}}));
    // A project without stored state is a success with no names, not an error.
    EXPECT_TRUE(project_thread_names(registry_, "missing").value().empty());
}

}  // namespace
}  // namespace tarnwick::threads
