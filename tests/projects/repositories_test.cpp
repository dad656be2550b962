// Probing, checking, cloning and importing repositories: real git on local repositories, a `git`
// wrapper on PATH that records every run, and a stand-in for the maker's tool.
#include "projects/repositories.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "projects/project_file.h"

namespace tarnwick::projects {
namespace {

using tarnwick::testing::ScopedEnv;
using testing::ProjectsTest;
using testing::read_file;
using testing::write_file;

class Repositories : public ProjectsTest {
protected:
    // The base fixture is built first, so work() can be used for PATH here. Its bin folder leads
    // the search, so git and quorrel are found as the scripts below, while /usr/bin and /bin still
    // supply sh, cat and the real git.
    Repositories() : path_("PATH", (work() / "bin").string() + ":/usr/bin:/bin") {
        const std::string w = work().string();
        // Every git run is recorded, then the real git does the work.
        write_file(work() / "bin" / "git", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + w +
                                               "/git-runs.txt'\nexec /usr/bin/git \"$@\"\n");
        // Without the execute bit a PATH search passes over this script and takes /usr/bin/git,
        // and nothing would be recorded.
        fs::permissions(work() / "bin" / "git", fs::perms::owner_all);
        // `adopt` marks the clone; `model` names the project after the folder's marker, or has none.
        write_file(work() / "bin" / "quorrel",
                   "#!/bin/sh\n"
                   "case \"$1\" in\n"
                   "--version) echo 0.21.0 ;;\n"
                   "adopt) printf adopted > \"$3/adopted.txt\"; [ -f '" +
                       w +
                       "/adopt-fails' ] && { echo no >&2; exit 5; }; exit 0 ;;\n"
                       "model) [ -f \"$4/adopted.txt\" ] || exit 3\n"
                       "  printf "
                       "'{\"projection\":1,\"engine\":\"q\",\"root\":\"r\",\"project\":{\"name\":\"Cloned\"},"
                       "\"repositories\":["
                       "{\"id\":\"lib\",\"role\":\"governed\",\"remote\":\" %s "
                       "\"},{\"id\":\"blank\",\"remote\":\"  \"}]}' "
                       "\"$(cat '" +
                       w +
                       "/lib-url.txt' 2>/dev/null)\" ;;\n"
                       "*) exit 2 ;;\n"
                       "esac\n");
        // The remote of `lib` is the content of lib-url.txt between two spaces, so the reader has
        // to trim it. `model` exits 3 in a folder without adopted.txt, so it needs an earlier
        // `adopt` or a marker written by the test. When adopt-fails exists in the work folder,
        // `adopt` still writes the marker and then exits 5.
        fs::permissions(work() / "bin" / "quorrel", fs::perms::owner_all);
    }

    std::string git_runs() const {
        return fs::exists(work() / "git-runs.txt") ? read_file(work() / "git-runs.txt") : std::string();
    }
    // A repository with one commit, usable as a clone source through the file transport.
    fs::path source(const std::string& name) {
        const fs::path repo = git_repository(name);
        write_file(repo / "README", "x\n");
        // The full path goes round the recording wrapper, and -c supplies an identity so that the
        // commit does not depend on the machine's git settings. README is not added to the index,
        // so this commit has nothing staged from it and needs --allow-empty.
        auto run = platform::run_and_capture(
            {.argv = {"/usr/bin/git", "-C", repo.string(), "-c", "user.name=t", "-c", "user.email=t@t",
                      "commit", "-q", "--allow-empty", "-m", "one"}});
        EXPECT_TRUE(run && run->status.success());
        // Drops whatever building the source recorded, so that git_runs() afterwards shows the
        // runs of the tested calls. A test that needs earlier records must read them before it
        // calls source().
        fs::remove(work() / "git-runs.txt");
        return repo;
    }
    // The lambda holds its own copy of the list, so the callback stays valid after known() has
    // returned.
    KnownPaths known(std::vector<fs::path> paths = {}) {
        return [paths] { return Result<std::vector<fs::path>>(paths); };
    }

