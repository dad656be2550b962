// Orphan worktrees on a real project: a .worktrees folder holding one slot of every class, a link, a
// plain file and a detached slot with commits of its own; lanes whose run the engine stand-in judges;
// and their removal through the deletion worker, a lane's run records shelved first.
#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/live_holders.h"
#include "core/store.h"
#include "git/queries.h"
#include "git/worktree.h"
#include "platform/pty.h"
#include "runs/registry.h"
#include "sessions/registry.h"
#include "support/build_paths.h"
#include "term/registry.h"
#include "threads/deletion.h"
#include "threads/orphans/orphan_commands.h"
#include "threads/orphans/orphans.h"
#include "threads/thread_fixture.h"

namespace tarnwick::threads::testing {
namespace {

using nlohmann::json;
using tarnwick::testing::ScopedEnv;

// The project folder is not a repository itself: the repository is its subfolder app, and the
// slots lie beside it in .worktrees/app. SetUp makes the slots on disk first and then the records
// that name them; the tests read both back through scope() and report().
class OrphanSlotsTest : public ThreadsTest {
protected:
    void SetUp() override {
        ThreadsTest::SetUp();
        project_ = work() / "proj";
        app_ = project_ / "app";
        init_repo(app_);
        slots_ = project_ / ".worktrees" / "app";
        // Listing app under externals is what makes its slots part of this project's scope.
        write_json(project_ / ".tarnwick" / "project.json",
                   {{"id", "proj"}, {"name", "Proj"}, {"externals", json::array({{{"path", "app"}}})}});
        fs::create_directories(slots_);

        // live: a thread of the open project names it.
        add_worktree("live", "live");
        // The record ties the thread to the slot. That the thread belongs to the open project
        // comes from the state file written at the end of SetUp.
        write_thread("t-live", slot("live"));
        // closedProject: a thread only a closed project lists.
        add_worktree("closed", "closed");
        write_thread("t-closed", slot("closed"));
        // developmentWithoutThread: its only role thread is gone.
        add_worktree("devgone", "devgone");
        // No record is ever written for t-nobody. That absence is what leaves this development
        // without a thread.
        write_json(quorrel_home() / "developments" / "d-gone.json",
                   {{"id", "d-gone"},
                    {"name", "gone dev"},
                    {"roots", json::array({{{"repo", app_.string()},
                                            {"worktree", slot("devgone").string()},
                                            {"role", "governed"},
                                            {"branch", "devgone"}}})},
                    {"threads", json::array({{{"id", "t-nobody"}, {"role", "dev"}}})},
                    {"createdAt", "2026-01-01T00:00:00Z"}});
        // laneInProgress: a lane with a run record and a commit not in main.
        add_worktree("TASK-1", "task-1");
        // The commit puts the branch ahead of main, so removing this slot needs confirm_unmerged
        // besides the confirmation for its run.
        commit_file(slot("TASK-1"), "lane.txt", "work\n");
        write_file(slot("TASK-1") / ".drovik" / "runs" / "r1" / "state.json", "{}");
        // laneFinished: a lane whose branch main contains.
        add_worktree("TASK-2", "task-2");
        // unowned: a worktree nobody names, merged.
        add_worktree("loose", "loose");
        // unregistered and empty.
        write_file(slot("plain") / "notes.txt", "kept\n");
        // Left without any entry, which sets it apart from plain, whose single file makes it
        // unregistered instead of empty.
        fs::create_directories(slot("hollow"));
        // A detached worktree with a commit of its own.
        git_ok(app_, {"worktree", "add", "-q", "--detach", slot("detached").string()});
        // The commit is made on a detached HEAD, so no branch contains it.
        commit_file(slot("detached"), "alone.txt", "only here\n");
        // A link in a slot's place and a plain file under .worktrees.
        fs::create_symlink(work(), slot("linked"));
        write_file(project_ / ".worktrees" / "stray.txt", "x");

        // The two state files differ in their open flag, and that decides the class: t-live makes
        // its slot live, while t-closed makes its slot closedProject.
        write_state("proj", project_, true, {"t-live"});
        write_state("other", work() / "other", false, {"t-closed"});
    }

