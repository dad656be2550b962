// A repository whose folder name is not UTF-8, made with the real git: the thread's records keep
// its bytes, and what the page sends back names it again.
#include <gmock/gmock.h>

#include "core/path_text.h"
#include "core/utf8.h"
#include "git/queries.h"
#include "thread_fixture.h"
#include "threads/changes.h"
#include "threads/commands.h"
#include "threads/listing.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

using testing::git_ok;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;
using testing::ThreadsTest;
using testing::write_file;

class NamesNotUtf8 : public ThreadsTest {
protected:
    // "app\xff\xfe" and its like: bytes no UTF-8 reading keeps.
    fs::path odd_repo(const std::string& stem) { return repo(stem + "\xff\xfe"); }
    std::string stored_text(const std::string& id) { return read_file(threads_folder() / (id + ".json")); }
};

TEST_F(NamesNotUtf8, AThreadRecordKeepsTheBytesOfItsRepositoryAndWorktree) {
    const auto app = odd_repo("app");
    const auto made = create("Fix login", {app});
    ASSERT_EQ(made.roots.size(), 1u);
    EXPECT_EQ(made.roots[0].repo, app.string());
    const fs::path worktree(made.roots[0].worktree);
    EXPECT_EQ(worktree.parent_path().parent_path(), app.parent_path() / ".worktrees");
    EXPECT_EQ(git_ok(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}), "fix-login\n");

    // The file is UTF-8 without a replacement character, and names the folders by their path text.
    const std::string text = stored_text(made.id);
    EXPECT_TRUE(app::is_valid_utf8(text));
    EXPECT_THAT(text, Not(HasSubstr(std::string(app::utf8_replacement))));
    EXPECT_THAT(text, HasSubstr(nlohmann::json(app::path_to_text(app.string())).dump()));

    // Read back from the folder, as the next start reads it: the same bytes, the worktree found.
    const auto listed = list_threads_sorted(threads_folder()).value();
    ASSERT_EQ(listed.threads.size(), 1u);
    EXPECT_EQ(listed.threads[0].roots, made.roots);
    EXPECT_TRUE(fs::is_directory(fs::path(listed.threads[0].roots[0].worktree) / ".git") ||
                fs::is_regular_file(fs::path(listed.threads[0].roots[0].worktree) / ".git"));
    // The page gets the same path text.
    EXPECT_EQ(nlohmann::json::parse(thread_record_to_json_text(made))["roots"][0]["repo"],
              app::path_to_text(app.string()));
}

TEST_F(NamesNotUtf8, TheRepositoryThePageNamesByItsPathTextIsTheFolder) {
    const auto app = odd_repo("app");
    for (const auto& given :
         {nlohmann::json::array({app::path_to_text(app.string()), "governed"}),
          nlohmann::json{{"repo", app::path_to_text(app.string())}, {"role", "governed"}}}) {
        auto selection = app::ArgDecoder<RepoSelection>::decode(given, "main");
        ASSERT_TRUE(selection) << given.dump();
        EXPECT_EQ(selection->repo, app.string());
    }
}

TEST_F(NamesNotUtf8, ARootAddedFromSuchAFolderIsKeptByItsBytes) {
    const auto plain = repo("plain");
    const auto thread = create("Fix login", {plain});
    const auto lib = odd_repo("lib");
    auto added = add_thread_root_command(registry_, thread.id, lib, Role::governed);
    ASSERT_TRUE(added) << added.error().message();
    const auto stored = read_thread_record(threads_folder(), thread.id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->roots.size(), 2u);
    EXPECT_EQ(stored->roots[1].repo, lib.string());
    EXPECT_TRUE(fs::exists(stored->roots[1].worktree));
    EXPECT_EQ(git::local_branch_exists(lib, thread_branch(*stored)), git::OptionalBool::yes);
}

TEST_F(NamesNotUtf8, OlderRecordsReadAsTheyWere) {
    // Written before path text: plain UTF-8 names, and a lost byte already made U+FFFD.
    for (const std::string& repo :
         std::vector<std::string>{"/work/app", "/work/ñandú", "/work/app\xEF\xBF\xBD"}) {
        const std::string id = "old";
        write_file(
            threads_folder() / "old.json",
            nlohmann::json{{"id", id},
                           {"name", "Old"},
                           {"roots", {{{"repo", repo}, {"worktree", repo + "/w"}, {"role", "governed"}}}},
                           {"agentProfileId", "claude"},
                           {"createdAt", "2026-01-01T00:00:00Z"}}
                .dump());
        const auto read = read_thread_record(threads_folder(), id);
        ASSERT_TRUE(read) << repo;
        EXPECT_EQ(read->roots[0].repo, repo);
        EXPECT_EQ(read->roots[0].worktree, repo + "/w");
        // Written again, it says the same.
        EXPECT_EQ(nlohmann::json::parse(render_thread_record_file(*read).value())["roots"][0]["repo"], repo);
    }
}

}  // namespace
}  // namespace tarnwick::threads
