/*
 * Runs the project operations against real files in test folders and checks what they leave on
 * disk, in the registry and in the emitted events. A typical test writes a project file and a
 * stored state, calls an operation, then reads back the state, the index of project folders or the
 * lists built from them. Two kinds of state matter throughout: the registry in memory, which says
 * what is open in this run, and the stored states, which outlive it. Damage is made by writing a
 * record back cut short, and a restart is played by filling a second registry from the same files.
 * Project files and states have to be in place before a folder is opened, and `known` has to be
 * set before a call that looks at threads.
 */
#include "projects/operations.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <thread>

#include "fixture.h"
#include "projects/create.h"
#include "projects/recents.h"
#include "projects/state_store.h"

namespace tarnwick::projects {
namespace {

using testing::ProjectsTest;
using testing::read_file;
using testing::write_file;

// googletest builds a new instance for each test, so every test starts with an empty registry and
// no known threads. The wrappers below supply those two members, which keeps the tests down to the
// folder and the expected result.
class Operations : public ProjectsTest {
protected:
    // The operations lock is taken first and passed on as proof that it is held; `held` lives
    // until the return, so it covers the whole creation. A failure to lock comes back as the same
    // kind of error as a failed creation. The name is fixed and the description empty, because no
    // test using this helper depends on them.
    Result<ProjectSummary> create(const fs::path& root, std::optional<std::string> source = std::nullopt) {
        auto held = registry.lock_operations();
        if (!held) return std::unexpected(held.error());
        return create_project_at_root(registry, *held, root, "Name", "", known, std::move(source));
    }
    // Locks in the same way as `create`. `known` is read at the moment of the call, so a test that
    // expects threads to be recovered has to fill it beforehand.
    Result<ProjectSummary> open(const fs::path& root) {
        auto held = registry.lock_operations();
        if (!held) return std::unexpected(held.error());
        return open_project_at_root(registry, *held, root, known);
    }
    // Two unwraps: the first for a failed load, the second for a load that worked but found no
    // record. Either one throws and fails the test, so a caller never compares against an empty
    // state. Loading can also repair: a cut record is set aside by the load itself, so this is not
    // a pure read after a test has damaged the file.
    MachineState stored(const std::string& id) { return load_project_state(id).value().value(); }
    std::vector<std::string> ids() { return registered_project_ids(registry).value(); }
    // A project folder with its file, and a stored state that is not open.
    void closed_project(const std::string& id, const fs::path& root, std::optional<std::string> opened_at,
                        bool hidden = false) {
        // The id is pasted into the JSON unescaped, so it must hold no quotes or backslashes. The
        // name derives from it: id `c` gives `Project c`, which the listing test compares.
        write_file(project_file_path(root), R"({"id": ")" + id + R"(", "name": "Project )" + id + "\"}");
        // A fatal assertion in a void helper leaves only the helper. The calling test runs on,
        // already marked as failed. The registry is not touched here, so the project stays closed
        // until something opens or registers it.
        ASSERT_TRUE(save_project_state(MachineState{
            .id = id, .root = root.string(), .last_opened_at = opened_at, .hidden_from_recents = hidden}));
    }

    // Two thread records whose worktrees lie under the root: the threads the project made.
    std::vector<std::string> threads_under(const std::string& id, const fs::path& root) {
        // For id `p3` this gives `p3-t0` and `p3-t1`, in that order, and tests compare recovered
        // lists with it element by element. Only the records are written; no worktree folder is
        // created, so what ties a thread to the project is the path in its record.
        std::vector<std::string> threads;
        for (int n = 0; n < 2; ++n) {
            const std::string thread = id + "-t" + std::to_string(n);
            threads.push_back(thread);
            write_file(
                quorrel_home() / "threads" / (thread + ".json"),
                nlohmann::json{{"id", thread},
                               {"name", thread},
                               {"roots", nlohmann::json::array(
                                             {{{"repo", (root / "app").string()},
                                               {"worktree", (root / ".worktrees" / "app" / thread).string()},
                                               {"role", "governed"}}})},
                               {"agentProfileId", "claude"},
                               {"createdAt", "2026-01-01T00:00:00Z"}}
                    .dump());
        }
        return threads;
    }
    // The state stored with those threads, then its file cut at a random point: the whole text and
    // where it was cut.
    std::pair<std::string, std::size_t> cut_state(const std::string& id,
                                                  const std::vector<std::string>& threads,
                                                  std::mt19937& random) {
        // The state must still be readable here, so this has to run before any other damage to the
        // record.
        auto state = stored(id);
        state.thread_ids = threads;
        // A non-fatal check, because googletest's fatal ones can only be used in functions that
        // return void.
        EXPECT_TRUE(save_project_state(state));
        const auto file = project_state_path(id).value();
        const std::string whole = read_file(file);
        // The range leaves out both ends: at least one byte stays and at least one is lost. With a
        // text of 200 bytes the cut lies between 1 and 199, so the file is never empty and never
        // whole.
        const auto cut = std::uniform_int_distribution<std::size_t>(1, whole.size() - 1)(random);
        write_file(file, whole.substr(0, cut));
        return {whole, cut};
    }