    fs::path slot(const std::string& name) const { return slots_ / name; }

    // The new branch starts at the commit app_ has checked out. A slot that gets no commit of its
    // own is therefore already contained in main, as TASK-2 and loose rely on.
    void add_worktree(const std::string& name, const std::string& branch) {
        git_ok(app_, {"worktree", "add", "-q", "-b", branch, slot(name).string()});
        // Linked worktrees share the repository's configuration, so this identity also holds for
        // the detached slot, which is added without this helper.
        git_ok(slot(name), {"config", "user.name", "Test Person"});
        git_ok(slot(name), {"config", "user.email", "test@example.invalid"});
    }

    static void write_json(const fs::path& file, const json& value) {
        fs::create_directories(file.parent_path());
        write_file(file, value.dump(2));
    }

    // All these threads name the same repository, so the worktree path alone decides which slot a
    // thread owns.
    void write_thread(const std::string& id, const fs::path& worktree) {
        write_json(threads_folder() / (id + ".json"),
                   {{"id", id},
                    {"name", "thread " + id},
                    {"roots",
                     json::array(
                         {{{"repo", app_.string()}, {"worktree", worktree.string()}, {"role", "governed"}}})},
                    {"agentProfileId", "claude"},
                    {"createdAt", "2026-01-01T00:00:00Z"}});
    }

    // threadIds is the link from a project to its threads; the thread records themselves name no
    // project.
    void write_state(const std::string& id, const fs::path& root, bool open,
                     std::vector<std::string> threads) {
        write_json(data_dir() / "projects" / (id + ".json"),
                   {{"id", id}, {"root", root.string()}, {"threadIds", threads}, {"open", open}});
    }

    // EXPECT is used because ASSERT cannot return from a function that yields a value. On failure
    // an empty scope goes on to the caller, and the message has already been recorded.
    OrphanScope scope() {
        auto resolved = resolve_orphan_scope(governance_, "proj");
        EXPECT_TRUE(resolved) << resolved.error().message();
        return resolved.value_or(OrphanScope{});
    }

    // The owner records are loaded again on each call, so files a test wrote beforehand are taken
    // into account. No run tools are passed, so nothing here asks the engine about a run.
    OrphanReport report(const LiveHolders& holders = {}) {
        auto records = load_worktree_owner_records();
        EXPECT_TRUE(records) << records.error().message();
        return build_orphan_report(scope(), records.value_or(OwnerRecords{}), holders, {});
    }

    // The pointer leads into the report that was passed in and is valid only while that report
    // lives. Callers that use it over several lines keep the report in a variable.
    static const OrphanWorktree* find(const OrphanReport& report, const fs::path& path) {
        for (const auto& each : report.worktrees)
            if (each.path == path.string()) return &each;
        return nullptr;
    }

    // A part of the line is enough, because whole evidence lines can hold paths of the temporary
    // folder that change from run to run.
    static bool has_line(const OrphanWorktree& slot, const std::string& part) {
        for (const auto& line : slot.evidence)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // A finished lane: its branch in main, a run record kept out of git.
    void finished_lane(const std::string& name, const std::string& branch) {
        // Excluding the program's own folders keeps the run record from counting as an uncommitted
        // change; otherwise the slot would be dirty and the check for a clean lane would fail. The
        // ASSERT leaves only this helper, not the test that called it.
        add_worktree(name, branch);
        ASSERT_TRUE(git::exclude_own_folders(slot(name)));
        write_file(slot(name) / ".drovik" / "runs" / "r1" / "state.json", "{}");
    }

    // The lane in progress and the empty slot removed, every confirmation given, its record shelved
    // by the chain.
    OrphanRemovalOutcome remove_lane_and_empty_slot() {
        auto records = load_worktree_owner_records();
        EXPECT_TRUE(records) << records.error().message();
        // confirm_stop_sessions stays unset, since the holders passed below are empty and there is
        // no session to stop.
        OrphanRemovalJob job{.scope = scope(),
                             .paths = {slot("TASK-1").string(), slot("hollow").string()},
                             .confirm_dirty = true,
                             .confirm_unmerged = true,
                             .confirm_abandon_run = true};
        return execute_orphan_removal(job, records.value_or(OwnerRecords{}), {}, {}, {},
                                      app::orphan_run_tools());
    }

    // The shelf folders of a key: <data>/runs/<key>/<stamp>.
    std::vector<fs::path> shelved(const std::string& key) const {
        // With the error_code overloads a missing shelf folder gives an empty list instead of an
        // exception, so a caller can simply check the count.
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(data_dir() / "runs" / key, ec), end; !ec && it != end;
             it.increment(ec))
            out.push_back(it->path());
        return out;
    }

