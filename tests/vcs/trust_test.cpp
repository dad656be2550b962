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
#include "git/queries.h"
#include "git/runner.h"
#include "git/status.h"
#include "git/untrusted.h"
#include "git/worktree.h"
#include "vcs/cli.h"
#include "vcs/diff/diff_commands.h"
#include "vcs/remote/remote_ops.h"
#include "vcs/shelf/patches.h"
#include "vcs/state.h"
#include "vcs/status/commands.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;
using testing::git_ok;
using testing::read_file;
using testing::write_file;

// Each program the configuration names is a script that appends its name to the one file marks. A
// test therefore proves that nothing ran by finding marks absent or empty, and proves that git
// took a configured program by finding its name there.
class HostileRepository : public testing::GitTest {
protected:
    // The order matters: the push comes before any program is configured, so it runs none of them.
    // SetUp does not clear marks at its end, so a script started while the repository is being
    // prepared would show up in the test's later check that marks is empty.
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
        // This script has to become the real git-upload-pack with the arguments it was given, or a
        // trusted fetch could not succeed. Its note goes to marks and not to standard output,
        // which carries the fetch protocol.
        git_ok(repo,
               {"config", "remote.origin.uploadpack", marker("uploadpack", "exec git-upload-pack \"$@\"")});
        // The pattern covers every path, so diff.marked.textconv applies to README.md as well. The
        // file is only written to the working tree, which is enough for git to read the attributes
        // from it.
        write_file(repo / ".gitattributes", "* diff=marked\n");
        write_file(repo / "README.md", "changed\n");
        state.host.window_project_root = [this](std::string_view) {
            return std::optional<fs::path>(project);
        };
        // The count is atomic so that a report arriving on another thread can be read by the
        // polling loop in the test. The callback has to be in place before the test calls rewatch.
        state.host.emit_vcs_changed = [this](std::string_view, const std::string&) { ++changes; };
    }
    void TearDown() override {
        set_git_executable(std::nullopt);
        testing::GitTest::TearDown();
    }

    // Returns the script's path, ready to be a configuration value. marker("ssh", "") writes the
    // file mark-ssh, which appends the line "ssh" to marks and then runs the lines given in then.
    // The script has to be executable, or git could not start it and a missing mark would prove
    // nothing.
    std::string marker(const std::string& name, const std::string& then) {
        fs::path script = work() / ("mark-" + name);
        write_file(script, "#!/bin/sh\necho " + name + " >> '" + marks.string() + "'\n" + then + "\n");
        ::chmod(script.c_str(), 0755);
        return script.string();
    }
    // A missing file means no script has run and reads as an empty string. Scripts append, so
    // several runs leave one line each, in the order they ran.
    std::string marked() const { return fs::exists(marks) ? read_file(marks) : std::string(); }

    // The flag is the only difference between the automatic fetch, which the test expects to be
    // refused, and the one a user starts.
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
    // The project folder is the parent of the repository, so the one entry expected here has to be
    // found beneath the window's root.
    ASSERT_EQ(set->repos.size(), 1u);
    // The watch must be running before the index changes below, or there would be no report to
    // wait for.
    state.rewatch("main", *set);
    ASSERT_TRUE(status_of_window(state, "main"));
    // Refreshed: a change the watch reports, the status read again as the page and the thread
    // side read it, the thread side's diff of the file.
    git_ok(repo, {"-c", "core.fsmonitor=false", "add", "README.md"});
    // The report comes asynchronously, so the test polls every 20 ms and gives up after 30
    // seconds. The add above turns core.fsmonitor off for itself; otherwise the test's own command
    // could leave a mark that would be blamed on the program.
    for (auto deadline = std::chrono::steady_clock::now() + 30s; changes == 0;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watch saw no change";
        std::this_thread::sleep_for(20ms);
    }
    // The index now holds "changed", so this different text leaves an unstaged change: the status
    // has something to report and the diff below has the line "+changed again" to show.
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
    // The refusal has to be an error with its reason. A fetch that quietly succeeded or failed for
    // another cause, such as an unreachable remote, would not show that trust was what stopped it.
    ASSERT_FALSE(automatic);
    EXPECT_NE(automatic.error().message().find("until the folder is trusted"), std::string::npos)
        << automatic.error().message();
    // Marks has not been deleted since SetUp, so this one check covers every step above: the
    // watch, both status reads, the diff, the blame and the refused fetch. On failure the text
    // names the scripts that ran.
    EXPECT_EQ(marked(), "");

    // Trusted, the fetch the user starts runs the repository's upload-pack as configured.
    testing::ScopedTrust trusted(
        [this](const fs::path& folder) { return folder == project || folder == repo; });
    auto fetched = fetch(false);
    ASSERT_TRUE(fetched) << fetched.error().message();
    // Other configured programs may have noted themselves during the same fetch, so the check
    // looks for the name within the text instead of comparing the whole.
    EXPECT_NE(marked().find("uploadpack"), std::string::npos) << marked();
    // And a status read takes the repository's fsmonitor again: the markers were live all along.
    ASSERT_TRUE(git::read_git_status(repo, "main"));
    EXPECT_NE(marked().find("fsmonitor"), std::string::npos) << marked();
}