    // Holds what is open in this run only. Saving a state does not add to it, which lets a test
    // have stored projects that are closed.
    ProjectRegistry registry;
    // The thread ids handed to the operations as existing. Empty unless a test fills it.
    std::vector<std::string> known;
};

// The files of a folder whose name starts so.
std::vector<fs::path> files_named(const fs::path& folder, const std::string& prefix) {
    // Errors end the walk instead of throwing, so a folder that does not exist gives an empty list
    // and the caller's count check reports it. Directory order is unspecified, so callers rely on
    // the count and on a single match.
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(prefix)) out.push_back(it->path());
    return out;
}

TEST_F(Operations, ARecordCutShortIsSetAsideAndTheProjectsThreadsComeBackFromTheirRecords) {
    // Seeded, so a failure names the cut that made it.
    std::mt19937 random(175);
    // Every round uses an id and folder of its own, so the files set aside in earlier rounds do
    // not enter the count of this one.
    for (int round = 0; round < 8; ++round) {
        const std::string id = "p" + std::to_string(round);
        const auto root = folder("cut-" + std::to_string(round));
        closed_project(id, root, "2026-01-01T00:00:00Z");
        const auto threads = threads_under(id, root);
        // Another project's thread is not taken.
        known = threads;
        // This thread is known and has a record just like the project's own, so only its worktree
        // path, which lies under `other`, can keep it out of the recovered list.
        known.push_back("elsewhere");
        write_file(quorrel_home() / "threads" / "elsewhere.json",
                   R"({"id":"elsewhere","roots":[{"worktree":")" +
                       (work() / "other" / ".worktrees" / "x").string() + R"("}]})");
        const auto [whole, cut] = cut_state(id, threads, random);
        const auto file = project_state_path(id).value();
        SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(whole.size()));

        ASSERT_TRUE(open(root));
        auto aside = files_named(file.parent_path(), id + ".json.broken-");
        // Fatal, because `front()` on an empty vector is undefined behaviour.
        ASSERT_EQ(aside.size(), 1u);
        // The damaged bytes are kept exactly as they were found, so whatever they still hold can
        // be read by hand.
        EXPECT_EQ(read_file(aside.front()), whole.substr(0, cut));
        EXPECT_EQ(stored(id).thread_ids, threads);
    }
}

// Here the project is already registered when its record is cut, and nobody opens it again:
// listing is the first reader and has to bring the record back by itself.
TEST_F(Operations, AnOpenProjectWhoseRecordIsCutStaysListedWithItsThreads) {
    std::mt19937 random(1750);
    for (int round = 0; round < 12; ++round) {
        const std::string id = "open" + std::to_string(round);
        const auto root = folder("listed-" + std::to_string(round));
        closed_project(id, root, "2026-01-01T00:00:00Z");
        ASSERT_TRUE(open(root));
        const auto threads = threads_under(id, root);
        // Replaced in each round rather than extended, so only the current project's threads count
        // as known, while the projects of earlier rounds stay registered.
        known = threads;
        const auto [whole, cut] = cut_state(id, threads, random);
        const auto file = project_state_path(id).value();
        SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(whole.size()));

        // Still in the list of this run, with its threads, and in the recent list.
        auto listed = list_projects(registry, known).value();
        // Searched by id because the list also holds the projects opened in earlier rounds.
        auto shown = std::find_if(listed.begin(), listed.end(), [&](const auto& p) { return p.id == id; });
        ASSERT_NE(shown, listed.end());
        EXPECT_EQ(shown->thread_ids, threads);
        EXPECT_EQ(shown->root, root.string());
        auto recents = recent_projects().value();
        EXPECT_TRUE(std::any_of(recents.begin(), recents.end(), [&](const auto& r) { return r.id == id; }));
        auto aside = files_named(file.parent_path(), id + ".json.broken-");
        // Two readers have passed by now, the listing and the recent list. A single file set aside
        // shows that the first one wrote a sound record and the second found nothing to repair.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read_file(aside.front()), whole.substr(0, cut));
        // The record made again opens as any other.
        EXPECT_EQ(stored(id).thread_ids, threads);
        EXPECT_TRUE(open(root));
    }
}

TEST_F(Operations, ARecordCutBeforeItsFolderWithNoThreadsIsOnlySetAside) {
    const auto root = folder("lost");
    closed_project("lost", root, "2026-01-01T00:00:00Z");
    // As a record written before the index of project folders: nothing else names the folder.
    fs::remove(data_dir() / "project-roots.json");
    write_file(state_file("lost"), R"({"id": "lost", "ro)");
    // The load itself succeeds and holds no state: a record that cannot be made again is answered
    // like one that was never there, not as an error. The text ends inside the key of the folder,
    // so it cannot supply the folder either.
    EXPECT_FALSE(load_project_state("lost").value());
    EXPECT_EQ(files_named(state_file("lost").parent_path(), "lost.json.broken-").size(), 1u);
    // The damaged file is moved rather than copied, so later loads find no record and do not set
    // it aside again.
    EXPECT_FALSE(fs::exists(state_file("lost")));
    // The log (and so the Log window) says which project is lost.
    const auto lines = log_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("the project 'lost' is lost: nothing names its folder any more") !=
               std::string::npos;
    })) << ::testing::PrintToString(lines);
}

