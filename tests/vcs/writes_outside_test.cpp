// The version-control commands that write refuse a repository whose git folders lead where the
// window did not choose: a thread's worktree whose `.git` file was rewritten to share another
// repository's folders, a project folder whose `.git` file or core.worktree leads to another one.
#include <gmock/gmock.h>

#include <functional>

#include "git/git_fixture.h"
#include "vcs/branches/branch_commands.h"
#include "vcs/branches/operations.h"
#include "vcs/log/history_commands.h"
#include "vcs/remote/remote_ops.h"
#include "vcs/remote/remotes.h"
#include "vcs/state.h"
#include "vcs/status/commands.h"
#include "vcs/status/staging.h"

namespace tarnwick::vcs {
namespace {

using testing::git_ok;
using ::testing::HasSubstr;
using testing::init_repo;
using testing::write_file;

// One scene per case: the other repository with its origin, a project repository app, and a
// window on a project folder or on a thread's roots.
struct Scene {
    // The constructor leaves a full scene on disk, with app, other and origin all below base, and
    // no window folder chosen yet. The host callbacks capture this, so a Scene has to stay where
    // it was built and is never copied or moved here.
    explicit Scene(const fs::path& base) : base(base) {
        origin = base / "origin.git";
        fs::create_directories(origin);
        git_ok(origin, {"init", "-q", "--bare", "-b", "main"});
        other = base / "other";
        init_repo(other);
        git_ok(other, {"remote", "add", "origin", origin.string()});
        // The push gives the bare origin its first ref, main, so other_state has something to list
        // there and not only in the other repository.
        git_ok(other, {"push", "-q", "origin", "main"});
        app = base / "app";
        init_repo(app);
        // Both callbacks read the members when they are called, so a layout can set project or
        // thread_roots after the constructor has run.
        state.host.window_project_root = [this](std::string_view) { return project; };
        state.host.roots_of_thread =
            [this](std::string_view) -> Result<std::optional<std::vector<fs::path>>> { return thread_roots; };
    }

    // What the other repository and its origin hold that a write would change.
    std::string other_state() const {
        // Names are listed with object ids, so a new branch, a deleted one and a moved one all
        // alter the text. The origin is included because a push writes there and need not leave a
        // mark in the other repository itself.
        return testing::repository_state(other) +
               git_ok(origin, {"for-each-ref", "--format=%(refname) %(objectname)"});
    }

    // A thread's worktree of app whose `.git` file now leads into the other repository.
    fs::path rewritten_thread(const fs::path& git_dir) const {
        // git has to make the worktree first: app then keeps a genuine entry for t1, and the
        // checkout exists when it is led elsewhere. The thread's root stays base / "t1" whatever
        // git_dir is.
        const fs::path thread = base / "t1";
        git_ok(app, {"worktree", "add", "-q", "-b", "t1", thread.string()});
        testing::lead_checkout_into(thread, git_dir, other);
        return thread;
    }

    // The roots are set before the scope changes, so the callback can already answer for thread t1
    // at that moment. ASSERT_TRUE returns from the function it stands in, which is why this one
    // returns void.
    void in_thread(const fs::path& root) {
        thread_roots = std::vector<fs::path>{root};
        ASSERT_TRUE(state.set_window_scope("main", std::string("t1")));
    }