TEST_F(HostileRepository, ALinkedWorktreeTakesTheTrustOfItsMainCheckout) {
    // The worktree lies outside both the project and the repository, so its trust cannot follow
    // from being inside a trusted folder; it has to be traced back to the main checkout.
    const fs::path linked = work() / "linked";
    git_ok(repo, {"worktree", "add", "-q", "-b", "side", linked.string()});
    EXPECT_EQ(git::trust_folder_of(linked), repo);
    // This folder is not created by the test: a path below the checkout still resolves to the
    // checkout's root.
    EXPECT_EQ(git::trust_folder_of(repo / "sub" / "folder"), repo);
    // Only the exact path of the main checkout is accepted here. The linked worktree can pass only
    // if folder_trusted first maps it to that checkout, while a folder unrelated to it stays
    // untrusted.
    testing::ScopedTrust trusted([this](const fs::path& folder) { return folder == repo; });
    EXPECT_TRUE(git::folder_trusted(linked));
    EXPECT_FALSE(git::folder_trusted(work() / "elsewhere"));
}

// Each program a repository's configuration and attributes can name, a marker that notes its name:
// filters (clean, smudge, a long-running process one that is required), a text conversion, the
// external diff, hooks through core.hooksPath, the file monitor, the pager, upload-pack, the ssh
// command and a credential helper. The repository's files were committed before its configuration
// named them, so only what the test does afterwards can run one.
class NamedPrograms : public testing::GitTest {
protected:
    // Runs in three stages: commit and push while no program is configured, then name the
    // programs, then change the files and delete marks. Configuring earlier would let the
    // preparation itself run filters and hooks.
    void SetUp() override {
        testing::GitTest::SetUp();
        marks = work() / "marks";
        const fs::path origin = work() / "origin.git";
        fs::create_directories(origin);
        git_ok(origin, {"init", "-q", "--bare", "-b", "main"});
        project = work() / "project";
        repo = project / "repo";
        testing::init_repo(repo);
        // The attributes name filters that have no definition yet. Git passes content through an
        // undefined filter unchanged, so the commits hold the plain text.
        write_file(repo / ".gitattributes", "*.md filter=marked diff=marked\n*.proc filter=proc\n");
        write_file(repo / "data.proc", "one\n");
        git_ok(repo, {"add", "."});
        git_ok(repo, {"commit", "-q", "-m", "attributes"});
        git_ok(repo, {"remote", "add", "origin", origin.string()});
        git_ok(repo, {"push", "-q", "-u", "origin", "main"});
        // An ssh remote on the loopback, whose connection the ssh command makes.
        git_ok(repo, {"remote", "add", "far", "ssh://127.0.0.1:1/far.git"});
        const fs::path hooks = work() / "hooks";
        fs::create_directories(hooks);
        // These are hooks that ordinary work can set off: writing the index runs
        // post-index-change, adding a worktree runs post-checkout, and updating a ref, as a fetch
        // or a new branch does, runs reference-transaction.
        for (auto hook : {"post-index-change", "post-checkout", "reference-transaction", "pre-commit"}) {
            fs::path script = hooks / hook;
            write_file(script,
                       "#!/bin/sh\necho hook-" + std::string(hook) + " >> '" + marks.string() + "'\n");
            ::chmod(script.c_str(), 0755);
        }
        // The scripts follow how git calls each program: a filter gets the content on standard
        // input, so a plain cat passes it on, while a text conversion gets a file name as its
        // argument. Since filter.proc is required, git reports an error when that filter fails
        // instead of using the content unfiltered.
        for (const auto& [key, value] : std::initializer_list<std::pair<std::string, std::string>>{
                 {"filter.marked.clean", marker("filter-clean", "cat")},
                 {"filter.marked.smudge", marker("filter-smudge", "cat")},
                 {"filter.proc.process", marker("filter-process", "")},
                 {"filter.proc.required", "true"},
                 {"diff.marked.textconv", marker("textconv", "cat \"$1\"")},
                 {"diff.external", marker("diff-external", "")},
                 {"core.hooksPath", hooks.string()},
                 {"core.fsmonitor", marker("fsmonitor", "")},
                 {"core.pager", marker("pager", "cat")},
                 {"remote.origin.uploadpack", marker("uploadpack", "exec git-upload-pack \"$@\"")},
                 {"core.sshCommand", marker("ssh", "exit 1")},
                 {"credential.helper", marker("credential-helper", "")}})
            git_ok(repo, {"config", key, value});
        write_file(repo / "README.md", "changed\n");
        // "two" is as long as "one", 4 bytes with the newline, so the size cannot tell git that
        // the file changed. It has to compare the content, which is the moment a configured filter
        // would run.
        write_file(repo / "data.proc", "two\n");
        // The program's own ssh, as a user's GIT_SSH names it: it notes itself elsewhere.
        const fs::path ssh = work() / "own-ssh";
        // Exiting with 1 ends the attempt before any connection is made; the note in own-marks is
        // all the test needs.
        write_file(ssh, "#!/bin/sh\necho own-ssh >> '" + own_marks().string() + "'\nexit 1\n");
        ::chmod(ssh.c_str(), 0755);
        // Git prefers core.sshCommand to GIT_SSH, so with the repository's key left in force this
        // script would not be asked. A note in own-marks therefore shows that the key was
        // overridden in favour of the user's ssh. The member is optional because the script's path
        // is known only once SetUp runs.
        own_ssh.emplace("GIT_SSH", ssh.string());
        // Drops whatever the preparation noted, so that the first step of a test starts without
        // marks. Deleting a file that does not exist is no error.
        fs::remove(marks);
        state.host.window_project_root = [this](std::string_view) {
            return std::optional<fs::path>(project);
        };
    }
    void TearDown() override {
        own_ssh.reset();
        testing::GitTest::TearDown();
    }

