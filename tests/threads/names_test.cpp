/*
 * Pins the rules that turn a typed thread name into a slug, a branch name, a worktree folder and a
 * name for a copy. The slug, name and path tests need no folders on disk. The BranchesInUse tests
 * set up both a list of threads and real folders in a temporary directory, because either one can
 * take a name. Error texts are mostly compared whole, so a change of wording fails here as well.
 */
#include "threads/names.h"

#include <gmock/gmock.h>

#include "support/temp_home.h"
#include "thread_list.h"

namespace tarnwick::threads {
namespace {

using tarnwick::testing::TempDir;
using ::testing::HasSubstr;
using testing::thread;
using testing::ThreadList;

// The rows with a small max show the cut. A slug that does not fit goes back to its last whole
// word: "hello-world" fits in 11, but in 10 it becomes "hello". When the first word alone is too
// long there is nothing to go back to, so "abcdefghijklmnop" with 5 gives an empty slug.
TEST(ThreadNames, SlugTable) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string slug;
    };
    for (const auto& c : std::vector<Case>{
             {"Hello, World!", 40, "hello-world"},
             {"Fix: login form #42", 40, "fix-login-form-42"},
             {"Crème Brûlée", 40, "creme-brulee"},
             {"Ärger über Öl", 40, "arger-uber-ol"},
             {"Straße", 40, "strasse"},
             {"Æsir œuvre", 40, "aesir-uvre"},  // œ is outside Latin-1: a separator
             {"ÐØ x", 40, "o-x"},
             {"Ý þ ÿ × ÷ 5", 40, "5"},
             {"--a--b--", 40, "a-b"},
             {"日本語 tag", 40, "tag"},
             {"hello-world", 11, "hello-world"},
             {"hello-world", 10, "hello"},
             {"hello-world-again", 10, "hello"},
             {"abcdefghijklmnop", 5, ""},
             {"ab cd", 2, "ab"},
             {"ab cd", 1, ""},
             {"any text", 0, ""},
             {"", 40, ""},
             {"bad \xff byte", 40, "bad-byte"},
         }) {
        // The text and the limit are both printed because the same text appears under several
        // limits.
        EXPECT_EQ(slugify(c.text, c.max), c.slug) << c.text << " / " << c.max;
    }
}

// Unlike the slugs above, a branch slug that is too long is cut hard at 100 characters. A single
// word of 150 letters therefore still gives a usable name, where falling back to a whole word
// would leave nothing.
TEST(ThreadNames, BranchSlugTable) {
    const std::string letters150(150, 'x');
    const std::string words150 = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "word ";  // 30 words: 149 slug characters
        return s;
    }();
    // Twenty times the five characters of "word-" is exactly 100, so the expected slug ends in the
    // dash the cut lands on.
    std::string dashed20;
    for (int i = 0; i < 20; ++i) dashed20 += "word-";
    struct Case {
        std::string name;
        std::string slug;  // empty: refused
        std::string reason = {};
    };
    // Reserved names are matched against the finished slug as a whole. "COM1" is refused as
    // 'com1', while "con.txt" passes because its dot has already become a dash, and "com10" and
    // "auxiliary" merely start like a reserved name.
    for (const auto& c : std::vector<Case>{
             {"Fix login", "fix-login"},
             {"  Ñandú 2  ", "nandu-2"},
             {"Refactor (copia 3)", "refactor-copia-3"},
             {letters150, std::string(100, 'x')},
             {words150, dashed20},  // cut at 100 characters, not at a word
             {"COM1", "", "'com1' is a name Windows reserves and cannot be used as a directory"},
             {"nul", "", "'nul' is a name Windows reserves and cannot be used as a directory"},
             {"Lpt9", "", "'lpt9' is a name Windows reserves and cannot be used as a directory"},
             {"con.txt", "con-txt"},
             {"com10", "com10"},
             {"com0", "com0"},
             {"auxiliary", "auxiliary"},
             {"¿?", "", "it has no letters or digits to build a branch name from"},
             {"", "", "it has no letters or digits to build a branch name from"},
         }) {
        auto slug = branch_slug(c.name);
        if (c.slug.empty()) {
            ASSERT_FALSE(slug) << c.name;
            EXPECT_EQ(slug.error().kind_name(), "invalidThreadName");
            // The message quotes the name as it was typed; the reason inside it quotes the slug.
            EXPECT_EQ(slug.error().message(),
                      "'" + c.name + "' cannot be used as a thread name: " + c.reason);
        } else {
            EXPECT_EQ(slug, c.slug) << c.name;
        }
    }
}

