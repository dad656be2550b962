/*
 * Runs thread creation and duplication against real git repositories, then the rollback of
 * creations whose process died. A creation leaves an intent file in the threads folder while it
 * works, makes a worktree per repository on one branch, writes the record, registers the thread
 * and may file it under a project. The Creation tests check the result of whole calls and that a
 * failure undoes what was made. The Interrupted tests build by hand the state a dead process
 * leaves and check which roots roll_back_interrupted_creations removes, keeps or reports, judged
 * by the intent, the thread's record and what git says.
 */
#include "threads/creation.h"

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include <gmock/gmock.h>

#include "git/worktree.h"
#include "projects/state_store.h"
#include "support/small_disk.h"
#include "thread_fixture.h"
#include "threads/creation_intent.h"
#include "vcs/recording_git.h"
#include "vcs/settings.h"

namespace tarnwick::threads {
namespace {

using ::testing::AllOf;
using testing::commit_file;
using ::testing::ElementsAre;
using testing::git_ok;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ThreadsTest;
using testing::write_file;

// Git prints the short branch name and a newline; the newline is trimmed so that the result
// compares equal to a plain name. A detached worktree would give HEAD.
std::string head_branch(const fs::path& worktree) {
    auto out = git_ok(worktree, {"rev-parse", "--abbrev-ref", "HEAD"});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A missing folder gives an empty list, so an IsEmpty check on the result also passes where the
// folder was never made. The names come in directory order, which is unspecified.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// How many lines of the text are exactly the line.
std::size_t count_lines(const std::string& text, std::string_view line) {
    // Whole lines are compared: in "a\nab" the line "a" counts once. The first round reads 0 to 1
    // and matches, the second reads 2 to 4 and finds "ab".
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        // A last line without a newline still counts; `at` then moves one past the size and ends
        // the loop.
        if (end == std::string::npos) end = text.size();
        if (std::string_view(text).substr(at, end - at) == line) ++count;
        at = end + 1;
    }
    return count;
}

// The id of a process that has ended and been reaped.
std::uint32_t ended_process_id() {
    // The wait reaps the child, so its id does not even name a zombie when the rollback asks
    // whether the intent's writer still runs.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stream flushes that the child inherited from the test
    // program.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<std::uint32_t>(child);
}

using Creation = ThreadsTest;

TEST_F(Creation, TwoRepositoriesGetTheirWorktreesOnOneBranch) {
    const auto app = repo("app");
    const auto lib = repo("lib");
    auto thread = create("Fix login", {app, lib});

    // The pattern is a random (version 4) UUID in lower case: the third group starts with 4 and
    // the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        thread.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << thread.id;
    EXPECT_TRUE(std::regex_match(thread.created_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_EQ(thread.branch, "fix-login");
    EXPECT_EQ(thread.description, "about Fix login");
    ASSERT_EQ(thread.roots.size(), 2u);
    // A worktree's path is .worktrees, then the repository's folder name, then the slug of the
    // thread's name, so two repositories can share one branch name without sharing a folder.
    const fs::path app_tree = work() / ".worktrees" / "app" / "fix-login";
    const fs::path lib_tree = work() / ".worktrees" / "lib" / "fix-login";
    EXPECT_EQ(thread.roots[0].repo, app.string());
    EXPECT_EQ(thread.roots[0].worktree, app_tree.string());
    EXPECT_EQ(thread.roots[1].worktree, lib_tree.string());
    EXPECT_EQ(head_branch(app_tree), "fix-login");
    EXPECT_EQ(head_branch(lib_tree), "fix-login");

    // Written first, then registered.
    EXPECT_TRUE(fs::exists(threads_folder() / (thread.id + ".json")));
    // Whole records are compared, so a field lost on the way into the registry would show here.
    EXPECT_EQ(registry_.get_thread(thread.id).value(), thread);
    // These fields are optional, and a plain creation must leave them unset instead of filling
    // them with empty values.
    EXPECT_FALSE(thread.state || thread.session_id || thread.started_at || thread.development_id ||
                 thread.role);
}

TEST_F(Creation, AnInvalidSecondRepositoryRollsTheFirstBack) {
    const auto app = repo("app");
    // A folder that exists but holds no repository, so the refusal is about git and not about a
    // missing path.
    const auto notes = work() / "notes";
    fs::create_directories(notes);

    auto created =
        create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix login", {app, notes}));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "git error: " + notes.string() + " is not a git repository");
    // Only the end state is checked, so this holds whether the bad folder is found before app's
    // worktree is made or after it.
    EXPECT_FALSE(fs::exists(work() / ".worktrees" / "app" / "fix-login"));
    EXPECT_FALSE(has_branch(app, "fix-login"));
    EXPECT_EQ(git_ok(app, {"worktree", "list", "--porcelain"}).find(".worktrees"), std::string::npos);
    // Neither a record nor an intent may stay; a leftover intent would make the next rollback look
    // at a creation that had already been undone.
    EXPECT_THAT(files_in(threads_folder()), IsEmpty());
    EXPECT_THAT(registry_.list_threads().value(), IsEmpty());
}

TEST_F(Creation, TheGitOfTheVersionControlSettingsMakesTheWorktrees) {
    const auto app = repo("app");
    // The recorder is a program the settings can name as git, and it notes the arguments of each
    // run.
    vcs::RecordingGit recorder(work());
    write_file(data_dir() / "editor" / "settings.json",
               nlohmann::json{{"vcs", {{"git", {{"executable", recorder.program().string()}}}}}}.dump());
    // As the assembly binds it: the settings are read on each run.
    git::set_git_path_source([] { return vcs::configured_git_path(); });
    auto created = create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix login", {app}));
    // The source outlives the test, so it is cleared before the first assertion that can return
    // early; otherwise later tests would go on using the recorder.
    git::set_git_path_source({});
    ASSERT_TRUE(created) << created.error().message();
    // A run is recorded with its arguments joined by bars, so this looks for `worktree add` run in
    // app.
    EXPECT_TRUE(recorder.ran("-C|" + app.string() + "|worktree|add|"))
        << ::testing::PrintToString(recorder.runs());
}

TEST_F(Creation, NothingIsMadeWithoutRepositoriesOrWithATakenName) {
    auto none = create_thread_with_worktrees(registry_, threads_folder(), new_thread("Lonely", {}));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "'Lonely' cannot be used as a thread name: a thread needs at least one repository to mount");

    const auto app = repo("app");
    create("Fix login", {app});
    // Two spaces and an exclamation mark make another name but the same slug, fix-login. The clash
    // is therefore found on the branch, and the message shows the name of the thread that holds
    // it.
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
    // The declared branch names only the ref. The path still comes from the thread's name, so the
    // slash in feature/x makes no nested folder.
    EXPECT_EQ(head_branch(work() / ".worktrees" / "app" / "fix-login"), "feature/x");
}

TEST_F(Creation, ADeclaredBranchGitWouldReadAsAnotherRefMakesNothing) {
    const auto app = repo("app");
    // Each of these is either not a legal branch name or one that git commands could take for
    // something else: "refs/heads/main" could mean main itself, and "@" is short for HEAD.
    for (std::string branch : {"refs/heads/main", "@", "HEAD", "x.lock", "a\tb"}) {
        auto thread = new_thread("Fix login", {app});
        thread.branch = branch;
        auto created = create_thread_with_worktrees(registry_, threads_folder(), thread);
        ASSERT_FALSE(created) << branch;
        EXPECT_EQ(created.error().kind_name(), "invalidThreadName") << branch;
    }
    // The listing is compared exactly, so a stray branch such as refs/heads/refs/heads/main would
    // show.
    EXPECT_EQ(git_ok(app, {"for-each-ref", "--format=%(refname)", "refs/heads"}), "refs/heads/main\n");
    EXPECT_FALSE(fs::exists(work() / ".worktrees"));
    EXPECT_THAT(registry_.list_threads().value(), IsEmpty());
}

TEST(DeclaredBranch, GitsRulesAreChecked) {
    // 200 characters is the upper limit: this name passes, and the same name with one more b is
    // the first refused below.
    const std::string longest(200, 'b');
    // These sit just inside the rules. "x.lock.y" passes because no part ends in .lock, unlike
    // "x.lock" and "a.lock/b"; "a@b" passes because only a lone "@" and the pair "@{" are refused.
    for (std::string_view good : {"feature/x", "a", "release-1.2", "x.lock.y", "ünï", "a@b"}) {
        auto checked = check_declared_branch(good);
        EXPECT_TRUE(checked) << good;
    }
    EXPECT_TRUE(check_declared_branch(longest));
    // Trimming goes by Unicode white space, not only ASCII: U+3000 is the ideographic space.
    EXPECT_EQ(check_declared_branch(" \u3000feature/x\n").value(), "feature/x");
    // The b is appended after "a\x7f" because a hex escape takes every hex digit that follows, so
    // "\x7fb" would be read as one escape. U+0085 is a control character beyond ASCII, which a
    // check of single bytes below 0x20 would miss.
    for (std::string bad : {longest + "b",
                            std::string("   "),
                            std::string("-x"),
                            std::string("/x"),
                            std::string("x."),
                            std::string("x/"),
                            std::string("a..b"),
                            std::string("a//b"),
                            std::string("a@{b"),
                            std::string("a b"),
                            std::string("a~b"),
                            std::string("a:b"),
                            std::string("a\x7f") + "b",
                            std::string("a\u0085") + "b",
                            std::string("a*"),
                            std::string("a?"),
                            std::string("a[b"),
                            std::string("a\\b"),
                            std::string("a^b"),
                            std::string("@"),
                            std::string("HEAD"),
                            std::string("refs/heads/main"),
                            std::string("x.lock"),
                            std::string("a.lock/b"),
                            std::string("a/.b"),
                            std::string("a\tb"),
                            std::string("a\x1b")}) {
        auto checked = check_declared_branch(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error().kind_name(), "invalidThreadName");
        EXPECT_THAT(checked.error().message(), HasSubstr("la tarea declara una rama que git no aceptaría"));
    }
    // The message quotes the value after trimming, so a name of blanks appears as ''.
    EXPECT_EQ(check_declared_branch("  ").error().message(),
              "'' cannot be used as a thread name: la tarea declara una rama que git no aceptaría");
}

TEST_F(Creation, AnIdHeldByAFileIsNeverTaken) {
    EXPECT_TRUE(check_thread_id_free(threads_folder(), "free"));
    write_file(
        threads_folder() / "kept.json",
        R"({"id":"kept","name":"n","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z"})");
    // This file is valid JSON but lacks the fields of a record. Its id must still count as taken,
    // or a new thread would write over the file.
    write_file(threads_folder() / "odd.json", R"({"id":"odd","future":true})");
    EXPECT_EQ(check_thread_id_free(threads_folder(), "kept").error().message(),
              "a thread with the id 'kept' already exists");
    // The error has a kind of its own and names the file, so it can be told apart from an ordinary
    // clash of ids.
    auto odd = check_thread_id_free(threads_folder(), "odd");
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().kind_name(), "threadIdHeldByUnreadableRecord");
    EXPECT_THAT(odd.error().message(), HasSubstr((threads_folder() / "odd.json").string()));
    // The check only reads; the file it could not understand keeps its exact text.
    EXPECT_EQ(testing::read_file(threads_folder() / "odd.json"), R"({"id":"odd","future":true})");
    // An id is one plain file name.
    EXPECT_FALSE(check_thread_id_free(threads_folder(), "../escape"));
}

TEST_F(Creation, ADuplicateSitsBesideItsSource) {
    const auto app = repo("app");
    // The base is set explicitly, away from the repository, so the paths below show that it
    // decides where worktrees go.
    const fs::path base = home() / "proj";
    auto source = new_thread("Fix login", {app});
    source.base = base;
    source.role = "reviewer";
    auto original = create_thread_with_worktrees(registry_, threads_folder(), source);
    ASSERT_TRUE(original) << original.error().message();
    EXPECT_EQ(original->roots[0].worktree, (base / ".worktrees" / "app" / "fix-login").string());

    // No base is passed here, yet the copy has to land under the source's base and not beside the
    // repository.
    auto copy = duplicate_thread(registry_, threads_folder(), original->id, "Fix login 2");
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_NE(copy->id, original->id);
    EXPECT_EQ(copy->roots[0].worktree, (base / ".worktrees" / "app" / "fix-login-2").string());
    EXPECT_EQ(copy->branch, "fix-login-2");
    // The role and the description come from the source, while the id, branch and worktree path
    // are new.
    EXPECT_EQ(copy->role, "reviewer");
    EXPECT_EQ(copy->description, original->description);

    auto taken = duplicate_thread(registry_, threads_folder(), original->id, "Fix login 2");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind_name(), "threadNameTaken");

