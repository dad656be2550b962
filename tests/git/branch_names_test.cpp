#include "git/branch_names.h"

#include <gtest/gtest.h>

#include "git/queries.h"
#include "git_fixture.h"

namespace tarnwick::git {
namespace {

using tarnwick::testing::init_repo;

// Every name is also put to the real git, in a repository on a branch (where "@" means HEAD).
class BranchNames : public tarnwick::testing::GitTest {
protected:
    void SetUp() override { init_repo(repo); }

    // git takes the name as a branch and reads it as itself.
    bool git_takes(const std::string& name) const {
        platform::SpawnOptions options;
        options.argv = {"git", "-C", repo.string(), "check-ref-format", "--branch", name};
        auto run = platform::run_and_capture(options);
        EXPECT_TRUE(run) << "git could not start";
        if (!run || !run->status.success()) return false;
        std::string out = run->out;
        if (out.ends_with('\n')) out.pop_back();
        return out == name;
    }

    const fs::path repo = work() / "repo";
};

TEST_F(BranchNames, GitsRulesAndOurFewMore) {
    struct Case {
        std::string name;
        bool allowed;
    };
    for (const auto& [name, allowed] : std::vector<Case>{
             {"main", true},       {"feature/login", true},
             {"fix-42", true},     {"release-1.2", true},
             {"a.b/c_d+e", true},  {"ünï/ção", true},
             {"x.lock.y", true},   {"a-", true},
             {"a/-b", true},       {"foo@", true},
             {"@foo", true},       {"a{b}", true},
             {"head", true},       {"refs", true},
             {"heads/x", true},    {"origin/main", true},
             {"", false},          {"@", false},
             {"HEAD", false},      {"refs/heads/main", false},
             {"refs/x", false},    {"-x", false},
             {"--help", false},    {"/x", false},
             {"x/", false},        {"x.", false},
             {"a/b.", false},      {"x.lock", false},
             {"a.lock/b", false},  {"a/b.lock", false},
             {".a", false},        {"a/.b", false},
             {"a/.lock", false},   {"a..b", false},
             {"a//b", false},      {"a/./b", false},
             {"a@{b", false},      {"@{-1}", false},
             {"a b", false},       {"a\tb", false},
             {"a\nb", false},      {std::string("a\0b", 3), false},
             {"a\x1b[31m", false}, {"a\x7f", false},
             {"a\u0085b", false},  // a C1 control: git would take it, nobody could read it
             {"a\xff", false},     // not UTF-8
             {"a~1", false},       {"a^", false},
             {"a:b", false},       {"a?", false},
             {"a*", false},        {"a[b", false},
             {"a\\b", false},
         }) {
        EXPECT_EQ(is_allowed_branch_name(name), allowed) << name;
        // Every name we take, git takes as it is.
        if (allowed) {
            EXPECT_TRUE(git_takes(name)) << name;
        }
    }
    // The names git takes that we refuse on purpose: "@" is HEAD, and a branch "refs/heads/main"
    // would be refs/heads/refs/heads/main.
    for (const std::string taken_by_git : {"@", "refs/heads/main", "refs/x"}) {
        EXPECT_TRUE(git_takes(taken_by_git)) << taken_by_git;
        EXPECT_FALSE(is_allowed_branch_name(taken_by_git)) << taken_by_git;
    }
}

TEST_F(BranchNames, EveryShortNameOfTrickyPartsAgreesWithGit) {
    // All names of up to three parts from pieces that git's rules turn on. Where we and git differ,
    // it is only because of the rules we add.
    const std::vector<std::string> pieces{"a", ".", "/", "@", "{", "-", "lock", "refs"};
    std::vector<std::string> names{""};
    for (std::size_t from = 0, length = 0; length < 3; ++length) {
        const std::size_t to = names.size();
        for (std::size_t i = from; i < to; ++i)
            for (const auto& piece : pieces) names.push_back(names[i] + piece);
        from = to;
    }
    int allowed = 0;
    for (const auto& name : names) {
        const bool ours = is_allowed_branch_name(name);
        const bool gits = !name.empty() && git_takes(name);
        if (ours) {
            ++allowed;
            EXPECT_TRUE(gits) << "we take '" << name << "' and git does not";
        } else if (gits) {
            EXPECT_TRUE(name == "@" || name.starts_with("refs/"))
                << "git takes '" << name << "' and we do not";
        }
    }
    EXPECT_GT(allowed, 50);  // the walk reached names on both sides
}

TEST_F(BranchNames, TheRepositoryQueryAsksGitOnlyAfterOurRules) {
    EXPECT_EQ(is_valid_branch_name(repo, "feature/x"), OptionalBool::yes);
    for (const std::string refused : {"@", "refs/heads/main", "-x", "a..b"})
        EXPECT_EQ(is_valid_branch_name(repo, refused), OptionalBool::no) << refused;
}

}  // namespace
}  // namespace tarnwick::git