// Where a project's record is cut, by the text it ends before (or inside).
struct CutPoint {
    // The first place where this text occurs in the saved record is where it ends; the text itself
    // is lost too.
    std::string before;
    // Whether the project has thread records on disk and in its state. Without them, recovery must
    // work with no worktree path to lead it to the folder.
    bool threads;
};

TEST_F(Operations, ARecordCutBeforeItsOpenFlagOrItsFolderIsOpenAgainAtTheNextStart) {
    // The quotes and the dash matter for where the search lands. Ids such as `reopen7` contain
    // `open`, but not `"open"` with both quotes, so that entry finds the key. For entry 2 the id
    // is `reopen2` and the folder `reopen-2`, so `reopen-` skips the id and cuts inside the
    // folder's path.
    const std::vector<CutPoint> cuts{
        {R"("root")", true}, {R"("root")", false},    {R"(reopen-)", false}, {R"("threadIds")", true},
        {R"(-t1")", true},   {R"("folders")", false}, {R"("order")", true},  {R"("open")", false},
        {R"("open")", true}, {R"(: true)", false},    {R"(true,)", true},
    };
    for (std::size_t n = 0; n < cuts.size(); ++n) {
        const auto& cut = cuts[n];
        const std::string id = "reopen" + std::to_string(n);
        const auto root = folder("reopen-" + std::to_string(n));
        closed_project(id, root, std::nullopt);
        ASSERT_TRUE(open(root));
        std::vector<std::string> threads;
        if (cut.threads) threads = threads_under(id, root);
        // Read back after opening, so it carries the open flag and the opening time that the
        // restored state is compared with below.
        auto state = stored(id);
        state.thread_ids = threads;
        ASSERT_TRUE(save_project_state(state));
        const std::string whole = read_file(state_file(id));
        const auto at = whole.find(cut.before);
        // If the record's layout changes and a text is no longer found, the test stops here
        // instead of cutting nothing: `substr` up to `npos` would return the whole record.
        ASSERT_NE(at, std::string::npos) << whole;
        write_file(state_file(id), whole.substr(0, at));
        SCOPED_TRACE("cut before " + cut.before + (cut.threads ? " with threads" : " without threads") +
                     ": " + whole.substr(0, at));

        // The next start: a registry of its own, filled from the stored states.
        ProjectRegistry next;
        // No list of known threads is passed, so the threads compared below have to come from what
        // is on disk. Projects of earlier rounds are stored as open and come back as well, hence
        // the search by id.
        auto reopened = restore_open_projects(next, true).value();
        auto again =
            std::find_if(reopened.begin(), reopened.end(), [&](const auto& s) { return s.id == id; });
        ASSERT_NE(again, reopened.end());
        EXPECT_EQ(again->root, root.string());
        EXPECT_EQ(again->thread_ids, threads);
        // Compared with the value saved before the cut, so recovery has to restore the time and
        // not leave it empty.
        EXPECT_EQ(again->last_opened_at, state.last_opened_at);
        EXPECT_TRUE(project_is_registered(next, id).value());
        EXPECT_EQ(files_named(projects_dir(), id + ".json.broken-").size(), 1u);
        // The flag must be back in the stored record too, not just in the registry, or the start
        // after this one would leave the project closed.
        EXPECT_TRUE(stored(id).open);
    }
}

// The counterpart of the reopening test: a record that lost its open flag must not be taken as
// open. The remaining text is the same as in the test of the lost project, but here the index of
// project folders is still present, and that is the difference between being recovered and being
// lost.
TEST_F(Operations, AClosedProjectCutBeforeItsFolderIsListedClosedAndNotReopened) {
    const auto root = folder("closed");
    closed_project("closed", root, "2026-01-01T00:00:00Z");
    write_file(state_file("closed"), R"({"id": "closed", "ro)");
    ProjectRegistry next;
    // The restore is the first reader of the cut record, so it meets the damage itself and still
    // has to succeed with nothing to reopen.
    EXPECT_TRUE(restore_open_projects(next, true).value().empty());
    EXPECT_FALSE(project_is_registered(next, "closed").value());
    auto recents = recent_projects().value();
    auto shown = std::find_if(recents.begin(), recents.end(), [](const auto& r) { return r.id == "closed"; });
    ASSERT_NE(shown, recents.end());
    const auto state = stored("closed");
    EXPECT_EQ(state.root, root.string());
    EXPECT_FALSE(state.open);
    EXPECT_EQ(state.last_opened_at, "2026-01-01T00:00:00Z");
}

