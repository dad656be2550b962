/*
 * The members worked out at load time are tested here: where the engine is, whether declared paths
 * exist, and what state the delegate instructions file is in. The tests build small file trees in
 * a temporary home, call the functions directly with a PATH, a home or a Preferences record, and
 * compare the fields that were filled in. The search for an engine runs when none is declared; a
 * declared path is checked as it stands. HOME and PATH belong to the process, so tests that change
 * them do so through a scoped variable.
 */
#include "machine/derived.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "machine/commands.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace tarnwick::machine {
namespace {

using namespace tarnwick::testing;
using nlohmann::json;

// The permissions replace the file's mode, leaving read, write and execute for the owner alone.
void make_executable(const fs::path& file) {
    write_file(file, "#!/bin/sh\n");
    fs::permissions(file, fs::perms::owner_all);
}

class Derived : public TempHome {
protected:
    // It lies inside the home folder, so paths that begin with "~/scratch" reach it too.
    fs::path scratch() const { return home() / "scratch"; }
};

TEST_F(Derived, EngineSearchTakesTheFirstPathFolderThenTheUserFolders) {
    // Folder a exists but is empty, and an engine lies both in b and in a user folder. The answer
    // b therefore shows that an empty folder is passed over and that PATH comes before the user
    // folders.
    const fs::path a = scratch() / "a", b = scratch() / "b";
    fs::create_directories(a);
    make_executable(b / "drovik");
    make_executable(home() / ".cargo" / "bin" / "drovik");

    auto found = find_drovik_executable(a.string() + ":" + b.string(), home());
    ASSERT_TRUE(found.found);
    EXPECT_EQ(*found.found, b / "drovik");
    EXPECT_EQ(found.origin, DrovikOrigin::path);

    found = find_drovik_executable(a.string(), home());
    ASSERT_TRUE(found.found);
    EXPECT_EQ(*found.found, home() / ".cargo" / "bin" / "drovik");
    EXPECT_EQ(found.origin, DrovikOrigin::user_folder);
}

TEST_F(Derived, EngineSearchListsEveryFolderOnceWhenNothingIsFound) {
    const std::string a = (scratch() / "a").string();
    // The PATH text is "a:a/:a/.:::a" with a standing for the full path. The spellings with "/"
    // and "/." count as the same folder, and the empty entries are dropped instead of meaning the
    // working folder. Folder a does not exist yet and is listed all the same.
    auto search = find_drovik_executable(a + ":" + a + "/:" + a + "/.:" + "::" + a, home());
    EXPECT_FALSE(search.found);
    EXPECT_EQ(search.searched,
              (std::vector<fs::path>{a, home() / ".local" / "bin", home() / ".cargo" / "bin"}));
    // A folder holding a folder of that name has no engine; without a home only PATH is searched.
    fs::create_directories(fs::path(a) / "drovik");
    search = find_drovik_executable(a, std::nullopt);
    EXPECT_FALSE(search.found);
    EXPECT_EQ(search.searched, std::vector<fs::path>{a});
}

TEST_F(Derived, LoadAnswerWithoutAFileHoldsOnlyTheDerivedMembers) {
    ScopedEnv path("PATH", (scratch() / "empty").string());
    // Parsing into plain json sorts the members, so this compares their values and not their
    // order.
    json answer = json::parse(to_json(load_preferences_for_front_end()).dump());
    // No engine is found, yet drovikarExeMissing is false: it speaks of a declared path, and none
    // is declared here. The failed search shows in the list of folders.
    json expected = {{"drovikarExeMissing", false},
                     {"drovikarExeSearched",
                      {(scratch() / "empty").string(), (home() / ".local/bin").string(),
                       (home() / ".cargo/bin").string()}},
                     {"stellwortClientTokenPathMissing", false}};
    EXPECT_EQ(answer, expected);
}

TEST_F(Derived, DeclaredEngineAndTokenPathsAreChecked) {
    make_executable(scratch() / "drovik");
    write_file(scratch() / "token", "t");
    // The same files by paths relative to the working folder: they would be found only from there.
    const std::string relative_exe = fs::relative(scratch() / "drovik").string();
    const std::string relative_token = fs::relative(scratch() / "token").string();
    // The relative path does lead to the file from here, so the "missing" expected below must come
    // from the path being relative.
    ASSERT_TRUE(fs::is_regular_file(relative_exe));
    struct Case {
        std::optional<std::string> exe, token;
        bool exe_missing, token_missing;
    };
    // Blank values differ: an empty engine path counts as declared and missing, while a token path
    // of spaces counts as not declared.
    for (const auto& c : std::vector<Case>{
             {(scratch() / "drovik").string(), (scratch() / "token").string(), false, false},
             {relative_exe, relative_token, true, true},
             {scratch().string(), scratch().string(), true, true},  // folders do not count
             {"", "   ", true, false},
             {(scratch() / "gone").string(), (scratch() / "gone").string(), true, true},
             {std::nullopt, std::nullopt, false, false},
         }) {
        Preferences p;
        p.drovikar_exe = c.exe;
        p.stellwort_client_token_path = c.token;
        // A left-over value is planted to show that resolving clears or replaces it instead of
        // letting it through.
        p.drovikar_exe_found = "stale";
        resolve_drovik_executable(p);
        EXPECT_EQ(p.drovikar_exe_missing, c.exe_missing) << c.exe.value_or("(none)");
        EXPECT_EQ(p.stellwort_client_token_path_missing, c.token_missing) << c.token.value_or("(none)");
        if (c.exe) {
            EXPECT_FALSE(p.drovikar_exe_found);
            EXPECT_FALSE(p.drovikar_exe_searched);
        } else {
            // Comparing the two flags for inequality asks for exactly one of them: either the
            // engine found or the folders searched. Which one it is depends on the PATH of the
            // machine that runs the test.
            EXPECT_NE(p.drovikar_exe_found.has_value(), p.drovikar_exe_searched.has_value());
        }
    }
}

TEST_F(Derived, DelegateInstructionsFileStates) {
    write_file(home() / "notes.md", "Deliver this.");
    // The limit is inclusive: a file of exactly kDelegateFileLimit bytes is deliverable, and one
    // byte more is too large.
    write_file(scratch() / "exact", std::string(kDelegateFileLimit, 'x'));
    write_file(scratch() / "over", std::string(kDelegateFileLimit + 1, 'x'));
    write_file(scratch() / "empty", "");
    // The length is given because the text holds NUL bytes; without it the string would end before
    // the first of them.
    write_file(scratch() / "utf16", std::string("\xff\xfeh\0i\0", 6));
    fs::create_directories(scratch() / "folder");
    struct Case {
        std::optional<std::string> declared;
        std::optional<DelegateState> state;
    };
    // A blank declaration gives no state at all, as if nothing were declared. A folder, or a path
    // that goes on below a plain file, is missing and not unreadable.
    for (const auto& [declared, state] : std::vector<Case>{
             {std::nullopt, std::nullopt},
             {" \t", std::nullopt},
             {"~/notes.md", DelegateState::deliverable},
             {"~/./scratch/../notes.md", DelegateState::missing},  // ".." never climbs out of home
             {"~//scratch/./exact", DelegateState::deliverable},
             {"~\\notes.md", DelegateState::missing},  // not expanded, and relative
             {"notes.md", DelegateState::missing},
             {(home() / "notes.md/below").string(), DelegateState::missing},
             {(scratch() / "folder").string(), DelegateState::missing},
             {(scratch() / "exact").string(), DelegateState::deliverable},
             {(scratch() / "over").string(), DelegateState::too_large},
             {(scratch() / "empty").string(), DelegateState::deliverable},
             {(scratch() / "utf16").string(), DelegateState::unreadable},
         }) {
        Preferences p;
        p.delegate_instructions_file = declared;
        fill_delegate_state(p);
        EXPECT_EQ(p.delegate_instructions_file_state, state) << declared.value_or("(none)");
    }
    Preferences p;
    p.delegate_instructions_file = "~/notes.md";
    auto read = read_delegate_instructions(p);
    // The path answered is the expanded one, not the declared text with its "~".
    EXPECT_EQ(read.path, home() / "notes.md");
    EXPECT_EQ(read.text, "Deliver this.");
}

TEST_F(Derived, UnreadableDelegateFileIsUnreadable) {
    const fs::path closed = scratch() / "closed";
    write_file(closed, "x");
    // The mode is taken away after the write, since an ordinary user could no longer open the file
    // for writing.
    fs::permissions(closed, fs::perms::none);
    let_others_reach(closed, root());
    // Root can read a file whatever its mode, so in a run as root the closed file would count as
    // deliverable. The check therefore runs without privileges and hands its result back as text.
    EXPECT_EQ(run_as_unprivileged(
                  [&closed] {
                      Preferences p;
                      p.delegate_instructions_file = closed.string();
                      fill_delegate_state(p);
                      const auto state = p.delegate_instructions_file_state;
                      return state ? std::string(to_text(*state)) : std::string("(none)");
                  },
                  scratch()),
              to_text(DelegateState::unreadable));
}

TEST_F(Derived, DelegateFileWithoutAHomeIsMissing) {
    // Without HOME the "~" cannot be expanded; the declared file is then missing, which is not the
    // same as having no state.
    ScopedEnv no_home("HOME", std::nullopt);
    Preferences p;
    p.delegate_instructions_file = "~/notes.md";
    fill_delegate_state(p);
    EXPECT_EQ(p.delegate_instructions_file_state, DelegateState::missing);
}

TEST(Blank, UnicodeWhiteSpaceOnly) {
    EXPECT_TRUE(is_blank(""));
    // The no-break space and the ideographic space count as white space, not just the ASCII ones.
    EXPECT_TRUE(is_blank(" \t\n\u00a0\u3000"));
    EXPECT_FALSE(is_blank(" x "));
    // A byte that is not valid UTF-8 is not white space, so the text is not blank.
    EXPECT_FALSE(is_blank("\xff"));
}

}  // namespace
}  // namespace tarnwick::machine
