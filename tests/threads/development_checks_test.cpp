// The checks of a development before it is retired, on real repositories and worktrees: which
// worktrees hold uncommitted work, and how far each branch is merged.
#include "threads/developments/development_checks.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include <cstdlib>

#include "core/folders.h"
#include "git/git_fixture.h"
#include "projects/project_file.h"
#include "projects/state_store.h"

namespace tarnwick::threads {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;

// Runs the checks on repositories and worktrees made under work(), with the development read back
// from a record that store writes. A check is given just an id, so the record has to be stored
// before the call, and its roots decide which folders and branches are looked at. Answers are
// compared in the order of those roots. The last tests follow how a trunk is chosen for a
// repository and when the owning project gives a merge context.
class DevelopmentChecksTest : public tarnwick::testing::GitTest {
protected:
    fs::path folder() const { return app::developments_dir().value(); }

    // A development of the given roots and threads, stored under its id.
    void store(const std::string& id, const std::vector<DevelopmentRoot>& roots,
               const std::vector<DevelopmentThread>& threads = {}) {
        Development development{.id = id, .name = id, .roots = roots, .threads = threads};
        // A fatal assertion leaves only this helper. The calling test records the failure and goes
        // on, so a check that then finds no record may be a consequence of a failed write here.
        ASSERT_TRUE(write_development(folder(), development));
    }
    // Cuts the answer down to folder name and flag, so expectations do not depend on the temporary
    // path the test runs in.
    std::vector<std::pair<std::string, bool>> dirty(const std::string& id) {
        auto checked = development_dirty_check(id);
        EXPECT_TRUE(checked) << checked.error().message();
        std::vector<std::pair<std::string, bool>> out;
        // A failed check has already been recorded above. The empty fallback keeps the loop from
        // reading a value that is not there.
        for (const auto& entry : checked.value_or(std::vector<RootDirtiness>{}))
            out.emplace_back(fs::path(entry.root).filename().string(), entry.dirty);
        return out;
    }
    // A worktree of the repository on a new branch.
    fs::path worktree(const fs::path& repo, const std::string& name) {
        // The worktrees sit beside the repository and not inside it, so they do not turn up as
        // untracked files of the repository itself.
        const fs::path path = work() / ".worktrees" / name;
        // Git refuses to check out one branch in two worktrees, so each name needs its own branch.
        // The name is also the last folder of the path, which is what dirty() reports.
        git_ok(repo, {"worktree", "add", "-q", "-b", "dev/" + name, path.string()});
        return path;
    }
};

TEST_F(DevelopmentChecksTest, OnlyTheInstructionFilesChangedIsNotDirty) {
    const auto repo = work() / "app";
    init_repo(repo);
    const auto only_own = worktree(repo, "own");
    const auto other = worktree(repo, "other");
    const auto relative = worktree(repo, "relative");
    // This path is not created: it stands for a worktree that was removed while the record still
    // lists it.
    const auto missing = work() / "gone";
    const auto empty = work() / "empty";
    fs::create_directories(empty);
    const auto not_git = work() / "plain";
    write_file(not_git / "file.txt", "x");

    // Names git would quote without -z: a space, a non-ASCII letter, a quote.
    const auto own_file = only_own / ".agent" / "rol \"escritor\" ñ.md";
    // Written but not added, so git reports it as untracked. It has to be recognised by its path
    // as the file thread t1 names.
    write_file(own_file, "instructions");
    write_file(other / ".agent" / "writer.md", "instructions");
    // The one change in this worktree that no thread names. It alone makes "other" dirty where
    // "own" is not.
    write_file(other / "src.txt", "work");
    write_file(relative / ".agent" / "reviewer.md", "instructions");
    // The threads name their instruction files in three ways: by absolute path (t1, t2), by a path
    // relative to the worktree (t3) and not at all (t4). The relative form must match the file in
    // the third root, or "relative" would come out dirty.
    store("d",
          {{Role::governed, repo.string(), only_own.string(), "dev/own"},
           {Role::governed, repo.string(), other.string(), "dev/other"},
           {Role::governed, repo.string(), relative.string(), "dev/relative"},
           {Role::governed, repo.string(), missing.string(), "x"},
           {Role::governed, repo.string(), empty.string(), "x"},
           {Role::governed, repo.string(), not_git.string(), "x"}},
          {{"t1", "writer", own_file.string()},
           {"t2", "writer", (other / ".agent" / "writer.md").string()},
           {"t3", "reviewer", ".agent/reviewer.md"},
           {"t4", "tester", std::nullopt}});
    // The folder that is gone and the empty one hold nothing to lose, so they are clean although
    // git cannot answer for them. "plain" is no repository either, but it has a file in it and
    // counts as dirty.
    EXPECT_THAT(dirty("d"),
                ElementsAre(std::pair("own", false), std::pair("other", true), std::pair("relative", false),
                            std::pair("gone", false), std::pair("empty", false), std::pair("plain", true)));

    // A tracked instruction file that changed counts as the launch's own as well.
    git_ok(only_own, {"add", "-A"});
    // Once committed, the file is tracked, so the rewrite below shows as a modification and not as
    // an untracked file.
    git_ok(only_own, {"commit", "-q", "-m", "instructions"});
    write_file(own_file, "rewritten");
    EXPECT_THAT(dirty("d")[0], std::pair("own", false));
    // Renaming it away is another change.
    git_ok(only_own, {"mv", own_file.string(), (only_own / "moved.md").string()});
    // The new path, moved.md, is named by no thread, so the exception for instruction files does
    // not cover it even though the content came from one.
    EXPECT_THAT(dirty("d")[0], std::pair("own", true));
}

TEST_F(DevelopmentChecksTest, MergedAheadGoneDetachedAndUnknown) {
    const auto repo = work() / "app";
    init_repo(repo);
    // Created at the tip of main and given no commit of its own, so it is zero ahead.
    git_ok(repo, {"branch", "merged"});
    git_ok(repo, {"checkout", "-q", "-b", "ahead"});
    commit_file(repo, "a.txt", "a");
    commit_file(repo, "b.txt", "b");
    // main stays where it was, so the two commits are on "ahead" alone and the count for that
    // branch is 2.
    git_ok(repo, {"checkout", "-q", "main"});
    // The test creates none of the /w folders, so the answers have to come from the repository and
    // the recorded branch. "deleted" was never a branch here, "HEAD" is the name git gives for a
    // detached checkout, and "nowhere" is no folder at all.
    store("d", {{Role::governance, repo.string(), "/w1", "merged"},
                {Role::governed, repo.string(), "/w2", "ahead"},
                {Role::governed, repo.string(), "/w3", "deleted"},
                {Role::governed, repo.string(), "/w4", "HEAD"},
                {Role::governed, (work() / "nowhere").string(), "/w5", "b"}});
    auto checked = development_merge_check("d");
    ASSERT_TRUE(checked) << checked.error().message();
    std::vector<std::string> answers;
    for (const auto& status : *checked) {
        auto json = to_json(status);
        // The repository path changes from run to run. The reason under "unknown" is reduced to a
        // mark as well, so the text below shows whether there was a reason and not its wording.
        json.erase("repo");
        if (!json["unknown"].is_null()) json["unknown"] = "…";
        answers.push_back(json.dump());
    }
    // Comparing dumped text fixes the order of the keys too. "into" is filled in just for the
    // merged branch, and a branch that is gone is a definite answer, with no reason under
    // "unknown".
    EXPECT_THAT(
        answers,
        ElementsAre(
            R"({"merged":true,"ahead":0,"branch":"merged","into":"main","unknown":null,"gone":false})",
            R"({"merged":false,"ahead":2,"branch":"ahead","into":null,"unknown":null,"gone":false})",
            R"({"merged":false,"ahead":0,"branch":"deleted","into":null,"unknown":null,"gone":true})",
            R"({"merged":false,"ahead":0,"branch":"HEAD","into":null,"unknown":"…","gone":false})",
            R"({"merged":false,"ahead":0,"branch":"b","into":null,"unknown":"…","gone":false})"));
    EXPECT_EQ(checked->at(3).unknown,
              "the worktree is on a detached HEAD, so there is no branch to compare with the trunk");

    // What a retirement would name as unintegrated: the ahead, the detached and the unknown roots.
    auto development = read_development(folder(), "d").value();
    auto lines = unintegrated_work_lines(development_merge_states(development));
    // Of the five roots, the merged one and the one whose branch is gone are left out, though the
    // latter also has merged false. The other three keep the order of the roots.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ahead (2 commits sin integrar)");
    EXPECT_TRUE(lines[1].starts_with("HEAD (no se pudo comprobar: the worktree is on a detached HEAD"))
        << lines[1];
    EXPECT_TRUE(lines[2].starts_with("b (no se pudo comprobar: ")) << lines[2];
}

TEST_F(DevelopmentChecksTest, ADevelopmentWithoutRootsAnswersEmptyLists) {
    store("bare", {});
    EXPECT_TRUE(development_dirty_check("bare").value().empty());
    EXPECT_TRUE(development_merge_check("bare").value().empty());
    // A development without roots gives a successful empty answer. A development without a record
    // gives an error that names the id.
    auto missing = development_merge_check("nobody");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "development 'nobody' does not exist in this installation.");
}