    // A development thread is made without roots, so there is nothing to base a copy's worktrees
    // on, and the duplicate is refused like a creation without repositories.
    auto rootless = create_development_thread(registry_, threads_folder(), "Role", "", "claude", "d1");
    ASSERT_TRUE(rootless);
    auto no_roots = duplicate_thread(registry_, threads_folder(), rootless->id, "Copy");
    ASSERT_FALSE(no_roots);
    EXPECT_THAT(no_roots.error().message(), HasSubstr("a thread needs at least one repository to mount"));
    // The source, its one copy and the rootless thread; neither refused duplicate was registered.
    EXPECT_EQ(registry_.list_threads().value().size(), 3u);
}

TEST_F(Creation, AThreadOfAProjectHasItsWorktreesUnderTheProjectRoot) {
    const auto app = repo("app");
    const fs::path root = home() / "proj";
    fs::create_directories(root);
    // The project starts with the id "gone", which belongs to no thread.
    ASSERT_TRUE(projects::save_project_state(
        projects::MachineState{.id = "p", .root = root.string(), .thread_ids = {"gone"}}));
    projects::ProjectRegistry projects;

    // An unknown project is refused before git is touched, so neither a folder nor a branch has to
    // be undone.
    auto missing = create_thread_in_project(registry_, projects, new_thread("Fix login", {app}), "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "projectMissing");
    EXPECT_FALSE(fs::exists(root / ".worktrees"));
    EXPECT_FALSE(has_branch(app, "fix-login"));

    auto created = create_thread_in_project(registry_, projects, new_thread("Fix login", {app}), "p");
    ASSERT_TRUE(created) << created.error().message();
    // Being made in a project replaces the default place: the worktree goes under the project's
    // root although the repository lies elsewhere.
    EXPECT_EQ(created->roots[0].worktree, (root / ".worktrees" / "app" / "fix-login").string());
    // A stale id leaves the project's list as the new one joins it.
    EXPECT_THAT(projects::load_project_state("p").value()->thread_ids, ElementsAre(created->id));
}

TEST_F(Creation, TwentyAtOnceInAOneRepositoryProjectKeepTheExcludeFileWholeAndTheRepositoryClean) {
    // The project's root is the repository itself, so the worktrees land inside it.
    const auto app = repo("app");
    const fs::path exclude = app / ".git" / "info" / "exclude";
    // The last line has no newline. Whatever appends to the file must add one first, or the first
    // new pattern would join "/scratch/" and spoil both.
    const std::string mine = "# the user's own\n*.log\n/scratch/";
    write_file(exclude, mine);
    ASSERT_TRUE(projects::save_project_state(projects::MachineState{.id = "p", .root = app.string()}));
    projects::ProjectRegistry projects;

    constexpr int count = 20;
    // The vector has its full size before the threads start, so each worker writes only its own
    // element and no lock or reallocation is involved.
    std::vector<Result<ThreadRecord>> made(count, std::unexpected(errors::poisoned()));
    for (const auto& placeholder : made) ignore_failure(placeholder, "written over by its worker");
    {
        // The jthreads join when this block closes, so the results are complete before they are
        // read.
        std::vector<std::jthread> workers;
        for (int i = 0; i < count; ++i)
            workers.emplace_back([&, i] {
                // All workers share the registry, the project's list, the repository and its
                // exclude file; a lost update in one of the shared files shows in the counts
                // below.
                made[i] = create_thread_in_project(registry_, projects,
                                                   new_thread("Task " + std::to_string(i), {app}), "p");
            });
    }
    for (const auto& each : made) ASSERT_TRUE(each) << each.error().message();

    const std::string text = testing::read_file(exclude);
    EXPECT_TRUE(text.starts_with(mine + "\n")) << text;
    // Each creation makes sure the patterns are there, so a count above one means two of them
    // looked before either wrote, and zero means one write replaced another.
    for (auto pattern : git::own_folder_patterns) EXPECT_EQ(count_lines(text, pattern), 1u) << text;
    EXPECT_EQ(count_lines(text, "/.worktrees/"), 1u) << text;
    // The worktrees lie inside this repository, so without the exclude line their folders would be
    // listed here as untracked.
    EXPECT_EQ(git_ok(app, {"status", "--porcelain", "--untracked-files=all"}), "");
    EXPECT_EQ(projects::load_project_state("p").value()->thread_ids.size(), std::size_t{count});
    // Neither an intent nor a temporary file stays behind.
    for (const auto& name : files_in(threads_folder())) EXPECT_TRUE(name.ends_with(".json")) << name;
    // Finding the exclude file alone shows that no lock or temporary file was left beside it.
    EXPECT_THAT(files_in(exclude.parent_path()), ElementsAre("exclude"));
}

TEST_F(Creation, AFailureAfterTheIntentRemovesItWithWhatWasMade) {
    const auto app = repo("app");
    const auto lib = repo("lib");
    // The branch already exists in lib, the second repository, so the failure comes once the work
    // on app is due to be done.
    git_ok(lib, {"branch", "fix-login"});
    auto failed =
        create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix login", {app, lib}));
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message(), HasSubstr("a branch named 'fix-login' already exists"));
    EXPECT_FALSE(fs::exists(work() / ".worktrees" / "app" / "fix-login"));
    EXPECT_FALSE(has_branch(app, "fix-login"));
    // The branch that caused the failure was the user's, so the undo must not take it along with
    // app's.
    EXPECT_TRUE(has_branch(lib, "fix-login"));
    EXPECT_THAT(files_in(threads_folder()), IsEmpty());
}

TEST_F(Creation, AFailureAfterTwoWorktreesRemovesBoth) {
    const auto app = repo("app");
    const auto lib = repo("lib");
    const auto docs = repo("docs");
    // docs is the last of three, so two finished worktrees have to be undone and not just the
    // latest one.
    git_ok(docs, {"branch", "fix-login"});
    auto failed =
        create_thread_with_worktrees(registry_, threads_folder(), new_thread("Fix login", {app, lib, docs}));
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message(), HasSubstr("a branch named 'fix-login' already exists"));
    for (const auto& made : {app, lib}) {
        EXPECT_FALSE(fs::exists(work() / ".worktrees" / made.filename() / "fix-login")) << made;
        EXPECT_FALSE(has_branch(made, "fix-login")) << made;
        // Removing the folder alone is not enough: git would still list the worktree and hold its
        // branch as checked out.
        EXPECT_EQ(git_ok(made, {"worktree", "list", "--porcelain"}).find(".worktrees"), std::string::npos);
    }
    EXPECT_TRUE(has_branch(docs, "fix-login"));
    EXPECT_THAT(files_in(threads_folder()), IsEmpty());
}