TEST(ThreadNames, CleanNames) {
    EXPECT_EQ(clean_thread_name("  Fix login \t\n"), "Fix login");
    EXPECT_EQ(clean_thread_name("\u00a0\u3000Nombre\u2003"), "Nombre");  // Unicode white space too

    // The quotes in the message are empty because the name is reported after trimming.
    auto blank = clean_thread_name(" \t\u00a0 ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(
        blank.error().message(),
        "'' cannot be used as a thread name: un hilo sin nombre no se puede distinguir de otro en la lista");

    auto too_long = clean_thread_name(std::string(201, 'x'));
    ASSERT_FALSE(too_long);
    EXPECT_THAT(too_long.error().message(),
                ::testing::EndsWith(": el nombre de un hilo no puede pasar de 200 caracteres"));

    // The limit counts characters, not bytes, and applies after trimming: 200 accented letters
    // between two spaces pass, and one more letter is refused.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "é";  // 200 characters, 400 bytes
    EXPECT_EQ(clean_thread_name(" " + accented + " "), accented);
    EXPECT_FALSE(clean_thread_name(accented + "é"));
}

TEST(ThreadNames, WorktreePaths) {
    EXPECT_EQ(thread_worktree_path("/src/app", "fix-login", std::nullopt),
              fs::path("/src/.worktrees/app/fix-login"));
    // The trailing slash matters because std::filesystem gives such a path an empty filename; the
    // slot must still be called "app".
    EXPECT_EQ(thread_worktree_path("/src/app/", "fix-login", std::nullopt),
              fs::path("/src/.worktrees/app/fix-login"));
    // A given base takes the place of the repository's parent folder; the .worktrees/app/slug part
    // below it stays the same.
    EXPECT_EQ(thread_worktree_path("/src/app", "fix-login", fs::path("/work")),
              fs::path("/work/.worktrees/app/fix-login"));

    auto nameless = thread_worktree_path("/", "s", std::nullopt);
    ASSERT_FALSE(nameless);
    EXPECT_EQ(nameless.error().message(), "git error: / has no directory name");
    // The base does not help here: the slot is named after the repository's folder, and ".." is no
    // name.
    auto dotdot = thread_worktree_path("/src/..", "s", fs::path("/b"));
    ASSERT_FALSE(dotdot);
    EXPECT_EQ(dotdot.error().message(), "git error: /src/.. has no directory name");

    // A slug names one folder in the repository's slot, never the slot itself or a folder outside.
    for (std::string slug : {"", ".", "..", "a/b", "../../etc"}) {
        auto escaped = thread_worktree_path("/src/app", slug, std::nullopt);
        ASSERT_FALSE(escaped) << slug;
        EXPECT_EQ(escaped.error().kind_name(), "gitError");
    }

    // The way back from a worktree to its base: dropping t, app and .worktrees from
    // /src/.worktrees/app/t leaves /src. A worktree of another shape, or a thread without roots,
    // has no base.
    auto base =
        thread_worktree_base(thread("t", "T", {{"/src/app", "/src/.worktrees/app/t", Role::governed}}));
    EXPECT_EQ(base, fs::path("/src"));
    EXPECT_EQ(thread_worktree_base(thread("t", "T", {{"/r", "/a/b", Role::governed}})), std::nullopt);
    EXPECT_EQ(thread_worktree_base(thread("t", "T")), std::nullopt);
}