TEST_F(Operations, AnIndexOfProjectFoldersThatCannotBeReadIsSetAsideAndMadeAgainFromTheStates) {
    const auto root = folder("indexed");
    closed_project("indexed", root, "2026-01-01T00:00:00Z");
    const auto index = data_dir() / "project-roots.json";
    const std::string whole = read_file(index);
    // Half of a JSON object lacks its closing brace, so parsing is sure to fail.
    write_file(index, whole.substr(0, whole.size() / 2));
    // The next save finds it unreadable, keeps it aside and writes it again from the states.
    auto state = stored("indexed");
    // Changed so that the check below can tell a fresh entry from an old one: the index held this
    // project as closed before it was cut.
    state.open = true;
    ASSERT_TRUE(save_project_state(state));
    EXPECT_EQ(files_named(data_dir(), "project-roots.json.broken-").size(), 1u);
    auto made = nlohmann::json::parse(read_file(index));
    EXPECT_EQ(made["projects"]["indexed"]["root"], root.string());
    EXPECT_EQ(made["projects"]["indexed"]["open"], true);
    // Removing the project takes it out.
    ASSERT_TRUE(remove_project_state("indexed"));
    EXPECT_FALSE(nlohmann::json::parse(read_file(index))["projects"].contains("indexed"));
}

TEST_F(Operations, AnIndexLeftBehindByAKillCatchesUpAndNamesOnlyAFolderWhoseFileNamesTheProject) {
    const auto root = folder("behind");
    closed_project("behind", root, "2026-01-01T00:00:00Z");
    const auto index = data_dir() / "project-roots.json";
    // Taken while the project is still closed. Writing it back after the next save puts the index
    // exactly one step behind the state.
    const std::string closed = read_file(index);
    // Killed between the state and its index: the state says open, the index does not yet.
    auto state = stored("behind");
    state.open = true;
    ASSERT_TRUE(save_project_state(state));
    write_file(index, closed);
    // Listing the states is the step that brings the index up to date; no save happens between the
    // old index being put back and the check.
    ASSERT_EQ(list_project_states().value().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(read_file(index))["projects"]["behind"]["open"], true);

    // The folder the index names is another project's now: the record is not made again there.
    write_file(project_file_path(root), R"({"id": "other", "name": "Other"})");
    write_file(state_file("behind"), R"({"id": "behind", "ro)");
    // The index still names the folder, but the project file there now carries the id `other`, so
    // the index alone is not enough to make the record again. The outcome matches a project whose
    // folder is unknown: no state, and the cut file set aside.
    EXPECT_FALSE(load_project_state("behind").value());
    EXPECT_FALSE(fs::exists(state_file("behind")));
    EXPECT_EQ(files_named(projects_dir(), "behind.json.broken-").size(), 1u);
}

TEST_F(Operations, CreatingRefusesWhatIsNotAFreshFolder) {
    write_file(work() / "a-file", "x");
    // A regular file and a path that does not exist get the same answer, since neither is a
    // folder.
    EXPECT_EQ(create(work() / "a-file").error().kind_name(), "rootMissing");
    EXPECT_EQ(create(work() / "nothing").error().kind_name(), "rootMissing");
    const auto taken = folder("taken");
    write_file(project_file_path(taken), R"({"id": "old", "name": "Old"})");
    auto refused = create(taken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "projectExists");
    EXPECT_EQ(refused.error().message(),
              taken.string() + " is already a project. Open it instead of creating it again.");
    EXPECT_EQ(read_file(project_file_path(taken)), R"({"id": "old", "name": "Old"})");
    // Not even the folder for states exists, so the refusals come before anything is stored.
    EXPECT_FALSE(fs::exists(projects_dir()));
    EXPECT_TRUE(ids().empty());
}