// The record is the last step: when it cannot be written, every worktree and branch the creation
// made goes, and every branch the user had stays.
TEST_F(Creation, ARecordThatCannotBeWrittenUndoesTheWorktreesAndKeepsTheUsersBranches) {
    const auto app = repo("app");
    const auto lib = repo("lib");
    // A branch unrelated to the thread, to show that the undo deletes by what it made and not by
    // what it finds.
    for (const auto& made : {app, lib}) git_ok(made, {"branch", "keep-me"});
    const auto branches_before = git_ok(app, {"branch", "--list", "--format=%(refname)"});
    auto thread = new_thread("Fix login", {app, lib});
    // The bytes 0xff and 0xfe occur in no valid UTF-8, so the JSON library refuses the text when
    // the record is rendered, after both worktrees exist.
    thread.description = "not text: \xff\xfe";  // the record cannot be rendered as JSON
    auto failed = create_thread_with_worktrees(registry_, threads_folder(), thread);
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message(), HasSubstr("could not serialise record"));
    for (const auto& made : {app, lib}) {
        EXPECT_FALSE(fs::exists(work() / ".worktrees" / made.filename() / "fix-login")) << made;
        EXPECT_FALSE(has_branch(made, "fix-login")) << made;
        EXPECT_TRUE(has_branch(made, "keep-me")) << made;
        EXPECT_TRUE(has_branch(made, "main")) << made;
        EXPECT_EQ(git_ok(made, {"worktree", "list", "--porcelain"}).find(".worktrees"), std::string::npos);
    }
    // The exact comparison also covers branches this test does not name.
    EXPECT_EQ(git_ok(app, {"branch", "--list", "--format=%(refname)"}), branches_before);
    EXPECT_THAT(files_in(threads_folder()), IsEmpty());
    EXPECT_TRUE(registry_.list_threads().value_or(std::vector<ThreadRecord>{}).empty());
}