    fs::path project_, app_, slots_;
    projects::Cache governance_;
};

// The engine stand-in on PATH, its show answering what the test writes.
class OrphanLanesTest : public OrphanSlotsTest {
protected:
    OrphanLanesTest()
        : path_("PATH",
                (fs::path(TARNWICK_SOURCE_DIR) / "tests/chain/stand_ins").string() + ":/usr/bin:/bin"),
          answers_("DROVIK_STAND_IN", (root() / "drovik-answers").string()) {
        fs::create_directories(root() / "drovik-answers");
    }
    // Each call replaces the previous answer, so one slot can be judged several times with
    // different outcomes.
    void show(const std::string& outcome) {
        write_file(root() / "drovik-answers" / "show.out", json{{"outcome", outcome}}.dump());
    }
    ScopedEnv path_;
    ScopedEnv answers_;
};

// The slot stays the same through all the cases; what changes is the engine's answer and whether
// the report has tools to ask for it. An approved run without tools stays unticked, as does an
// escalated one with them.
TEST_F(OrphanLanesTest, AFinishedLaneIsTickedOnlyWhenTheEngineApprovedItsRun) {
    finished_lane("TASK-3", "task-3");
    const auto tools = app::orphan_run_tools();
    struct Case {
        const char* outcome;
        bool bound;
        bool preselected;
    };
    for (const Case c :
         {Case{"APPROVED", true, true}, Case{"ESCALATED", true, false}, Case{"APPROVED", false, false}}) {
        SCOPED_TRACE(std::string(c.outcome) + (c.bound ? "" : " unbound"));
        show(c.outcome);
        auto records = load_worktree_owner_records();
        ASSERT_TRUE(records);
        const auto got = build_orphan_report(scope(), *records, {}, {}, c.bound ? tools : OrphanRunTools{});
        const auto* lane = find(got, slot("TASK-3"));
        ASSERT_NE(lane, nullptr);
        EXPECT_EQ(orphan_class_name(lane->klass), "laneFinished");
        EXPECT_TRUE(lane->holds_record);
        EXPECT_EQ(lane->dirty, false);
        EXPECT_EQ(lane->preselected, c.preselected);
    }
    // A show that fails leaves it unticked.
    write_file(root() / "drovik-answers" / "show.exit", "2");
    // show.out still holds APPROVED from the last case, so the exit code alone makes the
    // difference here.
    auto records = load_worktree_owner_records();
    ASSERT_TRUE(records);
    // find points into a temporary report, which lives until the end of this full expression, long
    // enough to read the flag.
    EXPECT_FALSE(find(build_orphan_report(scope(), *records, {}, {}, tools), slot("TASK-3"))->preselected);
}

// This goes the whole way from a registered run to the refusal, where other tests fill LiveHolders
// by hand.
TEST_F(OrphanLanesTest, ALiveRunOfTheRegistryHoldsItsSlotAndRefusesItsRemoval) {
    runs::RunRegistry runs(
        {.runs_file = std::nullopt, .bindings_folder = std::nullopt, .keep_awake = [](bool) {}});
    // The run's root is a folder below the slot, and that folder does not exist. The slot counts
    // as held because the path lies inside it.
    auto ordinal = runs.register_run({.thread_id = "t-run",
                                      .kind = runs::RunKind::drovik,
                                      .root = slot("loose") / "sub",
                                      .started_at = "s",
                                      .identifier = std::nullopt,
                                      .task_id = std::nullopt});
    ASSERT_TRUE(ordinal);
    // A real process is attached so that the registry has a live run to report. It sleeps for 600
    // seconds, well beyond the test, and is killed at the end. Its own working folder is left
    // unset: the slot is held through the registered root.
    auto pair = platform::open_pty({});
    ASSERT_TRUE(pair);
    auto pty =
        platform::Pty::spawn(std::move(*pair), {.program = "sleep", .args = {"600"}, .env = {}, .cwd = {}});
    ASSERT_TRUE(pty);
    ASSERT_TRUE(runs.attach(*ordinal, *pty));
    // The other three registries stay empty, so the run is the single holder the report can list.
    ThreadRegistry threads;
    term::TerminalRegistry terminals;
    sessions::SessionRegistry sessions;
    const auto holders = app::gather_live_holders(threads, terminals, sessions, runs);
    const auto got = report(holders);
    const auto* loose = find(got, slot("loose"));
    ASSERT_EQ(loose->held_by.size(), 1u);
    EXPECT_EQ(loose->held_by[0].kind, "run");
    EXPECT_EQ(loose->held_by[0].run_kind, "drovik");
    EXPECT_FALSE(loose->removable);
    EXPECT_FALSE(loose->preselected);

    auto records = load_worktree_owner_records();
    ASSERT_TRUE(records);
    // Every confirmation is given, to show that none of them covers a live run.
    OrphanRemovalJob job{.scope = scope(),
                         .paths = {slot("loose").string()},
                         .confirm_dirty = true,
                         .confirm_unmerged = true,
                         .confirm_stop_sessions = true,
                         .confirm_abandon_run = true};
    const auto outcome = execute_orphan_removal(job, *records, holders, {}, {}, app::orphan_run_tools());
    EXPECT_EQ(outcome.refusal, slot("loose").string() +
                                   ": a live drovik of thread t-run runs in it; stopping a run is the user's "
                                   "gesture, not this one's");
    EXPECT_TRUE(fs::exists(slot("loose")));
    (void)(*pty)->kill();
    runs.shutdown();
}

// The shelf is keyed by the branch, task-1, and not by the folder name TASK-1.
TEST_F(OrphanSlotsTest, ALaneInProgressGoesWithItsWholeRunRecordOnTheShelf) {
    // This file lies beside runs, not in it. Finding it on the shelf proves that the whole .drovik
    // folder is copied.
    write_file(slot("TASK-1") / ".drovik" / "notes" / "why.txt", "kept\n");
    const auto outcome = remove_lane_and_empty_slot();
    EXPECT_TRUE(outcome.ok) << ::testing::PrintToString(outcome.left_behind);
    EXPECT_EQ(outcome.removed, (std::vector<std::string>{slot("TASK-1").string(), slot("hollow").string()}));
    const auto shelves = shelved("task-1");
    ASSERT_EQ(shelves.size(), 1u);
    EXPECT_TRUE(fs::exists(shelves[0] / "runs" / "r1" / "state.json"));
    EXPECT_EQ(read_file(shelves[0] / "notes" / "why.txt"), "kept\n");
    EXPECT_FALSE(fs::exists(slot("TASK-1")));
    // Removing the slot leaves its branch, so the commit that main lacks can still be reached.
    EXPECT_TRUE(has_branch(app_, "task-1"));
}

TEST_F(OrphanSlotsTest, ARecordThatCannotBeShelvedKeepsItsSlotWhileTheOthersGo) {
    // The shelf's folder for the branch is a file: nothing can be copied under it.
    write_file(data_dir() / "runs" / "task-1", "in the way");
    // Unlike a refusal, which stops the whole request, a failure to shelve holds back just its own
    // slot: hollow is removed, while ok turns false and TASK-1 is listed as left behind.
    const auto outcome = remove_lane_and_empty_slot();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.removed, std::vector<std::string>{slot("hollow").string()});
    ASSERT_EQ(outcome.left_behind.size(), 1u);
    // The text stops at the opening bracket because the system's own error message follows, and
    // its wording is not fixed.
    const auto prefix = slot("TASK-1").string() +
                        " (its run's record was not fully preserved, so the tree stays: " +
                        (data_dir() / "runs" / "task-1").string() + " (";
    EXPECT_TRUE(outcome.left_behind[0].starts_with(prefix)) << outcome.left_behind[0];
    EXPECT_TRUE(fs::exists(slot("TASK-1") / ".drovik" / "runs" / "r1" / "state.json"));