TEST_F(Operations, CreatingWritesTheFileTheOpenStateAndRegisters) {
    const auto repo = git_repository("repo");
    fs::create_directories(repo / ".tarnwick");  // a `.tarnwick` folder without a project file is fine
    fs::create_directory_symlink(repo, work() / "alias");
    // Reaches the repository through a link and a `..`, so the text of this path differs from the
    // real one. The summary and the stored state must hold the canonical path.
    const fs::path given = work() / "alias" / ".." / "alias";
    auto summary = create(given).value();
    // Checks length and alphabet only: 36 characters of lower-case hex digits and dashes, since
    // the id differs on each run.
    EXPECT_TRUE(std::regex_match(summary.id, std::regex("[0-9a-f-]{36}")));
    EXPECT_EQ(summary.root, fs::canonical(repo).string());
    EXPECT_TRUE(summary.open);
    EXPECT_TRUE(summary.thread_ids.empty() && summary.developments.empty() && summary.externals.empty());
    EXPECT_FALSE(summary.view || summary.bootstrap || summary.source_repository);
    EXPECT_FALSE(summary.delegate_off);

    const std::string text = read_file(state_file(summary.id));
    EXPECT_TRUE(std::regex_search(text, std::regex(R"("lastOpenedAt": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")")))
        << text;
    EXPECT_NE(text.find("\"open\": true"), std::string::npos);
    EXPECT_EQ(stored(summary.id).root, fs::canonical(repo).string());
    EXPECT_EQ(read_project_file(repo).value().id, summary.id);
    EXPECT_EQ(ids(), (std::vector<std::string>{summary.id}));
    // The registry keeps the root as it was given.
    EXPECT_EQ(project_root_conflict(registry, summary.id, folder("other")).value(), given.string());
}

TEST_F(Operations, CreatingOverARegisteredFolderTakesItsPlace) {
    const auto first = folder("first");
    const auto shared = folder("shared");
    closed_project("one", first, std::nullopt);
    closed_project("two", shared, std::nullopt);
    ASSERT_TRUE(open(first));
    ASSERT_TRUE(open(shared));
    // Without this, creation would stop with `projectExists`, as it does for any folder that still
    // has its project file.
    fs::remove(project_file_path(shared));  // the folder stops being a project, its registration stays
    // Spelled through `first/..`, so the registered folder has to be recognised even though the
    // path text differs.
    auto created = create(work() / "first" / ".." / "shared").value();
    // The new id stands where `two` stood and `one` is untouched. The displaced project also has
    // to be stored as closed, or the next start would open two projects on one folder.
    EXPECT_EQ(ids(), (std::vector<std::string>{"one", created.id}));
    EXPECT_FALSE(stored("two").open);
    EXPECT_TRUE(stored("one").open);
}

TEST_F(Operations, SourceRepositoryOnlyWhenGiven) {
    auto with = create(folder("with"), "https://example.org/r.git").value();
    EXPECT_EQ(with.source_repository, "https://example.org/r.git");
    // Calling `folder` again with the same name just yields the same path.
    EXPECT_NE(read_file(project_file_path(folder("with")))
                  .find("\"sourceRepository\": \"https://example.org/r.git\""),
              std::string::npos);
    auto without = create(folder("without")).value();
    // The key must be missing altogether, not present with a null or empty value, both in the JSON
    // of the summary and in the project file.
    EXPECT_EQ(write_project_json(without).find("sourceRepository"), std::string::npos);
    EXPECT_EQ(read_file(project_file_path(folder("without"))).find("sourceRepository"), std::string::npos);
}

TEST_F(Operations, AFailedStateSaveLeavesTheProjectFile) {
    // A regular file sits where the folder for states belongs, so saving a state fails while
    // writing into the project's own folder still works.
    write_file(projects_dir(), "not a folder");
    const auto root = folder("repo");
    auto failed = create(root);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind_name(), "ioError");
    // Shows the order of creation: the project file first, then the state, then the registration.
    // The file stays after the failure, so a second attempt is answered with `projectExists`.
    EXPECT_TRUE(project_file_exists(root));
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(create(root).error().kind_name(), "projectExists");
}

TEST_F(Operations, BootstrapMarkOnAGovernedProject) {
    const auto root = git_repository("governed");
    // Takes no held lock, unlike `create_project_at_root`. It handles the lock itself, so a caller
    // must not already hold it.
    auto summary = create_project_with_bootstrap_mark(registry, root, "Governed", known).value();
    EXPECT_EQ(summary.bootstrap, BootstrapStage::pending);
    EXPECT_EQ(summary.description, "");
    const auto text = read_file(state_file(summary.id));
    EXPECT_NE(text.find("\"bootstrap\": \"pending\""), std::string::npos);
    EXPECT_NE(text.find("\"open\": true"), std::string::npos);
    EXPECT_TRUE(log_lines().empty());
    // The operations lock was released.
    EXPECT_TRUE(registry.lock_operations());
}

TEST_F(Operations, ListingShowsOpenProjectsWithReadableFiles) {
    const auto a = folder("a");
    const auto b = folder("b");
    const auto c = folder("c");
    closed_project("a", a, "2024-01-01T00:00:00Z");
    closed_project("b", b, "2024-02-01T00:00:00Z");
    closed_project("c", c, "2024-03-01T00:00:00Z");
    known = {"t1"};
    ASSERT_TRUE(open(b));
    ASSERT_TRUE(open(a));
    // Registered without a stored state or a project file. The listing has to skip it and not fail
    // as a whole.
    ASSERT_TRUE(register_project_root(registry, "no-state", folder("d")));
    auto listed = list_projects(registry, known).value();
    ASSERT_EQ(listed.size(), 2u);
    // The order is that of registration: `b` was opened first, although `a` comes first by name.
    EXPECT_EQ(listed[0].id, "b");
    EXPECT_EQ(listed[1].id, "a");
    // A registered project whose file was deleted leaves the list, and the recent list names it by its
    // folder.
    fs::remove(project_file_path(a));
    listed = list_projects(registry, known).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "b");
    auto recent = recent_projects().value();
    std::vector<std::string> names;
    for (const auto& r : recent) names.push_back(r.id + ":" + r.name);
    // Opened just now (a, b) come first, newest first; c was not opened in this run.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2], "c:Project c");
    // Stored times are written in whole seconds, so two projects opened one right after the other
    // can share the same time, and either order is accepted. `a` shows its folder's name because
    // its project file is gone.
    EXPECT_TRUE((names[0] == "a:a" && names[1] == "b:Project b") ||
                (names[0] == "b:Project b" && names[1] == "a:a"))
        << names[0] << " " << names[1];
}

TEST_F(Operations, RecentListLeavesOutHiddenProjectsAndSortsByLastOpened) {
    closed_project("old", folder("old"), "2023-01-01T00:00:00Z");
    closed_project("never", folder("never"), std::nullopt);
    closed_project("hidden", folder("hidden"), "2025-01-01T00:00:00Z", true);
    closed_project("new", folder("new"), "2024-01-01T00:00:00Z");
    const auto recent = recent_projects().value();
    std::vector<std::string> order;
    for (const auto& r : recent) order.push_back(r.id);
    // The hidden project has the latest date, 2025, and would lead the list if it were not left
    // out. A project without a date comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"new", "old", "never"}));
    // None of them was opened, so the list of this run is empty while the recent list, built from
    // stored states, is not.
    EXPECT_TRUE(list_projects(registry, known).value().empty());
}

