/*
 * Exercises the remote listing, remote edits and the fetch, pull and push operations, first
 * through their text and JSON readers alone and then against real repositories on disk. The
 * fixture builds a working repository with a bare one as its origin, and the operations reach it
 * through the host callbacks in `state`. A test that cares about command lines calls `record_git`,
 * which puts a shell wrapper in front of git, and then searches the record for the arguments it
 * expects. The concurrency tests hold one git run inside that wrapper while another thread acts,
 * so their order does not hang on timing.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/request_registry.h"
#include "git/git_fixture.h"
#include "git/runner.h"
#include "history_recorder.h"
#include "support/log_test_support.h"
#include "vcs/remote/remote_ops.h"
#include "vcs/remote/remotes.h"
#include "vcs/remote_busy.h"
#include "vcs/state.h"

namespace tarnwick::vcs {
namespace {

using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

// Gives each test its own origin, working repository, state and captured output lines. The wrapper
// is opt-in: until `record_git` runs, `record` and `gate` are empty paths and git is not recorded.
class RemoteOpsSuite : public testing::GitTest {
protected:
    // The executable is set through a free function and not in `state`, so it is cleared here to
    // keep a wrapper in this test's folder from being left to the next test.
    ~RemoteOpsSuite() override { set_git_executable(std::nullopt); }

    // A clone-like repository r on main with the bare origin.git as origin, main pushed and tracked.
    void SetUp() override {
        testing::GitTest::SetUp();
        // The bare repository has to exist before the push below. Its initial branch is named so
        // that its HEAD points at main and a later clone checks main out. The push uses -u because
        // the plain pull and push operations lean on the upstream it writes into the
        // configuration.
        origin = work() / "origin.git";
        fs::create_directories(origin);
        git_ok(origin, {"init", "-q", "--bare", "-b", "main"});
        dir = work() / "r";
        init_repo(dir);
        git_ok(dir, {"remote", "add", "origin", origin.string()});
        git_ok(dir, {"push", "-q", "-u", "origin", "main"});
        // The window label is ignored, so whatever window a test names has `dir` as its project.
        state.host.window_project_root = [this](std::string_view) { return std::optional<fs::path>(dir); };
        // The host hands out the same object that the fixture keeps, so a test can read the labels
        // an operation recorded from `history` afterwards.
        state.host.local_history_op = [this] { return std::static_pointer_cast<LocalHistory>(history); };
    }

    // Every git run's arguments go to the record file, one line each, before the real git runs; a
    // run that names `slow` is held until release_slow().
    void record_git(const std::string& slow = "") {
        record = root() / "argv";
        gate = root() / "gate";
        // A test may call this twice to change the word that is held. The pipe is then kept, since
        // mkfifo fails on a path that exists, and only the wrapper is written anew.
        if (!fs::exists(gate)) {
            ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        }
        fs::path wrapper = root() / "git-recorder";
        // The arguments are recorded before the loop looks for `slow`, so a held run can already
        // be seen in the record while it waits. For example, `fetch --all` leaves a line ending in
        // "fetch|--all|". The final exec replaces the shell, so git's exit status and output are
        // the wrapper's own.
        write_file(wrapper, "#!/bin/sh\nprintf '%s|' \"$@\" >> " + record.string() + "\necho >> " +
                                record.string() + "\nfor a in \"$@\"; do if [ \"$a\" = '" + slow +
                                "' ]; then read held < '" + gate.string() +
                                "'; break; fi; done\nexec git \"$@\"\n");
        ::chmod(wrapper.c_str(), 0755);
        state.host.configured_git_path = [wrapper] { return std::optional<fs::path>(wrapper); };
    }
    // Opens the gate for the held run (the open waits for it to be there).
    void release_slow() const { std::ofstream(gate) << "go\n"; }
    // A record that was deleted, or never written, reads as empty text. That lets a test remove
    // the file and later compare with "" to show that no git ran.
    std::string recorded() const { return fs::exists(record) ? read_file(record) : std::string(); }
    // Matches anywhere in the record, because the runner's fixed options stand before the
    // subcommand on each line. A trailing "|\n" in the searched text pins the end of the command,
    // and without it further arguments may follow.
    bool recorded_has(const std::string& args) const { return recorded().find(args) != std::string::npos; }

    // Runs the operation for the window's default repository and returns once it has ended. The
    // request number is what `cancel_request` takes, so tests that cancel or overlap operations
    // pass their own. The callback takes the lock because two operations can run on different
    // threads in one test.
    Result<void> remote(const RemoteOp& op, std::uint32_t request = 1) {
        return remote_op_of_window(state, "main", std::nullopt, request, op, [this](const std::string& line) {
            std::lock_guard guard(lines_lock);
            lines.push_back(line);
        });
    }

    fs::path origin;
    fs::path dir;
    fs::path record;
    // A named pipe: a held run blocks reading it until `release_slow` writes to it.
    fs::path gate;
    VcsState state;
    std::shared_ptr<RecordingHistory> history = std::make_shared<RecordingHistory>();
    std::mutex lines_lock;
    // Output lines of the operations run through `remote`, guarded by `lines_lock`.
    std::vector<std::string> lines;
};

TEST(RemoteListParse, FetchLinesOnceInGitsOrder) {
    // The fetch URL is the one kept, so an origin that fetches from /a and pushes to /b is listed
    // with /a. A line without a marker still counts, while a marker in capitals, a URL with a
    // space or a name without a URL drops the line. When a name comes twice the first URL stays.
    // The byte 0xff is no valid UTF-8 and becomes the replacement character, EF BF BD.
    const std::vector<std::pair<std::string, std::vector<GitRemote>>> cases = {
        {"", {}},
        {"origin\t/a (fetch)\norigin\t/a (push)\n", {{"origin", "/a"}}},
        {"origin\t/a (fetch)\norigin\t/b (push)\n", {{"origin", "/a"}}},
        {"bare /x\n", {{"bare", "/x"}}},
        {"o /x (FETCH)\n", {}},
        {"o /x (fetch)\no /y (fetch)\n", {{"o", "/x"}}},
        {"o /my dir (fetch)\n", {}},
        {"o\t/x (fetch)\r\nb\t/\xff (fetch)", {{"o", "/x"}, {"b", "/\xef\xbf\xbd"}}},
        {"lonely\n", {}},
    };
    for (const auto& [output, want] : cases) EXPECT_EQ(parse_remote_list(output), want) << output;
}

TEST(RemoteEditRead, TagsFieldsAndRefusals) {
    // The key `extra` belongs to no field and is passed over, not refused.
    auto add = read_remote_edit(nlohmann::json{{"op", "add"}, {"name", "a"}, {"url", "/u"}, {"extra", 1}});
    ASSERT_TRUE(add) << add.error().message();
    EXPECT_EQ(std::get<RemoteAdd>(*add).url, "/u");
    auto edit =
        read_remote_edit(nlohmann::json{{"op", "edit"}, {"name", "a"}, {"new_name", "b"}, {"url", "/u"}});
    ASSERT_TRUE(edit);
    // The tag `edit` yields a `RemoteRename`, which carries a change of name, of URL or of both.
    EXPECT_EQ(std::get<RemoteRename>(*edit).new_name, "b");
    // Without `url` the field stays empty, which is different from an empty URL: it means the
    // configured one is kept, as the rename to "side" shows further down.
    auto keeps = read_remote_edit(nlohmann::json{{"op", "edit"}, {"name", "a"}, {"new_name", "b"}});
    ASSERT_TRUE(keeps) << keeps.error().message();
    EXPECT_EQ(std::get<RemoteRename>(*keeps).url, std::nullopt);
    // Tags and keys match exactly. `Add` is an unknown variant, and `newName` does not fill
    // `new_name`, so the complaint is about the missing field.
    const std::vector<std::pair<nlohmann::json, std::string>> bad = {
        {nlohmann::json{{"op", "Add"}, {"name", "a"}, {"url", "/u"}}, "unknown variant `Add`"},
        {nlohmann::json{{"op", "edit"}, {"name", "a"}, {"newName", "b"}, {"url", "/u"}},
         "missing field `new_name`"},
        {nlohmann::json{{"name", "a"}}, "missing field `op`"},
        {nlohmann::json{{"op", "remove"}, {"name", 3}}, "invalid type"},
        {nlohmann::json::array(), "invalid type"},
    };
    for (const auto& [value, fault] : bad) {
        auto read = read_remote_edit(value);
        ASSERT_FALSE(read) << value;
        EXPECT_NE(read.error().message().find(fault), std::string::npos) << read.error().message();
    }
}

TEST(RemoteOpRead, VariantsDefaultsAndRefusals) {
    auto fetch = read_remote_op(nlohmann::json{{"op", "fetch"}});
    ASSERT_TRUE(fetch);
    // `background` may be left out and is then false, but a null for it is refused below as a
    // wrong type.
    EXPECT_FALSE(std::get<FetchOp>(*fetch).background);
    auto push = read_remote_op(nlohmann::json{
        {"op", "push"}, {"force_with_lease", false}, {"set_upstream", true}, {"tags", "currentBranch"}});
    ASSERT_TRUE(push);
    EXPECT_EQ(std::get<PushOp>(*push).tags, PushTags::current_branch);
    auto branch =
        read_remote_op(nlohmann::json{{"op", "pushBranch"}, {"branch", " b "}, {"force_with_lease", true}});
    ASSERT_TRUE(branch);
    // Reading keeps the blanks around the name; trimming is not the reader's work.
    EXPECT_EQ(std::get<PushBranchOp>(*branch).branch, " b ");
    EXPECT_FALSE(std::get<PushBranchOp>(*branch).target);
    auto from = read_remote_op(nlohmann::json{{"op", "pullFrom"},
                                              {"remote", "o"},
                                              {"branches", nlohmann::json::array()},
                                              {"rebase", false},
                                              {"options", nlohmann::json::object()}});
    ASSERT_TRUE(from);
    EXPECT_TRUE(std::get<PullFromOp>(*from).branches.empty());
    // Required fields are reported by their snake_case names, even when a camelCase spelling is
    // there. The tag values are the other way round: `currentBranch` is accepted above, while
    // `All` with a capital is not.
    const std::vector<std::pair<nlohmann::json, std::string>> bad = {
        {nlohmann::json{{"op", "fetch"}, {"background", nullptr}}, "invalid type"},
        {nlohmann::json{{"op", "push"}, {"force_with_lease", false}, {"set_upstream", false}, {"tags", true}},
         "invalid type"},
        {nlohmann::json{
             {"op", "push"}, {"force_with_lease", false}, {"set_upstream", false}, {"tags", "All"}},
         "unknown variant `All`"},
        {nlohmann::json{{"op", "push"}, {"forceWithLease", false}, {"set_upstream", false}},
         "missing field `force_with_lease`"},
        {nlohmann::json{
             {"op", "pullFrom"}, {"remote", "o"}, {"branches", nlohmann::json::array()}, {"rebase", false}},
         "missing field `options`"},
        {nlohmann::json{{"op", "Pull"}, {"rebase", true}}, "unknown variant `Pull`, expected one of `fetch`"},
        {nlohmann::json{{"op", "pull"}}, "missing field `rebase`"},
    };
    for (const auto& [value, fault] : bad) {
        auto read = read_remote_op(value);
        ASSERT_FALSE(read) << value;
        EXPECT_NE(read.error().message().find(fault), std::string::npos) << read.error().message();
    }
}

TEST_F(RemoteOpsSuite, ListAndEditRemotes) {
    record_git();
    auto listed = remotes_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(*listed, (std::vector<GitRemote>{{"origin", origin.string()}}));

    // Refused values run no git at all.
    const std::vector<std::pair<RemoteEdit, std::string>> refused = {
        {RemoteAdd{" -x", "/u"}, "git error: invalid remote name ' -x'"},
        {RemoteAdd{"a", "  "}, "git error: invalid URL '  '"},
        {RemoteAdd{"a", "-oProxyCommand=x"}, "git error: invalid URL '-oProxyCommand=x'"},
        {RemoteAdd{"a", "ext::sh -c x"}, "unsupported URL 'ext::sh -c x'"},
        {RemoteAdd{"a", "http://h/r"}, "unsupported URL 'http://h/r'"},
        {RemoteRename{"origin", "", "/u"}, "git error: invalid remote name ''"},
    };
    // The listing above has already been recorded, so the record is dropped before the check that
    // the refusals ran nothing.
    fs::remove(record);
    for (const auto& [edit, message] : refused) {
        auto done = edit_remote_of_window(state, "main", std::nullopt, edit);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind_name(), "gitError");
        EXPECT_NE(done.error().message().find(message), std::string::npos) << done.error().message();
    }
    EXPECT_EQ(recorded(), "");

    // The name is trimmed before it reaches git: " up " is added as "up".
    ASSERT_TRUE(edit_remote_of_window(state, "main", std::nullopt, RemoteAdd{" up ", "https://h/r.git"}));
    EXPECT_TRUE(recorded_has("remote|add|--|up|https://h/r.git|"));
    ASSERT_TRUE(
        edit_remote_of_window(state, "main", std::nullopt, RemoteRename{"up", " up ", "ssh://h/r.git"}));
    // The new name " up " trims to the old one, so only the URL is set. The record still holds the
    // add, but no rename so far.
    EXPECT_FALSE(recorded_has("remote|rename|"));
    EXPECT_TRUE(recorded_has("remote|set-url|--|up|ssh://h/r.git|"));
    ASSERT_TRUE(
        edit_remote_of_window(state, "main", std::nullopt, RemoteRename{"up", "down", "git@h:r.git"}));
    EXPECT_TRUE(recorded_has("remote|rename|up|down|"));
    listed = remotes_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(listed);
    // git lists remotes sorted by name, so "down" comes before "origin" and is the front entry.
    // "side" sorts after "origin", which is why the next listing is searched instead.
    EXPECT_EQ(listed->front(), (GitRemote{"down", "git@h:r.git"}));
    // A rename without a URL keeps the one configured.
    ASSERT_TRUE(
        edit_remote_of_window(state, "main", std::nullopt, RemoteRename{"down", "side", std::nullopt}));
    listed = remotes_of_window(state, "main", std::nullopt);
    ASSERT_TRUE(listed);
    EXPECT_NE(std::ranges::find(*listed, GitRemote{"side", "git@h:r.git"}), listed->end());
    ASSERT_TRUE(
        edit_remote_of_window(state, "main", std::nullopt, RemoteRename{"side", "down", std::nullopt}));
    ASSERT_TRUE(edit_remote_of_window(state, "main", std::nullopt, RemoteRemove{"down"}));
    // The second removal passes the name check and fails in git, which no longer knows the remote.
    auto missing = edit_remote_of_window(state, "main", std::nullopt, RemoteRemove{"down"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "gitError");

    // While a remote operation runs there, an edit is refused and the listing answers.
    RemoteBusyGuard busy(dir);
    // `busy` lives until the end of the test, so both this edit and the listing after it run while
    // the repository is marked as busy.
    auto refused_busy = edit_remote_of_window(state, "main", std::nullopt, RemoteAdd{"b", "/b"});
    ASSERT_FALSE(refused_busy);
    EXPECT_EQ(refused_busy.error().kind_name(), "vcsRemoteBusy");
    EXPECT_TRUE(remotes_of_window(state, "main", std::nullopt));
}

TEST_F(RemoteOpsSuite, EachVariantsCommandLine) {
    // As a trusted folder runs them: an untrusted one's pushes to this machine's origin get a
    // receive-pack of their own (the trust suites).
    testing::ScopedTrust trusted;
    // With this second remote, "origin/feature/x" can be split in two ways: branch feature/x on
    // origin, or branch x on origin/feature. The expected delete goes to the longer remote name.
    git_ok(dir, {"remote", "add", "origin/feature", origin.string()});
    git_ok(dir, {"tag", "-a", "v1", "-m", "v1"});
    record_git();
    ASSERT_TRUE(remote(FetchOp{}));
    ASSERT_TRUE(remote(PullOp{false}));
    ASSERT_TRUE(remote(PushOp{false, false, PushTags::current_branch}));
    // Pushing all tags takes two git runs: the branch first, with its upstream set, then a push to
    // origin with --tags. Both lines are looked for below.
    ASSERT_TRUE(remote(PushOp{false, true, PushTags::all}));
    // Puts a branch x on the shared bare repository, so that the delete which follows has
    // something to remove.
    git_ok(dir, {"push", "-q", "origin", "main:refs/heads/x"});
    ASSERT_TRUE(remote(DeleteBranchOp{"origin/feature/x"})) << "";
    // The branch is not checked out and is given an upstream by hand. Its update is then a fetch
    // straight into refs/heads/side from the upstream's main, without a checkout.
    git_ok(dir, {"branch", "side", "main"});
    git_ok(dir, {"config", "branch.side.remote", "origin"});
    git_ok(dir, {"config", "branch.side.merge", "refs/heads/main"});
    ASSERT_TRUE(remote(UpdateBranchOp{"side"}));
    // The blanks around the remote name are trimmed, and the record shows "origin".
    ASSERT_TRUE(remote(PullFromOp{"  origin ", {"main"}, false, {.no_ff = true}}));
    const std::string log = recorded();
    for (const std::string want : {
             "fetch|--progress|--all|--prune|\n",
             "pull|--progress|--autostash|--no-rebase|--ff|\n",
             "push|--progress|--follow-tags|\n",
             "push|--progress|--set-upstream|origin|main|\n",
             "push|--progress|origin|--tags|\n",
             "push|--progress|origin/feature|--delete|x|\n",
             "fetch|--progress|origin|refs/heads/main:refs/heads/side|\n",
             "pull|--progress|--autostash|--no-rebase|--no-ff|origin|main|\n",
         })
        EXPECT_NE(log.find(want), std::string::npos) << want << " in\n" << log;

    // Refusals before any git.
    fs::remove(record);
    // The first three fail on the name: HEAD is not accepted as a branch to delete, "origin/" has
    // nothing after the remote, and no remote is called "nowhere". The merge options are checked
    // for contradictions, so a squash is refused together with a rebase and together with
    // --ff-only.
    const std::vector<std::pair<RemoteOp, std::string>> refused = {
        {DeleteBranchOp{"origin/HEAD"}, "invalid remote branch 'origin/HEAD'"},
        {DeleteBranchOp{"origin/"}, "'origin/' is not a remote branch"},
        {DeleteBranchOp{"nowhere/x"}, "'nowhere/x' is not a remote branch"},
        {UpdateBranchOp{"main2"}, "'main2' is not a local branch"},
        {PullFromOp{"origin", {}, true, {.squash = true}}, "--rebase cannot be combined with merge options"},
        {PullFromOp{"origin", {}, false, {.ff_only = true, .squash = true}},
         "--ff-only cannot be combined with --no-ff or --squash"},
        {PullFromOp{"-o", {}, false, {}}, "invalid remote '-o'"},
    };
    for (const auto& [op, message] : refused) {
        auto done = remote(op);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(), "git error: " + message);
    }
    // Only pushes and pulls are looked for, so a lookup that finds a remote or branch missing may
    // run git without failing the test.
    EXPECT_EQ(recorded().find("push|"), std::string::npos) << recorded();
    EXPECT_EQ(recorded().find("pull|"), std::string::npos) << recorded();
    // Done last, because the operations above need main checked out. A detached HEAD has no branch
    // name to set an upstream for.
    git_ok(dir, {"checkout", "-q", "--detach"});
    auto detached = remote(PushOp{false, true, std::nullopt});
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error().message(), "git error: cannot set upstream: HEAD is detached");
}

TEST_F(RemoteOpsSuite, PushSetUpstreamChoosesTheRemote) {
    // As a trusted folder runs them: an untrusted one's pushes to this machine's remotes get a
    // receive-pack of their own (the trust suites).
    testing::ScopedTrust trusted;
    // No remote is called origin after this, and the new branch topic has no upstream, so the
    // first push has to pick from the remotes themselves. It takes beta, which sorts before zeta.
    git_ok(dir, {"remote", "rename", "origin", "zeta"});
    git_ok(dir, {"remote", "add", "beta", origin.string()});
    git_ok(dir, {"checkout", "-q", "-b", "topic"});
    record_git();
    ASSERT_TRUE(remote(PushOp{false, true, std::nullopt}));
    EXPECT_TRUE(recorded_has("push|--progress|--set-upstream|beta|topic|\n")) << recorded();
    // The first push has made beta the upstream remote of topic. A pushRemote outranks it, so the
    // next push goes to zeta.
    git_ok(dir, {"config", "branch.topic.pushRemote", "zeta"});
    ASSERT_TRUE(remote(PushOp{true, true, std::nullopt}));
    EXPECT_TRUE(recorded_has("push|--progress|--force-with-lease|--set-upstream|zeta|topic|\n"))
        << recorded();
    // An upstream of another name is pushed to explicitly; one of the branch's own name plainly.
    git_ok(dir, {"config", "branch.topic.merge", "refs/heads/main"});
    // The target has to be spelled out here, since under git's default push mode a plain push
    // refuses an upstream whose name differs from the branch.
    ASSERT_TRUE(remote(PushOp{false, false, std::nullopt}));
    EXPECT_TRUE(recorded_has("push|--progress|zeta|HEAD:refs/heads/main|\n")) << recorded();
    git_ok(dir, {"config", "branch.topic.merge", "refs/heads/topic"});
    fs::remove(record);
    ASSERT_TRUE(remote(PushOp{false, false, std::nullopt}));
    // The leading bar shows that `push` is a whole argument, and the newline that neither a remote
    // nor a refspec follows.
    EXPECT_TRUE(recorded_has("|push|--progress|\n")) << recorded();
}

TEST_F(RemoteOpsSuite, PushBranchChoicesAndHookRefusal) {
    // As a trusted folder runs them: an untrusted one's pushes to this machine's remotes get a
    // receive-pack of their own (the trust suites).
    testing::ScopedTrust trusted;
    // feature has an upstream and topic has none, which decides below whether --set-upstream is
    // added.
    git_ok(dir, {"branch", "feature", "main"});
    git_ok(dir, {"push", "-q", "-u", "origin", "feature"});
    git_ok(dir, {"branch", "topic", "main"});
    record_git();
    ASSERT_TRUE(remote(PushBranchOp{"feature", std::nullopt, false, std::nullopt, std::nullopt}));
    EXPECT_TRUE(recorded_has("push|--progress|origin|refs/heads/feature:refs/heads/feature|\n"))
        << recorded();
    // topic has no upstream, so one is set, and the target given names the branch on the remote:
    // refs/heads/topic goes to refs/heads/review/topic.
    ASSERT_TRUE(remote(PushBranchOp{"topic", std::nullopt, true, "review/topic", std::nullopt}));
    EXPECT_TRUE(
        recorded_has("push|--progress|--force-with-lease|--set-upstream|origin|refs/heads/topic:refs/heads/"
                     "review/topic|\n"))
        << recorded();
    // A revision replaces the local branch as the source. The blank target counts as none given,
    // so the upstream's name feature is used, and " origin " is trimmed.
    ASSERT_TRUE(remote(PushBranchOp{"feature", "HEAD~0", false, " ", " origin "}));
    EXPECT_TRUE(recorded_has("push|--progress|origin|HEAD~0:refs/heads/feature|\n")) << recorded();
    // A blank revision is refused, unlike a blank target. A remote that starts with a dash is
    // reported with the same words as a bad revision.
    const std::vector<std::pair<PushBranchOp, std::string>> refused = {
        {{"topic", std::nullopt, false, "a..b", std::nullopt}, "'a..b' is not a valid branch name"},
        {{"topic", " ", false, std::nullopt, std::nullopt}, "invalid revision ''"},
        {{"topic", std::nullopt, false, std::nullopt, "-x"}, "invalid revision '-x'"},
        {{"nope", std::nullopt, false, std::nullopt, std::nullopt}, "'nope' is not a local branch"},
    };
    for (const auto& [op, message] : refused) {
        auto done = remote(op);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(), "git error: " + message);
    }

    // A branch without upstream whose repository's only remote is `upstream`.
    git_ok(dir, {"remote", "rename", "origin", "upstream"});
    git_ok(dir, {"branch", "lone", "main"});
    ASSERT_TRUE(remote(PushBranchOp{"lone", std::nullopt, false, std::nullopt, std::nullopt}));
    EXPECT_TRUE(recorded_has("push|--progress|--set-upstream|upstream|refs/heads/lone:refs/heads/lone|\n"));

    // A push the remote's pre-receive hook rejects.
    write_file(origin / "hooks" / "pre-receive", "#!/bin/sh\necho 'no pushes today' >&2\nexit 1\n");
    ::chmod((origin / "hooks" / "pre-receive").c_str(), 0755);
    // The push needs a new commit: with nothing to update, the remote would not run its
    // pre-receive hook and the push would succeed.
    testing::commit_file(dir, "n", "1\n");
    auto rejected = remote(PushBranchOp{"main", std::nullopt, false, std::nullopt, std::nullopt});
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().kind_name(), "gitError");
    // The hook's text reaches the callback as part of an output line, since git puts a "remote:"
    // prefix before it, so it is searched for and not compared whole.
    std::lock_guard guard(lines_lock);
    EXPECT_TRUE(std::ranges::any_of(
        lines, [](const std::string& l) { return l.find("no pushes today") != std::string::npos; }));
}

TEST_F(RemoteOpsSuite, PullRecordsSnapshotsFetchAndPushDoNot) {
    ASSERT_TRUE(remote(FetchOp{}));
    ASSERT_TRUE(remote(PushOp{false, false, std::nullopt}));
    EXPECT_TRUE(history->labels().empty());
    fs::path other = work() / "other";
    // A second clone makes and pushes the change, so that the pull really has a commit to bring
    // in. It gets its own name and address settings because a commit needs them.
    git_ok(work(), {"clone", "-q", origin.string(), other.string()});
    git_ok(other, {"config", "user.name", "O"});
    git_ok(other, {"config", "user.email", "o@example.invalid"});
    testing::commit_file(other, "README.md", "changed\n");
    git_ok(other, {"push", "-q", "origin", "main"});
    ASSERT_TRUE(remote(PullOp{true}));
    // The labels are compared in order: one snapshot before the pull and one after it, with none
    // from the fetch and push above.
    EXPECT_EQ(history->labels(), (std::vector<std::string>{"Before Git pull", "After Git pull"}));
    EXPECT_EQ(read_file(dir / "README.md"), "changed\n");
}

TEST_F(RemoteOpsSuite, SecondOperationAndLockedBackgroundFetchAreBusy) {
    // The fetch is held in its git until the push has answered: the push is refused while the fetch
    // runs, not after it (how soon is remote_busy_bench's).
    record_git("fetch");
    Result<void> first;
    std::thread runner([&] { first = remote(FetchOp{}, 11); });
    // The push starts only when the record shows the fetch, which by then is inside its wrapper
    // and cannot go on before the gate opens.
    ASSERT_TRUE(testing::wait_until([&] { return recorded_has("fetch|"); }));
    auto second = remote(PushOp{false, false, std::nullopt}, 12);
    // The gate is opened and the thread joined before the checks on `second`. An ASSERT that
    // returned with the thread still joinable would end the process, and `first` may be read only
    // after the join.
    release_slow();
    runner.join();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind_name(), "vcsRemoteBusy");
    EXPECT_NE(second.error().message().find(" is busy with a remote operation"), std::string::npos);
    EXPECT_TRUE(first) << first.error().message();
    // True here goes with a repository that is free again: the fetch has ended, and the later
    // foreground fetch is not refused as busy.
    EXPECT_TRUE(vcs_repo_busy(dir));
    // Writes the wrapper again without the held word, as the fetches below would otherwise wait at
    // the gate.
    record_git();

    // A background fetch gives way to a lock held elsewhere, running no git; a foreground one waits.
    testing::ScopedTrust trusted;
    fs::remove(record);
    auto lock = git::repo_lock(dir);
    std::unique_lock held(*lock);
    auto background = remote(FetchOp{true}, 13);
    ASSERT_FALSE(background);
    EXPECT_EQ(background.error().kind_name(), "vcsRemoteBusy");
    EXPECT_EQ(recorded(), "");
    // The count is read before the fetch starts. The lock is let go only when the count has grown,
    // so the foreground fetch has provably waited and did not simply find the lock free.
    const auto waits = git::repo_lock_waits();
    std::thread release([&] {
        EXPECT_TRUE(testing::wait_until([&] { return git::repo_lock_waits() > waits; }));
        held.unlock();
    });
    EXPECT_TRUE(remote(FetchOp{false}, 14));
    release.join();
    EXPECT_GT(git::repo_lock_waits(), waits);
    EXPECT_TRUE(recorded_has("fetch|--progress|--all|--prune|"));
    // Requests 11 to 14 have ended, some done and some refused, and none may stay registered.
    EXPECT_EQ(app::registered_requests(), 0u);
}

TEST_F(RemoteOpsSuite, CancelStopsBeforeTheTagsPush) {
    // The push is held in its git until the cancel has ended it.
    record_git("push");
    // Gives the second push, the one with --tags, something to send if it were reached.
    git_ok(dir, {"tag", "v1"});
    // Cancels only after the push has been recorded. Nothing in this test opens the gate, so the
    // cancel is what ends the held run.
    std::thread canceller([&] {
        EXPECT_TRUE(testing::wait_until([&] { return recorded_has("push|"); }));
        app::cancel_request(21);
    });
    auto done = remote(PushOp{false, false, PushTags::all}, 21);
    canceller.join();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind_name(), "editorCancelled");
    EXPECT_EQ(done.error().message().find("the request was cancelled") != std::string::npos, true)
        << done.error().message();
    // The first push was cut short, so the separate run for the tags must not have started.
    EXPECT_EQ(recorded().find("--tags"), std::string::npos) << recorded();
    EXPECT_TRUE(vcs_repo_busy(dir));

    // A cancel that comes first runs no git.
    fs::remove(record);
    // The cancel arrives before any request 22 exists and is still honoured when the fetch comes
    // with that number.
    app::cancel_request(22);
    auto early = remote(FetchOp{}, 22);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind_name(), "editorCancelled");
    EXPECT_EQ(recorded(), "");
}

}  // namespace
}  // namespace tarnwick::vcs