    // Each failed entry is named, in order, joined by "; ".
    OrphanRunTools failing{.outcome = {},
                           .preserve = [](const fs::path&, const std::string&, const fs::path&) {
                               return OrphanRunTools::Failures{{"/a", "gone"}, {"/b", "denied"}};
                           }};
    // Only the branch is filled in: it gives the shelf key, while the folder to copy from is
    // passed separately.
    OrphanWorktree lane;
    lane.branch = "task-1";
    EXPECT_EQ(preserve_worktree_runs(lane, slot("TASK-1"), failing),
              "its run's record was not fully preserved, so the tree stays: /a (gone); /b (denied)");
    // A slot without a branch is shelved under its folder's name; one without .drovik copies nothing.
    std::string key;
    OrphanRunTools keyed{.outcome = {},
                         .preserve = [&](const fs::path&, const std::string& k, const fs::path&) {
                             key = k;
                             return OrphanRunTools::Failures{};
                         }};
    EXPECT_EQ(preserve_worktree_runs(OrphanWorktree{}, slot("TASK-1"), keyed), std::nullopt);
    EXPECT_EQ(key, "TASK-1");
    // Cleared so that the last check can tell whether preserve was called: loose has no .drovik
    // folder, and the key must stay empty.
    key.clear();
    EXPECT_EQ(preserve_worktree_runs(OrphanWorktree{}, slot("loose"), keyed), std::nullopt);
    EXPECT_TRUE(key.empty());
}

TEST_F(OrphanSlotsTest, PathsThatLeaveTheSlotsOrPassThroughALinkAreRefusedWithNothingRemoved) {
    // A second repository whose folder under .worktrees is a link to a folder holding a "slot".
    init_repo(project_ / "lib");
    // The file is rewritten before this test first calls scope(), so governance_ meets the project
    // with both repositories listed.
    write_json(project_ / ".tarnwick" / "project.json",
               {{"id", "proj"},
                {"name", "Proj"},
                {"externals", json::array({{{"path", "app"}}, {{"path", "lib"}}})}});
    fs::create_directories(work() / "elsewhere" / "x");
    fs::create_symlink(work() / "elsewhere", project_ / ".worktrees" / "lib");
    auto records = load_worktree_owner_records();
    ASSERT_TRUE(records);
    // The first path climbs out of the slots of app to .worktrees itself. The second looks like a
    // slot of lib by its text, but it is reached through the link and really lies in
    // work()/elsewhere.
    const std::vector<fs::path> refused = {slots_ / "..", project_ / ".worktrees" / "lib" / "x"};
    for (const auto& path : refused) {
        SCOPED_TRACE(path.string());
        // hollow comes first and could be removed on its own. That it survives shows that all
        // paths are checked before the first removal.
        OrphanRemovalJob job{.scope = scope(),
                             .paths = {slot("hollow").string(), path.string()},
                             .confirm_dirty = true,
                             .confirm_unmerged = true,
                             .confirm_stop_sessions = true,
                             .confirm_abandon_run = true};
        const auto outcome = execute_orphan_removal(job, *records, {}, {}, {}, app::orphan_run_tools());
        EXPECT_EQ(outcome.refusal, path.string() + ": it is not a worktree slot of this project");
        EXPECT_TRUE(outcome.removed.empty());
    }
    EXPECT_TRUE(fs::exists(slot("hollow")));
    EXPECT_TRUE(fs::exists(work() / "elsewhere" / "x"));
    EXPECT_TRUE(fs::exists(slots_));
}

TEST_F(OrphanSlotsTest, EverySlotGetsItsClassAndEvidence) {
    const auto got = report();
    struct Case {
        const char* name;
        const char* klass;
        bool preselected;
        const char* evidence;
    };
    // The class and the tick are separate answers: loose and detached are both unowned, yet only
    // loose is ticked, because its work is already in main.
    const Case cases[] = {
        {"live", "live", false, "names it in roots[] (a record from before ADR-028"},
        {"closed", "closedProject", true, "other.json: lists it (closed)"},
        {"devgone", "developmentWithoutThread", true, "t-nobody.json: absent"},
        {"TASK-1", "laneInProgress", false, ".drovik/runs/r1: present"},
        {"TASK-2", "laneFinished", true, "branch task-2: contained in main"},
        {"loose", "unowned", true, ": registered by "},
        // Git could not be asked what the folder holds: offered, not ticked.
        {"plain", "unregistered", false, ": could not be asked"},
        {"hollow", "empty", true, "no entries"},
        {"detached", "unowned", false, "no thread in "},
    };
    // The exact count also proves that the link and the plain file are not reported as slots.
    ASSERT_EQ(got.worktrees.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* each = find(got, slot(c.name));
        ASSERT_NE(each, nullptr);
        EXPECT_EQ(orphan_class_name(each->klass), c.klass);
        EXPECT_EQ(each->preselected, c.preselected);
        EXPECT_TRUE(has_line(*each, c.evidence)) << ::testing::PrintToString(each->evidence);
    }

    // The detached slot holds a commit no branch keeps: never merged, never offered ticked.
    const auto* detached = find(got, slot("detached"));
    // Merged is false and the reason is recorded as unknown, so work that could not be compared
    // with main is never taken for merged. "HEAD" is the name git gives in place of a branch when
    // none is checked out.
    ASSERT_TRUE(detached->merge.has_value());
    EXPECT_FALSE(detached->merge->merged);
    EXPECT_TRUE(detached->merge->unknown.has_value());
    EXPECT_EQ(detached->branch, "HEAD");
    // Not ticked is not the same as not offered: the user can still choose this slot and confirm.
    EXPECT_TRUE(detached->removable);

    const auto* plain = find(got, slot("plain"));
    EXPECT_EQ(plain->files, 1u);
    // The four letters of "kept" and the line break.
    EXPECT_EQ(plain->bytes, 5u);
    EXPECT_FALSE(plain->registered.has_value());  // no repository holds the project folder
    EXPECT_FALSE(find(got, slot("live"))->removable);

    ASSERT_EQ(got.ignored.size(), 2u);
    EXPECT_EQ(got.ignored[0].path, slot("linked").string());
    EXPECT_EQ(got.ignored[0].why, "a link in the place of a slot: not entered (D-3)");
    EXPECT_EQ(got.ignored[1].path, (project_ / ".worktrees" / "stray.txt").string());
    EXPECT_EQ(got.ignored[1].why, "not a directory");
    EXPECT_EQ(got.worktrees_root, (project_ / ".worktrees").string());
}

TEST_F(OrphanSlotsTest, HoldersAreListedAndKeepSlotsFromBeingTicked) {
    LiveHolders holders;
    // One holder of each kind, each on a slot of its own. The terminal sits in a subfolder of
    // hollow that does not exist, so here too the path alone decides.
    holders.sessions.push_back({"t-x", slot("loose")});
    holders.terminals.push_back({"7", slot("hollow") / "sub"});
    holders.runs.push_back({"t-y", "drovik", slot("plain")});
    const auto got = report(holders);
    const auto* loose = find(got, slot("loose"));
    ASSERT_EQ(loose->held_by.size(), 1u);
    EXPECT_EQ(loose->held_by[0].kind, "session");
    EXPECT_FALSE(loose->preselected);
    EXPECT_EQ(find(got, slot("hollow"))->held_by.at(0).kind, "editorTerminal");
    // A run goes further than taking the tick away: its slot cannot be removed at all.
    EXPECT_FALSE(find(got, slot("plain"))->removable);

    const auto text = to_json(got).dump();
    EXPECT_NE(text.find("\"runKind\":\"drovik\""), std::string::npos);
}

TEST_F(OrphanSlotsTest, ARunInOneSlotRefusesTheWholeRequestAndTouchesNothing) {
    auto records = load_worktree_owner_records();
    ASSERT_TRUE(records);
    LiveHolders holders;
    holders.runs.push_back({"t-y", "test", slot("plain")});
    // hollow is free and stands first, so the refusal caused by plain must come before anything is
    // deleted.
    OrphanRemovalJob job{.scope = scope(),
                         .paths = {slot("hollow").string(), slot("plain").string()},
                         .confirm_dirty = true,
                         .confirm_unmerged = true,
                         .confirm_stop_sessions = true,
                         .confirm_abandon_run = true};
    const auto outcome = execute_orphan_removal(job, *records, holders, {}, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.removed.empty());
    ASSERT_TRUE(outcome.refusal.has_value());
    EXPECT_EQ(*outcome.refusal,
              slot("plain").string() +
                  ": a live test of thread t-y runs in it; stopping a run is the user's gesture, "
                  "not this one's");
    EXPECT_TRUE(fs::exists(slot("hollow")));
    EXPECT_TRUE(fs::exists(slot("plain")));
}

TEST_F(OrphanSlotsTest, RefusalsNameTheConfirmationThatIsMissing) {
    auto records = load_worktree_owner_records();
    ASSERT_TRUE(records);
    // loose is clean and merged until this untracked file makes it dirty.
    write_file(slot("loose") / "scratch.txt", "new\n");
    struct Case {
        const char* name;
        const char* reason;
    };
    // A slot can lack several confirmations at once and the refusal starts with one of them:
    // TASK-1 also has a commit that main lacks, but the run it would abandon is named first.
    const Case cases[] = {
        {"live", ": it is live and cannot be removed"},
        {"TASK-1", ": it is laneInProgress and holds a resumable run, and confirmAbandonRun was not given"},
        {"loose", ": it has uncommitted changes and confirmDirty was not given"},
        {"detached", ": its branch has work main does not have (could not be checked: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrphanRemovalJob job{.scope = scope(), .paths = {slot(c.name).string()}};
        const auto outcome = execute_orphan_removal(job, *records, {}, {}, {});
        ASSERT_TRUE(outcome.refusal.has_value());
        // Compared by its beginning, since the reason for detached goes on with the cause of the
        // failed check.
        EXPECT_TRUE(outcome.refusal->starts_with(slot(c.name).string() + c.reason)) << *outcome.refusal;
        EXPECT_TRUE(fs::exists(slot(c.name)));
    }
    OrphanRemovalJob linked{.scope = scope(), .paths = {slot("linked").string()}};
    // The refusal repeats the reason the report gives for ignoring the link, and the folder it
    // points to must still be there afterwards.
    EXPECT_EQ(execute_orphan_removal(linked, *records, {}, {}, {}).refusal,
              slot("linked").string() + ": a link in the place of a slot: not entered (D-3)");
    EXPECT_TRUE(fs::exists(work()));
    OrphanRemovalJob outside{.scope = scope(), .paths = {(work() / "elsewhere").string()}};
    EXPECT_EQ(execute_orphan_removal(outside, *records, {}, {}, {}).refusal,
              (work() / "elsewhere").string() + ": it is not a worktree slot of this project");
}

TEST_F(OrphanSlotsTest, TheWorkerRemovesTickedSlotsOncePerProjectAndKeepsTheirBranches) {
    OrphansRemoving removing;
    DeleteQueue queue;
    // The worker waits on this promise before it removes anything. The project therefore stays
    // marked as removing while the next requests arrive, and the outcome does not depend on
    // timing.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> finished;
    queue.install(start_deletion_worker(registry_, {}, recorder(), {}, [&](const OrphanRemovalJob& job) {
        released.wait();
        remove_orphan_worktrees(
            removing, job, [] { return LiveHolders{}; }, {}, recorder());
        finished.set_value();
    }));

    // The scope carries just the project's id; its root and roots are empty, and yet the slots are
    // found and removed. confirm_unmerged is needed for detached, whose commit is in no branch.
    OrphanRemovalJob job{
        .scope = {.project_id = "proj", .root = {}, .roots = {}},
        .paths = {slot("loose").string(), slot("hollow").string(), slot("detached").string()},
        .confirm_unmerged = true};
    ASSERT_TRUE(request_orphan_removal(governance_, removing, queue, job));
    auto again = request_orphan_removal(governance_, removing, queue, job);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind_name(), "orphansAlreadyRemoving");
    auto outside = job;
    // The repository itself is not a slot. The project is still marked at this moment, so getting
    // orphanNotOffered and not orphansAlreadyRemoving shows that the paths are checked first.
    outside.paths = {(project_ / "app").string()};
    auto refused = request_orphan_removal(governance_, removing, queue, outside);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "orphanNotOffered");