TEST_F(Operations, ForgettingARecentProject) {
    closed_project("p", folder("p"), "2024-01-01T00:00:00Z");
    ASSERT_TRUE(forget_recent_project(recorder(), registry, "p"));
    EXPECT_TRUE(stored("p").hidden_from_recents);
    EXPECT_TRUE(recent_projects().value().empty());
    // A second time writes nothing and still announces.
    const auto before = fs::last_write_time(state_file("p"));
    // Moves the file's time an hour back so that a rewrite would show: it would set the time to
    // about now. Comparing with the untouched time could miss a write on a file system with coarse
    // times.
    fs::last_write_time(state_file("p"), before - std::chrono::hours(1));
    ASSERT_TRUE(forget_recent_project(recorder(), registry, "p"));
    EXPECT_EQ(fs::last_write_time(state_file("p")), before - std::chrono::hours(1));
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1].name, "projects_changed");
    EXPECT_EQ(events()[1].payload, R"({"projectIds":["p"]})");

    EXPECT_EQ(forget_recent_project(recorder(), registry, "absent").error().kind_name(), "projectMissing");
    write_file(state_file("broken"), "{");
    // An unreadable record is answered like an absent one, and neither refusal adds an event to
    // the two from the successful calls.
    EXPECT_EQ(forget_recent_project(recorder(), registry, "broken").error().kind_name(), "projectMissing");
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(Operations, AnOpenProjectIsNotForgotten) {
    // Runs with both flags because forgetting an already hidden project writes nothing; the check
    // for open projects must still come before that shortcut.
    for (bool hidden : {false, true}) {
        const std::string id = hidden ? "hidden" : "shown";
        closed_project(id, folder(id), std::nullopt, hidden);
        // Only the registry says the project is open; its stored state does not. The refusal
        // therefore has to follow the registry.
        ASSERT_TRUE(register_project_root(registry, id, folder(id)));
        auto refused = forget_recent_project(recorder(), registry, id);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind_name(), "projectStillOpen");
    }
    EXPECT_TRUE(events().empty());
}

TEST_F(Operations, ClaimedThreadsAreKnownOnesWithDuplicatesKept) {
    ASSERT_TRUE(
        save_project_state(MachineState{.id = "a", .root = "/a", .thread_ids = {"t1", "gone", "t2"}}));
    ASSERT_TRUE(save_project_state(MachineState{.id = "b", .root = "/b", .thread_ids = {"t1"}}));
    auto claimed = claimed_thread_ids({"t1", "t2"}).value();
    // Sorted because the order in which the states are read is not part of what is checked. `a`
    // gives `t1` and `t2`, `b` gives `t1` again, and `gone` drops out as unknown.
    std::sort(claimed.begin(), claimed.end());
    EXPECT_EQ(claimed, (std::vector<std::string>{"t1", "t1", "t2"}));
    EXPECT_TRUE(claimed_thread_ids({}).value().empty());
}

TEST_F(Operations, OpeningAFolderMarksItsStateOpenAndRegistersIt) {
    const auto root = folder("p");
    // Stored as hidden, since opening must also bring a project back into the recent list.
    closed_project("p", root, "2020-01-01T00:00:00Z", true);
    auto summary = open(work() / "p" / ".." / "p").value();
    EXPECT_EQ(summary.root, fs::canonical(root).string());
    auto state = stored("p");
    EXPECT_TRUE(state.open);
    EXPECT_FALSE(state.hidden_from_recents);
    EXPECT_NE(state.last_opened_at, "2020-01-01T00:00:00Z");
    EXPECT_EQ(ids(), (std::vector<std::string>{"p"}));
    // The same id in another folder is answered as a duplicate; nothing is stored for it.
    const auto copy = folder("copy");
    write_file(project_file_path(copy), R"({"id": "p", "name": "Copy"})");
    auto duplicate = open(copy).value();
    EXPECT_EQ(duplicate.duplicate_of, fs::canonical(root).string());
    // The copy does not displace the first folder: the summary names the folder that holds the id
    // and reports itself as not open, and the checks below show the state and registry unchanged.
    EXPECT_FALSE(duplicate.open);
    EXPECT_EQ(stored("p").root, fs::canonical(root).string());
    EXPECT_EQ(ids(), (std::vector<std::string>{"p"}));
}

