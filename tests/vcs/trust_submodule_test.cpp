// A repository's submodule and a remote on this machine name their own programs: the submodule's
// configuration its filters, text conversion, file monitor, pager and hooks, the remote its hooks.
// While the folder is not trusted, neither the views nor a push run one of them; once trusted, git
// runs them as configured.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "git/file_views.h"
#include "git/git_fixture.h"
#include "git/queries.h"
#include "git/status.h"
#include "git/untrusted.h"
#include "vcs/remote/remote_ops.h"
#include "vcs/state.h"
#include "vcs/status/commands.h"

namespace tarnwick::vcs {
namespace {

using testing::git_ok;
using testing::read_file;
using testing::write_file;

class SubmoduleAndLocalRemote : public testing::GitTest {
protected:
    void SetUp() override {
        testing::GitTest::SetUp();
        marks = work() / "marks";
        // The submodule: its files tell git to use a filter and a text conversion its own
        // configuration will name.
        const fs::path lib = work() / "lib";
        testing::init_repo(lib);
        write_file(lib / ".gitattributes", "*.txt filter=subf diff=subd\n");
        write_file(lib / "lib.txt", "one\n");
        git_ok(lib, {"add", "."});
        git_ok(lib, {"commit", "-q", "-m", "attributes"});
        project = work() / "project";
        repo = project / "repo";
        testing::init_repo(repo);
        git_ok(repo,
               {"-c", "protocol.file.allow=always", "submodule", "add", "-q", lib.string(), "vendor/lib"});
        git_ok(repo, {"commit", "-q", "-m", "submodule"});
        const fs::path sub = repo / "vendor" / "lib";
        const fs::path sub_hooks = work() / "sub-hooks";
        fs::create_directories(sub_hooks);
        for (auto hook : {"post-index-change", "reference-transaction", "post-checkout"})
            hook_marker(sub_hooks / hook, "sub-hook-" + std::string(hook));
        for (const auto& [key, value] : std::initializer_list<std::pair<std::string, std::string>>{
                 {"filter.subf.clean", marker("sub-clean", "cat")},
                 {"filter.subf.smudge", marker("sub-smudge", "cat")},
                 {"diff.subd.textconv", marker("sub-textconv", "cat \"$1\"")},
                 {"core.fsmonitor", marker("sub-fsmonitor", "")},
                 {"core.pager", marker("sub-pager", "cat")},
                 {"core.hooksPath", sub_hooks.string()}})
            git_ok(sub, {"config", key, value});
        // The remote on this machine, with hooks of its own.
        remote = work() / "local.git";
        fs::create_directories(remote);
        git_ok(remote, {"init", "-q", "--bare", "-b", "main"});
        for (auto hook : {"pre-receive", "update", "post-receive", "post-update", "reference-transaction"})
            hook_marker(remote / "hooks" / hook, "remote-" + std::string(hook));
        git_ok(repo, {"remote", "add", "origin", remote.string()});
        git_ok(repo, {"-c", "core.hooksPath=/dev/null", "push", "-q", "-u", "origin", "main"});
        fs::remove(marks);
        // Changed in the submodule, so a status looks into it; a commit to push.
        write_file(sub / "lib.txt", "two\n");
        commit_file(repo, "more.txt", "more\n");
        fs::remove(marks);
        state.host.window_project_root = [this](std::string_view) {
            return std::optional<fs::path>(project);
        };
    }

    void hook_marker(const fs::path& file, const std::string& name) {
        fs::create_directories(file.parent_path());
        write_file(file,
                   "#!/bin/sh\necho " + name + " >> '" + marks.string() + "'\ncat > /dev/null\nexit 0\n");
        ::chmod(file.c_str(), 0755);
    }
    std::string marker(const std::string& name, const std::string& then) {
        fs::path script = work() / ("mark-" + name);
        write_file(script, "#!/bin/sh\necho " + name + " >> '" + marks.string() + "'\n" + then + "\n");
        ::chmod(script.c_str(), 0755);
        return script.string();
    }
    static void commit_file(const fs::path& repo, const std::string& name, const std::string& text) {
        write_file(repo / name, text);
        git_ok(repo, {"-c", "core.hooksPath=/dev/null", "add", name});
        git_ok(repo, {"-c", "core.hooksPath=/dev/null", "commit", "-q", "-m", name});
    }
    std::string marked() const { return fs::exists(marks) ? read_file(marks) : std::string(); }
    Result<void> push() {
        return remote_op_of_window(state, "main", std::nullopt, 7, PushOp{}, [](const std::string&) {});
    }
    std::string remote_main() const { return git_ok(remote, {"rev-parse", "main"}); }

    fs::path marks, project, repo, remote;
    VcsState state;
};

TEST_F(SubmoduleAndLocalRemote, NoneOfTheirProgramsRunUntilTrustedThenGitRunsThem) {
    ASSERT_TRUE(state.set_window_scope("main", std::nullopt));
    auto failure = [](const auto& result) { return result ? std::string() : result.error().message(); };
    using Step = std::function<std::string()>;
    const std::pair<const char*, Step> steps[] = {
        {"the status of the window", [&] { return failure(status_of_window(state, "main")); }},
        {"the thread side's status", [&] { return failure(git::read_git_status(repo, "main")); }},
        {"the dirty check", [&] { return failure(git::worktree_has_changes(repo)); }},
        {"the submodule's diff", [&] { return failure(git::diff_file(repo, "vendor/lib", false)); }},
        {"a push to the remote on this machine", [&] { return failure(push()); }},
    };
    for (const auto& [what, step] : steps) {
        EXPECT_EQ(step(), "") << what;
        EXPECT_EQ(marked(), "") << what << " ran a program of the submodule or the remote";
        fs::remove(marks);
    }
    EXPECT_EQ(remote_main(), git_ok(repo, {"rev-parse", "main"})) << "the push went through";

    // Trusted, git runs them: the submodule's clean filter for its status, the remote's hooks for a
    // push.
    testing::ScopedTrust trusted(
        [this](const fs::path& folder) { return folder == project || folder == repo; });
    write_file(repo / "vendor" / "lib" / "lib.txt", "three\n");
    ASSERT_TRUE(status_of_window(state, "main"));
    // Its fsmonitor answers first; whether git then also runs the clean filter depends on how it
    // reads that empty answer, so either program of the submodule's configuration shows it ran.
    EXPECT_TRUE(marked().find("sub-clean") != std::string::npos ||
                marked().find("sub-fsmonitor") != std::string::npos)
        << marked();
    commit_file(repo, "last.txt", "last\n");
    fs::remove(marks);
    ASSERT_TRUE(push());
    EXPECT_NE(marked().find("remote-pre-receive"), std::string::npos) << marked();
}

TEST(LocalUrls, AsGitReachesThem) {
    struct Case {
        const char* url;
        bool local;
    };
    for (const auto& [url, local] : std::vector<Case>{{"/srv/repo.git", true},
                                                      {"../sibling", true},
                                                      {"file:///srv/repo.git", true},
                                                      {"./a:b", true},
                                                      {"git@example.com:repo.git", false},
                                                      {"ssh://example.com/repo.git", false},
                                                      {"https://example.com/repo.git", false},
                                                      {"ext::sh -c x", false},
                                                      {"", false}})
        EXPECT_EQ(git::is_local_url(url), local) << url;
}

}  // namespace
}  // namespace tarnwick::vcs