    // The note is written before the lines in then, so a script that ends in failure, such as the
    // ssh one with "exit 1", is still recorded.
    std::string marker(const std::string& name, const std::string& then) {
        fs::path script = work() / ("mark-" + name);
        write_file(script, "#!/bin/sh\necho " + name + " >> '" + marks.string() + "'\n" + then + "\n");
        ::chmod(script.c_str(), 0755);
        return script.string();
    }
    std::string marked() const { return fs::exists(marks) ? read_file(marks) : std::string(); }
    fs::path own_marks() const { return work() / "own-marks"; }

    Result<void> fetch() {
        return remote_op_of_window(state, "main", std::nullopt, 7, FetchOp{false}, [](const std::string&) {});
    }
    Result<std::string> view_diff() {
        return window_diff_text(state, "main", (repo / "README.md").string(), false);
    }

    fs::path marks, project, repo;
    std::optional<testing::ScopedEnv> own_ssh;
    VcsState state;
};

TEST_F(NamedPrograms, WhatTheViewsAndActionsRunWhileUntrustedRunsNoneThenTrustedAFetchAndADiffDo) {
    ASSERT_TRUE(state.set_window_scope("main", std::nullopt));
    const fs::path linked = work() / "thread";
    const std::string readme = (repo / "README.md").string();
    using Step = std::function<std::string()>;
    // Reduces a result of any type to text, empty on success and the error's message otherwise, so
    // that steps with different results fit one table. Only errors count: a dirty check that
    // answers either way passes.
    auto failure = [](const auto& result) { return result ? std::string() : result.error().message(); };
    // The order is part of the test: the thread's dirty check needs the worktree that the step
    // before it adds.
    const std::pair<const char*, Step> steps[] = {
        {"the status of the window", [&] { return failure(status_of_window(state, "main")); }},
        {"the thread side's status", [&] { return failure(git::read_git_status(repo, "main")); }},
        {"the diff view", [&] { return failure(view_diff()); }},
        {"the thread side's diff", [&] { return failure(git::diff_file(repo, "README.md", false)); }},
        {"the blame view",
         [&] { return failure(window_blame(state, "main", readme, std::nullopt, std::nullopt)); }},
        {"the thread side's blame",
         [&] { return failure(git::blame_file([](const fs::path&) { return true; }, repo, "README.md")); }},
        {"a patch of the changes",
         [&] {
             return failure(create_patch(state, "main", std::nullopt,
                                         PatchSource{PatchSource::From::changes, {readme}, false}));
         }},
        {"the dirty check", [&] { return failure(git::worktree_has_changes(repo)); }},
        {"a thread's worktree",
         [&] { return failure(git::add_worktree(repo, linked, "thread", std::nullopt)); }},
        {"the thread's dirty check", [&] { return failure(git::worktree_has_changes(linked)); }},
        // Some remotes answer and some do not: the fetch may fail, but runs nothing of theirs.
        {"a fetch the user starts",
         [&] {
             // The step's outcome comes from own-marks instead of the fetch's result. Without
             // that, a fetch that gave up before reaching the ssh remote would leave no marks and
             // pass unnoticed.
             ignore_failure(fetch(), "some remotes do not answer; the test looks only at what ran");
             return fs::exists(own_marks()) ? std::string() : std::string("the ssh remote was not asked");
         }},
        {"the credentials an https remote asks for",
         [&] {
             // "git credential fill" reads a description ended by a blank line and asks the
             // configured helpers, without contacting the host. Its result is dropped because
             // there may be no credentials to find; the loop still checks the marks.
             return (void)run_git(repo, {"credential", "fill"},
                                  std::string_view("protocol=https\nhost=example.invalid\n\n")),
                    std::string();
         }},
    };
    // Marks is deleted after each step, so a program that ran is blamed on the step that started
    // it. The checks do not stop the loop, and one run reports every failing step.
    for (const auto& [what, step] : steps) {
        EXPECT_EQ(step(), "") << what;
        EXPECT_EQ(marked(), "") << what << " ran the repository's own programs";
        fs::remove(marks);
    }
    // data.proc is bound to the required filter, so its presence shows that the checkout got past
    // that filter. README.md must hold the committed text, not the "changed" of the main checkout.
    EXPECT_TRUE(fs::exists(linked / "data.proc")) << "the worktree was checked out";
    EXPECT_EQ(read_file(linked / "README.md"), "hello\n");

    // Trusted, a fetch runs the repository's upload-pack and ssh command, and the diff view its
    // filter and text conversion, as git does.
    testing::ScopedTrust trusted(
        [this](const fs::path& folder) { return folder == project || folder == repo; });
    ignore_failure(fetch(), "the fetch may fail; the test looks only at what ran");
    EXPECT_NE(marked().find("uploadpack"), std::string::npos) << marked();
    // The user's own ssh notes itself in a different file, so "ssh" in marks can only come from
    // the repository's core.sshCommand.
    EXPECT_NE(marked().find("ssh"), std::string::npos) << marked();
    // Clears the fetch's notes, so the names found next come from the diff view.
    fs::remove(marks);
    auto diff = view_diff();
    ASSERT_TRUE(diff) << diff.error().message();
    EXPECT_NE(marked().find("textconv"), std::string::npos) << marked();
    EXPECT_NE(marked().find("filter-clean"), std::string::npos) << marked();
}