TEST_F(DevelopmentChecksTest, AnIdOutsideTheFolderRunsNothing) {
    // A record elsewhere in the maker's folder, with a dirty worktree git would look at.
    const auto repo = work() / "app";
    init_repo(repo);
    write_file(repo / "dirty.txt", "x");
    Development elsewhere{
        .id = "x",
        .name = "x",
        .roots = std::vector<DevelopmentRoot>{{Role::governed, repo.string(), repo.string(), "main"}}};
    // The record lies in a sibling of the developments folder, so "../threads/x" would reach it if
    // the id were simply joined to the path.
    ASSERT_TRUE(write_development(quorrel_home() / "threads", elsewhere));

    // Every git run from here on is noted.
    const auto bin = root() / "bin";
    const auto runs = root() / "git-runs";
    // The wrapper appends its arguments to the note file and then becomes the real git, so callers
    // still get real answers. It goes on PATH after init_repo, which keeps the setup's own runs
    // out of the notes.
    write_file(bin / "git", "#!/bin/sh\necho \"$@\" >> '" + runs.string() + "'\nexec /usr/bin/git \"$@\"\n");
    ::chmod((bin / "git").c_str(), 0755);
    tarnwick::testing::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));

    // Covers both kinds of separator, a nested path that does not climb, and the bare parent.
    for (const std::string id : {"../threads/x", "..\\threads\\x", "threads/x", ".."}) {
        auto dirty = development_dirty_check(id);
        ASSERT_FALSE(dirty) << id;
        EXPECT_EQ(dirty.error().kind_name(), "developmentMissing");
        auto merged = development_merge_check(id);
        ASSERT_FALSE(merged) << id;
        EXPECT_EQ(merged.error().kind_name(), "developmentMissing");
    }
    // The note file is created by the first run of the wrapper, so its absence after these eight
    // calls means that none of them started git through PATH.
    EXPECT_FALSE(fs::exists(runs)) << read_file(runs);
    // The wrapper itself is what git runs through: a real check notes its runs.
    store("d", {{Role::governed, repo.string(), repo.string(), "main"}});
    EXPECT_THAT(dirty("d"), ElementsAre(std::pair("app", true)));
    EXPECT_TRUE(fs::exists(runs));
}

