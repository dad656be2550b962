// Closing a delivered task: the owned-resource patterns, the engine steps with the stand-in `quorrel`,
// the closure records, the chain driven by fake operations on real repositories (every refusal
// leaves the status and the index's bytes as they were), and the whole flow through the command.
#include "governance/close_flow.h"

#include <gmock/gmock.h>

#include "core/error_log.h"
#include "engine/driver.h"
#include "governance/delivery_fixture.h"

namespace tarnwick::governance {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ClosePatterns, PathsAgainstOwnedResourcePatterns) {
    struct Case {
        std::string pattern, path;
        bool matches;
    };
    // For brackets, '!' and '^' both negate, and a leading '-' is an ordinary member. '[]' is an
    // empty set that matches no character, so '[]x' takes neither 'x' nor ']x'. A '[' that is
    // never closed is a plain character, so 'a[' matches 'a[' alone.
    const std::vector<Case> cases = {
        {"src/**", "src", true},
        {"src/**", "src/a/b.txt", true},
        {"src/**", "srcx/a", false},
        {"src/**", "src/", true},
        {"SRC/**", "src/a", false},
        {"*.md", "docs/a.md", true},
        {"*.md", "docs/a.mdx", false},
        {"a?c", "a/c", true},
        {"a?c", "ac", false},
        {"[!a]x", "ax", false},
        {"[!a]x", "bx", true},
        {"[^a]x", "bx", true},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[-a]", "-", true},
        {"[]x", "x", false},
        {"[]x", "]x", false},
        {"a[", "a[", true},
        {"a[", "ab", false},
        {"a[b", "a[b", true},
        {"README.md", "README.md", true},
        {"README.md", "readme.md", false},
        {"docs", "docs/a.md", false},
        {"?.md", "\xC3\xA9.md", true},  // one character of two bytes
        {"a*b*c", "a/x/b/y/c", true},
        {"a*b*c", "a/x/b/y/cd", false},
        {"**", "any/thing", true},
        // Backslashes are characters like any other: the engine's patterns and git's paths use '/'.
        {"src\\**", "src/a.txt", false},
        {"src\\**", "src\\a.txt", true},
        {"src\\a.txt", "src/a.txt", false},
        {"traceability/spec-index.yaml", "traceability/spec-index.yaml", true},
    };
    // The expectation does not stop the loop, so one run reports every row that disagrees, each
    // with its pattern and path.
    for (const auto& c : cases)
        EXPECT_EQ(path_matches_pattern(c.pattern, c.path), c.matches) << c.pattern << " against " << c.path;
}

// Both messages are compared whole, including the two blanks before the bracketed task id. The
// chain tests below look for the same text as commit subjects, so a change of wording must be made
// in both places.
TEST(CloseMessages, TheLaneAndTheTaskTwice) {
    EXPECT_EQ(close_message("dev", "T1"), "dev: close T1  [T1]");
    EXPECT_EQ(done_message("T1"), "gov: T1 -> done  [T1]");
}

// --- The engine steps, with the stand-in on its own path ---

class EngineSteps : public DeliveryTest {
protected:
    // Runs one real step as a child process against the delivery checkout. Nothing is cached
    // between calls, so a test can change what the fake program prints or returns and simply run
    // the step again.
    EngineStepResult run(EngineStep step, const std::string& task = "T1") {
        return run_engine_step({.program = engine_path(), .leading = {}}, task, root_dir(), step);
    }
    // The first line expected in a transcript. It shows the bare program name although the process
    // is started by its full path, and it ends with the folder. The done step puts '--json' after
    // the folder, so its expectation is spelled out instead of using this helper.
    std::string line(const std::string& arguments) const {
        return "quorrel " + arguments + " -d " + root_dir().string();
    }
};