TEST_F(Operations, CraftedProjectIdsNameNoFile) {
    // Files a crafted repository would like the workbench to overwrite or delete.
    write_file(data_dir() / "state.json", "{}");
    write_file(home() / "evil.json", "keep");
    // Different ways to leave the folder of states. `a/../../state` normalises to `../state`, so
    // looking only at how an id begins is not enough, and joining an absolute path such as
    // `/tmp/evil` with `/` discards the base folder.
    for (std::string id : {"../state", "../../../evil", "/tmp/evil", "..", "a/../../state"}) {
        const auto root = folder("crafted");
        write_file(project_file_path(root), R"({"id": ")" + id + R"(", "name": "Crafted"})");
        auto opened = open(root);
        ASSERT_FALSE(opened) << id;
        EXPECT_EQ(opened.error().kind_name(), "ioError") << id;
        // Each operation that takes an id is called directly, since an id can reach it without the
        // folder ever being opened. Each has to refuse by itself.
        EXPECT_FALSE(remove_project(registry, id, true)) << id;
        EXPECT_FALSE(forget_recent_project(recorder(), registry, id)) << id;
        EXPECT_FALSE(update_project(registry, id, ProjectUpdate{.name = "x"}, known)) << id;
        EXPECT_FALSE(add_thread_to_project(id, "t", {})) << id;
    }
    EXPECT_EQ(read_file(data_dir() / "state.json"), "{}");
    EXPECT_EQ(read_file(home() / "evil.json"), "keep");
    EXPECT_FALSE(fs::exists("/tmp/evil.json"));
    EXPECT_TRUE(ids().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(Operations, ClosingWithAndWithoutLiveWork) {
    const auto root = folder("p");
    closed_project("p", root, std::nullopt);
    ASSERT_TRUE(open(root));
    int stops = 0;
    // Stands in for whatever ends the running work. It counts its calls, so the test can tell
    // closing with a stop from closing without one.
    StopProjectWork stop = [&](std::string_view id) -> Result<void> {
        EXPECT_EQ(id, "p");
        ++stops;
        return {};
    };
    // The live work comes in two groups, and the message joins them in order into one list. The
    // refusal has to come before the callback, the state and the registry are touched.
    auto refused = mark_project_closed(registry, "p", false, {{"t1"}, {"t2", "t3"}}, stop);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "project 'p' has live work: t1, t2, t3. Confirm it to end it.");
    EXPECT_TRUE(stored("p").open);
    EXPECT_EQ(ids(), (std::vector<std::string>{"p"}));
    EXPECT_EQ(stops, 0);

    ASSERT_TRUE(mark_project_closed(registry, "p", true, {{"t1"}, {}}, stop));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(stored("p").open);
    EXPECT_TRUE(list_projects(registry, known).value().empty());

    ASSERT_TRUE(open(root));
    // With no live work, no confirmation is needed and the callback is not called: the count stays
    // at 1.
    ASSERT_TRUE(mark_project_closed(registry, "p", false, {}, stop));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(mark_project_closed(registry, "absent", true, {}, stop).error().kind_name(), "projectMissing");
}

TEST_F(Operations, RemovingAProject) {
    const auto keep = folder("keep");
    const auto wipe = folder("wipe");
    const auto bare = folder("bare");
    closed_project("keep", keep, std::nullopt);
    closed_project("wipe", wipe, std::nullopt);
    // Has a state but no project file and is never opened, so removal must also cope with a
    // project that is neither registered nor present in its folder.
    ASSERT_TRUE(save_project_state(MachineState{.id = "bare", .root = bare.string()}));
    ASSERT_TRUE(open(keep));
    ASSERT_TRUE(open(wipe));
    ASSERT_TRUE(remove_project(registry, "keep", false));
    EXPECT_TRUE(project_file_exists(keep));
    ASSERT_TRUE(remove_project(registry, "wipe", true));
    // Removing the files takes away the `.tarnwick` folder alone; the rest of the user's folder
    // has to survive.
    EXPECT_FALSE(fs::exists(wipe / ".tarnwick"));
    EXPECT_TRUE(fs::exists(wipe));
    ASSERT_TRUE(remove_project(registry, "bare", true));  // no `.tarnwick` folder is no error
    EXPECT_TRUE(ids().empty());
    EXPECT_TRUE(list_project_states().value().empty());
    EXPECT_EQ(remove_project(registry, "keep", false).error().kind_name(), "projectMissing");
}

TEST_F(Operations, UpdatingAProject) {
    const auto root = git_repository("My Repo");
    const auto sibling = folder("sibling");
    write_file(
        project_file_path(root),
        R"({"id": "p", "name": "Old", "externals": [{"path": "../sibling", "k": true}], "trunk": "main",)"
        R"( "autoPropose": true})");
    ASSERT_TRUE(save_project_state(MachineState{.id = "p", .root = root.string(), .open = true}));

    // An invalid trunk writes nothing at all, not even the name.
    auto refused = update_project(registry, "p", {.name = "New", .trunk = " bad..name "}, known);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "'bad..name' is not a valid branch name, so it was not saved.");
    EXPECT_EQ(update_project(registry, "p", {.trunk = "-f"}, known).error().kind_name(), "trunkInvalid");
    EXPECT_EQ(read_project_file(root).value().name, "Old");

    // Blank text is a value of its own here: a blank name falls back to the folder's name, `My
    // Repo`, and a blank trunk removes the entry.
    auto updated = update_project(registry, "p",
                                  {.name = "   ",
                                   .externals = std::vector<std::string>{sibling.string()},
                                   .trunk = "  ",
                                   .auto_propose = false,
                                   .view = ProjectView::folders,
                                   .delegate_off = true},
                                  known)
                       .value();
    EXPECT_EQ(updated.name, "My Repo");
    // Compared as a whole text to pin the layout and what is left out: `trunk` and `autoPropose`
    // are gone. The external given as an absolute path is matched with the existing `../sibling`,
    // so its unrelated key `k` is kept.
    EXPECT_EQ(read_file(project_file_path(root)),
              "{\n  \"id\": \"p\",\n  \"name\": \"My Repo\",\n  \"description\": \"\",\n  \"externals\": [\n"
              "    {\n      \"path\": \"../sibling\",\n      \"k\": true\n    }\n  ]\n}");
    // The view and the delegate setting go into the stored state; the project file above shows no
    // trace of them.
    EXPECT_EQ(stored("p").view, ProjectView::folders);
    EXPECT_TRUE(stored("p").delegate_off);

    ASSERT_TRUE(update_project(registry, "p", {.trunk = " release/1 "}, known));
    EXPECT_EQ(read_project_file(root).value().trunk, "release/1");

    // Registered under another folder: the answer names it.
    ASSERT_TRUE(register_project_root(registry, "p", folder("elsewhere")));
    EXPECT_EQ(update_project(registry, "p", {}, known).value().duplicate_of, folder("elsewhere").string());
    EXPECT_EQ(update_project(registry, "absent", {}, known).error().kind_name(), "projectMissing");
}