TEST_F(Creation, AFullDiskLeavesNoBranchAndTheRetryWithRoomSucceeds) {
    // The repository and the worktrees' folder on a disk that has room for the repository only.
    tarnwick::testing::SmallDisk disk(root() / "disk", 8u << 20);
    ASSERT_TRUE(disk.mounted());
    const fs::path app = disk.path() / "app";
    testing::init_repo(app);
    std::string big;
    // The product wraps modulo 2^32, so the lines run 0, 2654435761, 1013904226 and so on. Such
    // digits compress poorly compared with repeated text. Lines are added until the text reaches
    // 512 KiB.
    for (std::uint32_t n = 0; big.size() < (512u << 10); ++n) big += std::to_string(n * 2654435761u) + "\n";
    for (int n = 0; n < 4; ++n) write_file(app / ("big-" + std::to_string(n) + ".txt"), big);
    git_ok(app, {"add", "."});
    git_ok(app, {"commit", "-q", "-m", "big"});
    // A checkout needs about 2 MiB for the four files and only 256 KiB stay free, so git runs out
    // of room while it fills the worktree.
    disk.fill_leaving(256u << 10);

    auto thread = new_thread("T2", {app});
    // The base puts the worktrees on the small disk too; elsewhere the checkout would have room
    // and succeed.
    thread.base = disk.path();
    auto failed = create_thread_with_worktrees(registry_, threads_folder(), thread);
    ASSERT_FALSE(failed);
    // On a full disk the undo itself may fail. Leftovers are accepted if they are told, so the
    // branch and folder must be gone only when this list is empty.
    const auto left = failed.error().left_behind();
    if (left.empty()) {
        EXPECT_FALSE(has_branch(app, "t2")) << "the branch stayed and leftBehind is empty";
        EXPECT_FALSE(fs::exists(disk.path() / ".worktrees" / "app" / "t2"));
    }
    // The registration has to be gone in either case, told or not.
    EXPECT_EQ(git_ok(app, {"worktree", "list", "--porcelain"}).find("t2"), std::string::npos);

    disk.free_all();
    // The same request again: whatever the failed attempt left must not block its own retry.
    auto again = create_thread_with_worktrees(registry_, threads_folder(), thread);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(head_branch(disk.path() / ".worktrees" / "app" / "t2"), "t2");
}

