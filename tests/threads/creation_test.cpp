#include "threads/creation.h"

#include <regex>

#include <gmock/gmock.h>

#include "projects/state_store.h"
#include "thread_fixture.h"

namespace tarnwick::threads {
namespace {

using ::testing::ElementsAre;
using testing::git_ok;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ThreadsTest;
using testing::write_file;

std::string head_branch(const fs::path& worktree) {
    auto out = git_ok(worktree, {"rev-parse", "--abbrev-ref", "HEAD"});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

using Creation = ThreadsTest;

TEST_F(Creation, TwoRepositoriesGetTheirWorktreesOnOneBranch) {
    const auto app = repo("app");
    const auto lib = repo("lib");
    auto thread = create("Fix login", {app, lib});

    EXPECT_TRUE(std::regex_match(
        thread.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << thread.id;
    EXPECT_TRUE(std::regex_match(thread.created_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_EQ(thread.branch, "fix-login");
    EXPECT_EQ(thread.description, "about Fix login");
    ASSERT_EQ(thread.roots.size(), 2u);
    const fs::path app_tree = work() / ".worktrees" / "app" / "fix-login";
    const fs::path lib_tree = work() / ".worktrees" / "lib" / "fix-login";
    EXPECT_EQ(thread.roots[0].repo, app.string());
    EXPECT_EQ(thread.roots[0].worktree, app_tree.string());
    EXPECT_EQ(thread.roots[1].worktree, lib_tree.string());
    EXPECT_EQ(head_branch(app_tree), "fix-login");
    EXPECT_EQ(head_branch(lib_tree), "fix-login");

    // Written first, then registered.
    EXPECT_TRUE(fs::exists(threads_folder() / (thread.id + ".json")));
    EXPECT_EQ(registry_.get_thread(thread.id).value(), thread);
    EXPECT_FALSE(thread.state || thread.session_id || thread.started_at || thread.development_id ||
                 thread.role);
}

TEST_F(Creation, AnInvalidSecondRepositoryRollsTheFirstBack) {
    const auto app = repo("app");
    const auto notes = work() / "notes";
    fs::create_directories(notes);

    auto created =
        create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix login", {app, notes}));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "git error: " + notes.string() + " is not a git repository");
    EXPECT_FALSE(fs::exists(work() / ".worktrees" / "app" / "fix-login"));
    EXPECT_FALSE(has_branch(app, "fix-login"));
    EXPECT_EQ(git_ok(app, {"worktree", "list", "--porcelain"}).find(".worktrees"), std::string::npos);
    EXPECT_THAT(files_in(threads_folder()), IsEmpty());
    EXPECT_THAT(registry_.list_threads().value(), IsEmpty());
}

TEST_F(Creation, NothingIsMadeWithoutRepositoriesOrWithATakenName) {
    auto none = create_thread_with_worktrees(registry_, threads_folder(), new_thread("Lonely", {}));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "'Lonely' cannot be used as a thread name: a thread needs at least one repository to mount");

    const auto app = repo("app");
    create("Fix login", {app});
    auto again = create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix  login!", {app}));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind_name(), "threadNameTaken");
    EXPECT_THAT(again.error().message(), HasSubstr("el hilo «Fix login» ya está sobre la rama 'fix-login'"));
    EXPECT_EQ(registry_.list_threads().value().size(), 1u);
}

TEST_F(Creation, ADeclaredBranchIsUsedTrimmedWhileTheFolderKeepsTheSlug) {
    const auto app = repo("app");
    auto thread = new_thread("Fix login", {app});
    thread.branch = "  feature/x \t";
    auto created = create_thread_with_worktrees(registry_, threads_folder(), thread);
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(created->branch, "feature/x");
    EXPECT_EQ(head_branch(work() / ".worktrees" / "app" / "fix-login"), "feature/x");
}

TEST(DeclaredBranch, GitsRulesAreChecked) {
    const std::string longest(200, 'b');
    for (std::string_view good : {"feature/x", "a", "release-1.2", "x.lock", "ünï"}) {
        auto checked = check_declared_branch(good);
        EXPECT_TRUE(checked) << good;
    }
    EXPECT_TRUE(check_declared_branch(longest));
    EXPECT_EQ(check_declared_branch(" \u3000feature/x\n").value(), "feature/x");
    for (std::string bad : {longest + "b", std::string("   "), std::string("-x"), std::string("/x"),
                            std::string("x."), std::string("x/"), std::string("a..b"), std::string("a//b"),
                            std::string("a@{b"), std::string("a b"), std::string("a~b"), std::string("a:b"),
                            std::string("a\x7f") + "b", std::string("a\u0085") + "b", std::string("a*"),
                            std::string("a?"), std::string("a[b"), std::string("a\\b"), std::string("a^b")}) {
        auto checked = check_declared_branch(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error().kind_name(), "invalidThreadName");
        EXPECT_THAT(checked.error().message(), HasSubstr("la tarea declara una rama que git no aceptaría"));
    }
    EXPECT_EQ(check_declared_branch("  ").error().message(),
              "'' cannot be used as a thread name: la tarea declara una rama que git no aceptaría");
}

TEST_F(Creation, AnIdHeldByAFileIsNeverTaken) {
    EXPECT_TRUE(check_thread_id_free(threads_folder(), "free"));
    write_file(
        threads_folder() / "kept.json",
        R"({"id":"kept","name":"n","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    write_file(threads_folder() / "odd.json", R"({"id":"odd","future":true})");
    EXPECT_EQ(check_thread_id_free(threads_folder(), "kept").error().message(),
              "a thread with the id 'kept' already exists");
    auto odd = check_thread_id_free(threads_folder(), "odd");
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().kind_name(), "threadIdHeldByUnreadableRecord");
    EXPECT_THAT(odd.error().message(), HasSubstr((threads_folder() / "odd.json").string()));
    EXPECT_EQ(testing::read_file(threads_folder() / "odd.json"), R"({"id":"odd","future":true})");
    // An id is one plain file name.
    EXPECT_FALSE(check_thread_id_free(threads_folder(), "../escape"));
}

TEST_F(Creation, ADuplicateSitsBesideItsSource) {
    const auto app = repo("app");
    const fs::path base = home() / "proj";
    auto source = new_thread("Fix login", {app});
    source.base = base;
    source.role = "reviewer";
    auto original = create_thread_with_worktrees(registry_, threads_folder(), source);
    ASSERT_TRUE(original) << original.error().message();
    EXPECT_EQ(original->roots[0].worktree, (base / ".worktrees" / "app" / "fix-login").string());

    auto copy = duplicate_thread(registry_, threads_folder(), original->id, "Fix login 2");
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_NE(copy->id, original->id);
    EXPECT_EQ(copy->roots[0].worktree, (base / ".worktrees" / "app" / "fix-login-2").string());
    EXPECT_EQ(copy->branch, "fix-login-2");
    EXPECT_EQ(copy->role, "reviewer");
    EXPECT_EQ(copy->description, original->description);

    auto taken = duplicate_thread(registry_, threads_folder(), original->id, "Fix login 2");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind_name(), "threadNameTaken");

    auto rootless = create_development_thread(registry_, threads_folder(), "Role", "", "claude", "d1");
    ASSERT_TRUE(rootless);
    auto no_roots = duplicate_thread(registry_, threads_folder(), rootless->id, "Copy");
    ASSERT_FALSE(no_roots);
    EXPECT_THAT(no_roots.error().message(), HasSubstr("a thread needs at least one repository to mount"));
    EXPECT_EQ(registry_.list_threads().value().size(), 3u);
}

TEST_F(Creation, AThreadOfAProjectHasItsWorktreesUnderTheProjectRoot) {
    const auto app = repo("app");
    const fs::path root = home() / "proj";
    fs::create_directories(root);
    ASSERT_TRUE(projects::save_project_state(
        projects::MachineState{.id = "p", .root = root.string(), .thread_ids = {"gone"}}));
    projects::ProjectRegistry projects;

    auto missing = create_thread_in_project(registry_, projects, new_thread("Fix login", {app}), "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "projectMissing");
    EXPECT_FALSE(fs::exists(root / ".worktrees"));
    EXPECT_FALSE(has_branch(app, "fix-login"));

    auto created = create_thread_in_project(registry_, projects, new_thread("Fix login", {app}), "p");
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(created->roots[0].worktree, (root / ".worktrees" / "app" / "fix-login").string());
    // A stale id leaves the project's list as the new one joins it.
    EXPECT_THAT(projects::load_project_state("p").value()->thread_ids, ElementsAre(created->id));
}

}  // namespace
}  // namespace tarnwick::threads
