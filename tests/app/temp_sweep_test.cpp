#include "app/temp_sweep.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include <gmock/gmock.h>

#include "core/atomic_write.h"
#include "core/folders.h"
#include "core/store.h"
#include "editor/documents/language_lookup.h"
#include "editor/documents/store.h"
#include "git/git_fixture.h"
#include "projects/state_store.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The id of a process that has ended and been reaped.
std::uint32_t ended_process_id() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return static_cast<std::uint32_t>(child);
}

TEST(TempFileWriter, ReadsTheProcessIdOfBothWritersNamesOnly) {
    using platform::temp_file_writer;
    using platform::TempNames;
    // The names the two writers make are the ones read back.
    const auto store_name = app::store_temp_path("/d/a.json", 4242, 7).filename().string();
    const auto editor_name = app::atomic_temp_path("/d/a.json", 17, 0).filename().string();
    EXPECT_EQ(temp_file_writer(store_name), 4242u);
    EXPECT_EQ(temp_file_writer(editor_name), 17u);
    // In a user's folders only the editor's names count: the stores' form may be a name of theirs.
    EXPECT_EQ(temp_file_writer(store_name, TempNames::atomic_writer), std::nullopt);
    EXPECT_EQ(temp_file_writer(editor_name, TempNames::atomic_writer), 17u);
    for (std::string_view other :
         {"a.json", ".a.json", ".a.json.tmp-", ".a.json.tmp-12", ".a.json.tmp-x-1", ".a.json.tmp-1-",
          ".tmp-1-2", "a.json.tmp-1-2", ".a.json.tmp-99999999999-1", ".a.json.bak-1-2"})
        EXPECT_EQ(temp_file_writer(other), std::nullopt) << other;
}

class TempSweep : public TempHome {};

TEST_F(TempSweep, RemovesWhatDeadWritersLeftAndNothingElse) {
    const fs::path folder = data_dir() / "projects";
    const auto dead = ended_process_id();
    const auto mine = static_cast<std::uint32_t>(::getpid());
    const fs::path dead_store = app::store_temp_path(folder / "p.json", dead, 0);
    const fs::path dead_editor = app::atomic_temp_path(folder / "s.json", dead, 3);
    const fs::path live = app::store_temp_path(folder / "q.json", mine, 1);
    // This process's id, on a file last written before this process started: another process's.
    const fs::path reused = app::store_temp_path(folder / "r.json", mine, 2);
    const fs::path record = folder / "p.json";
    for (const auto& file : {dead_store, dead_editor, live, reused, record}) write_file(file, "{");
    const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, reused.c_str(), long_ago, 0), 0);
    // A folder with a temporary name is not a file of a writer.
    fs::create_directories(app::store_temp_path(folder / "d", dead, 0));

    auto sweep = platform::sweep_dead_writers_temps(folder);
    EXPECT_THAT(sweep.removed, UnorderedElementsAre(dead_store, dead_editor, reused));
    EXPECT_THAT(sweep.failures, IsEmpty());
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(record));
    EXPECT_TRUE(fs::is_directory(app::store_temp_path(folder / "d", dead, 0)));
}

TEST_F(TempSweep, LooksInEveryFolderTheStoresWrite) {
    const auto dead = ended_process_id();
    const fs::path project_root = root() / "work" / "p";
    ASSERT_TRUE(
        projects::save_project_state(projects::MachineState{.id = "p", .root = project_root.string()}));
    std::vector<fs::path> left;
    for (const fs::path& folder :
         {quorrel_home() / "threads", quorrel_home() / "developments", quorrel_home() / "agents", data_dir(),
          data_dir() / "projects", data_dir() / "editor", project_root / ".tarnwick",
          project_root / ".tarnwick" / "vcs"}) {
        left.push_back(app::store_temp_path(folder / "x.json", dead, 0));
        write_file(left.back(), "{");
    }
    // Deeper folders are no store's, nor is the project's root itself.
    const fs::path deeper = app::store_temp_path(data_dir() / "projects" / "more" / "x.json", dead, 0);
    const fs::path in_root = app::store_temp_path(project_root / "x.json", dead, 0);
    for (const auto& file : {deeper, in_root}) write_file(file, "{");
    auto sweep = app::sweep_store_temp_files();
    EXPECT_THAT(sweep.removed, ::testing::UnorderedElementsAreArray(left));
    EXPECT_TRUE(fs::exists(deeper));
    EXPECT_TRUE(fs::exists(in_root));
}

