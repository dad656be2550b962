// The development commands through the real dispatcher: renaming and pieces, the checks, the
// proposal of a governed root (real pushes to a bare origin, a stand-in `gh` on PATH), and the
// pending work of a development's thread (a stand-in `quorrel`).
#include "threads/developments/development_commands.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include <cstdlib>

#include "app/app_fixture.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "git/queries.h"
#include "git/text.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "support/dispatcher.h"
#include "thread_fixture.h"
#include "threads/roots.h"

namespace tarnwick::threads {
namespace {

using nlohmann::json;
using tarnwick::testing::KeptReply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ThreadsTest;

class DevelopmentCommandsTest : public tarnwick::testing::Dispatching<ThreadsTest> {
protected:
    // Spelled out here and not asked of the program, so the tests also fix where the records are
    // kept.
    fs::path developments() const { return quorrel_home() / "developments"; }
    // Writes the JSON as given and not through write_development, so a test can store keys the
    // program does not know, or leave out ones it would write. The record needs a string "id",
    // which becomes the file name.
    void store(const json& record) {
        write_file(developments() / (record["id"].get<std::string>() + ".json"), record.dump());
    }
    // A stand-in program of ours first on PATH.
    void stand_in(const std::string& name, const std::string& script) {
        // Calling this again with the same name replaces the script. A test can change a program's
        // behaviour halfway that way.
        write_file(root() / "bin" / name, script);
        ::chmod((root() / "bin" / name).c_str(), 0755);
        if (!path_) path_.emplace("PATH", (root() / "bin").string() + ":" + std::getenv("PATH"));
    }

