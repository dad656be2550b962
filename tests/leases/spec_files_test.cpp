// The specification files of a claim: the declared one read from the governance clone's HEAD, else
// its working file (never one outside the clone), and the names a server version's files take.
#include "leases/spec_files.h"

#include <gtest/gtest.h>

#include "leases_fixture.h"

namespace tarnwick::testing {
namespace {

using leases::SpecFile;

class ClaimSpecFiles : public LeasesTest {};

TEST_F(ClaimSpecFiles, TheDeclaredSpecIsReadAtHeadElseFromTheWorkingFile) {
    // Forty characters are a full SHA-1 hash, so a newline at the end of git's output cannot get
    // into the comparisons with the commit field.
    const auto head = git_ok(repo(), {"rev-parse", "HEAD"}).substr(0, 40);
    commit_file(repo(), "specs/auth.md", "at head\n");
    const auto commit = git_ok(repo(), {"rev-parse", "HEAD"}).substr(0, 40);
    EXPECT_NE(commit, head);
    EXPECT_EQ(leases::read_declared_spec_files(repo(), "specs/auth.md"),
              (std::vector<SpecFile>{{"auth.md", "at head\n", tasks::text_digest("at head\n"), commit}}));
    // Written but not committed, so HEAD does not have it: the text comes from the working file,
    // and the commit stays empty because no commit holds that text.
    write_file(repo() / "specs" / "new.md", "only here\n");
    EXPECT_EQ(
        leases::read_declared_spec_files(repo(), "specs/new.md"),
        (std::vector<SpecFile>{{"new.md", "only here\n", tasks::text_digest("only here\n"), std::nullopt}}));
    // The file is written first so that the empty answer for the path with ".." is about leaving
    // the clone and not about a file that does not exist.
    write_file(work() / "outside.md", "not the clone's\n");
    EXPECT_TRUE(leases::read_declared_spec_files(repo(), "../outside.md").empty());
    EXPECT_TRUE(leases::read_declared_spec_files(repo(), std::nullopt).empty());
    EXPECT_TRUE(leases::read_declared_spec_files(repo(), "specs/none.md").empty());
    EXPECT_FALSE(leases::read_base_commit(work()));
}

TEST(ServerSpecFiles, AFileTakesThePathsLastNameOnlyWhenItIsPlain) {
    // The last name is kept at 128 characters and given up at 129. An empty last name, ".." or a
    // name with a space also falls back to a name built from the version number, here 3.
    for (const auto& [path, want] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"specs/auth.md", "auth.md"},
             {std::nullopt, "spec-v3.md"},
             {"specs/..", "spec-v3.md"},
             {"specs/a b.md", "spec-v3.md"},
             {"specs/" + std::string(129, 'a'), "spec-v3.md"},
             {"specs/" + std::string(128, 'a'), std::string(128, 'a')},
             {"specs/", "spec-v3.md"},
         })
        EXPECT_EQ(leases::server_spec_file_name(path, 3), want) << path.value_or("(none)");
    // The criteria go into a second file, one "- id: text" line each, joined by newlines with none
    // after the last.
    const auto files =
        leases::server_spec_files("specs/auth.md", 3, "body", {{"C1", "one"}, {"C2", "two"}}, "");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].name, "spec-v3-criteria.md");
    EXPECT_EQ(files[1].content, "- C1: one\n- C2: two");
    // An empty revision stays a present, empty string; it is not turned into "no revision".
    EXPECT_EQ(files[1].revision, std::optional<std::string>(""));
    // Without criteria there is no second file, not an empty one.
    EXPECT_EQ(leases::server_spec_files(std::nullopt, 0, "b", {}, "h").size(), 1u);
}

}  // namespace
}  // namespace tarnwick::testing