TEST_F(TempSweep, TheTreesOfProjectsAndThreadsLoseWhatKilledSavesLeft) {
    const auto dead = ended_process_id();
    const auto mine = static_cast<std::uint32_t>(::getpid());
    const fs::path project = root() / "work" / "p";
    const fs::path worktree = root() / "work" / ".worktrees" / "p" / "t1";
    const fs::path outside = root() / "elsewhere";
    ASSERT_TRUE(projects::save_project_state(projects::MachineState{.id = "p", .root = project.string()}));
    threads::ThreadRecord thread{.id = "t1", .name = "t1", .created_at = "2024-01-01T00:00:00Z"};
    thread.roots.push_back({project.string(), worktree.string(), threads::Role::governed});
    ASSERT_TRUE(threads::write_thread_record(quorrel_home() / "threads", "t1", thread));
    fs::create_directories(outside);
    fs::create_directories(project);
    fs::create_directory_symlink(outside, project / "linked");

    // A rename folder killed with its temporary file in it goes whole.
    const fs::path rename_folder = app::atomic_rename_folder(project / "src", dead, 4);
    const std::vector<fs::path> gone{app::atomic_temp_path(project / "src" / "deep" / "big.txt", dead, 3),
                                     app::atomic_temp_path(project / "notes.md", dead, 0),
                                     app::atomic_temp_path(worktree / "a.rs", dead, 9),
                                     rename_folder / ".gitignore",
                                     app::atomic_temp_path(rename_folder / "main.rs", dead, 4),
                                     rename_folder};
    const std::vector<fs::path> kept{
        // A save under way, a name of the stores' form (the user's own here), git's folder, a
        // folder a link leads to, and one deeper than the walk goes.
        app::atomic_temp_path(project / "live.txt", mine, 1),
        app::store_temp_path(project / "x.json", dead, 1),
        app::atomic_temp_path(project / ".git" / "y", dead, 1),
        app::atomic_temp_path(outside / "z", dead, 1),
        app::atomic_temp_path(project / "1" / "2" / "3" / "w", dead, 1),
        // A folder of that name holding something else is not the writer's to remove.
        app::atomic_rename_folder(project, dead, 5) / "mine.txt",
    };
    for (const auto& file : gone)
        if (file != rename_folder) write_file(file, "part");
    for (const auto& file : kept) write_file(file, "part");

    auto sweep = app::sweep_worktree_temp_files({.depth = 2});
    EXPECT_THAT(sweep.removed, ::testing::UnorderedElementsAreArray(gone));
    EXPECT_THAT(sweep.failures, IsEmpty());
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

// While a save's temporary file has its name, right before the rename, git lists nothing of it: not
// in the repository's root, not in a folder of its own, whether git reads all untracked files or
// stops at untracked folders.
TEST_F(TempSweep, WhileASaveNamesItsTemporaryFileGitListsNothing) {
    const fs::path repo = root() / "work" / "r";
    init_repo(repo);
    fs::create_directories(repo / "new" / "deep");
    for (const fs::path& target : {repo / "README.md", repo / "new" / "deep" / "n.txt"}) {
        std::vector<std::string> seen;
        auto written =
            app::write_file_atomic(target, "text\n", false, [&](const fs::path& from, const fs::path& to) {
                EXPECT_TRUE(fs::is_regular_file(from));
                for (const char* untracked : {"--untracked-files=all", "--untracked-files=normal"})
                    seen.push_back(git_ok(repo, {"status", "--porcelain", untracked}));
                seen.push_back(git_ok(repo, {"add", "--all", "--dry-run"}));
                return app::replacing_rename(from, to);
            });
        ASSERT_TRUE(written) << written.error().message;
        // The first write's change shows once its rename is done, never its temporary file.
        const bool first = target.filename() == "README.md";
        const std::string changed = first ? "" : " M README.md\n";
        EXPECT_THAT(seen, ElementsAre(changed, changed, first ? "" : "add 'README.md'\n")) << target;
        EXPECT_EQ(read_file(target), "text\n");
    }
    EXPECT_EQ(git_ok(repo, {"status", "--porcelain", "--untracked-files=all"}),
              " M README.md\n?? new/deep/n.txt\n");
}

// The names under the folder (links not followed) that hold the editor's temporary marker.
std::vector<std::string> temps_under(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".tarnwick-tmp-") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// Saves the file through a document store of its own, one text and then the other, for ever; each
// finished save is told on `told` with one byte. Runs in a child and never returns.
[[noreturn]] void save_for_ever(const fs::path& file, const std::string& one, const std::string& other,
                                int told) {
    namespace docs = editor::documents;
    docs::DocumentStore store(
        "t1", std::make_shared<docs::RegistryLanguages>(editor::languages::create_language_state()));
    auto view = store.open_document(file, file.parent_path());
    if (!view) ::_exit(2);
    for (std::uint64_t k = 0;; ++k) {
        if (!store.replace_document_text(view->id, k % 2 == 0 ? other : one, false)) ::_exit(3);
        if (!store.save_document(view->id, docs::SaveReason::explicit_save)) ::_exit(4);
        const char done = 1;
        if (::write(told, &done, 1) != 1) ::_exit(5);
    }
}

// Saves of a large file killed at random points: the file is always one text or the other, git
// never lists a temporary file, not while the saves run and not after, and none is left once the
// start-up sweep has run.
TEST_F(TempSweep, SavesKilledAtRandomLeaveTheFileWholeAndNothingForGitToSee) {
    const fs::path repo = root() / "work" / "r";
    init_repo(repo);
    ASSERT_TRUE(projects::save_project_state(projects::MachineState{.id = "r", .root = repo.string()}));
    std::string line(99, 'a');
    line += '\n';
    std::string first;
    for (int i = 0; i < 240'000; ++i) first += line;  // 24 MB
    std::string second = first;
    std::replace(second.begin(), second.end(), 'a', 'b');
    const fs::path file = repo / "big.txt";
    write_file(file, first);
    git_ok(repo, {"add", "big.txt"});
    git_ok(repo, {"commit", "-q", "-m", "big"});

    const auto seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto listed_temps = [&] {
        std::vector<std::string> listed;
        std::istringstream lines(git_ok(repo, {"status", "--porcelain", "--untracked-files=all"}));
        for (std::string entry; std::getline(lines, entry);)
            if (entry.find(".tarnwick-tmp-") != std::string::npos) listed.push_back(entry);
        return listed;
    };
    for (int round = 0; round < 10; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            save_for_ever(file, first, second, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        // Some saves done, then git looked at a few times while the next ones run, then the kill.
        const int saves = std::uniform_int_distribution(1, 3)(random);
        for (int k = 0; k < saves; ++k) {
            char done = 0;
            ASSERT_EQ(::read(pipe_fds[0], &done, 1), 1) << "the saving child ended";
        }
        const int looks = std::uniform_int_distribution(1, 4)(random);
        for (int k = 0; k < looks; ++k) EXPECT_THAT(listed_temps(), IsEmpty()) << "round " << round;
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended with " << status;
        ::close(pipe_fds[0]);
        const auto content = read_file(file);
        EXPECT_TRUE(content == first || content == second)
            << "round " << round << ": " << content.size() << " bytes";
        EXPECT_THAT(listed_temps(), IsEmpty()) << "round " << round;
    }
    // The start-up sweep, as the program runs it.
    const auto sweep = app::sweep_worktree_temp_files();
    EXPECT_THAT(sweep.failures, IsEmpty());
    EXPECT_THAT(temps_under(repo), IsEmpty());
    EXPECT_THAT(listed_temps(), IsEmpty());
}

TEST_F(TempSweep, TheDataFolderIsKeptForItsOwnerOnly) {
    auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(data_dir().c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    // Made by the program when missing; narrowed when someone opened it to others.
    fs::remove_all(data_dir());
    EXPECT_EQ(app::make_data_folder_private(), std::nullopt);
    EXPECT_EQ(mode(), 0700u);
    ASSERT_EQ(::chmod(data_dir().c_str(), 0755), 0);
    write_file(data_dir() / "preferences.json", "{}");
    EXPECT_EQ(app::make_data_folder_private(), std::nullopt);
    EXPECT_EQ(mode(), 0700u);
    EXPECT_EQ(read_file(data_dir() / "preferences.json"), "{}");
}

}  // namespace
}  // namespace tarnwick::testing