TEST(UntrustedConfiguration, TheRepositorysKeysTakeTheUsersOwnValueElseOneThatRunsNothing) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Each entry gives scope, origin, key and value. A key without a value, like
    // filter.own.required here, counts as true for git, so it too has to be answered with "false";
    // a required filter without a working command would make git fail.
    const std::vector<git::ConfigEntry> entries = {
        {"global", "/home/u/.gitconfig", "filter.lfs.clean", "git-lfs clean -- %f"},
        {"system", "/etc/gitconfig", "credential.https://example.com.helper", "store"},
        {"local", ".git/config", "filter.lfs.clean", "evil"},
        {"local", ".git/config", "filter.own.smudge", "evil"},
        {"local", ".git/config", "filter.own.required", std::nullopt},
        {"worktree", ".git/config.worktree", "diff.a.b.textconv", "evil"},
        {"local", ".git/config", "merge.ours.driver", "evil %A"},
        {"local", ".git/config", "remote.origin.uploadpack", "evil"},
        {"local", ".git/config", "remote.origin.url", "/elsewhere"},
        {"local", ".git/config", "core.sshcommand", "evil"},
        {"local", ".git/config", "credential.helper", "evil"},
        {"command", "", "core.askpass", "mine"},
        {"local", ".git/config", "core.askpass", "evil"},
        {"local", ".git/config", "pager.log", "evil"},
        {"local", ".git/config", "gpg.ssh.program", "evil"},
        {"local", ".git/config", "commit.gpgsign", "true"},
    };
    auto neutral = git::neutral_config(entries, {.ssh = "'/usr/bin/my ssh'", .git = "git"});
    // These pairs come first whatever the entries hold, even when the repository sets none of the
    // keys.
    const Pairs always = {{"core.fsmonitor", "false"},
                          {"core.hookspath", "/dev/null"},
                          {"core.pager", "cat"},
                          {"protocol.ext.allow", "never"},
                          {"fetch.recursesubmodules", "false"},
                          {"submodule.recurse", "false"}};
    // Two repository keys are absent from the result: remote.origin.url names no program, and
    // remote.origin.uploadpack is not answered here; untrusted_arguments covers upload-pack with a
    // command-line option. The merge driver becomes git's own merge-file, whose first file, %A, is
    // also where git expects the merged result.
    Pairs expected = always;
    for (auto pair : Pairs{{"filter.lfs.clean", "git-lfs clean -- %f"},
                           {"filter.own.smudge", ""},
                           {"filter.own.required", "false"},
                           {"diff.a.b.textconv", "cat"},
                           {"merge.ours.driver", "git merge-file --marker-size=%L %A %O %B"},
                           {"core.sshcommand", "'/usr/bin/my ssh'"},
                           {"core.askpass", "mine"},
                           {"pager.log", "false"},
                           {"gpg.ssh.program", "ssh-keygen"},
                           {"commit.gpgsign", "false"},
                           {"credential.helper", ""},
                           {"credential.https://example.com.helper", "store"}})
        expected.push_back(pair);
    // The comparison includes the order, so moving a key within the result fails the test even if
    // its value is right.
    EXPECT_EQ(neutral, expected);
    // A configuration of the user's own only needs what is always off.
    EXPECT_EQ(git::neutral_config({entries[0], entries[1]}, {}), always);
}

