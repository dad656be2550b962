/*
 * Checks which folders a thread works in, which threads a path belongs to, and where a thread's
 * session opens. A thread's folders come from its own roots or from the JSON file of the
 * development it names, so the fixture writes those files to a temporary home before any lookup
 * reads them. Lookups by id go through a ThreadList, while the session folder and instruction
 * functions also take a record directly. The last suite needs neither, as it compares plain paths
 * with plain folders.
 */
#include "threads/roots.h"

#include <gmock/gmock.h>

#include "core/folders.h"
#include "support/temp_home.h"
#include "thread_list.h"

namespace tarnwick::threads {
namespace {

using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::thread;
using testing::ThreadList;

// Three developments cover the shapes that matter: d1 has a governed and a governance root, bare
// has no roots at all, and governed has no governance root.
class ThreadRootsTest : public tarnwick::testing::TempHome {
protected:
    void SetUp() override {
        // Within d1, member has an instruction file and plain has none, so the same roots serve
        // both ways of choosing a session folder.
        write_file(developments() / "d1.json", R"({"id":"d1","name":"D","createdAt":"2024-01-01T00:00:00Z",
            "pieces":["p1","p2"],"artifact":"a1",
            "roots":[{"role":"governed","repo":"/r/app","worktree":"/w/app","branch":"dev/app"},
                     {"role":"governance","repo":"/r/gov","worktree":"/w/gov","branch":"dev/gov"}],
            "threads":[{"id":"member","role":"writer","instructions":"/w/gov/.agent/start.md"},
                       {"id":"plain","role":"reader"}]})");
        write_file(developments() / "bare.json",
                   R"({"id":"bare","name":"B","createdAt":"2024-01-02T00:00:00Z"})");
        write_file(developments() / "governed.json",
                   R"({"id":"governed","name":"G","createdAt":"2024-01-03T00:00:00Z",
            "roots":[{"role":"governed","repo":"/r/x","worktree":"/w/x","branch":"b"}]})");
    }
    fs::path developments() const { return app::developments_dir().value(); }

    // The record keeps a root of its own beside the development id. A result of /own/wt therefore
    // shows that the thread's own roots were used, and one under /w that the development's were.
    ThreadRecord in_development(std::string id, std::string development) const {
        auto t = thread(std::move(id), "T", {{"/own/repo", "/own/wt", Role::governed}});
        t.development_id = std::move(development);
        return t;
    }
};

TEST_F(ThreadRootsTest, EffectiveRootsComeFromAStoredDevelopment) {
    ThreadList list({thread("own", "Own", {{"/own/repo", "/own/wt", Role::governed}}),
                     in_development("member", "d1"), in_development("lost", "deleted"),
                     in_development("bare-member", "bare")});
    EXPECT_THAT(thread_root_paths(list, "own").value(), ElementsAre("/own/wt"));
    EXPECT_THAT(thread_root_paths(list, "member").value(), ElementsAre("/w/app", "/w/gov"));
    // No file exists for the development "deleted", so the thread falls back to its own roots.
    EXPECT_THAT(thread_root_paths(list, "lost").value(), ElementsAre("/own/wt"));
    // A stored development without roots still wins over the thread's own: the answer is empty,
    // not /own/wt.
    EXPECT_THAT(thread_root_paths(list, "bare-member").value(), IsEmpty());
    EXPECT_EQ(thread_root_paths(list, "nobody").error().kind_name(), "threadNotFound");
    EXPECT_THAT(thread_root_paths_or_empty(list, "nobody"), IsEmpty());
}

TEST_F(ThreadRootsTest, ThreadsContainingAPath) {
    // The worktree /own/wt2 starts with the text /own/wt, so a plain string prefix test would mix
    // up own and other.
    ThreadList list({thread("own", "Own", {{"/own/repo", "/own/wt", Role::governed}}),
                     in_development("member", "d1"),
                     thread("other", "Other", {{"/x", "/own/wt2", Role::governed}})});
    EXPECT_THAT(threads_containing_path(list, "/own/wt/src/a.txt"), ElementsAre("own"));
    EXPECT_THAT(threads_containing_path(list, "/own/wt"), ElementsAre("own"));
    EXPECT_THAT(threads_containing_path(list, "/own/wt/"), ElementsAre("own"));
    EXPECT_THAT(threads_containing_path(list, "/w/gov/file"), ElementsAre("member"));
    // As text this begins with both /own/wt and /own/wt2, but its last component, wt2x, equals
    // neither wt nor wt2.
    EXPECT_THAT(threads_containing_path(list, "/own/wt2x"), IsEmpty());
    // Resolved, this would be /own/wt2/a, inside the worktree of other. The path matches no
    // thread, neither the one it starts in nor the one it leads to.
    EXPECT_THAT(threads_containing_path(list, "/own/wt/../wt2/a"), IsEmpty());
    EXPECT_THAT(threads_containing_path(list, R"(\own\wt\src)"), ElementsAre("own"));
}

