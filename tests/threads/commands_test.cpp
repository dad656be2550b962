/*
 * Runs the thread commands by name with JSON arguments and checks the JSON that comes back,
 * covering argument checks, creation, renaming, deletion and catalog reloads. A test asks for the
 * value of a success, the error of a failure, or the raw reply when its exact text matters.
 * Creating a thread makes real worktrees and branches from temporary repositories, so refused
 * calls are also checked for folders left behind. Deletion is answered before it is done and needs
 * the application started first, so its test waits for the thread to leave the registry.
 */
#include "threads/commands.h"

#include <gmock/gmock.h>

#include "app/app_fixture.h"
#include "app/lifecycle.h"
#include "projects/state_store.h"
#include "support/dispatcher.h"
#include "thread_fixture.h"

namespace tarnwick::threads {
namespace {

using nlohmann::json;
using tarnwick::testing::KeptReply;
using ::testing::HasSubstr;
using testing::ThreadsTest;

// The thread commands through the real dispatcher, on a temporary home.
class ThreadCommands : public tarnwick::testing::Dispatching<ThreadsTest> {};

TEST_F(ThreadCommands, CreateListRenameAndCopyName) {
    const auto app = repo("app");
    const auto lib = repo("lib");
    EXPECT_EQ(value("threads_list"), json::array());

    // Both forms of a repository selection.
    auto created = value("thread_create",
                         {{"name", "Build"},
                          {"description", "d"},
                          {"agentProfileId", "claude"},
                          {"repos", json::array({{{"repo", app.string()}, {"role", "governance"}, {"x", 1}},
                                                 json::array({lib.string(), {{"governed", nullptr}}})})}});
    EXPECT_EQ(created["name"], "Build");
    // The first selection is an object, and its extra member "x" is ignored instead of refused.
    EXPECT_EQ(created["roots"][0]["role"], "governance");
    // The second selection is a pair of path and role, with the role written as an object with one
    // key and a null value; it reads the same as the plain text "governed".
    EXPECT_EQ(created["roots"][1]["role"], "governed");
    // A member without a value is left out, not sent as null.
    EXPECT_FALSE(created.contains("sessionId"));
    const std::string id = created["id"];

    auto listed = value("threads_list");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(value("thread_open", {{"id", id}})["id"], id);
    // Only proposes a name for a copy; the thread keeps the name "Build" until the rename on the
    // next line.
    EXPECT_EQ(value("thread_copy_name", {{"id", id}}), json({{"name", "Build (copia)"}}));
    EXPECT_EQ(value("thread_rename", {{"id", id}, {"name", " Build 2 "}})["name"], "Build 2");
    EXPECT_EQ(value("threads_list")[0]["name"], "Build 2");
    EXPECT_EQ(failure("thread_open", {{"id", "nobody"}})["kind"], "threadNotFound");
}

TEST_F(ThreadCommands, ArgumentsAreCheckedByTheirNames) {
    const auto app = repo("app");
    // No thread "x" exists, yet the error is about the key left out: the arguments are checked
    // before the thread is looked up.
    auto missing = answer("thread_delete", {{"id", "x"}, {"confirmDirty", false}});
    EXPECT_FALSE(missing.ok);
    EXPECT_THAT(missing.json_text, HasSubstr("missing required key confirmUnmerged"));

    auto bad_role =
        answer("thread_create", {{"name", "N"},
                                 {"description", ""},
                                 {"agentProfileId", "p"},
                                 {"repos", json::array({{{"repo", app.string()}, {"role", "owner"}}})}});
    EXPECT_FALSE(bad_role.ok);
    EXPECT_THAT(bad_role.json_text, HasSubstr("unknown variant `owner`"));
    // A plain string is neither an object nor a pair, so the error describes the form that was
    // expected.
    auto bad_shape = answer("thread_create", {{"name", "N"},
                                              {"description", ""},
                                              {"agentProfileId", "p"},
                                              {"repos", json::array({"just a path"})}});
    EXPECT_THAT(bad_shape.json_text, HasSubstr("struct RepoSelection with 2 elements"));
    // Again the thread does not exist, and the bad role is what gets reported.
    auto add_role = answer("thread_add_root", {{"threadId", "t"}, {"repo", app.string()}, {"role", "owner"}});
    EXPECT_FALSE(add_role.ok);
    EXPECT_THAT(add_role.json_text, HasSubstr("role"));
    // The repository given above is real, so this shows that the calls were refused before any
    // worktree was made.
    EXPECT_FALSE(fs::exists(work() / ".worktrees"));

    // An empty list has the right form and passes the argument check; creation itself refuses it,
    // with the same kind as a bad name.
    auto empty =
        failure("thread_create",
                {{"name", "N"}, {"description", ""}, {"agentProfileId", "p"}, {"repos", json::array()}});
    EXPECT_EQ(empty["kind"], "invalidThreadName");
}

TEST_F(ThreadCommands, ARelativeRepositoryIsRefusedWhereverTheProgramRuns) {
    // The program's working folder holds a repository named like the page's relative path: it is
    // still refused, and no worktree lands beside it.
    const auto app = repo("repo");
    const auto other = repo("other");
    const fs::path before = fs::current_path();
    // From here the path "repo" leads to a real repository, so a refusal can only come from the
    // path being relative. The working folder belongs to the whole process and is put back before
    // the checks.
    fs::current_path(work());
    auto created = answer("thread_create", {{"name", "Fix login"},
                                            {"description", ""},
                                            {"agentProfileId", "p"},
                                            {"repos", json::array({json::array({"repo", "governed"})})}});
    // The same repository by its absolute path is accepted. This gives the next call a thread to
    // add a root to, so that call cannot fail for want of one.
    const auto existing =
        value("thread_create", {{"name", "Base"},
                                {"description", ""},
                                {"agentProfileId", "p"},
                                {"repos", json::array({json::array({app.string(), "governed"})})}});
    auto added =
        answer("thread_add_root", {{"threadId", existing["id"]}, {"repo", "./other"}, {"role", "governed"}});
    fs::current_path(before);

    EXPECT_FALSE(created.ok);
    // The error is a JSON string, so it is parsed to remove the quoting before the texts are
    // compared.
    EXPECT_EQ(json::parse(created.json_text),
              "invalid args `repos` for command `thread_create`: invalid value: string \"repo\", expected an "
              "absolute path");
    EXPECT_FALSE(added.ok);
    EXPECT_THAT(added.json_text, HasSubstr("expected an absolute path"));
    EXPECT_FALSE(has_branch(app, "fix-login"));
    EXPECT_FALSE(fs::exists(work() / ".worktrees" / "repo" / "fix-login"));
    EXPECT_FALSE(fs::exists(work() / ".worktrees" / "other"));
    // Only "Base" exists, and it still has the single root it was created with.
    EXPECT_EQ(value("threads_list").size(), 1u);
    EXPECT_EQ(value("thread_open", {{"id", existing["id"]}})["roots"].size(), 1u);
}

TEST_F(ThreadCommands, CreatedInAProjectAndDeletedThroughTheWorker) {
    const auto app = repo("app");
    const fs::path root = home() / "proj";
    fs::create_directories(root);
    // The project's state has to be stored before the create, which takes the project's root from
    // it.
    ASSERT_TRUE(projects::save_project_state(projects::MachineState{.id = "p", .root = root.string()}));
    auto created = value("thread_create", {{"name", "Fix login"},
                                           {"description", ""},
                                           {"agentProfileId", "p"},
                                           {"repos", json::array({json::array({app.string(), "governed"})})},
                                           {"projectId", "p"}});
    // With a project, the worktree goes under the project's root instead of beside the repository:
    // proj/.worktrees/app/fix-login.
    EXPECT_EQ(created["roots"][0]["worktree"], (root / ".worktrees" / "app" / "fix-login").string());
    const std::string id = created["id"];

    // Without the worker nothing is queued.
    EXPECT_EQ(
        failure("thread_delete", {{"id", id}, {"confirmDirty", false}, {"confirmUnmerged", false}})["kind"],
        "notImplemented");
    // Has to come after the check above, which needs the worker not to be running yet.
    app::on_start_up(app_);
    // The answer has one entry for each root, with the ignored files listed apart from the dirty
    // flag.
    EXPECT_EQ(value("thread_dirty_check", {{"id", id}}),
              json::parse(R"([{"root":")" + created["roots"][0]["worktree"].get<std::string>() +
                          R"(","dirty":false,"ignored":[]}])"));
    EXPECT_EQ(value("thread_merge_check", {{"id", id}})[0]["into"], "main");
    // The null only says that the deletion was queued; the work happens on another thread.
    EXPECT_EQ(value("thread_delete", {{"id", id}, {"confirmDirty", false}, {"confirmUnmerged", false}}),
              nullptr);
    // The deadline keeps a deletion that never ends from hanging the test: the loop stops after 30
    // seconds and the checks below fail instead. A steady clock is not moved by changes to the
    // system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (state_.threads.get_thread(id) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(value("threads_list"), json::array());
    // This is checked as soon as the thread has left the registry, so the branch must be gone
    // before that happens.
    EXPECT_FALSE(has_branch(app, "fix-login"));
}