TEST_F(DevelopmentChecksTest, TrunksComeFromTheModelTheProjectOrMain) {
    // The first two entries are one folder written in two ways, and the first has a blank branch.
    // The lookup has to go past it to reach "develop".
    const projects::GovernanceModel model = nlohmann::ordered_json::parse(R"({"repositories":[
        {"path":"C:\\src\\app\\","defaultBranch":"  "},
        {"path":"C:/src/app","defaultBranch":"develop"},
        {"path":"/src/lib","defaultBranch":"trunk"}]})");
    struct Case {
        std::optional<projects::GovernanceModel> model;
        std::string repo;
        std::optional<std::string> project;
        std::string trunk;
        TrunkSource source;
    };
    // The rows go down the order of precedence. A match in the model beats the project's
    // "release", and a repository the model does not list takes the project's branch, spaces
    // included. A blank or absent project branch ends at "main".
    const std::vector<Case> cases = {
        {model, "C:\\src\\app", "release", "develop", TrunkSource::model},
        {model, "/src/lib/", std::nullopt, "trunk", TrunkSource::model},
        {model, "/src/other", " release ", " release ", TrunkSource::project},
        {std::nullopt, "/src/lib", "   ", "main", TrunkSource::default_},
        {std::nullopt, "/src/lib", std::nullopt, "main", TrunkSource::default_},
    };
    for (const auto& c : cases) {
        auto trunk = resolve_trunk_branch(c.model, c.repo, c.project);
        EXPECT_EQ(trunk.trunk, c.trunk) << c.repo;
        EXPECT_EQ(trunk.trunk_source, c.source) << c.repo;
        // The repository comes back as it was asked for: "/src/lib/" keeps its final slash though
        // it matched "/src/lib".
        EXPECT_EQ(trunk.repo, c.repo);
    }
}