TEST_F(ThreadRootsTest, SessionFolders) {
    // The folder of the development's instruction file for the thread, whatever its roots.
    EXPECT_EQ(thread_session_folder(in_development("member", "d1")), fs::path("/w/gov/.agent"));
    // No instruction file: the first governance root, else the first root.
    EXPECT_EQ(thread_session_folder(in_development("plain", "d1")), fs::path("/w/gov"));
    // The governance root is listed second and still comes before the governed one.
    auto two = thread("two", "Two", {{"/a", "/wa", Role::governed}, {"/b", "/wb", Role::governance}});
    EXPECT_EQ(thread_session_folder(two), fs::path("/wb"));
    auto governed = thread("g", "G", {{"/a", "/wa", Role::governed}, {"/b", "/wb", Role::governed}});
    EXPECT_EQ(thread_session_folder(governed), fs::path("/wa"));

    // The record has /own/wt as its own root, but the rootless development decides, so there is no
    // folder to open in.
    auto rootless = thread_session_folder(in_development("x", "bare"));
    ASSERT_FALSE(rootless);
    EXPECT_EQ(rootless.error().message(), "thread 'x (it has no roots)' was not found");

    // By id, as the terminals ask: a missing thread and a thread without a folder are consoleNoThread.
    ThreadList list({two, in_development("x", "bare")});
    EXPECT_EQ(thread_session_folder_by_id(list, "two"), fs::path("/wb"));
    auto nobody = thread_session_folder_by_id(list, "nobody");
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().kind_name(), "consoleNoThread");
    EXPECT_EQ(
        nobody.error().message(),
        "the thread's console cannot be opened: there is no thread (the thread does not exist, or it has "
        "no folder where its session opens).");
    auto no_folder = thread_session_folder_by_id(list, "x");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().kind_name(), "consoleNoThread");
    // A missing thread gives the same kind, so the data has to say that it is the folder that is
    // lacking.
    EXPECT_EQ(no_folder.error().data()["missing"], "folder");
}

TEST_F(ThreadRootsTest, InstructionsAndGovernanceRoots) {
    EXPECT_EQ(development_thread_instructions(in_development("member", "d1")),
              fs::path("/w/gov/.agent/start.md"));
    EXPECT_EQ(development_thread_instructions(in_development("plain", "d1")), std::nullopt);
    // The development exists but lists no thread called stranger, which gives nothing rather than
    // an error.
    EXPECT_EQ(development_thread_instructions(in_development("stranger", "d1")), std::nullopt);
    EXPECT_EQ(development_thread_instructions(thread("own", "Own")), std::nullopt);
    // Joined to the developments folder, this id would lead to d1.json one level above it. It
    // yields no instructions, although d1 itself lists member.
    EXPECT_EQ(development_thread_instructions(in_development("member", "../d1")), std::nullopt);

    auto root = development_governance_root(developments(), "d1");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->worktree, fs::path("/w/gov"));
    EXPECT_EQ(root->branch, "dev/gov");
    EXPECT_EQ(root->pieces, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(root->artifact, "a1");
    // A development with only governed roots, one with no roots and one with no file all give an
    // empty optional.
    EXPECT_EQ(development_governance_root(developments(), "governed"), std::nullopt);
    EXPECT_EQ(development_governance_root(developments(), "bare"), std::nullopt);
    EXPECT_EQ(development_governance_root(developments(), "missing"), std::nullopt);
}

TEST(WithinRoots, PathsAgainstFolders) {
    // One folder is written with backslashes and is asked for below with forward slashes, so both
    // must count as separators.
    const std::vector<fs::path> folders{"/w/app", R"(C:\w\gov)"};
    EXPECT_TRUE(is_within_roots(folders, "/w/app"));
    EXPECT_TRUE(is_within_roots(folders, "/w/app/src/./a.txt"));
    EXPECT_TRUE(is_within_roots(folders, "C:/w/gov/x"));
    EXPECT_FALSE(is_within_roots(folders, "/w/application"));
    EXPECT_FALSE(is_within_roots(folders, "/w"));
    // The text starts with /w/app, but the path leads to /w/other.
    EXPECT_FALSE(is_within_roots(folders, "/w/app/../other"));
    EXPECT_FALSE(is_within_roots({}, "/w/app"));
    // An empty folder has no components, so a bare prefix comparison would hold for every path; it
    // must contain nothing.
    EXPECT_FALSE(is_within_roots({""}, "/anything"));
}

}  // namespace
}  // namespace tarnwick::threads