TEST_F(ThreadCommands, CatalogReloadAnswersTheFilesAsTheyAreNow) {
    testing::write_file(
        threads_folder() / "t1.json",
        R"({"id":"t1","name":"T","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z","x":1})");
    // Members in the record's order, unknown ones last.
    auto reloaded = answer("catalog_reload");
    ASSERT_TRUE(reloaded.ok);
    // Compared as raw text, because parsing into json sorts the members by name and would hide
    // their order. The missing description is filled in as an empty string.
    EXPECT_EQ(
        reloaded.json_text,
        R"([{"id":"t1","name":"T","description":"","roots":[],"agentProfileId":"p","createdAt":"2024-01-01T00:00:00Z","x":1}])");
    // The reload also replaces what the registry holds, so a plain listing gives the same text.
    EXPECT_EQ(answer("threads_list").json_text, reloaded.json_text);
}

TEST_F(ThreadCommands, CatalogProblemsNameTheFilesTheLastLoadCouldNotUse) {
    EXPECT_EQ(answer("catalog_problems").json_text, "[]");
    testing::write_file(threads_folder() / "broken.json", "{");
    // A file that cannot be used does not make the reload fail; it is reported through
    // catalog_problems instead.
    ASSERT_TRUE(answer("catalog_reload").ok);
    const auto problems = value("catalog_problems");
    ASSERT_EQ(problems.size(), 1u) << problems;
    // The file is named by its id, and the full path comes in its own member.
    EXPECT_EQ(problems[0]["file"], "broken");
    EXPECT_EQ(problems[0]["path"], (threads_folder() / "broken.json").string());
    EXPECT_FALSE(problems[0]["message"].get<std::string>().empty());
    // In the record's order.
    EXPECT_TRUE(answer("catalog_problems").json_text.starts_with(R"([{"file":"broken","path":)"));
}

}  // namespace
}  // namespace tarnwick::threads