TEST_F(DevelopmentChecksTest, TheMergeContextOnlyForAProjectThatProposesOnItsOwn) {
    store("d", {{Role::governance, "/gov", "/w1", "g"},
                {Role::governed, "/app", "/w2", "a"},
                {Role::governed, "/lib", "/w3", "l"}});
    // No project lists it: no context, and an empty project owns it.
    EXPECT_FALSE(development_merge_context("d").value());
    auto nobody = project_of_development("d");
    ASSERT_TRUE(nobody);
    EXPECT_FALSE(nobody->state);
    EXPECT_FALSE(nobody->declared.trunk);

    const auto root = work() / "project";
    init_repo(root);
    auto declared = projects::create_project_file(root, "P", "", std::nullopt).value();
    declared.trunk = "release";
    ASSERT_TRUE(projects::write_project_file(root, declared));
    // Ownership is read from the project's list of ids. The development's record does not name its
    // project.
    ASSERT_TRUE(projects::save_project_state({.id = "p", .root = root.string(), .development_ids = {"d"}}));
    EXPECT_EQ(project_of_development("d").value().state->id, "p");
    // The project owns the development now, but auto_propose has not been turned on, so there is
    // still no context.
    EXPECT_FALSE(development_merge_context("d").value());

    declared.auto_propose = true;
    ASSERT_TRUE(projects::write_project_file(root, declared));
    // No tool on PATH to read the model: each trunk falls back to the project's.
    tarnwick::testing::ScopedEnv path("PATH", (root / "no-bin").string());
    auto context = development_merge_context("d").value();
    ASSERT_TRUE(context);
    // Three roots give two entries, because the governance root is left out.
    ASSERT_EQ(context->size(), 2u);
    EXPECT_EQ(context->at(0).repo, "/app");
    EXPECT_EQ(context->at(1).repo, "/lib");
    EXPECT_EQ(context->at(1).trunk, "release");
    EXPECT_EQ(context->at(1).trunk_source, TrunkSource::project);
    // An unreadable record has no context either.
    write_file(folder() / "d.json", "{");
    // The project still lists the id, so ownership is not enough: the record has to be readable as
    // well.
    EXPECT_FALSE(development_merge_context("d").value());
}

}  // namespace
}  // namespace tarnwick::threads
