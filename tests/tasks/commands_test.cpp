// The task commands through the dispatcher: their arguments, answers and refusals as a page sees them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "app/app_fixture.h"
#include "dialogs/pickers.h"
#include "support/dispatcher.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"
#include "tasks/commands.h"
#include "threads/record.h"

namespace tarnwick::tasks {
namespace {

using nlohmann::json;
using tarnwick::testing::dispatch_and_wait;

// Sends commands by name through the app's dispatcher over a temporary home and checks the JSON
// that comes back. `call` keeps the raw answer so that refusals can be inspected, while `ok`
// expects success and parses it. Where a dialog has to be answered, the test calls the command
// function itself with a changed context.
class TaskCommandsTest : public tarnwick::testing::Dispatching<tarnwick::testing::TempHome> {
protected:
    tarnwick::testing::KeptReply::Answer call(std::string command, json args = json::object()) {
        return dispatch_and_wait(app_, std::move(command), "main", std::move(args));
    }
    json ok(std::string command, json args = json::object()) {
        auto got = call(command, std::move(args));
        EXPECT_TRUE(got.ok) << command << ": " << got.json_text;
        // With exceptions off, an answer that is not JSON becomes a discarded value, so the
        // comparison that follows fails instead of the test ending in a throw.
        return json::parse(got.json_text, nullptr, false);
    }
};

TEST_F(TaskCommandsTest, ArgumentsAreReadByKeyAndRefusedAsPlainText) {
    struct Case {
        // `text` is only the start of the expected refusal, so a case can leave the tail of the
        // message open.
        std::string command;
        json args;
        std::string text;
    };
    // Values are not converted: the string "1", -1 and 1.5 are all refused as a task id. Keys are
    // case-sensitive, so `Enabled` does not supply `enabled`, and `task_edit` needs `description`
    // to be named. Where several arguments are missing, as in `thread_task_add`, `threadId` is the
    // one reported.
    for (const auto& c : std::vector<Case>{
             {"thread_tasks_load", json::object(),
              "invalid args `threadId` for command `thread_tasks_load`: command thread_tasks_load missing "
              "required key "
              "threadId"},
             {"task_read", {{"taskId", "1"}}, "invalid args `taskId` for command `task_read`: "},
             {"task_done",
              {{"taskId", -1}, {"done", true}},
              "invalid args `taskId` for command `task_done`: "},
             {"task_drop", {{"taskId", 1.5}}, "invalid args `taskId` for command `task_drop`: "},
             {"thread_task_add", json::object(), "invalid args `threadId` for command `thread_task_add`: "},
             {"task_state",
              {{"taskId", 1}, {"state", "finished"}},
              "invalid args `state` for command `task_state`: unknown variant `finished`"},
             {"task_edit",
              {{"taskId", 1}, {"text", "t"}},
              "invalid args `description` for command `task_edit`: "},
             {"delivery_enable",
              {{"Enabled", true}},
              "invalid args `enabled` for command `delivery_enable`: "},
         }) {
        auto got = call(c.command, c.args);
        EXPECT_FALSE(got.ok) << c.command;
        auto text = json::parse(got.json_text);
        // Argument refusals are a bare JSON string, while refusals from the task code are objects
        // with `kind` and `message`. The check stops the test before `get` could throw on another
        // type.
        ASSERT_TRUE(text.is_string()) << got.json_text;
        EXPECT_TRUE(text.get<std::string>().starts_with(c.text)) << text;
    }
}

TEST_F(TaskCommandsTest, TheGeneralListAndAThreadsRegister) {
    EXPECT_EQ(ok("tasks_load"), json::array());
    // A null description is accepted, the text is trimmed at both ends, and the author is set to
    // the user without being passed in.
    auto list =
        ok("task_add",
           {{"text", " Ship it "}, {"description", nullptr}, {"project", "/p"}, {"priority", "high"}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["text"], "Ship it");
    EXPECT_EQ(list[0]["by"], "user");
    EXPECT_EQ(list[0]["priority"], "high");
    // Leaving `priority` out clears it, and the key then disappears from the task rather than
    // turning null.
    EXPECT_EQ(ok("task_priority", {{"taskId", 1}})[0].contains("priority"), false);
    EXPECT_EQ(ok("task_state", {{"taskId", 1}, {"state", "done"}})[0]["done"], true);
    // Reading an id that does not exist is a successful null, not a refusal.
    EXPECT_EQ(ok("task_read", {{"taskId", 9}}), nullptr);
    EXPECT_EQ(ok("task_read", {{"taskId", 1}})["text"], "Ship it");
    EXPECT_EQ(ok("tasks_of_threads", {{"threadIds", json::array()}}), json::object());
    // The purge takes task 1 because it was marked done just above. The answer holds the number
    // removed and the list that remains, here empty.
    auto purged = ok("tasks_purge", {{"project", "/p"}});
    EXPECT_EQ(purged["purged"], 1);
    EXPECT_EQ(purged["tasks"], json::array());

    // Priorities are matched exactly, so "High" is refused although "high" was accepted before.
    auto refused = call("task_add", {{"text", "x"}, {"priority", "High"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(json::parse(refused.json_text)["kind"], "taskPriorityInvalid");
    EXPECT_EQ(json::parse(refused.json_text)["message"],
              "«High» no es una prioridad: tiene que ser low, medium, high");
    // Text made only of spaces counts as no text.
    auto empty = call("task_add", {{"text", "  "}});
    EXPECT_EQ(json::parse(empty.json_text)["message"], "una tarea sin texto no dice nada");

    // A thread that has no register yet answers an empty list.
    EXPECT_EQ(ok("thread_tasks_load", {{"threadId", "t1"}}), json::array());
    auto bad_priority = call("thread_task_add", {{"threadId", "t1"}, {"text", "x"}, {"priority", "urgent"}});
    EXPECT_EQ(json::parse(bad_priority.json_text)["kind"], "taskPriorityInvalid");
    // The priority is checked before anything is written, so a refused first task must not leave
    // an empty register behind.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "tasks" / "t1.jsonl"));
    // The refused call used up no number: this task gets id 1, which the edit and the drop below
    // rely on.
    auto thread = ok("thread_task_add", {{"threadId", "t1"}, {"text", "look"}, {"description", "d"}});
    EXPECT_EQ(thread[0]["description"], "d");
    EXPECT_EQ(ok("thread_task_edit",
                 {{"threadId", "t1"}, {"taskId", 1}, {"text", "see"}, {"description", ""}})[0]["text"],
              "see");
    EXPECT_EQ(ok("thread_task_drop", {{"threadId", "t1"}, {"taskId", 1}}), json::array());

    // The purge emptied the list, so the imported task is at index 0. The import takes its text
    // from `title` and keeps its state.
    auto imported =
        ok("tasks_import",
           {{"project", "/q"},
            {"content",
             R"({"format":"tarnwick-tasks","version":1,"tasks":[{"title":"a","state":"planned"}]})"}});
    EXPECT_EQ(imported["added"], 1);
    EXPECT_EQ(imported["tasks"][0]["state"], "planned");
    // An empty array is valid JSON but not a task document, so it is refused with its own kind.
    EXPECT_EQ(json::parse(call("tasks_import", {{"project", "/q"}, {"content", "[]"}}).json_text)["kind"],
              "tasksImportInvalid");
}

TEST_F(TaskCommandsTest, DeliverySwitchesAnswerTheView) {
    // With nothing saved, delivery is off and no thread is listed. Threads show up in the view
    // once they have been told to listen.
    EXPECT_EQ(ok("delivery_state_load"), json::parse(R"({"enabled":false,"threads":[]})"));
    EXPECT_EQ(ok("delivery_enable", {{"enabled", true}})["enabled"], true);
    auto view = ok("delivery_listen", {{"threadId", "t1"}, {"listening", true}});
    EXPECT_EQ(
        view,
        json::parse(
            R"({"enabled":true,"threads":[{"threadId":"t1","listening":true,"consecutive":0,"halted":false}]})"));
    // The switch is also on disk by the time the command has answered, so the file can be read
    // right away.
    EXPECT_TRUE(json::parse(
        tarnwick::testing::read_file(data_dir() / "delivery.json"))["threads"]["t1"]["listening"]);
}

// The save dialog is the shell's; here the test answers it: a chosen file, then a closed dialog.
TEST_F(TaskCommandsTest, ExportWritesTheChosenFileAndAClosedDialogWritesNothing) {
    ok("task_add", {{"text", "a"}, {"project", "/p"}});
    std::vector<shell::DialogRequest> asked;
    // The dialog below reads this variable by reference each time it is asked, so changing it
    // between exports changes the answer.
    std::optional<std::filesystem::path> choice = root() / "out.json";
    // Working on a copy keeps the app's own save dialog in place. The copy still exports the task
    // added through the dispatcher.
    Context ctx = app_.areas.tasks;
    ctx.choose_save_target = [&](std::string title, std::string file_name, std::string filter,
                                 std::string extension, SaveTargetDone done) {
        // The app's real helper builds the request, and only the step that would show a dialog is
        // replaced. That is why title, file name and filters can be checked afterwards.
        dialogs::choose_save_target(
            [&](shell::DialogRequest request, shell::DialogAnswer answer) -> shell::Status {
                asked.push_back(std::move(request));
                // The answer is given before the show function returns, so the command must cope
                // with being answered inside its own call.
                answer(choice);
                return {};
            },
            std::move(title), std::move(file_name), std::move(filter), std::move(extension), std::move(done));
    };
    auto export_to = [&] {
        // Each export needs a fresh reply, because a kept one already holds the earlier answer.
        auto reply = std::make_shared<tarnwick::testing::KeptReply>();
        tasks_export(app::CommandCall(app::Invocation{
                         "tasks_export", "main", {{"project", "/p"}, {"fileName", "tareas.json"}}, reply}),
                     ctx);
        return reply->wait();
    };
    auto written = export_to();
    ASSERT_TRUE(written.ok) << written.json_text;
    // The answer gives the path from the dialog, not the suggested name, and the number of tasks
    // written.
    EXPECT_EQ(json::parse(written.json_text), (json{{"path", (root() / "out.json").string()}, {"count", 1}}));
    EXPECT_TRUE(
        tarnwick::testing::read_file(root() / "out.json").starts_with("{\n  \"format\": \"tarnwick-tasks\""));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Exportar tareas");
    EXPECT_EQ(asked[0].kind, shell::DialogRequest::Kind::save_file);
    EXPECT_EQ(asked[0].file_name, "tareas.json");
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "json");
    EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"json"});

    // The first export's file is removed so that its absence at the end shows that the second
    // export wrote nothing.
    std::filesystem::remove(root() / "out.json");
    choice.reset();
    auto closed = export_to();
    // Closing the dialog is answered with null instead of a path and count.
    EXPECT_EQ(closed.json_text, "null");
    EXPECT_FALSE(std::filesystem::exists(root() / "out.json"));
}

// The maker's tool stands in: for `tasks --id <id> --json -d <dir>` a task list naming the identifier
// and the folder it was asked about, a blank kind and no spec.
constexpr std::string_view kQuorrelStandIn = R"SH(#!/bin/sh
if [ "$1" = --version ]; then echo 0.40.0; exit 0; fi
[ "$1 $2 $4 $5" = "tasks --id --json -d" ] || exit 9
printf '{"root":"%s","tasks":[{"id":"%s-1","summary":"s","kind":""}],"empty":null}' "$6" "$3"
)SH";

TEST_F(TaskCommandsTest, PendingTasksOfAThreadsDevelopment) {
    using tarnwick::testing::write_file;
    // The script has to be executable and its folder first in PATH to be found ahead of an
    // installed tool. The rest of PATH stays, since git is needed too.
    write_file(root() / "bin" / "quorrel", kQuorrelStandIn);
    ::chmod((root() / "bin" / "quorrel").c_str(), 0755);
    tarnwick::testing::ScopedEnv path("PATH", (root() / "bin").string() + ":" + std::getenv("PATH"));
    const auto gov = root() / "gov";
    // The empty commit gives `main` a first commit. The identity is passed on the command line, so
    // the test does not depend on the machine's git settings.
    ASSERT_EQ(std::system(("git init -q -b main " + gov.string() + " && git -C " + gov.string() +
                           " -c user.name=t -c user.email=t@t commit -q --allow-empty -m start")
                              .c_str()),
              0);
    // Two pieces should give two groups of tasks. The root names branch `gov/x` while the
    // repository is on `main`, which sets up the branch mismatch checked below. The extra braces
    // around the root make `roots` an array with one object.
    write_file(quorrel_home() / "developments" / "dev-1.json", json{{"id", "dev-1"},
                                                                    {"name", "d"},
                                                                    {"createdAt", "2026-01-01T00:00:00Z"},
                                                                    {"pieces", {"p1", "p2"}},
                                                                    {"roots",
                                                                     {{{"repo", gov.string()},
                                                                       {"worktree", gov.string()},
                                                                       {"branch", "gov/x"},
                                                                       {"role", "governance"}}}}}
                                                                   .dump());
    // One thread belongs to the development and the other to none, so the same command can be
    // tried with and without a root.
    for (auto [id, development] :
         {std::pair<std::string, std::optional<std::string>>{"t-dev", "dev-1"}, {"t-loose", {}}}) {
        threads::ThreadRecord record;
        record.id = id;
        record.name = id;
        record.agent_profile_id = "p";
        record.created_at = "2026-01-01T00:00:00Z";
        record.development_id = development;
        ASSERT_TRUE(threads::write_thread_record(quorrel_home() / "threads", id, record));
    }
    auto groups = ok("thread_pending_tasks", {{"threadId", "t-dev"}});
    // One group comes back for each piece, in the order of the record, with the tool asked once
    // per piece.
    ASSERT_EQ(groups.size(), 2u) << groups;
    EXPECT_EQ(groups[0]["artifact"], "p1");
    // The id shows that the tool was asked about p2. Fields it left out are filled with empty
    // values or false, and its blank kind turns into null.
    EXPECT_EQ(groups[1]["tasks"][0],
              json::parse(R"({"id":"p2-1","summary":"s","status":"","kind":null,"spec":null,)"
                          R"("dependsOn":[],"ready":false,"blockedBy":[],"pending":false,)"
                          R"("ownsResources":[]})"));
    EXPECT_EQ(groups[0]["root"], gov.string());
    EXPECT_EQ(groups[0]["empty"], nullptr);
    // A wrong branch does not block the list: the tasks are still returned, with the expected and
    // the actual branch beside them.
    EXPECT_EQ(groups[1]["offBranch"], json::parse(R"({"expected":"gov/x","actual":"main"})"));
    // A thread without a development and a thread without a record are refused with different
    // kinds, so a page can tell them apart.
    EXPECT_EQ(json::parse(call("thread_pending_tasks", {{"threadId", "t-loose"}}).json_text)["kind"],
              "rootMissing");
    EXPECT_EQ(json::parse(call("thread_pending_tasks", {{"threadId", "nobody"}}).json_text)["kind"],
              "threadNotFound");
}

}  // namespace
}  // namespace tarnwick::tasks