    release.set_value();
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    // finished is set after remove_orphan_worktrees returns, so every event has been sent and the
    // project's mark is gone before they are read here.
    const auto sent = events();
    // At least one progress event for each of the three slots, then the final one.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.back().name, kOrphansFinished);
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_EQ(sent[i].name, kOrphansProgress);
    const auto outcome = json::parse(sent.back().payload);
    EXPECT_EQ(outcome["ok"], true) << outcome.dump();
    EXPECT_EQ(outcome["removed"],
              json({slot("loose").string(), slot("hollow").string(), slot("detached").string()}));
    EXPECT_EQ(json::parse(sent.front().payload)["phase"], "removing");
    EXPECT_FALSE(fs::exists(slot("loose")));
    EXPECT_FALSE(fs::exists(slot("detached")));
    // Checked on loose because detached never had a branch to keep.
    EXPECT_TRUE(has_branch(app_, "loose"));
    EXPECT_TRUE(fs::exists(slot("plain")));
    EXPECT_FALSE(removing.contains("proj"));
}

TEST_F(OrphanSlotsTest, WithoutAWorkerNothingIsMarkedAndAnEmptyRequestRemovesNothing) {
    OrphansRemoving removing;
    DeleteQueue queue;
    OrphanRemovalJob job{.scope = {.project_id = "proj", .root = {}, .roots = {}},
                         .paths = {slot("hollow").string()}};
    // The second attempt is the real check: if the first had left the project marked, this one
    // would fail with orphansAlreadyRemoving instead of the same message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto sent = request_orphan_removal(governance_, removing, queue, job);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().message(), "not implemented yet: the deletion worker is not running");
    }
    EXPECT_FALSE(removing.contains("proj"));

    auto records = load_worktree_owner_records();
    ASSERT_TRUE(records);
    // No paths is a valid request: it succeeds with nothing removed and gives no refusal.
    const auto outcome = execute_orphan_removal({.scope = scope()}, *records, {}, {}, {});
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.removed.empty());
    EXPECT_FALSE(outcome.refusal.has_value());
}

TEST_F(OrphanSlotsTest, AClosedProjectIsNotSearched) {
    // SetUp wrote a state file for "other" with open set to false, while "nope" has none, so a
    // closed project and an unknown one give different errors.
    auto closed = resolve_orphan_scope(governance_, "other");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind_name(), "projectNotOpen");
    auto missing = resolve_orphan_scope(governance_, "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "projectMissing");
}

}  // namespace
}  // namespace tarnwick::threads::testing