    fs::path base, origin, other, app;
    // Unset unless a layout fills it. The thread layouts leave it empty and set thread_roots
    // through in_thread instead.
    std::optional<fs::path> project;
    std::optional<std::vector<fs::path>> thread_roots;
    // Declared last, so it is destroyed before the members its callbacks read.
    VcsState state;
};

class WritesOutside : public testing::GitTest {
protected:
    testing::ScopedTrust trusted;
};

// Each command that writes, on the window's current repository.
struct Change {
    const char* name;
    // root is the top of the window's current repository. Only the stage case needs it, to name
    // new.txt; the others let the command find the repository from the window.
    std::function<Result<void>(VcsState&, const fs::path& root)> run;
};

// The cases do not build on one another, since the test runs each on a scene of its own. None
// plants an index.lock or stages anything first, so the expected refusal has to come from the
// folder check and not from the command's own result.
std::vector<Change> changes() {
    // Passes an error on and drops any value, so a command whose result is not Result<void> fits
    // the table. The amend case captures it by value because the table outlives this function.
    const auto done = [](auto&& result) -> Result<void> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    return {
        {"create a branch",
         [](VcsState& s, const fs::path&) {
             return create_branch_in_window(s, "main", std::nullopt, "evil", std::nullopt, false);
         }},
        {"create a tag",
         [](VcsState& s, const fs::path&) {
             return create_tag_in_window(s, "main", std::nullopt, "evil", "HEAD", std::nullopt, false);
         }},
        {"stage",
         [](VcsState& s, const fs::path& root) {
             return change_whole_files(s, "main", {(root / "new.txt").string()}, WholeFileChange::stage);
         }},
        {"amend the last commit",
         [done](VcsState& s, const fs::path&) {
             // An amend needs nothing staged: the new message alone would replace the last commit.
             return done(commit_in_window(s, "main", std::nullopt, "evil", CommitOptions{.amend = true}));
         }},
        {"stash",
         [](VcsState& s, const fs::path&) {
             return stash_push_in_window(s, "main", std::nullopt, std::string("evil"), true, false);
         }},
        {"reset",
         [](VcsState& s, const fs::path&) {
             return operation_in_window(s, "main", std::nullopt, 1, ResetOperation{.commit = "HEAD"},
                                        [](const std::string&) {});
         }},
        {"add a remote",
         [](VcsState& s, const fs::path&) {
             // The .invalid top-level domain is reserved and never resolves, and adding a remote
             // only writes to the repository's config.
             return edit_remote_of_window(s, "main", std::nullopt,
                                          RemoteAdd{"evil", "https://example.invalid/r.git"});
         }},
        {"push",
         [](VcsState& s, const fs::path&) {
             return remote_op_of_window(s, "main", std::nullopt, 2, PushOp{.set_upstream = true},
                                        [](const std::string&) {});
         }},
        {"fetch",
         [](VcsState& s, const fs::path&) {
             // A fetch counts as a write because it updates remote-tracking refs and FETCH_HEAD in
             // the git folder.
             return remote_op_of_window(s, "main", std::nullopt, 3, FetchOp{}, [](const std::string&) {});
         }},
        {"remove the index lock",
         [](VcsState& s, const fs::path&) { return remove_index_lock_of_window(s, "main", std::nullopt); }},
    };
}

// Four layouts times ten changes give 40 scenes, in the folders 0 to 39.
TEST_F(WritesOutside, EveryChangeIsRefusedWhereTheGitFoldersLeadToAnotherRepository) {
    struct Layout {
        const char* name;
        std::function<void(Scene&)> make;
        // The part of the error that tells which check refused. "the common git folder" does not
        // contain "the git folder", so the first two layouts cannot pass on each other's message:
        // with t1/.fake the git folder lies inside the thread and only the shared one leads out,
        // while elsewhere/gitdir is itself outside.
        const char* cause;
    };
    const std::vector<Layout> layouts{
        {"a thread's .git file names a git folder in it that shares the other's",
         [](Scene& s) { s.in_thread(s.rewritten_thread(s.base / "t1" / ".fake")); }, "the common git folder"},
        {"a thread's .git file names a git folder elsewhere that shares the other's",
         [](Scene& s) { s.in_thread(s.rewritten_thread(s.base / "elsewhere" / "gitdir")); },
         "the git folder"},
        {"a project folder's .git file names the other's git folder",
         [](Scene& s) {
             // The decoy holds nothing but a .git file, in the form git itself writes for
             // worktrees and submodules.
             s.project = s.base / "decoy";
             fs::create_directories(*s.project);
             write_file(*s.project / ".git", "gitdir: " + (s.other / ".git").string() + "\n");
         },
         "the git folder"},
        {"a project folder's core.worktree is the other's work tree",
         [](Scene& s) {
             // Here the git folder is app's own and only the work tree leads away.
             s.project = s.app;
             git_ok(s.app, {"config", "core.worktree", s.other.string()});
         },
         "core.worktree"},
    };
    int n = 0;
    for (const auto& layout : layouts) {
        for (const auto& change : changes()) {
            SCOPED_TRACE(std::string(layout.name) + ": " + change.name);
            Scene scene(work() / std::to_string(n++));
            layout.make(scene);
            // Listing must still work in these layouts; it is the write that is refused.
            auto set = scene.state.window_repositories("main");
            ASSERT_TRUE(set && set->current_repo()) << "the window lists no repository";
            const fs::path root = set->current_repo()->root;
            // Written before the snapshot, because root may lie in the other repository, where the
            // new file would otherwise count as a change made by the command.
            write_file(root / "new.txt", "new\n");
            const std::string before = scene.other_state();

            auto done = change.run(scene.state, root);
            ASSERT_FALSE(done);
            EXPECT_THAT(done.error().message(), HasSubstr(layout.cause));
            EXPECT_THAT(done.error().message(), HasSubstr("outside it"));
            // Catches a command that reports the refusal only after it has written something.
            EXPECT_EQ(scene.other_state(), before);
        }
    }
}

// The counterpart of the test above: a check that refused everything would pass there and fail
// here.
TEST_F(WritesOutside, TheRepositoriesAWindowChoseStillChange) {
    struct Layout {
        const char* name;
        std::function<void(Scene&)> make;
    };
    const std::vector<Layout> layouts{
        {"a thread's own worktree",
         [](Scene& s) {
             // An ordinary worktree also keeps its git folder outside its own root, in app's
             // .git/worktrees, and shares app's common folder, so being outside cannot be enough
             // for a refusal.
             git_ok(s.app, {"worktree", "add", "-q", "-b", "t1", (s.base / "t1").string()});
             s.in_thread(s.base / "t1");
         }},
        {"a project folder that is a repository", [](Scene& s) { s.project = s.app; }},
        {"a project folder below a repository's top",
         [](Scene& s) {
             s.project = s.app / "docs";
             fs::create_directories(*s.project);
         }},
        {"a submodule in a project folder",
         [](Scene& s) {
             // git does not clone submodules from local paths by default, so the file protocol is
             // allowed for this one command. The submodule's git folder ends up in app's
             // .git/modules, and what the command stages goes into app's index, not the
             // submodule's.
             git_ok(s.app,
                    {"-c", "protocol.file.allow=always", "submodule", "add", "-q", s.other.string(), "lib"});
             s.project = s.app / "lib";
         }},
    };
    int n = 0;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Scene scene(work() / std::to_string(n++));
        layout.make(scene);
        auto set = scene.state.window_repositories("main");
        ASSERT_TRUE(set && set->current_repo());
        const fs::path root = set->current_repo()->root;
        write_file(root / "new.txt", "new\n");
        ASSERT_TRUE(create_branch_in_window(scene.state, "main", std::nullopt, "side", std::nullopt, false));
        ASSERT_TRUE(
            change_whole_files(scene.state, "main", {(root / "new.txt").string()}, WholeFileChange::stage));
        // git prints these paths relative to the top of the work tree, so a bare new.txt also
        // shows that root is the top, even when the window is on docs.
        EXPECT_EQ(git_ok(root, {"diff", "--cached", "--name-only"}), "new.txt\n");
        // Two leading spaces mark a branch that exists but is not checked out; the current one
        // would show an asterisk.
        EXPECT_EQ(git_ok(root, {"branch", "--list", "side"}), "  side\n");
    }
}

}  // namespace
}  // namespace tarnwick::vcs