TEST(UntrustedConfiguration, ListingAndArgumentsAsGitReadsThem) {
    using namespace std::string_literals;
    // Scope, origin and key with value each end in a NUL, and a newline parts the key from its
    // value. Each piece needs the s suffix: a plain literal would be cut at its first NUL.
    const std::string listing = "global\0file:/h/.gitconfig\0user.name\nA B\0"s +
                                "local\0file:.git/config\0core.bare\0"s +
                                "command\0command line:\0x.y\nv=w\0"s;
    auto entries = git::parse_config_listing(listing);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].origin, "/h/.gitconfig");
    EXPECT_EQ(entries[0].value, "A B");
    EXPECT_EQ(entries[1].key, "core.bare");
    // A key with no newline after it has no value at all, which is kept apart from an empty one
    // because git reads such a key as true.
    EXPECT_EQ(entries[1].value, std::nullopt);
    EXPECT_EQ(entries[2].origin, "");
    // Only the newline separates key and value, so an equals sign stays part of the value.
    EXPECT_EQ(entries[2].value, "v=w");
    // The quote is closed, the special character is escaped with a backslash, and the quote is
    // opened again. The apostrophe becomes '\'' and the exclamation mark '\!', which here leaves
    // an empty pair of quotes at the end.
    EXPECT_EQ(git::config_parameter_quote("it's !"), "'it'\\''s '\\!''");
    using Args = std::vector<std::string>;
    const git::NamedTransports both{.upload_pack = true, .receive_pack = true};
    // The added option goes right after the subcommand, which is the first word that is neither a
    // global option nor the value of one: "/r" and "a=b" are skipped as values of -C and -c. Later
    // words do not count, so "log -p diff" and "stash push" stay as they are. It must also come
    // before "--" or --end-of-options, after which git would no longer read it as an option.
    const std::pair<Args, Args> cases[] = {
        {{"-C", "/r", "-c", "a=b", "--literal-pathspecs", "diff", "--", "x"},
         {"-C", "/r", "-c", "a=b", "--literal-pathspecs", "diff", "--no-ext-diff", "--", "x"}},
        {{"log", "-p", "diff"}, {"log", "-p", "diff"}},
        {{"fetch", "--all"}, {"fetch", "--upload-pack=git-upload-pack", "--all"}},
        {{"pull", "--ff"}, {"pull", "--upload-pack=git-upload-pack", "--ff"}},
        {{"push", "--end-of-options", "origin"},
         {"push", "--receive-pack=git-receive-pack", "--end-of-options", "origin"}},
        {{"stash", "push", "-q"}, {"stash", "push", "-q"}},
    };
    for (const auto& [args, guarded] : cases) EXPECT_EQ(git::untrusted_arguments(args, both), guarded);
    // With neither transport flagged, a fetch gets no extra option.
    EXPECT_EQ(git::untrusted_arguments(Args{"fetch"}, git::NamedTransports{}), Args{"fetch"});
}

}  // namespace
}  // namespace tarnwick::vcs