TEST_F(Operations, MovingAThreadBetweenProjects) {
    ASSERT_TRUE(save_project_state(MachineState{
        .id = "a", .root = "/a", .thread_ids = {"t", "u"}, .folders = {{"f", "F", {"t", "u"}}}}));
    ASSERT_TRUE(save_project_state(MachineState{.id = "b", .root = "/b", .thread_ids = {"t", "v"}}));
    ASSERT_TRUE(move_thread_to_project("t", "b"));
    EXPECT_EQ(stored("a").thread_ids, (std::vector<std::string>{"u"}));
    EXPECT_EQ(stored("a").folders[0].thread_ids, (std::vector<std::string>{"u"}));
    // `t` was already in `b` at the front. It is taken out of every project first and then
    // appended, so it moves to the end and is not listed twice.
    EXPECT_EQ(stored("b").thread_ids, (std::vector<std::string>{"v", "t"}));

    auto missing = move_thread_to_project("u", "nobody");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "projectMissing");
    // `u` has left `a` even though the move was refused: the thread is taken out of its projects
    // before the target is looked up.
    EXPECT_TRUE(stored("a").thread_ids.empty());
}

TEST_F(Operations, AddingAThreadDropsThreadsThatAreGone) {
    ASSERT_TRUE(save_project_state(MachineState{
        .id = "p", .root = "/p", .thread_ids = {"gone", "kept"}, .folders = {{"f", "F", {"gone", "kept"}}}}));
    // The last argument lists the threads that still exist. `gone` is not in it and leaves both
    // the project and its folder, while `new` is added without having to be listed.
    ASSERT_TRUE(add_thread_to_project("p", "new", {"kept"}));
    EXPECT_EQ(stored("p").thread_ids, (std::vector<std::string>{"kept", "new"}));
    EXPECT_EQ(stored("p").folders[0].thread_ids, (std::vector<std::string>{"kept"}));
    // An empty list drops nothing, so it does not mean that no thread exists. Adding a thread that
    // is already there leaves one entry.
    ASSERT_TRUE(add_thread_to_project("p", "new", {}));
    EXPECT_EQ(stored("p").thread_ids, (std::vector<std::string>{"kept", "new"}));
}

TEST_F(Operations, RevealingStartsTheFileManagerBesideTheRoot) {
    // A stand-in file manager that records what it was asked to show.
    const auto bin = folder("bin");
    const auto shown = work() / "shown.txt";
    // Writes to a temporary name and then renames, so the loop below cannot see the file before
    // its text is complete.
    write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + shown.string() + ".tmp' && mv '" +
                                     shown.string() + ".tmp' '" + shown.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    tarnwick::testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

    const auto root = folder("p");
    ASSERT_TRUE(save_project_state(MachineState{.id = "p", .root = root.string()}));
    ASSERT_TRUE(reveal_project("p"));
    // The file manager runs on its own after the call returns, so its result has to be waited for:
    // at most 500 times 20 ms, about 10 seconds.
    for (int i = 0; i < 500 && !fs::exists(shown); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // xdg-open cannot select: it is shown the folder's parent, where the folder is.
    EXPECT_EQ(read_file(shown), root.parent_path().string());

    // Cleared so that the last check can tell whether a refused reveal started the file manager
    // again.
    fs::remove(shown);
    fs::remove_all(root);
    auto gone = reveal_project("p");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind_name(), "rootMissing");
    EXPECT_EQ(gone.error().data()["path"], root.string());
    EXPECT_EQ(reveal_project("absent").error().kind_name(), "projectMissing");
    // A refused reveal answers before it starts anything.
    EXPECT_FALSE(fs::exists(shown));
}

}  // namespace
}  // namespace tarnwick::projects