    ProjectRegistry registry_;

private:
    ScopedEnv path_;
};

// The first URL looks like an option, and ext:: names a command to run, here one that would create
// `pwned`. The real git may fail on such URLs too, so the error kind alone does not show that it
// was left out; the log and the disk do.
TEST_F(Repositories, RefusedUrlsRunNoGit) {
    const fs::path destination = work() / "dest";
    const std::vector<std::string> urls{"-oProxyCommand=x",
                                        "ext::sh -c touch% " + (work() / "pwned").string(), "fd::3"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        auto cloned = clone_repository(url, destination, {});
        ASSERT_FALSE(cloned);
        EXPECT_EQ(cloned.error().kind_name(), "cloneFailed");
        auto probed = probe_remote_repository(url);
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().kind_name(), "repositoryUnreachable");
    }
    EXPECT_EQ(git_runs(), "");
    EXPECT_FALSE(fs::exists(work() / "pwned"));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(Repositories, ACloneThroughTheFileTransport) {
    const fs::path repo = source("src");
    const fs::path destination = work() / "dest";
    ASSERT_TRUE(clone_repository(repo.string(), destination, {}));
    EXPECT_TRUE(fs::exists(destination / "README") || fs::exists(destination / ".git"));
    // source() emptied the log, so this one line is its whole text. git runs in the destination's
    // parent, and -- ends the options, so the two paths after it cannot be read as switches.
    EXPECT_EQ(git_runs(),
              "-C " + work().string() + " clone -- " + repo.string() + " " + destination.string() + "\n");

    auto again = clone_repository(repo.string(), destination, {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind_name(), "destinationNotEmpty");
    // This test creates neither `known` nor `deep`, so the refusal has to come from comparing the
    // paths, and it must hold for a destination several levels down.
    auto inside = clone_repository(repo.string(), work() / "known" / "deep" / "x", {work() / "known"});
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error().kind_name(), "destinationInsideKnownRepository");
    // A failed clone leaves no folder behind.
    auto failed = clone_repository((work() / "no-such-repo").string(), work() / "failed", {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind_name(), "cloneFailed");
    EXPECT_FALSE(fs::exists(work() / "failed"));
}

TEST_F(Repositories, TheRemoteProbe) {
    auto blank = probe_remote_repository("   ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().kind_name(), "emptyUrl");
    EXPECT_EQ(git_runs(), "");
    const fs::path repo = source("probe");
    EXPECT_TRUE(probe_remote_repository("  " + repo.string() + "  "));
    EXPECT_NE(git_runs().find("ls-remote -- " + repo.string()), std::string::npos);
    auto missing = probe_remote_repository((work() / "missing").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "repositoryUnreachable");
}

TEST_F(Repositories, RemoteUrlsMatch) {
    // Outer spaces, letter case, trailing slashes and a final .git do not count: O/R.git/ loses
    // the slash, then the suffix, and compares equal to o/r.
    EXPECT_TRUE(remote_urls_match("https://GitHub.com/O/R.git/", " https://github.com/o/r "));
    EXPECT_TRUE(remote_urls_match("https://github.com/o/r.git//", "https://github.com/o/r"));
    // The suffix itself is matched by exact case. Here .GIT is not cut off, so r.git is compared
    // with r and differs.
    EXPECT_FALSE(remote_urls_match("https://github.com/o/r.GIT", "https://github.com/o/r"));
    EXPECT_FALSE(remote_urls_match("https://github.com/o/r", "git@github.com:o/r"));
}

TEST_F(Repositories, TheFolderCheck) {
    const fs::path repo = source("checked");
    const fs::path sub = repo / "sub";
    fs::create_directories(sub);
    // git run in `sub` would find the repository above it, so the check has to tell a repository's
    // own root from a folder inside one.
    EXPECT_FALSE(check_import_folder(sub, "x").is_git);
    auto no_origin = check_import_folder(repo, "x");
    EXPECT_TRUE(no_origin.is_git);
    EXPECT_FALSE(no_origin.origin);
    ASSERT_TRUE(platform::run_and_capture(
        {.argv = {"/usr/bin/git", "-C", repo.string(), "remote", "add", "origin", "https://h/o/r.git"}}));
    auto matched = check_import_folder(repo, "https://h/o/r");
    EXPECT_EQ(matched.origin, "https://h/o/r.git");
    EXPECT_TRUE(matched.matches);
    EXPECT_FALSE(check_import_folder(repo, "").matches);
    EXPECT_FALSE(check_import_folder(work() / "plain", "x").is_git);
}

TEST_F(Repositories, AProjectFromAClonedRepository) {
    const fs::path repo = source("origin");
    const fs::path destination = work() / "clone";
    auto blank = create_project_from_repository(registry_, "  ", destination, known(), {});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().kind_name(), "emptyUrl");

    auto created = create_project_from_repository(registry_, repo.string(), destination, known(), {});
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(created->name, "Cloned");
    auto declared = read_project_file(destination);
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->source_repository, repo.string());
    EXPECT_TRUE(project_is_registered(registry_, created->id).value());

    write_file(work() / "adopt-fails", "");
    auto not_adopted =
        create_project_from_repository(registry_, repo.string(), work() / "clone2", known(), {});
    ASSERT_FALSE(not_adopted);
    EXPECT_EQ(not_adopted.error().kind_name(), "adoptFailed");
    // The marker is written before the script fails, so finding it shows that the clone is kept
    // when adoption fails, unlike a failed clone, which leaves no folder.
    EXPECT_TRUE(fs::exists(work() / "clone2" / "adopted.txt"));
}

TEST_F(Repositories, ImportingADeclaredRepository) {
    const fs::path lib = source("lib");
    write_file(work() / "lib-url.txt", lib.string());
    auto not_open = import_declared_repository(registry_, "p", "lib", work() / "lib-copy", known());
    ASSERT_FALSE(not_open);
    EXPECT_EQ(not_open.error().kind_name(), "projectNotOpen");

    const fs::path root = folder("gov");
    // `adopt` is not run in this test, so the marker is written by hand; without it `model` would
    // exit 3.
    write_file(root / "adopted.txt", "");
    ASSERT_TRUE(register_project_root(registry_, "p", root));
    // The model does not list "nope" at all, and it lists "blank" with a remote of spaces. Both
    // are answered as not declared.
    for (const std::string id : {"nope", "blank"}) {
        auto undeclared = import_declared_repository(registry_, "p", id, work() / "lib-copy", known());
        ASSERT_FALSE(undeclared);
        EXPECT_EQ(undeclared.error().kind_name(), "repositoryNotDeclared");
    }
    auto inside = import_declared_repository(registry_, "p", "lib", root / "lib", known({root}));
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error().kind_name(), "destinationInsideKnownRepository");
    // The model gives the remote with a space on either side, so the clone succeeds only if it is
    // trimmed first.
    auto cloned = import_declared_repository(registry_, "p", "lib", work() / "lib-copy", known({root}));
    ASSERT_TRUE(cloned) << cloned.error().message();
    EXPECT_EQ(*cloned, (work() / "lib-copy").string());
    EXPECT_TRUE(fs::exists(work() / "lib-copy" / ".git"));
}

}  // namespace
}  // namespace tarnwick::projects