    // Kept in the fixture and not in stand_in, so the changed PATH outlives that call and lasts
    // for the whole test, including when SetUp made the change.
    std::optional<tarnwick::testing::ScopedEnv> path_;
};

TEST_F(DevelopmentCommandsTest, RenameAndPiecesAnswerTheStoredRecord) {
    store({{"id", "d"}, {"name", "Old"}, {"createdAt", "2025-01-01T00:00:00Z"}, {"later", {{"kept", true}}}});
    // The exact text shows several rules at once: the name keeps its spaces, a missing description
    // is answered as empty, and the unknown key "later" survives the rewrite.
    EXPECT_EQ(
        answer("development_rename", {{"developmentId", "d"}, {"name", " New "}}).json_text,
        R"({"id":"d","name":" New ","description":"","createdAt":"2025-01-01T00:00:00Z","later":{"kept":true}})");
    // Pieces are trimmed and blank ones dropped, unlike the name: " a ", "" and "b" become "a" and
    // "b".
    EXPECT_EQ(
        value("development_set_pieces", {{"developmentId", "d"}, {"pieces", {" a ", "", "b"}}})["pieces"],
        json({"a", "b"}));
    // The second command rewrote the record, and the first one's name must still be in it.
    EXPECT_EQ(read_development(developments(), "d")->name, " New ");

    EXPECT_EQ(failure("development_rename", {{"developmentId", "nobody"}, {"name", "x"}})["kind"],
              "developmentMissing");
    // Arguments that do not fit are refused with a text naming the parameter. Just that name is
    // looked for, so the rest of the wording is free to change.
    auto missing = answer("development_rename", {{"developmentId", "d"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_THAT(missing.json_text, HasSubstr("name"));
    auto wrong = answer("development_set_pieces", {{"developmentId", "d"}, {"pieces", "a"}});
    EXPECT_FALSE(wrong.ok);
    EXPECT_THAT(wrong.json_text, HasSubstr("pieces"));
    // The call with a string in place of a list left the stored pieces alone.
    EXPECT_EQ(read_development(developments(), "d")->pieces, (std::vector<std::string>{"a", "b"}));
}

TEST_F(DevelopmentCommandsTest, ChecksAnswerInRootOrderAndRefuseIdsOutsideTheFolder) {
    // this-> is needed because the new variable already hides the fixture's repo method inside its
    // own initializer.
    const auto repo = this->repo("app");
    write_file(repo / "dirty.txt", "x");
    store({{"id", "d"},
           {"name", "D"},
           {"roots",
            {{{"repo", repo.string()},
              {"worktree", repo.string()},
              {"role", "governed"},
              {"branch", "main"}}}}});
    EXPECT_EQ(value("development_dirty_check", {{"developmentId", "d"}}),
              json::parse(R"([{"root":")" + repo.string() + R"(","dirty":true}])"));
    // The same root is dirty and merged at once. The untracked file does not count here: main is
    // compared with the trunk, which is also main as no project lists this development, so it is
    // zero ahead.
    EXPECT_EQ(
        value("development_merge_check", {{"developmentId", "d"}}),
        json::parse(
            R"([{"repo":")" + repo.string() +
            R"(","merged":true,"ahead":0,"branch":"main","into":"main","unknown":null,"gone":false}])"));
    // A readable record really exists at the path the id below would lead to, so the refusal
    // cannot come from a file that is not there.
    write_file(quorrel_home() / "threads" / "x.json", read_file(developments() / "d.json"));
    for (const std::string command : {"development_dirty_check", "development_merge_check"})
        EXPECT_EQ(failure(command, {{"developmentId", "../threads/x"}})["kind"], "developmentMissing")
            << command;
}

class DevelopmentProposeTest : public DevelopmentCommandsTest {
protected:
    void SetUp() override {
        for (const std::string name : {"app", "gov"}) {
            const auto seed = work() / (name + "-seed");
            tarnwick::testing::init_repo(seed);
            const auto origin = work() / (name + ".git");
            git_ok(work(), {"clone", "-q", "--bare", seed.string(), origin.string()});
            const auto clone = work() / name;
            git_ok(work(), {"clone", "-q", origin.string(), clone.string()});
            // A clone does not copy the local settings of its source, so the identity for the
            // commit below is set in the clone.
            git_ok(clone, {"config", "user.name", "Dev"});
            git_ok(clone, {"config", "user.email", "dev@example.invalid"});
            git_ok(clone, {"remote", "set-url", "origin", "https://github.com/o/" + name + ".git"});
            // Fetch and push addresses differ on purpose of the setup: the remote reads as a
            // GitHub repository, while a push lands in the local bare one, where origin_has can
            // see it.
            git_ok(clone, {"remote", "set-url", "--push", "origin", origin.string()});
            git_ok(clone, {"checkout", "-q", "-b", "dev/" + name});
            // The commit exists just in the clone. As nothing is pushed here, finding the branch
            // in the origin later means that the command pushed it.
            commit_file(clone, name + ".txt", "work");
        }
        // Writes one argument to a line, replacing the log of an earlier run, and prints the
        // address that the tests expect back as the output.
        stand_in("gh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + gh_log().string() +
                           "\necho https://example.invalid/pr/7\n");
        const auto project_root = work() / "project";
        tarnwick::testing::init_repo(project_root);
        auto declared = projects::create_project_file(project_root, "P", "", std::nullopt);
        ASSERT_TRUE(declared) << declared.error().message();
        // Differs from main, the branch the repositories start on, so the base of the proposal can
        // only match if it was taken from the project.
        declared->trunk = "release";
        ASSERT_TRUE(projects::write_project_file(project_root, *declared));
        ASSERT_TRUE(projects::save_project_state(
            {.id = "p", .root = project_root.string(), .development_ids = {"d"}}));
        // Shares the folder of "p" but lists no development, which is what the refusal for a
        // foreign project needs.
        ASSERT_TRUE(projects::save_project_state({.id = "other", .root = project_root.string()}));
        store({{"id", "d"},
               {"name", "D"},
               {"roots",
                {{{"repo", (work() / "gov").string()},
                  {"worktree", (work() / "gov").string()},
                  {"role", "governance"},
                  {"branch", "dev/gov"}},
                 {{"repo", (work() / "app").string()},
                  {"worktree", (work() / "app").string()},
                  {"role", "governed"},
                  {"branch", "dev/app"}}}}});
    }
    fs::path gh_log() const { return root() / "gh-argv.txt"; }
    // Asks the bare repository itself and not the clone's memory of it. The full refs/heads/ name
    // keeps a tag of the same name from matching.
    bool origin_has(const std::string& name, const std::string& branch) const {
        return git::git_exits_zero(work() / (name + ".git"),
                                   {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    }
    // The development and the body are fixed, so a case differs only in its project, repository
    // and title.
    json ask(std::string project, std::string repository, std::string title) {
        return {{"projectId", project},
                {"developmentId", "d"},
                {"repository", repository},
                {"title", title},
                {"body", "Cuerpo"}};
    }
};

TEST_F(DevelopmentProposeTest, TheGovernanceBranchGoesUpThenTheGovernedRootIsProposedAgainstItsTrunk) {
    // The final slash is deliberate input: the repository must still match the root, which is
    // recorded without it.
    auto proposed = value("development_propose", ask("p", (work() / "app/").string(), "Login"));
    EXPECT_EQ(proposed["output"], "https://example.invalid/pr/7");
    EXPECT_TRUE(proposed["governance"].is_string());
    EXPECT_TRUE(origin_has("gov", "dev/gov"));
    EXPECT_TRUE(origin_has("app", "dev/app"));
    const std::string argv = read_file(gh_log());
    const auto lines = git::output_lines(argv);
    // Compares the whole argument list in order. Title and body have to arrive as separate
    // arguments, and the base is the project's trunk.
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.end()),
                ElementsAre("pr", "create", "--base", "release", "--head", "dev/app", "--title", "Login",
                            "--body", "Cuerpo"));
}

TEST_F(DevelopmentProposeTest, AFailedGovernancePushIsNotedAndTheGovernedRootIsStillProposed) {
    // Points just the governance push at a folder that does not exist. The governed root keeps its
    // working origin.
    git_ok(work() / "gov", {"remote", "set-url", "--push", "origin", (work() / "missing.git").string()});
    auto proposed = value("development_propose", ask("p", (work() / "app").string(), "Login"));
    EXPECT_EQ(proposed["output"], "https://example.invalid/pr/7");
    // The command still succeeds. The failed push is reported in the same field that describes a
    // push that went through, so a caller has to read its text.
    EXPECT_THAT(proposed["governance"].get<std::string>(), HasSubstr("missing.git"));
    EXPECT_FALSE(origin_has("gov", "dev/gov"));
    EXPECT_TRUE(origin_has("app", "dev/app"));
    EXPECT_THAT(read_file(gh_log()), HasSubstr("dev/app"));

    // When the governed side fails too, its failure is the answer and the log keeps the note.
    stand_in("gh", "#!/bin/sh\necho refused >&2\nexit 1\n");
    ::testing::internal::CaptureStderr();
    auto refused = failure("development_propose", ask("p", (work() / "app").string(), "Login"));
    // Ends the capture, which has to enclose the command. Without it the log line would go to the
    // test's own output and could not be compared.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(refused.is_object()) << refused.dump();
    EXPECT_THAT(logged,
                HasSubstr("[propose] the governed root failed after the governance branch was handled: "));
    EXPECT_THAT(logged, HasSubstr("missing.git"));
}

TEST_F(DevelopmentProposeTest, RefusalsComeBeforeAnythingIsPushed) {
    struct Case {
        json args;
        std::string kind;
        std::string message;
    };
    // The first row has a blank title and an unknown project, and the title is what gets reported,
    // so it is checked first. In the third the project exists but does not list the development.
    // In the last the repository is a root of the development, but in the governance role, so it
    // cannot be proposed.
    const std::vector<Case> cases = {
        {ask("nowhere", "x", "  "), "proposalTitleEmpty",
         "a proposal needs a title, so nothing was invoked."},
        {ask("nowhere", "x", "T"), "projectMissing",
         "project 'nowhere' does not exist in this installation."},
        {ask("other", (work() / "app").string(), "T"), "developmentPlanUnusable",
         "the development 'd' cannot be launched: it does not belong to the project 'other'"},
        {ask("p", (work() / "gov").string(), "T"), "developmentPlanUnusable",
         "the development 'd' cannot be launched: this development mounts no governed root for '" +
             (work() / "gov").string() + "'"},
    };
    for (const auto& c : cases) {
        auto refused = failure("development_propose", c.args);
        EXPECT_EQ(refused["kind"], c.kind) << c.args.dump();
        EXPECT_EQ(refused["message"], c.message) << c.args.dump();
    }
    // Looked at once after the four refusals. An effect of one of them would still be here, since
    // nothing in the test deletes a branch or the log.
    EXPECT_FALSE(origin_has("gov", "dev/gov"));
    EXPECT_FALSE(origin_has("app", "dev/app"));
    EXPECT_FALSE(fs::exists(gh_log()));
}

TEST_F(DevelopmentCommandsTest, PendingWorkOfADevelopmentsThread) {
    // Answers three exact command lines and exits with 9 on others, so a changed argument order
    // makes the test fail. In the pending call the sixth argument is the piece and the ninth the
    // folder, and both are echoed into the reply: asking for P1 gives a task with id P1-1. The
    // model's list has task "a" on main without a feature and task "b" on "other" with feature F.
    stand_in("quorrel", R"SH(#!/bin/sh
if [ "$1" = --version ]; then echo 0.9.0; exit 0; fi
if [ "$1 $2 $3" = "tasks --json -d" ]; then
  printf '{"tasks":[{"id":"a","branch":"main","feature":""},{"id":"b","branch":"other","feature":"F"}]}'; exit 0
fi
[ "$1 $2 $3 $4 $5 $7 $8" = "tasks --pending --kind development --id --json -d" ] || exit 9
printf '{"root":"%s","tasks":[{"id":"%s-1","summary":"s","status":"open","ready":true,"blockedBy":[],"ownsResources":[]}],"empty":null}' "$9" "$6"
)SH");
    const auto gov = repo("gov");
    store({{"id", "dev-1"},
           {"name", "D"},
           {"pieces", {"P1", "P2"}},
           {"roots",
            {{{"repo", gov.string()},
              {"worktree", gov.string()},
              {"role", "governance"},
              {"branch", "main"}}}}});
    // The thread has no roots of its own. Its developmentId is the one link to a folder, so the
    // pending work has to be asked for in the governance root of the development.
    write_file(threads_folder() / "t1.json", json{{"id", "t1"},
                                                  {"name", "t"},
                                                  {"roots", json::array()},
                                                  {"agentProfileId", "p"},
                                                  {"developmentId", "dev-1"},
                                                  {"createdAt", ""}}
                                                 .dump());
    auto pending = value("thread_pending_development", {{"threadId", "t1"}});
    ASSERT_EQ(pending.size(), 2u) << pending.dump();
    // The program's reply is passed on with the piece added as "artifact". Both sides are parsed,
    // so the order of the keys does not matter.
    EXPECT_EQ(pending[0], json::parse(R"({"artifact":"P1","empty":null,"root":")" + gov.string() +
                                      R"(","tasks":[{"id":"P1-1","summary":"s","status":"open","ready":true,)"
                                      R"("blockedBy":[],"ownsResources":[]}]})"));
    EXPECT_EQ(pending[1]["artifact"], "P2");

    // Nothing declared, and no task of the model with a feature on the governance branch: nothing to
    // ask for.
    store({{"id", "dev-1"},
           {"name", "D"},
           {"roots",
            {{{"repo", gov.string()},
              {"worktree", gov.string()},
              {"role", "governance"},
              {"branch", "main"}}}}});
    // Task "a" is on main, the branch of the root, but its feature is empty. Task "b" has a
    // feature but is on another branch. Neither names a piece.
    auto nothing = failure("thread_pending_development", {{"threadId", "t1"}});
    EXPECT_EQ(nothing["kind"], "governanceArtifactMissing");
    EXPECT_EQ(
        nothing["message"],
        "neither this development declares a piece of work nor does any task of the model declare the branch "
        "of its governance root, so there are no pending tasks to ask for.");

    // A task of the model on the governance branch names the piece to ask for.
    store({{"id", "dev-1"},
           {"name", "D"},
           {"roots",
            {{{"repo", gov.string()},
              {"worktree", gov.string()},
              {"role", "governance"},
              {"branch", "other"}}}}});
    auto by_branch = value("thread_pending_development", {{"threadId", "t1"}});
    // Now task "b" matches, so its feature F is asked for as if it had been declared. Just the
    // branch in the record changed, and no checkout took place: the recorded branch is what is
    // compared.
    ASSERT_EQ(by_branch.size(), 1u) << by_branch.dump();
    EXPECT_EQ(by_branch[0]["artifact"], "F");
}

class DevelopmentCreateAndWrapTest : public DevelopmentCommandsTest {
protected:
    void SetUp() override {
        // The project's folder answers as a governed one.
        stand_in("quorrel", R"SH(#!/bin/sh
if [ "$1" = --version ]; then echo 0.9.0; exit 0; fi
[ "$1" = model ] || exit 9
echo '{"projection":1,"engine":"q","root":"r","project":{"name":"P"},"repositories":[]}'
)SH");
        project_root_ = repo("project");
        // The project is saved to disk and then registered in state_, so the stored list of
        // developments and the running program speak of the same root.
        ASSERT_TRUE(projects::save_project_state({.id = "p", .root = project_root_.string(), .open = true}));
        ASSERT_TRUE(projects::register_project_root(state_.projects, "p", project_root_));
    }
    fs::path project_root_;
};

TEST_F(DevelopmentCreateAndWrapTest, CreationKeepsTheNameAsGivenTrimsTheArtifactAndChecksTheTask) {
    // Name and description are kept to the space, even a blank name, while the artifact loses
    // spaces and tabs at both ends. A null task counts as no task.
    auto created = value("development_create", {{"projectId", "p"},
                                                {"name", "  "},
                                                {"description", " d "},
                                                {"artifact", "  F-7 \t"},
                                                {"task", nullptr}});
    EXPECT_EQ(created["name"], "  ");
    EXPECT_EQ(created["description"], " d ");
    EXPECT_EQ(created["artifact"], "F-7");
    const std::string id = created["id"];
    EXPECT_EQ(id.size(), 36u);
    auto stored = read_development(developments(), id);
    ASSERT_TRUE(stored);
    // The reader knows every key that creation wrote: nothing was set aside as unknown.
    EXPECT_TRUE(stored->unknown.empty());
    // Creating also adds the id to the project's stored list, the same list that decides which
    // project owns a development.
    EXPECT_EQ(projects::load_project_state("p").value()->development_ids, std::vector<std::string>{id});
    // An artifact that is blank after trimming is left out of the record and not stored as an
    // empty text.
    EXPECT_FALSE(value("development_create",
                       {{"projectId", "p"}, {"name", "N"}, {"description", ""}, {"artifact", " "}})
                     .contains("artifact"));

    // A task of the general list at work in a launched development cannot get a second one.
    write_file(data_dir() / "tasks" / "app.jsonl",
               R"({"at":"2026-01-01T00:00:00Z","by":"user","op":"add","text":"t"})"
               "\n"
               R"({"development":"launched","id":1,"op":"realized"})"
               "\n"
               R"({"at":"2026-01-01T00:00:00Z","by":"user","op":"add","text":"u"})"
               "\n"
               R"({"development":"unlaunched","id":3,"op":"realized"})"
               "\n");
    // The roots are what makes this development launched. The task log above ties task 1 to it and
    // task 3 to "unlaunched", which has a record but no roots.
    store({{"id", "launched"},
           {"name", "Login"},
           {"roots", {{{"repo", "/r"}, {"worktree", "/w"}, {"role", "governance"}, {"branch", "b"}}}}});
    store({{"id", "unlaunched"}, {"name", "Later"}});
    auto refused =
        failure("development_create", {{"projectId", "p"}, {"name", "N"}, {"description", ""}, {"task", 1}});
    EXPECT_EQ(refused["kind"], "taskAlreadyDeveloping");
    // The message names the development by its name, "Login", and not by its id.
    EXPECT_EQ(
        refused["message"],
        "that task already has a development working on it ('Login'). Cancel it and the task can be launched "
        "again from scratch.");
    // Task 3 is tied to a development that has no roots yet, and 2 and 99 are tied to none. None
    // of them blocks the creation, so a number that is not in the list is accepted too.
    for (int task : {3, 2, 99})
        EXPECT_TRUE(answer("development_create",
                           {{"projectId", "p"}, {"name", "N"}, {"description", ""}, {"task", task}})
                        .ok)
            << task;
}

TEST_F(DevelopmentCreateAndWrapTest, AWrappedThreadsSessionStartsInItsDevelopmentsWorktree) {
    const auto app = repo("app");
    auto thread = value("thread_create", {{"name", "Loose"},
                                          {"description", ""},
                                          {"agentProfileId", "claude"},
                                          {"projectId", "p"},
                                          {"repos", {{{"repo", app.string()}, {"role", "governed"}}}}});
    const std::string id = thread["id"];
    // Taken before the wrap, so the comparisons below show that wrapping adopts the existing
    // worktree and does not make a new one.
    const std::string worktree = thread["roots"][0]["worktree"];
    auto wrapped =
        value("development_wrap_thread", {{"projectId", "p"}, {"threadId", id}, {"role", "writer"}});
    // The link is kept on the thread's side, and the reply carries both records so that the page
    // can show them without asking again.
    EXPECT_EQ(wrapped["thread"]["developmentId"], wrapped["development"]["id"]);
    EXPECT_EQ(wrapped["development"]["roots"][0]["worktree"], worktree);

    // First asked of the state in memory as the wrap left it, before the files are read again.
    auto folder = thread_session_folder_by_id(state_.threads, id);
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(*folder, fs::path(worktree));
    // The same once the catalog is read again from the files.
    EXPECT_TRUE(answer("catalog_reload", json::object()).ok);
    folder = thread_session_folder_by_id(state_.threads, id);
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(*folder, fs::path(worktree));
    EXPECT_EQ(value("thread_open", {{"id", id}})["developmentId"], wrapped["development"]["id"]);
}

// A repository whose folder name is not UTF-8: the development keeps its folders' bytes as thread
// records do, and hands the page the same path text the thread did.
TEST_F(DevelopmentCreateAndWrapTest, AThreadInAFolderNotUtf8IsWrappedWithTheFoldersBytes) {
    // The bytes ff and fe do not occur in valid UTF-8, so this name cannot go into JSON as it is.
    const auto odd = repo("app\xff\xfe");
    // The path is turned into path text for the request. The reply's paths are in the same form
    // and have to be turned back before they are used as folders.
    auto thread = value("thread_create",
                        {{"name", "Loose"},
                         {"description", ""},
                         {"agentProfileId", "claude"},
                         {"projectId", "p"},
                         {"repos", {{{"repo", app::path_to_text(odd.string())}, {"role", "governed"}}}}});
    const std::string id = thread["id"];
    auto wrapped =
        value("development_wrap_thread", {{"projectId", "p"}, {"threadId", id}, {"role", "writer"}});
    ASSERT_TRUE(wrapped.is_object());
    EXPECT_EQ(wrapped["development"]["roots"][0]["repo"], thread["roots"][0]["repo"]);
    EXPECT_EQ(wrapped["development"]["roots"][0]["worktree"], thread["roots"][0]["worktree"]);

    const std::string development_id = wrapped["development"]["id"];
    const std::string text = read_file(developments() / (development_id + ".json"));
    // Two separate conditions: the file has to be valid UTF-8, and it must not have become so by
    // swapping the odd bytes for the replacement character, which could not be undone.
    EXPECT_TRUE(app::is_valid_utf8(text));
    EXPECT_THAT(text, ::testing::Not(HasSubstr(std::string(app::utf8_replacement))));
    auto stored = read_development(developments(), development_id);
    ASSERT_TRUE(stored && stored->roots);
    // Reading the record turns the text back into the original bytes, so this compares raw names
    // and not their text form.
    EXPECT_EQ(stored->roots->at(0).repo, odd.string());
    const fs::path worktree = stored->roots->at(0).worktree;
    EXPECT_EQ(worktree.string(), app::path_from_text(thread["roots"][0]["worktree"].get<std::string>()));
    // The worktree lies in a folder named after the repository, so the odd bytes are in this path
    // as well and have to survive twice.
    EXPECT_EQ(worktree.parent_path().filename(), odd.filename());
    // Git runs in the folder built from the stored bytes, which proves that it exists under that
    // name and is on the thread's branch. The added line break is the one git prints.
    EXPECT_EQ(git_ok(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}),
              thread["branch"].get<std::string>() + "\n");
    // The thread's work folder is the development's, found again by its bytes.
    auto folder = thread_session_folder_by_id(state_.threads, id);
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(*folder, worktree);
}

// Written before path text: plain names, and a byte already lost as U+FFFD, read and written as
// they were.
TEST_F(DevelopmentCommandsTest, OlderDevelopmentRecordsReadAsTheyWere) {
    // The last name already contains the replacement character, as the bytes ef bf bd. It is valid
    // text and has to be read as that character, with no attempt to restore a byte from it.
    for (const std::string& folder :
         {std::string("/work/app"), std::string("/work/ñandú"), std::string("/work/app\xEF\xBF\xBD")}) {
        store({{"id", "d"},
               {"name", "Old"},
               {"roots",
                {{{"repo", folder}, {"worktree", folder + "/w"}, {"role", "governed"}, {"branch", "b"}}}}});
        auto read = read_development(developments(), "d");
        ASSERT_TRUE(read && read->roots) << folder;
        EXPECT_EQ(read->roots->at(0).repo, folder);
        EXPECT_EQ(read->roots->at(0).worktree, folder + "/w");
        // The way out is checked too, so saving such a record again would not change its paths.
        EXPECT_EQ(development_to_value(*read)["roots"][0]["repo"], folder);
    }
}

// The wrapped thread keeps its roots: its Commit window works in its worktree and commits on its
// branch, and its deletion's check sees the work in it.
TEST_F(DevelopmentCreateAndWrapTest, AWrappedThreadKeepsItsRootsAndCommitsOnItsBranch) {
    const auto origin = repo("app");
    auto thread = value("thread_create", {{"name", "Loose"},
                                          {"description", ""},
                                          {"agentProfileId", "claude"},
                                          {"projectId", "p"},
                                          {"repos", {{{"repo", origin.string()}, {"role", "governed"}}}}});
    const std::string id = thread["id"];
    const fs::path worktree = thread["roots"][0]["worktree"].get<std::string>();
    const std::string branch = thread["branch"];
    // Noted before the commit so that it can be shown afterwards that main did not move.
    const std::string main_before = git_ok(origin, {"rev-parse", "main"});
    // Three files are left uncommitted before the wrap, so the work has to come through it
    // untouched. One will be committed and two stay behind.
    for (const std::string name : {"one.txt", "two.txt", "three.txt"}) write_file(worktree / name, name);

    auto wrapped =
        value("development_wrap_thread", {{"projectId", "p"}, {"threadId", id}, {"role", "writer"}});
    EXPECT_EQ(wrapped["thread"]["roots"], thread["roots"]);
    EXPECT_EQ(wrapped["thread"]["branch"], branch);
    // Asked again after the wrap and once more after a reload, because the reply, the state in
    // memory and the file could each hold different roots.
    EXPECT_EQ(value("thread_open", {{"id", id}})["roots"], thread["roots"]);
    EXPECT_TRUE(answer("catalog_reload", json::object()).ok);
    EXPECT_EQ(value("thread_open", {{"id", id}})["roots"], thread["roots"]);
    EXPECT_EQ(value("thread_dirty_check", {{"id", id}})[0]["dirty"], true);

    // The thread's Commit window, as the page drives it: the scope, then the commit of a ticked file.
    EXPECT_TRUE(answer("vcs_scope_set", {{"threadId", id}}).ok);
    // vcs_roots takes no thread: it answers for the scope set just before, so the order of these
    // two commands matters.
    auto roots = value("vcs_roots", json::object());
    ASSERT_EQ(roots.size(), 1u) << roots.dump();
    EXPECT_EQ(roots[0]["root"], worktree.string());
    EXPECT_EQ(roots[0]["head"], branch);
    // Just one.txt is listed for staging. The other two files must not slip into the commit.
    auto head = value("vcs_commit", {{"repo", worktree.string()},
                                     {"message", "wrapped work"},
                                     {"options", {{"amend", false}, {"signOff", false}, {"runHooks", true}}},
                                     {"stage", {(worktree / "one.txt").string()}}});
    // The reply is the new commit's id. It can be looked up from the original repository because a
    // worktree shares its branches with the repository it came from.
    EXPECT_EQ(head, app::trimmed(git_ok(origin, {"rev-parse", branch})));
    EXPECT_EQ(git_ok(origin, {"rev-parse", "main"}), main_before);
    // The empty format drops the commit's heading and leaves the file names, so this text would
    // also show a second file if one had been committed.
    EXPECT_EQ(git_ok(worktree, {"show", "--name-only", "--format=", "HEAD"}), "one.txt\n");
}

}  // namespace
}  // namespace tarnwick::threads
