#include "app/temp_sweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "core/atomic_write.h"
#include "core/store.h"
#include "projects/state_store.h"
#include "support/temp_home.h"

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
    // The names the two writers make are the ones read back.
    EXPECT_EQ(app::temp_file_writer(app::store_temp_path("/d/a.json", 4242, 7).filename().string()), 4242u);
    EXPECT_EQ(app::temp_file_writer(app::atomic_temp_path("/d/a.json", 17, 0).filename().string()), 17u);
    for (std::string_view other :
         {"a.json", ".a.json", ".a.json.tmp-", ".a.json.tmp-12", ".a.json.tmp-x-1", ".a.json.tmp-1-",
          ".tmp-1-2", "a.json.tmp-1-2", ".a.json.tmp-99999999999-1", ".a.json.bak-1-2"})
        EXPECT_EQ(app::temp_file_writer(other), std::nullopt) << other;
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

    auto sweep = app::sweep_dead_writers_temps(folder);
    EXPECT_THAT(sweep.removed, UnorderedElementsAre(dead_store, dead_editor, reused));
    EXPECT_THAT(sweep.failures, IsEmpty());
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(record));
    EXPECT_TRUE(fs::is_directory(app::store_temp_path(folder / "d", dead, 0)));
}

TEST_F(TempSweep, LooksInEveryFolderTheStoresWrite) {
    const auto dead = ended_process_id();
    const fs::path project_root = root() / "work" / "p";
    ASSERT_TRUE(projects::save_project_state(projects::MachineState{.id = "p", .root = project_root.string()}));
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