TEST_F(EngineSteps, TranscriptsCodesAndWhatIsTakenFromTheDocuments) {
    // Nothing printed: the command line alone.
    auto checked = run(EngineStep::check);
    // With no output there is no line break after the command line either; the break belongs to
    // the text that follows it.
    EXPECT_EQ(checked.output, line("check --json"));
    EXPECT_EQ(checked.exit_code, 0);
    EXPECT_EQ(tool_.args("check"), (std::vector<std::string>{"check", "--json", "-d", root_dir().string()}));

    // The blanks around the message show that captured text is trimmed before it is joined: '  two
    // failures ' becomes 'two failures'. Error output counts as part of the transcript, and a
    // non-zero code comes back as data together with it.
    tool_.put("test.err", "  two failures \n");
    tool_.exit_code("test", 1);
    auto tested = run(EngineStep::test);
    EXPECT_EQ(tested.output, line("test") + "\ntwo failures");
    EXPECT_EQ(tested.exit_code, 1);

    // Both streams have text here, which fixes their order: standard output first, then error
    // output, each trimmed and on lines of its own.
    tool_.put("index.out", "written\n");
    tool_.put("index.err", "a note\n");
    EXPECT_EQ(run(EngineStep::index).output, line("index --write") + "\nwritten\na note");

    const std::string list =
        R"({"tasks":[{"id":"T0","ownsResources":["x/**"]},{"id":"T1","ownsResources":["src/**","docs/*.md"]}]})";
    tool_.put("tasks.out", list);
    auto owned = run(EngineStep::owned);
    EXPECT_EQ(owned.exit_code, 0);
    EXPECT_EQ(owned.owned_resources, (std::vector<std::string>{"src/**", "docs/*.md"}));
    EXPECT_EQ(owned.output, line("tasks --json") + "\n" + list);
    // A task that is not listed gives no value, which is not the same as an empty list. The step
    // itself has still succeeded.
    EXPECT_EQ(run(EngineStep::owned, "T9").owned_resources, std::nullopt) << "a task the list lacks";
    // The printed list stays as it was and just the code changes, so the missing resources below
    // can come from nothing but the failure.
    tool_.exit_code("tasks", 1);
    auto refused = run(EngineStep::owned);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.owned_resources, std::nullopt) << "a valid list, but the step failed";

    // This step changes the task's state, and its printed document says whether something changed
    // and in which file. The chain needs that file name to know what belongs in the second commit.
    tool_.put("task-status.out", R"({"changed":true,"file":"features/F/tasks.yaml"})");
    auto done = run(EngineStep::done);
    EXPECT_EQ(tool_.args("task-status"),
              (std::vector<std::string>{"task-status", "--id", "T1", "--set", "done", "-d",
                                        root_dir().string(), "--json"}));
    EXPECT_THAT(done.output,
                StartsWith("quorrel task-status --id T1 --set done -d " + root_dir().string() + " --json"));
    ASSERT_TRUE(done.status);
    EXPECT_EQ(*done.status, (TaskStatusDocument{.changed = true, .file = "features/F/tasks.yaml"}));
    // Output that cannot be parsed leaves the status empty and does not throw, so the caller has
    // to check for a value before using it.
    tool_.put("task-status.out", "not json");
    EXPECT_EQ(run(EngineStep::done).status, std::nullopt);
}

TEST_F(EngineSteps, AMissingProgramAndAHungStepGiveNoCode) {
    // The parent folder does not exist, so the process cannot start. The transcript still opens
    // with the command line, and the reason follows on the next line.
    auto missing = run_engine_step({.program = (root() / "nowhere" / "quorrel").string(), .leading = {}},
                                   "T1", root_dir(), EngineStep::check);
    EXPECT_THAT(missing.output, StartsWith(line("check --json") + "\ncould not be run: "));
    // The system's wording differs between platforms, so the test asks only that some text follows
    // the fixed prefix.
    EXPECT_GT(missing.output.size(), (line("check --json") + "\ncould not be run: ").size())
        << "the system's text";
    // No code means the program never ended by itself. It must stay distinct from 0, which would
    // read as a pass.
    EXPECT_EQ(missing.exit_code, std::nullopt);

    // A task id with a leading '-' could be read as an option by the engine. It is refused even
    // for the check step, whose command line does not carry the task id at all.
    EXPECT_THAT(run(EngineStep::check, "-x").output, HasSubstr("not run: an argument begins with '-'"));

    tool_.put("test.hang", "");
    // The limit is a setting shared beyond this one call, so the old value is kept and put back
    // straight after the run, before the expectations. Otherwise later tests would run with 300
    // ms.
    const auto before = report_limit();
    set_report_limit(std::chrono::milliseconds(300));
    auto hung = run(EngineStep::test);
    set_report_limit(before);
    EXPECT_EQ(hung.exit_code, std::nullopt);
    EXPECT_THAT(hung.output, HasSubstr("did not finish within 300 ms and was stopped"));
}

// --- Closure records ---

TEST_F(EngineSteps, ClosureRecordsArePrettyAndASecondCloseKeepsTheFirst) {
    // While no record exists for this thread and task, the plain name T1.json is chosen. The later
    // call with the same arguments gets another name because the file exists by then.
    auto first = closure_record_path("t1", "T1");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, data_dir() / "closures" / "t1" / "T1.json");
    EXPECT_FALSE(fs::exists(first->parent_path())) << "the path is decided, nothing is made";

    // The three optional fields and one validation code are left empty on purpose, to show that
    // they are written as null and not dropped from the document.
    ClosureRecord record{.thread_id = "t1",
                         .task_id = "T1",
                         .root = "/w/gov",
                         .branch = "dev/gov",
                         .commit = std::nullopt,
                         .proposal = "https://example.invalid/pr/7",
                         .engine_path = "/bin/quorrel",
                         .engine_version = std::nullopt,
                         .validations = {{"check", 0}, {"test", std::nullopt}},
                         .at = "2026-12-19T09:30:00Z",
                         .done = std::nullopt};
    // The closures folder did not exist a moment ago, so the write also has to create the folders
    // above the file.
    ASSERT_TRUE(write_closure_record(*first, record));
    // The text is compared byte for byte: two blanks of indent, this key order, and no line break
    // after the last brace.
    EXPECT_EQ(read_file(*first), R"({
  "threadId": "t1",
  "taskId": "T1",
  "root": "/w/gov",
  "branch": "dev/gov",
  "commit": null,
  "proposal": "https://example.invalid/pr/7",
  "engine": {
    "path": "/bin/quorrel",
    "version": null
  },
  "validations": [
    {
      "step": "check",
      "code": 0
    },
    {
      "step": "test",
      "code": null
    }
  ],
  "at": "2026-12-19T09:30:00Z",
  "done": null
})");
    record.validations.clear();
    record.done = "alreadyDone";
    auto second = closure_record_path("t1", "T1");
    ASSERT_TRUE(second);
    // The name carries a UTC time with '-' where the clock part would have ':'. The time comes
    // from the clock, so the test checks its form and not its value.
    EXPECT_THAT(
        second->filename().string(),
        ::testing::MatchesRegex(R"(T1\.[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}Z\.json)"));
    ASSERT_TRUE(write_closure_record(*second, record));
    // An empty list stays on one line as '[]', and the key remains in the record.
    EXPECT_THAT(read_file(*second), HasSubstr("\"validations\": [],\n"));
    EXPECT_THAT(read_file(*first), HasSubstr("\"done\": null")) << "the first record is untouched";

    // Both names become parts of a path, so each must be a single component: no separator, no
    // parent folder, not empty. The last case gives its length of 3 because a plain literal would
    // end at the zero byte and arrive as 'a', which is a valid name.
    for (const auto& [thread, task] : std::vector<std::pair<std::string, std::string>>{
             {"t1", "../x"}, {"../t", "T1"}, {"t1", "a/b"}, {"t1", ""}, {"t1", std::string("a\0b", 3)}}) {
        auto refused = closure_record_path(thread, task);
        ASSERT_FALSE(refused) << thread << " " << task;
        EXPECT_EQ(refused.error().kind_name(), "ioError");
    }
}

// --- The chain with fake operations ---

class CloseChain : public DeliveryTest {
protected:
    // The base class goes first because it builds the repositories. The defaults describe a task
    // that owns src and is already marked done, so a test that changes nothing gets no second
    // commit and the result 'alreadyDone'.
    void SetUp() override {
        DeliveryTest::SetUp();
        steps[EngineStep::owned].owned_resources = std::vector<std::string>{"src/**"};
        steps[EngineStep::done].status = TaskStatusDocument{.changed = false, .file = {}};
    }
    // Builds a new context on each call, but the functions inside refer to the fixture and read
    // its fields when they run. A test can therefore change a field between two closes, and the
    // lists of calls keep growing until the test clears them.
    CloseContext context() {
        return {.branch = "dev/gov",
                .close_message = close_message("dev", "T1"),
                .done_message = done_message("T1"),
                .thread_id = "t1",
                .task_id = "T1",
                .record_path = root() / "records" / "T1.json",
                .engine_path = "/bin/quorrel",
                .engine_version = "0.25.0",
                .engine =
                    [this](const fs::path& folder, EngineStep step) {
                        EXPECT_EQ(folder, root_dir());
                        // The step is noted before its outcome is decided, so a failing step is
                        // the last name in the list.
                        ran.push_back(std::string(engine_step_name(step)));
                        // Imitates an engine that edits the task's file while marking it done, so
                        // that the chain finds a real change to commit.
                        if (step == EngineStep::done && done_writes)
                            write_file(root_dir() / "features" / "F" / "tasks.yaml", "status: done\n");
                        // Looking up a step that was never set up creates an empty result, and the
                        // next line gives it code 0. Check, test and index thus pass without being
                        // arranged.
                        auto result = steps[step];
                        if (!result.exit_code) result.exit_code = 0;
                        if (step != failing) return result;
                        // This comes after the default of 0, so an empty failing code survives and
                        // can stand for a step that ended without one.
                        result.exit_code = failing_code;
                        result.output = "it failed";
                        return result;
                    },
                .propose = [this](const fs::path& folder) -> Result<std::string> {
                    proposed_in.push_back(folder);
                    if (proposal_fails)
                        return std::unexpected(errors::git_error("creating the pull request: no"));
                    return std::string("https://example.invalid/pr/7");
                },
                .write_record = [this](const fs::path& path, const ClosureRecord& record) -> Result<void> {
                    // The attempt is added before the size is compared, so the count includes the
                    // current write. With a limit of 1 the first write fails; with 2 the first
                    // succeeds and the second fails. A failed attempt is in the list too.
                    written.push_back(record);
                    if (writes_fail_from && written.size() >= *writes_fail_from)
                        return std::unexpected(errors::io_error("disk full"));
                    return write_closure_record(path, record);
                }};
    }
    Result<CloseResult> close() { return run_close_chain(root_dir(), context()); }

    std::map<EngineStep, EngineStepResult> steps;
    std::optional<EngineStep> failing;
    std::optional<std::int32_t> failing_code = 1;
    bool done_writes = false;
    bool proposal_fails = false;
    std::optional<std::size_t> writes_fail_from;
    std::vector<std::string> ran;
    std::vector<fs::path> proposed_in;
    std::vector<ClosureRecord> written;
};

// One edit is left unstaged and one new file is staged beforehand. A refusal has to keep that
// mixture exactly, so simply resetting the index would not do.
TEST_F(CloseChain, RefusalsBeforeStagingLeaveTheTreeAndTheIndexAsTheyWere) {
    write_file(root_dir() / "src" / "a.txt", "one\ntwo\n");
    write_file(root_dir() / "src" / "new.txt", "new\n");
    git_ok(root_dir(), {"add", "--", "src/new.txt"});
    const auto before = tree_state();

    // A failing test stops before index.
    failing = EngineStep::test;
    auto tested = close();
    ASSERT_FALSE(tested);
    EXPECT_EQ(tested.error().kind_name(), "closeValidationFailed");
    EXPECT_EQ(tested.error().data(), (json{{"step", "test"}, {"code", 1}, {"output", "it failed"}}));
    EXPECT_EQ(tested.error().message(),
              "the test validation exited 1; nothing was staged and nothing was written to git. It said: it "
              "failed");
    EXPECT_THAT(ran, ElementsAre("check", "test"));
    EXPECT_EQ(tree_state(), before);

    // A step the engine could not finish (a hung test the time limit stopped) has no code.
    ran.clear();
    failing_code = std::nullopt;
    EXPECT_THAT(close().error().message(), HasSubstr("the test validation exited without a code"));
    failing.reset();

    // Foreign changes: nothing staged.
    ran.clear();
    write_file(root_dir() / "notes.txt", "mine\n");
    write_file(root_dir() / "docs" / "x.md", "x\n");
    auto foreign = close();
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().kind_name(), "closeForeignChanges");
    // All foreign paths are reported in sorted order, and the owned files under src are absent.
    // The check comes after the owned step, because the patterns are needed first.
    EXPECT_EQ(foreign.error().data()["paths"], (json{"docs/x.md", "notes.txt"}));
    EXPECT_THAT(ran, ElementsAre("check", "test", "index", "owned"));
    fs::remove(root_dir() / "notes.txt");
    fs::remove_all(root_dir() / "docs");
    EXPECT_EQ(tree_state(), before);

    // A task the engine does not list owns the index file alone.
    steps[EngineStep::owned].owned_resources.reset();
    // The staged new file is listed next to the unstaged edit, so files already in the index are
    // held to the same ownership rule.
    EXPECT_EQ(close().error().data()["paths"], (json{"src/a.txt", "src/new.txt"}));
    steps[EngineStep::owned].owned_resources = std::vector<std::string>{"src/**"};

    // The owned step failing is a validation of its own, not recorded.
    failing = EngineStep::owned;
    failing_code = 2;
    EXPECT_EQ(close().error().data()["step"], "owned");
    failing.reset();

    // git diff --check: a trailing blank in a tracked file's change exits 2.
    write_file(root_dir() / "src" / "a.txt", "one\ntrailing   \n");
    // The edit just above changed the tree, so a new snapshot is needed; the earlier one would no
    // longer match.
    const auto dirty = tree_state();
    auto whitespace = close();
    ASSERT_FALSE(whitespace);
    EXPECT_EQ(whitespace.error().data()["step"], "diff");
    EXPECT_EQ(whitespace.error().data()["code"], 2);
    EXPECT_THAT(whitespace.error().data()["output"].get<std::string>(), HasSubstr("trailing whitespace"));
    EXPECT_EQ(tree_state(), dirty);
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(proposed_in.empty());
    EXPECT_EQ(head(root_dir()), origin_tip("master")) << "nothing committed";
}

TEST_F(CloseChain, AFailedStagingUnstagesWhatItHadStaged) {
    // This file can be staged and the nested repository cannot, so the failure arrives with
    // staging half done. That is the state the chain must take back.
    write_file(root_dir() / "src" / "a.txt", "one\ntwo\n");
    // A nested repository without a commit: git refuses to add it.
    fs::create_directories(root_dir() / "src" / "sub");
    git_ok(root_dir() / "src" / "sub", {"init", "-q"});
    // Only the status is compared here, not the index's bytes, since staging and unstaging may
    // rewrite the index file without changing what it means.
    const std::string status = tree_state().status;
    auto refused = close();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "gitError");
    EXPECT_THAT(refused.error().message(), HasSubstr("adding the file"));
    EXPECT_THAT(refused.error().message(),
                HasSubstr("\nwhat had been staged before it was unstaged again: src/a.txt"));
    EXPECT_EQ(tree_state().status, status);
    EXPECT_TRUE(git::git_exits_zero(root_dir(), {"diff", "--cached", "--quiet"})) << "nothing left staged";
}

TEST_F(CloseChain, ACleanTreeIsStillPushedProposedAndRecorded) {
    // Nothing differs, so there is no commit to make, but the remaining steps still run. This lets
    // a close that stopped after its commit be run again.
    auto closed = close();
    ASSERT_TRUE(closed) << closed.error().message();
    EXPECT_EQ(closed->commit, std::nullopt);
    EXPECT_EQ(closed->done, "alreadyDone");
    EXPECT_EQ(to_json(*closed).dump(),
              R"({"branch":"dev/gov","commit":null,"proposal":"https://example.invalid/pr/7","record":")" +
                  (root() / "records" / "T1.json").string() + R"(","done":"alreadyDone"})");
    EXPECT_EQ(origin_tip("dev/gov"), origin_tip("master")) << "the branch went out";
    EXPECT_THAT(proposed_in, ElementsAre(root_dir()));
    // The record is written twice to the same path: once before the done step with no result, then
    // again with it. If the done step fails, the first version is already on disk.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].done, std::nullopt);
    EXPECT_EQ(written[1].done, "alreadyDone");
    // The diff check is recorded as a validation beside the three engine steps. The owned step is
    // not in the list, although it ran.
    EXPECT_EQ(written[0].validations,
              (std::vector<Validation>{{"check", 0}, {"test", 0}, {"index", 0}, {"diff", 0}}));
    EXPECT_THAT(read_file(root() / "records" / "T1.json"), HasSubstr("\"done\": \"alreadyDone\""));
}

// The closes below run one after another on the same repository, so each starts from what the one
// before left behind. The first leaves a pushed commit, and the later ones find a clean tree.
TEST_F(CloseChain, AfterTheCommitAFailureNamesItsStepAndUndoesNothing) {
    write_file(root_dir() / "src" / "a.txt", "one\ntwo\n");
    proposal_fails = true;
    auto unproposed = close();
    ASSERT_FALSE(unproposed);
    EXPECT_EQ(unproposed.error().kind_name(), "closeStopped");
    const auto data = unproposed.error().data();
    EXPECT_EQ(data["step"], "proposal");
    const std::string commit = head(root_dir());
    EXPECT_EQ(data["commit"], commit);
    EXPECT_EQ(data["proposal"], nullptr);
    EXPECT_EQ(subject_of(commit), "dev: close T1  [T1]");
    EXPECT_EQ(origin_tip("dev/gov"), commit) << "the push stays";
    // The record comes after the proposal, so a failed proposal leaves no record at all.
    EXPECT_TRUE(written.empty());

    // The record's failure carries what the proposal tool said; the second write's is only logged.
    proposal_fails = false;
    // The list is still empty, so a limit of 1 makes the first write of this run fail.
    writes_fail_from = 1;
    auto unrecorded = close();
    ASSERT_FALSE(unrecorded);
    EXPECT_EQ(unrecorded.error().data()["step"], "record");
    EXPECT_EQ(unrecorded.error().data()["message"],
              "io error: disk full\nthe proposal tool had said:\nhttps://example.invalid/pr/7");
    EXPECT_EQ(unrecorded.error().data()["commit"], nullptr) << "nothing new was staged";

    // The engine changed the task's file: a second commit, pushed.
    written.clear();
    writes_fail_from = 2;
    done_writes = true;
    steps[EngineStep::done].status = TaskStatusDocument{.changed = true, .file = "features/F/tasks.yaml"};
    ::testing::internal::CaptureStderr();
    auto closed = close();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed) << closed.error().message();
    EXPECT_EQ(closed->done, head(root_dir()));
    EXPECT_EQ(subject_of(closed->done), "gov: T1 -> done  [T1]");
    // The second commit holds just the file the engine named, kept apart from the task's own
    // changes.
    EXPECT_EQ(files_of(closed->done), (std::vector<std::string>{"features/F/tasks.yaml"}));
    EXPECT_EQ(origin_tip("dev/gov"), closed->done);
    EXPECT_THAT(logged, HasSubstr("[close] the record at " + (root() / "records" / "T1.json").string() +
                                  " could not be completed with the done: io error: disk full"));
    // The second write failed, so the file keeps the content of the first. The close still
    // succeeds, because the done commit is already made and pushed by then.
    EXPECT_THAT(read_file(root() / "records" / "T1.json"), HasSubstr("\"done\": null"));

    // The done step failing stops the chain there, the proposal kept.
    writes_fail_from.reset();
    failing = EngineStep::done;
    // The proposal went through before the failure, so the error carries its address, and the
    // message is what the engine printed.
    auto undone = close();
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().data()["step"], "done");
    EXPECT_EQ(undone.error().data()["message"], "it failed");
    EXPECT_EQ(undone.error().data()["proposal"], "https://example.invalid/pr/7");
}

TEST_F(CloseChain, AWorktreeWhoseGitFileLeadsIntoAnotherCloneIsNeitherCommittedNorPushedThere) {
    const tarnwick::testing::AnotherClone victim(work(), work() / "seed");
    // The other clone is on a branch of the same name, so a commit or push that followed the .git
    // file would land on a real branch and show up in its state.
    git_ok(victim.clone, {"checkout", "-q", "-b", "dev/gov"});
    tarnwick::testing::lead_checkout_into(root_dir(), work() / "elsewhere", victim.clone);
    const std::string before = victim.state();

    // With a change of its own to commit, and with none (the push alone).
    for (bool changed : {true, false}) {
        SCOPED_TRACE(changed);
        if (changed) write_file(root_dir() / "src" / "a.txt", "one\ntwo\n");
        // Puts the file back, so the second pass has nothing to commit and the refusal has to come
        // without relying on the commit.
        if (!changed) write_file(root_dir() / "src" / "a.txt", "one\n");
        auto closed = close();
        ASSERT_FALSE(closed);
        EXPECT_THAT(closed.error().message(),
                    HasSubstr("the git folder of " + root_dir().string() + " is " +
                              (work() / "elsewhere").string() + " (its .git file), outside it"));
        EXPECT_EQ(victim.state(), before);
        EXPECT_TRUE(proposed_in.empty());
    }
}

// A rename is a deletion and an addition. R100 means git sees both in the one commit with
// identical content; had one side been left out, the other would show as a plain add or delete,
// and the final status would not be empty.
TEST_F(CloseChain, ARenameTheAgentStagedIsCommittedWhole) {
    git_ok(root_dir(), {"mv", "src/a.txt", "src/b.txt"});
    auto closed = close();
    ASSERT_TRUE(closed) << closed.error().message();
    ASSERT_TRUE(closed->commit);
    EXPECT_EQ(without_line_end(git_ok(main(), {"show", "--name-status", "--format=", *closed->commit})),
              "R100\tsrc/a.txt\tsrc/b.txt");
    EXPECT_EQ(git_ok(root_dir(), {"status", "--porcelain"}), "");
}

TEST_F(CloseChain, TheLaneIsWhatStandsBeforeTheFirstSlash) {
    git_ok(root_dir(), {"checkout", "-q", "-b", "a/b/c"});
    write_file(root_dir() / "src" / "a.txt", "one\ntwo\n");
    // Only the operations and record settings are taken from this context. Its branch and messages
    // name 'dev/gov' and are not passed on, so the lane in the result must come from the
    // checked-out branch.
    const auto c = context();
    auto closed = close_on_lane(root_dir(), "t1", "T1",
                                {.engine = c.engine,
                                 .propose = c.propose,
                                 .write_record = c.write_record,
                                 .record_path = c.record_path,
                                 .engine_path = c.engine_path,
                                 .engine_version = c.engine_version});
    ASSERT_TRUE(closed) << closed.error().message();
    EXPECT_EQ(closed->branch, "a/b/c");
    // The branch 'a/b/c' gives the lane 'a', while the push goes to the full branch name.
    EXPECT_EQ(subject_of(*closed->commit), "a: close T1  [T1]");
    EXPECT_EQ(origin_tip("a/b/c"), *closed->commit);
}

// --- The whole flow through the command ---

class CloseCommand : public DeliveryCommandTest {
protected:
    void SetUp() override {
        DeliveryCommandTest::SetUp();
        tool_.put("index.writes", "traceability/spec-index.yaml");
        tool_.put("tasks.out", R"({"tasks":[{"id":"T1","ownsResources":["src/**"]}]})");
        tool_.put("task-status.out", R"({"changed":true,"file":"features/F/tasks.yaml"})");
        tool_.put("task-status.writes", "features/F/tasks.yaml");
    }
    json close_args(const std::string& task = "T1") const { return {{"threadId", "t1"}, {"taskId", task}}; }
};

TEST_F(CloseCommand, ATaskThatOwnsSrcIsCommittedPushedProposedRecordedAndMarkedDone) {
    engine_record(engine_path());
    write_file(root_dir() / "src" / "a.txt", "one\ntwo\n");
    // A new file in a new folder: git can report just the folder for this, but the commit must
    // contain the file itself.
    write_file(root_dir() / "src" / "deep" / "new.txt", "new\n");

    auto got = answer("governance_task_close", close_args());
    ASSERT_TRUE(got.ok) << got.json_text;
    const auto closed = json::parse(got.json_text);
    const std::string close_commit = closed["commit"];
    const std::string done_commit = closed["done"];
    const fs::path record = data_dir() / "closures" / "t1" / "T1.json";
    // The answer is compared as text, so the order of the keys is part of what is checked. The two
    // hashes are read from the answer and then verified against git below.
    EXPECT_EQ(got.json_text, R"({"branch":"dev/gov","commit":")" + close_commit +
                                 R"(","proposal":"https://example.invalid/pr/7","record":")" +
                                 record.string() + R"(","done":")" + done_commit + R"("})");

    EXPECT_EQ(subject_of(close_commit), "dev: close T1  [T1]");
    EXPECT_EQ(files_of(close_commit),
              (std::vector<std::string>{"src/a.txt", "src/deep/new.txt", "traceability/spec-index.yaml"}));
    EXPECT_EQ(subject_of(done_commit), "gov: T1 -> done  [T1]");
    EXPECT_EQ(files_of(done_commit), (std::vector<std::string>{"features/F/tasks.yaml"}));
    // The done commit sits directly on the close commit. The hashes can be read from the main
    // checkout because its worktrees share one object store.
    EXPECT_EQ(without_line_end(git_ok(main(), {"rev-parse", done_commit + "^"})), close_commit);
    EXPECT_EQ(origin_tip("dev/gov"), done_commit);
    EXPECT_EQ(git_ok(root_dir(), {"status", "--porcelain"}), "");
    EXPECT_EQ(read_file(root() / "gh-argv"), "pr\ncreate\n--fill\n");
    EXPECT_EQ(without_line_end(read_file(root() / "gh-cwd")), root_dir().string());
    EXPECT_THAT(tool_.calls(), ::testing::IsSupersetOf({"check", "test", "index", "tasks", "task-status"}));

    const std::string text = read_file(record);
    // The time comes from the clock, so it is taken from the record itself and put into the
    // expected text; everything else is compared exactly.
    const auto at = json::parse(text)["at"].get<std::string>();
    EXPECT_EQ(text, R"({
  "threadId": "t1",
  "taskId": "T1",
  "root": ")" + root_dir().string() +
                        R"(",
  "branch": "dev/gov",
  "commit": ")" + close_commit +
                        R"(",
  "proposal": "https://example.invalid/pr/7",
  "engine": {
    "path": ")" + engine_path() +
                        R"(",
    "version": "0.25.0"
  },
  "validations": [
    {
      "step": "check",
      "code": 0
    },
    {
      "step": "test",
      "code": 0
    },
    {
      "step": "index",
      "code": 0
    },
    {
      "step": "diff",
      "code": 0
    }
  ],
  "at": ")" + at + R"(",
  "done": ")" + done_commit +
                        R"("
})");
}

// The command has to check the engine, its version, the record's name and the branch before it
// starts the first step. Each refusal is therefore checked for no engine calls, an unchanged tree
// and no closures folder.
TEST_F(CloseCommand, RefusalsRunNothingAndTouchNothing) {
    write_file(root_dir() / "src" / "a.txt", "one\ntwo\n");
    const auto before = tree_state();
    struct Case {
        std::function<void()> arrange;
        std::string task;
        std::string kind;
        std::string message_part;
    };
    const fs::path not_executable = root() / "quorrel-copy";
    write_file(not_executable, "#!/bin/sh\n");
    // The order of the rows matters, because arrangements add up. The first needs that no engine
    // was ever recorded, and the branch rows rely on the good engine recorded by the '../x' row.
    // Versions compare part by part, so 0.24.9 is older than 0.25.0 despite its larger last
    // number.
    const std::vector<Case> cases = {
        {[] {}, "T1", "closeEngineUnresolved", "(profile: none; searched: no record; at: never)"},
        {[&] { engine_record(std::nullopt, std::nullopt, false); }, "T1", "closeEngineUnresolved",
         "(profile: p; searched: /usr/bin:/bin; at: 2026-12-19T09:00:00Z)"},
        {[&] { engine_record(root().string()); }, "T1", "closeEngineUnresolved", "Nothing was run."},
        {[&] { engine_record(not_executable.string()); }, "T1", "closeEngineUnresolved", "Nothing was run."},
        {[&] { engine_record(engine_path(), std::nullopt); }, "T1", "engineTooOld",
         "`quorrel` unknown is older"},
        {[&] { engine_record(engine_path(), "0.24.9"); }, "T1", "engineTooOld", "(0.25.0 or newer)"},
        {[&] { engine_record(engine_path()); }, "../x", "ioError", "not a single path component"},
        {[&] {
             git_ok(root_dir(), {"checkout", "-q", "-b", "nolane"});
         },
         "T1", "closeBranchWithoutLane", "is on 'nolane', which has no lane"},
        {[&] {
             // Without a branch git answers 'HEAD', which has no slash and so no lane. Both branch
             // changes stay on the same commit, so the snapshot still matches.
             git_ok(root_dir(), {"checkout", "-q", "--detach"});
         },
         "T1", "closeBranchWithoutLane", "'HEAD'"},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto refused = failure("governance_task_close", close_args(c.task));
        EXPECT_EQ(refused["kind"], c.kind) << c.message_part;
        EXPECT_THAT(refused["message"].get<std::string>(), HasSubstr(c.message_part));
        EXPECT_TRUE(tool_.calls().empty()) << c.message_part;
        EXPECT_EQ(tree_state(), before) << c.message_part;
        EXPECT_FALSE(fs::exists(data_dir() / "closures")) << c.message_part;
    }
    // 0.25 and 0.25.0.1 are new enough; the failing test ends it without a commit.
    git_ok(root_dir(), {"checkout", "-q", "dev/gov"});
    tool_.exit_code("test", 1);
    for (const std::string version : {"0.25", "0.25.0.1"}) {
        engine_record(engine_path(), version);
        EXPECT_EQ(failure("governance_task_close", close_args())["kind"], "closeValidationFailed") << version;
    }
    // The calls of both runs add up. Each ran check, then stopped at the failing test, which shows
    // that both versions were accepted.
    EXPECT_THAT(tool_.calls(), ElementsAre("check", "test", "check", "test"));
    EXPECT_EQ(tree_state(), before);
}

}  // namespace
}  // namespace tarnwick::governance