// The paths follow the layout thread_worktree_path gives for a repository at src/app. Nothing is
// created here, so a slot exists on disk only once a test makes it.
class BranchesInUse : public ::testing::Test {
protected:
    fs::path repo() const { return dir.path() / "src" / "app"; }
    fs::path slot(const std::string& slug) const { return dir.path() / "src" / ".worktrees" / "app" / slug; }
    TempDir dir;
};

TEST_F(BranchesInUse, ThreadsAndFoldersTakeBranches) {
    auto named = thread("id-1", "Refactor", {{repo().string(), slot("refactor").string(), Role::governed}});
    named.branch = "refactor";
    auto unnamed = thread("3f0c", "Old");  // no branch: its id is its branch
    ThreadList list({named, unnamed});

    // The refactor folder was never created, so this answer comes from the thread's record alone.
    // In the next check the slug "x" differs from the branch, which shows that the branch is what
    // matches.
    EXPECT_EQ(branch_in_use(list, "refactor", "refactor", {repo()}, std::nullopt).value(),
              "el hilo «Refactor» ya está sobre la rama 'refactor'");
    EXPECT_EQ(branch_in_use(list, "3f0c", "x", {repo()}, std::nullopt).value(),
              "el hilo «Old» ya está sobre la rama '3f0c'");
    EXPECT_EQ(branch_in_use(list, "free", "free", {repo()}, std::nullopt).value(), std::nullopt);

    // The file is written just to bring the slot's folder into being; no thread names it.
    tarnwick::testing::write_file(slot("taken") / "x", "");
    EXPECT_EQ(branch_in_use(list, "taken", "taken", {repo()}, std::nullopt).value(),
              "la carpeta " + slot("taken").string() + " ya existe");
    // Another base puts the folder elsewhere.
    EXPECT_EQ(branch_in_use(list, "taken", "taken", {repo()}, dir.path() / "elsewhere").value(),
              std::nullopt);

    // A repository without a folder name is an error, not a branch that is free.
    auto bad = branch_in_use(list, "b", "b", {fs::path("/")}, std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind_name(), "gitError");
}

TEST_F(BranchesInUse, CopyNamesSkipTakenBranchesAndFolders) {
    auto root = [&](const std::string& slug) {
        return Root{repo().string(), slot(slug).string(), Role::governed};
    };
    auto original = thread("t1", "Refactor", {root("refactor")});
    original.branch = "refactor";
    auto first = thread("t2", "Refactor (copia)", {root("refactor-copia")});
    first.branch = "refactor-copia";
    auto second = thread("t3", "Refactor (copia 2)", {root("refactor-copia-2")});
    second.branch = "refactor-copia-2";
    ThreadList list({original, first, second});

    // The two copies are known only by their records at this point. The next step takes number 3
    // with a bare folder, and the suggestion moves on to 4.
    EXPECT_EQ(suggest_copy_name(list, "t1"), "Refactor (copia 3)");
    fs::create_directories(slot("refactor-copia-3"));
    EXPECT_EQ(suggest_copy_name(list, "t1"), "Refactor (copia 4)");

    // With the two recorded copies and folder 3, this fills every number up to 99, the unnumbered
    // "(copia)" counting as the first. The search then gives up with an error.
    for (int n = 4; n <= 99; ++n) fs::create_directories(slot("refactor-copia-" + std::to_string(n)));
    auto none = suggest_copy_name(list, "t1");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind_name(), "threadNameTaken");
    EXPECT_EQ(none.error().message(),
              "'Refactor' cannot be used: ya hay 99 copias suyas. Pick another name.");

    EXPECT_EQ(suggest_copy_name(list, "nobody").error().kind_name(), "threadNotFound");
}

}  // namespace
}  // namespace tarnwick::threads
