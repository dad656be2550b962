// A repository someone else prepared names its own programs in .git/config: while its folder is not
// trusted, nothing the program does by itself (status refreshes, the watch, the incoming check, the
// thread views) runs one of them; once trusted, a fetch the user starts runs git as configured.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "git/blame.h"
#include "git/file_views.h"
#include "git/git_fixture.h"
#include "git/runner.h"
#include "git/status.h"
#include "vcs/commands.h"
#include "vcs/remote_ops.h"
#include "vcs/state.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;
using testing::git_ok;
using testing::read_file;
using testing::write_file;

class HostileRepository : public testing::GitTest {
protected:
    void SetUp() override {
        testing::GitTest::SetUp();
        marks = work() / "marks";
        const fs::path origin = work() / "origin.git";
        fs::create_directories(origin);
        git_ok(origin, {"init", "-q", "--bare", "-b", "main"});
        project = work() / "project";
        repo = project / "repo";
        testing::init_repo(repo);
        git_ok(repo, {"remote", "add", "origin", origin.string()});
        git_ok(repo, {"push", "-q", "-u", "origin", "main"});
        // Every key that names a program, each a marker that notes its name.
        for (const auto& [key, name] : {std::pair{"core.fsmonitor", "fsmonitor"},
                                        {"core.pager", "pager"},
                                        {"pager.status", "pager-status"},
                                        {"pager.diff", "pager-diff"},
                                        {"diff.external", "external-diff"},
                                        {"diff.marked.textconv", "textconv"},
                                        {"core.sshCommand", "ssh"}})
            git_ok(repo, {"config", key, marker(name, "")});
        git_ok(repo,
               {"config", "remote.origin.uploadpack", marker("uploadpack", "exec git-upload-pack \"$@\"")});
        write_file(repo / ".gitattributes", "* diff=marked\n");
        write_file(repo / "README.md", "changed\n");
        state.host.window_project_root = [this](std::string_view) {
            return std::optional<fs::path>(project);
        };
        state.host.emit_vcs_changed = [this](std::string_view, const std::string&) { ++changes; };
    }
    void TearDown() override {
        set_git_executable(std::nullopt);
        testing::GitTest::TearDown();
    }

    std::string marker(const std::string& name, const std::string& then) {
        fs::path script = work() / ("mark-" + name);
        write_file(script, "#!/bin/sh\necho " + name + " >> '" + marks.string() + "'\n" + then + "\n");
        ::chmod(script.c_str(), 0755);
        return script.string();
    }
    std::string marked() const { return fs::exists(marks) ? read_file(marks) : std::string(); }

    Result<void> fetch(bool background) {
        return remote_op_of_window(state, "main", std::nullopt, 7, FetchOp{background},
                                   [](const std::string&) {});
    }

    fs::path marks, project, repo;
    VcsState state;
    std::atomic<int> changes = 0;
};

TEST_F(HostileRepository, RunsNoneOfItsProgramsUntilTrustedThenAFetchRunsAsConfigured) {
    // Opened: the window's repositories, their status and the watch of their git folders.
    auto set = state.set_window_scope("main", std::nullopt);
    ASSERT_TRUE(set) << set.error().message();
    ASSERT_EQ(set->repos.size(), 1u);
    state.rewatch("main", *set);
    ASSERT_TRUE(status_of_window(state, "main"));
    // Refreshed: a change the watch reports, the status read again as the page and the thread
    // side read it, the thread side's diff of the file.
    git_ok(repo, {"-c", "core.fsmonitor=false", "add", "README.md"});
    for (auto deadline = std::chrono::steady_clock::now() + 30s; changes == 0;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watch saw no change";
        std::this_thread::sleep_for(20ms);
    }
    write_file(repo / "README.md", "changed again\n");
    ASSERT_TRUE(status_of_window(state, "main"));
    ASSERT_TRUE(git::read_git_status(repo, "main"));
    auto diff = git::diff_file(repo, "README.md", false);
    ASSERT_TRUE(diff) << diff.error().message();
    EXPECT_NE(diff->find("+changed again"), std::string::npos) << *diff;
    auto blame = git::blame_file([](const fs::path&) { return true; }, repo, "README.md");
    ASSERT_TRUE(blame) << blame.error().message();
    // Left alone: the incoming check's automatic fetch, as its timer would start it.
    auto automatic = fetch(true);
    ASSERT_FALSE(automatic);
    EXPECT_NE(automatic.error().message().find("until the folder is trusted"), std::string::npos)
        << automatic.error().message();
    EXPECT_EQ(marked(), "");

    // Trusted, the fetch the user starts runs the repository's upload-pack as configured.
    testing::ScopedTrust trusted(
        [this](const fs::path& folder) { return folder == project || folder == repo; });
    auto fetched = fetch(false);
    ASSERT_TRUE(fetched) << fetched.error().message();
    EXPECT_NE(marked().find("uploadpack"), std::string::npos) << marked();
    // And a status read takes the repository's fsmonitor again: the markers were live all along.
    ASSERT_TRUE(git::read_git_status(repo, "main"));
    EXPECT_NE(marked().find("fsmonitor"), std::string::npos) << marked();
}

TEST_F(HostileRepository, ALinkedWorktreeTakesTheTrustOfItsMainCheckout) {
    const fs::path linked = work() / "linked";
    git_ok(repo, {"worktree", "add", "-q", "-b", "side", linked.string()});
    EXPECT_EQ(git::trust_folder_of(linked), repo);
    EXPECT_EQ(git::trust_folder_of(repo / "sub" / "folder"), repo);
    testing::ScopedTrust trusted([this](const fs::path& folder) { return folder == repo; });
    EXPECT_TRUE(git::folder_trusted(linked));
    EXPECT_FALSE(git::folder_trusted(work() / "elsewhere"));
}

}  // namespace
}  // namespace tarnwick::vcs