// Stands in for a killed process: the git state and the intent are made directly, so each test can
// alter them before the rollback runs.
class Interrupted : public ThreadsTest {
protected:
    // What a creation killed after git made the worktree leaves: the worktree on its new branch and
    // the intent, written by a process that has ended.
    CreationIntent leftover(const fs::path& repo, const std::string& branch) {
        const fs::path path = work() / ".worktrees" / repo.filename() / branch;
        auto head = git_ok(repo, {"rev-parse", "HEAD"});
        // Drops the newline git prints, since the commit id is used as an argument and compared as
        // a plain string.
        head.pop_back();
        git_ok(repo, {"worktree", "add", "-q", "-b", branch, path.string(), head});
        // The root holds the repository, the worktree, the commit the branch started from and
        // whether the branch existed before. It is false here, so the rollback may delete the
        // branch.
        CreationIntent intent{new_thread_id(), ended_process_id(), branch, {{repo, path, head, false}}};
        EXPECT_TRUE(write_creation_intent(threads_folder(), intent));
        return intent;
    }
    // The intent lies beside the record under the same id and differs only in its extension.
    fs::path intent_file(const CreationIntent& intent) const {
        return threads_folder() / (intent.id + std::string(creation_intent_extension));
    }
};

TEST_F(Interrupted, WhatHoldsNoWorkIsRolledBackAndTheNameCanBeUsedAgain) {
    const auto app = repo("app");
    auto intent = leftover(app, "fix-login");
    // Writing and reading back must lose nothing, because the rollback has only this file to go
    // by.
    EXPECT_EQ(read_creation_intent(intent_file(intent)).value(), intent);
    const fs::path path = intent.roots[0].worktree;

    auto report = roll_back_interrupted_creations(threads_folder());
    EXPECT_THAT(report.rolled_back, ElementsAre(HasSubstr(path.string())));
    EXPECT_THAT(report.kept, IsEmpty());
    EXPECT_THAT(report.failures, IsEmpty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(has_branch(app, "fix-login"));
    EXPECT_FALSE(fs::exists(intent_file(intent)));
    // The name is free again only if the branch, the folder and git's registration are all gone,
    // so a full creation tests the three together.
    create("Fix login", {app});
}

TEST_F(Interrupted, ARepositoryWhoseNameIsNotUtf8IsRolledBackByItsOwnBytes) {
    // JSON text cannot hold these two bytes as they are. The equality below shows that the intent
    // keeps such a path exactly; a replaced character would send the rollback to a folder that
    // does not exist.
    const auto app = repo("app\xff\xfe");
    auto intent = leftover(app, "fix-login");
    EXPECT_EQ(read_creation_intent(intent_file(intent)).value(), intent);
    auto report = roll_back_interrupted_creations(threads_folder());
    EXPECT_EQ(report.rolled_back.size(), 1u);
    EXPECT_THAT(report.kept, IsEmpty());
    EXPECT_THAT(report.failures, IsEmpty());
    EXPECT_FALSE(fs::exists(intent.roots[0].worktree));
    EXPECT_FALSE(has_branch(app, "fix-login"));
}

TEST_F(Interrupted, WorkAndWhatIsNotSurelyOursStayAndAreTold) {
    const auto app = repo("app");
    // One way in which a leftover must survive. `prepare` alters it after the intent is written,
    // `kept_because` is part of the reason reported, and `intent_stays` is set only where the
    // creation may still be going on.
    struct Case {
        std::string branch;
        std::function<void(const CreationIntent&)> prepare;
        std::string kept_because;  // empty: nothing is told
        bool intent_stays = false;
    };
    const std::vector<Case> cases{
        {"untracked",
         [](const CreationIntent& i) { write_file(i.roots[0].worktree / "notes.txt", "draft\n"); },
         "it has changes or untracked files"},
        {"changed",
         [](const CreationIntent& i) { write_file(i.roots[0].worktree / "README.md", "edited\n"); },
         "it has changes or untracked files"},
        {"committed", [](const CreationIntent& i) { commit_file(i.roots[0].worktree, "new.txt", "work\n"); },
         "its branch has commits of its own"},
        {"switched",
         [](const CreationIntent& i) {
             // The worktree now sits on a branch the intent does not name. The original branch has
             // no commits of its own, yet it stays as well.
             git_ok(i.roots[0].worktree, {"switch", "-q", "-c", "other"});
         },
         "the worktree is not on a branch this creation made"},
        // The thread's record was written: the thread owns it all.
        {"recorded",
         [this](const CreationIntent& i) { write_file(threads_folder() / (i.id + ".json"), "{}"); }, ""},
        // The process still runs: its creation is under way.
        {"running",
         [this](const CreationIntent& i) {
             auto mine = i;
             mine.pid = static_cast<std::uint32_t>(::getpid());
             // This replaces the intent under the same id, now with the id of the test's own
             // process, which is alive.
             ASSERT_TRUE(write_creation_intent(threads_folder(), mine));
         },
         "", true},
    };
    for (const auto& each : cases) {
        auto intent = leftover(app, each.branch);
        each.prepare(intent);
        // Each case runs alone against the rollback: the intents of earlier cases are gone by now,
        // though their worktrees and branches remain in app.
        auto report = roll_back_interrupted_creations(threads_folder());
        EXPECT_THAT(report.rolled_back, IsEmpty()) << each.branch;
        EXPECT_THAT(report.failures, IsEmpty()) << each.branch;
        // An empty reason means silence: a thread that owns its worktree or a creation under way
        // is nothing to report.
        if (each.kept_because.empty())
            EXPECT_THAT(report.kept, IsEmpty()) << each.branch;
        else
            EXPECT_THAT(report.kept, ElementsAre(AllOf(HasSubstr(intent.roots[0].worktree.string()),
                                                       HasSubstr(each.kept_because))))
                << each.branch;
        EXPECT_TRUE(fs::exists(intent.roots[0].worktree)) << each.branch;
        EXPECT_TRUE(has_branch(app, each.branch)) << each.branch;
        // A kept root still uses up its intent, so it is reported once and not at each start. Only
        // the running case keeps the file.
        EXPECT_EQ(fs::exists(intent_file(intent)), each.intent_stays) << each.branch;
        // Clears the file the running case leaves, so that the rollback below sees one intent
        // only. For the other cases there is nothing to remove.
        fs::remove(intent_file(intent));
    }

    // A branch that was there before the creation is not its, nor is a folder there that git does
    // not know.
    git_ok(app, {"branch", "users-own"});
    const fs::path folder = work() / ".worktrees" / "app" / "users-own";
    write_file(folder / "keep.txt", "mine\n");
    // No starting commit and a true flag: the branch was there before, so the rollback has no
    // claim to it whatever it holds.
    CreationIntent intent{
        new_thread_id(), ended_process_id(), "users-own", {{app, folder, std::nullopt, true}}};
    ASSERT_TRUE(write_creation_intent(threads_folder(), intent));
    auto report = roll_back_interrupted_creations(threads_folder());
    // The folder is at the path the intent names, but git has no worktree there, so its contents
    // cannot be taken for the creation's.
    EXPECT_THAT(report.kept, ElementsAre(HasSubstr("git does not list it as a worktree")));
    EXPECT_TRUE(has_branch(app, "users-own"));
    EXPECT_TRUE(fs::exists(folder / "keep.txt"));
    EXPECT_FALSE(fs::exists(intent_file(intent)));
}

TEST_F(Interrupted, ABranchGitMadeBeforeItDiedGoesUnlessItHoldsCommits) {
    // A killed `worktree add` takes its worktree back but not the branch it made first; it may also
    // leave the empty folder.
    const auto app = repo("app");
    auto head = git_ok(app, {"rev-parse", "HEAD"});
    head.pop_back();
    auto interrupted = [&](const std::string& branch) {
        // The branch starts at HEAD, the same commit the intent records, so it counts as having no
        // commits of its own until one is added.
        git_ok(app, {"branch", branch});
        const fs::path path = work() / ".worktrees" / "app" / branch;
        // An empty folder with no `.git` entry, which git does not list as a worktree.
        fs::create_directories(path);
        CreationIntent intent{new_thread_id(), ended_process_id(), branch, {{app, path, head, false}}};
        EXPECT_TRUE(write_creation_intent(threads_folder(), intent));
        return path;
    };
    const auto empty = interrupted("empty");
    auto report = roll_back_interrupted_creations(threads_folder());
    EXPECT_THAT(report.rolled_back, ElementsAre(HasSubstr(empty.string())));
    EXPECT_THAT(report.kept, IsEmpty());
    EXPECT_FALSE(has_branch(app, "empty"));
    EXPECT_FALSE(fs::exists(empty));

    // The same branch with a commit of its own, and one checked out elsewhere, stay.
    interrupted("worked");
    // The commit moves the branch past the starting commit in its intent, which is how work is
    // told from an untouched branch.
    git_ok(app, {"switch", "-q", "worked"});
    commit_file(app, "w.txt", "work\n");
    // Back to main, so that `worked` is checked out nowhere and can only be kept for its commits.
    git_ok(app, {"switch", "-q", "main"});
    interrupted("elsewhere");
    // The branch has no commits of its own, but a worktree at a path other than the intent's uses
    // it, so deleting it would pull it from under that checkout.
    git_ok(app, {"worktree", "add", "-q", (work() / "other").string(), "elsewhere"});
    report = roll_back_interrupted_creations(threads_folder());
    EXPECT_THAT(report.rolled_back, IsEmpty());
    EXPECT_THAT(report.kept, ::testing::UnorderedElementsAre(HasSubstr("its branch has commits of its own"),
                                                             HasSubstr("checked out at")));
    EXPECT_TRUE(has_branch(app, "worked"));
    EXPECT_TRUE(has_branch(app, "elsewhere"));
    // Both kept branches have been reported, so their intents are gone too.
    EXPECT_THAT(files_in(threads_folder()), IsEmpty());
}

TEST_F(Interrupted, ABranchGitCannotTellOfKeepsTheIntentForTheNextStart) {
    const auto app = repo("app");
    auto head = git_ok(app, {"rev-parse", "HEAD"});
    head.pop_back();
    git_ok(app, {"branch", "cut"});
    CreationIntent intent{new_thread_id(),
                          ended_process_id(),
                          "cut",
                          {{app, work() / ".worktrees" / "app" / "cut", head, false}}};
    ASSERT_TRUE(write_creation_intent(threads_folder(), intent));
    // A ref store git cannot read, even as root (a folder where packed-refs should be): git still
    // lists the worktrees but cannot say whether the branch is there.
    const fs::path packed = app / ".git" / "packed-refs";
    fs::remove(packed);
    // Git expects a file at this path, and opening a folder in its place fails for root as well,
    // which a permission change would not achieve.
    fs::create_directory(packed);
    auto report = roll_back_interrupted_creations(threads_folder());
    EXPECT_THAT(report.rolled_back, IsEmpty());
    // Not knowing is a failure and not a reason to keep: a kept root ends its intent, while a
    // failure leaves the intent for another try.
    EXPECT_THAT(report.failures, ElementsAre(HasSubstr("git could not tell whether the branch exists")));
    EXPECT_TRUE(fs::exists(intent_file(intent)));

    // Readable again, the next start rolls it back.
    fs::remove(packed);
    // The same intent file is read again; the failed first run must have left it complete.
    report = roll_back_interrupted_creations(threads_folder());
    EXPECT_EQ(report.rolled_back.size(), 1u);
    EXPECT_THAT(report.failures, IsEmpty());
    EXPECT_FALSE(has_branch(app, "cut"));
    EXPECT_FALSE(fs::exists(intent_file(intent)));
}

TEST_F(Interrupted, AnUnreadableIntentIsToldAndLeftAlone) {
    const fs::path file = threads_folder() / ("odd" + std::string(creation_intent_extension));
    // Well-formed JSON whose worktree path is relative, so it would resolve against whatever
    // folder the program runs in.
    write_file(file, R"({"id":"odd","pid":1,"branch":"b","roots":[{"repo":"r","worktree":"relative"}]})");
    auto report = roll_back_interrupted_creations(threads_folder());
    EXPECT_THAT(report.failures, ElementsAre(HasSubstr(file.string())));
    // The file stays because it may be the only trace of what a creation made.
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(Interrupted, AWorktreeGitNeverFinishedAddingGoesThoughItsCheckoutIsHalfDone) {
    const auto app = repo("app");
    auto intent = leftover(app, "half");
    const fs::path path = intent.roots[0].worktree;
    // What a `worktree add` killed during its checkout leaves: git's lock and missing files.
    git_ok(app, {"worktree", "lock", "--reason", "initializing", path.string()});
    // A missing tracked file would normally count as a change and keep the worktree, as an edited
    // README.md does in the earlier cases. The lock with git's own reason "initializing" shows
    // that the checkout never finished, so the gap is not the user's work.
    fs::remove(path / "README.md");
    auto report = roll_back_interrupted_creations(threads_folder());
    EXPECT_THAT(report.kept, IsEmpty());
    EXPECT_THAT(report.failures, IsEmpty());
    EXPECT_THAT(report.rolled_back, ElementsAre(HasSubstr(path.string())));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(has_branch(app, "half"));
    EXPECT_FALSE(fs::exists(intent_file(intent)));
}

TEST_F(Interrupted, ARootTheRecordDoesNotNameIsRolledBackAndTheThreadKeepsItsOwn) {
    const auto app = repo("app"), lib = repo("lib");
    const auto thread = create("Fix login", {app});
    // An added root killed before the record named it: its worktree on the thread's branch.
    const fs::path added = work() / ".worktrees" / "lib" / "fix-login";
    auto head = git_ok(lib, {"rev-parse", "HEAD"});
    head.pop_back();
    git_ok(lib, {"worktree", "add", "-q", "-b", "fix-login", added.string(), head});
    // The intent carries the id of a thread that already has a record. The record's existence
    // therefore does not settle it; each root has to be looked up in the record.
    CreationIntent intent{thread.id, ended_process_id(), "fix-login", {{lib, added, head, false}}};
    ASSERT_TRUE(write_creation_intent(threads_folder(), intent));

    auto report = roll_back_interrupted_creations(threads_folder());
    EXPECT_THAT(report.rolled_back, ElementsAre(HasSubstr(added.string())));
    EXPECT_THAT(report.failures, IsEmpty());
    EXPECT_FALSE(fs::exists(added));
    EXPECT_FALSE(has_branch(lib, "fix-login"));
    // The thread's own root is on a branch of the same name in another repository, so the rollback
    // must go by repository and path and not by branch name alone.
    EXPECT_TRUE(fs::exists(fs::path(thread.roots[0].worktree) / ".git"));
    EXPECT_TRUE(has_branch(app, "fix-login"));
    EXPECT_FALSE(fs::exists(intent_file(intent)));

    // The root the record names stays the thread's.
    intent.roots = {{app, fs::path(thread.roots[0].worktree), head, false}};
    // The first rollback removed the intent, so it is written anew, this time with a root the
    // record does name.
    ASSERT_TRUE(write_creation_intent(threads_folder(), intent));
    report = roll_back_interrupted_creations(threads_folder());
    EXPECT_THAT(report.rolled_back, IsEmpty());
    EXPECT_TRUE(fs::exists(fs::path(thread.roots[0].worktree) / ".git"));
    // Nothing remains to be done for a root that the thread owns, so the intent goes without a
    // rollback.
    EXPECT_FALSE(fs::exists(intent_file(intent)));
}

TEST_F(Interrupted, ACreationWhoseRecordWasWrittenJoinsTheProjectItsIntentNames) {
    const auto app = repo("app");
    // The project's list starts empty, and the thread below is created without the project, as if
    // the process had died between writing the record and filing it.
    ASSERT_TRUE(projects::save_project_state(projects::MachineState{.id = "proj", .root = work().string()}));
    const auto thread = create("Fix login", {app});
    auto head = git_ok(app, {"rev-parse", "HEAD"});
    head.pop_back();
    // The last field names the project the thread was meant for. The record is already written, so
    // the rollback completes the filing instead of undoing the creation.
    CreationIntent intent{thread.id,
                          ended_process_id(),
                          "fix-login",
                          {{app, fs::path(thread.roots[0].worktree), head, false}},
                          "proj"};
    ASSERT_TRUE(write_creation_intent(threads_folder(), intent));
    EXPECT_EQ(read_creation_intent(intent_file(intent)).value(), intent);

    auto report = roll_back_interrupted_creations(threads_folder());
    EXPECT_THAT(report.failures, IsEmpty());
    EXPECT_THAT(report.filed, ElementsAre(thread.id));
    // The list is read back from disk, so the filing must have been saved and not only reported.
    EXPECT_THAT(projects::load_project_state("proj").value().value().thread_ids, ElementsAre(thread.id));
    EXPECT_FALSE(fs::exists(intent_file(intent)));
}

TEST_F(Creation, ARegistrationGitCannotConfirmGoneIsLeftBehind) {
    const auto app = repo("app");
    const auto thread = create("Fix login", {app});
    const fs::path worktree(thread.roots[0].worktree);
    // The folder gone by hand, then a repository git cannot read: whether it still registers the
    // worktree nobody can tell.
    fs::remove_all(worktree);
    const fs::path head = app / ".git" / "HEAD";
    const auto kept = testing::read_file(head);
    // A HEAD that is neither a ref nor a commit id makes git reject the folder as a repository, so
    // its worktree list cannot be read.
    write_file(head, "garbage\n");
    auto left = git::remove_worktree_and_branch(app, worktree, "fix-login");
    // HEAD is put back before the result is checked, so the repository is whole again whatever the
    // check finds.
    write_file(head, kept);
    std::vector<std::string> texts;
    for (const auto& each : left) texts.push_back(each.text);
    // The folder is already gone, yet its path must be among the leftovers, because the
    // registration could not be confirmed removed. An unknown state counts as left behind.
    EXPECT_THAT(texts, ::testing::Contains(HasSubstr(worktree.string()))) << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace tarnwick::threads
