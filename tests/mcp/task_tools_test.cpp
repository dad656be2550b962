// The task tools over a real general task list in a temporary home: called in process for the
// texts and the journal lines they leave, and through the real program for ids under many writers.
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "mcp/task_tools.h"
#include "mcp/tools.h"
#include "mcp_child.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// Runs the tools in process through mcp::call_tool and gives the tests two views of the outcome:
// the structured answer, from call() and task_of(), and the lines on disk, from journal(). The
// exact ids expected below, such as 1 for the first task, hold only because a test starts with an
// empty list.
class McpTaskTools : public TempHome {
protected:
    fs::path register_file() const { return data_dir() / "tasks" / "app.jsonl"; }
    // The structured value of a call; the arguments as the wire gives them (1 reads as unsigned).
    json call(std::string_view tool, const json& arguments) {
        // A C++ literal such as 1 is stored as a signed integer, while the parser makes a
        // non-negative number unsigned. Dumping and parsing again gives the tool the number type
        // that a parsed request has.
        return result_value(mcp::tool_result(mcp::call_tool(tool, json::parse(arguments.dump()))));
    }
    // For calls that must succeed. EXPECT_EQ does not leave the function, so a failed answer is
    // still used; since `answer` is not const, a missing task then reads as null.
    json task_of(std::string_view tool, const json& arguments) {
        auto answer = call(tool, arguments);
        EXPECT_EQ(answer["ok"], true) << tool << " " << answer.dump();
        return answer["task"];
    }
    // `extra` is a copy, so adding the title leaves the caller's object alone. If the creation
    // failed, get() throws on the missing id and the test ends there instead of going on with a
    // wrong number.
    std::uint64_t create(const std::string& title, json extra = json::object()) {
        extra["title"] = title;
        return task_of("create_task", extra)["id"].get<std::uint64_t>();
    }
    // Reads the file afresh at each call, so a test takes a new copy after a change. Blank lines
    // are dropped, so an index here is the task id minus one only while the file has none. A
    // cut-short line makes json::parse throw.
    std::vector<json> journal() {
        std::vector<json> lines;
        std::istringstream in(read_file(register_file()));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(json::parse(line));
        return lines;
    }
    // If the surrounding shell had the variable set, create_task would take a project from it, and
    // the check for a first task without a project would depend on the machine.
    ScopedEnv no_project_{"TARNWICK_PROJECT", std::nullopt};
};

TEST_F(McpTaskTools, AnEmptyHomeListsNothingAndTheFirstTaskIsOne) {
    // Null arguments count as none given. Comparing the full text pins the members and their order
    // as well as the values.
    EXPECT_EQ(call("list_tasks", nullptr).dump(), R"({"ok":true,"tasks":[],"total":0,"truncated":false})");
    EXPECT_FALSE(fs::exists(register_file()));
    const auto task =
        task_of("create_task", {{"title", "  write the notes  "}, {"description", "two\nlines"}});
    EXPECT_EQ(task["id"], 1);
    EXPECT_EQ(task["title"], "write the notes");
    EXPECT_EQ(task["by"], "agent");
    EXPECT_EQ(task["state"], "pending");
    EXPECT_TRUE(task["at"].get<std::string>().ends_with("Z"));
    EXPECT_FALSE(task.contains("project"));
    const auto line = journal().at(0);
    EXPECT_EQ(line["op"], "add");
    EXPECT_EQ(line["text"], "write the notes");
    EXPECT_TRUE(read_file(register_file()).starts_with(R"({"at":")"));  // members in key order
}

// Task 1 exists so that the update and state cases fail on their own arguments and not on a
// missing task; ids 7 and 9 stay free for the not-found cases.
TEST_F(McpTaskTools, FailuresCarryTheirCodeAndText) {
    create("one");
    const std::string long_title(501, 'x');
    const std::string long_accented(501, 'a');
    struct Case {
        std::string_view tool;
        json arguments;
        std::string_view code;
        std::string message;
    };
    // The table also fixes which complaint wins when several apply. Unknown names come before
    // required ones: {"zzz": 1} is reported for zzz, not for the missing title. Of two unknown
    // names the first in key order is named, because a json object sorts its keys: 'all' is
    // reported although verbose was written before it. Null counts as not given for a required
    // argument.
    const std::vector<Case> cases{
        {"get_task", json::array(), "invalid_arguments", "arguments must be an object"},
        {"get_task",
         {{"id", 3}, {"verbose", true}, {"all", 1}},
         "invalid_arguments",
         "unknown argument 'all'; this tool takes id"},
        {"create_task",
         {{"zzz", 1}},
         "invalid_arguments",
         "unknown argument 'zzz'; this tool takes title, description, project, priority"},
        {"get_task", json::object(), "invalid_arguments", "'id' is required"},
        {"get_task", {{"id", nullptr}}, "invalid_arguments", "'id' is required"},
        {"get_task",
         {{"id", 0}},
         "invalid_arguments",
         "'id' must be an integer between 1 and 18446744073709551615"},
        {"get_task",
         {{"id", "2"}},
         "invalid_arguments",
         "'id' must be an integer between 1 and 18446744073709551615"},
        {"get_task", {{"id", 9}}, "task_not_found", "no task with id 9 in the general task list"},
        {"list_tasks", {{"limit", 201}}, "invalid_arguments", "'limit' must be an integer between 1 and 200"},
        {"list_tasks", {{"project", 4}}, "invalid_arguments", "'project' must be a string"},
        {"list_tasks", {{"include_done", "yes"}}, "invalid_arguments", "'include_done' must be a boolean"},
        {"create_task", {{"title", nullptr}}, "invalid_arguments", "'title' is required"},
        {"create_task", {{"title", 5}}, "invalid_arguments", "'title' must be a string"},
        {"create_task", {{"title", "   "}}, "invalid_title", "title must not be empty after trimming"},
        {"create_task",
         {{"title", long_title}},
         "invalid_title",
         "title must be at most 500 characters (got 501)"},
        {"create_task",
         {{"title", "t"}, {"description", std::string(32001, 'd')}},
         "invalid_description",
         "description must be at most 32000 characters (got 32001)"},
        {"create_task",
         {{"title", "t"}, {"description", 1}},
         "invalid_arguments",
         "'description' must be a string"},
        {"create_task",
         {{"title", "t"}, {"priority", nullptr}},
         "invalid_arguments",
         "'priority' must be one of low, medium, high; null is only for removing it with update_task"},
        {"create_task",
         {{"title", "t"}, {"priority", "High"}},
         "invalid_arguments",
         "'priority' must be one of low, medium, high"},
        {"update_task",
         {{"id", 1}},
         "nothing_to_update",
         "give 'title', 'description', 'priority' or several of them"},
        {"update_task",
         {{"id", 1}, {"title", nullptr}},
         "nothing_to_update",
         "give 'title', 'description', 'priority' or several of them"},
        {"update_task",
         {{"id", 1}, {"title", " "}},
         "invalid_title",
         "title must not be empty after trimming"},
        {"update_task",
         {{"id", 7}, {"title", "x"}},
         "task_not_found",
         "no task with id 7 in the general task list"},
        {"set_task_state",
         {{"id", 1}, {"state", "Done"}},
         "invalid_arguments",
         "'state' must be one of pending, planned, implementing, done"},
        {"set_task_state", {{"id", 1}}, "invalid_arguments", "'state' is required"},
        {"purge_tasks",
         {{"project", ""}},
         "invalid_arguments",
         "'project' must not be empty: a purge needs the folder of one project"},
        {"purge_tasks", json::object(), "invalid_arguments", "'project' is required"},
    };
    // Compared once after the loop, so a case that wrote a line shows up even if its answer was
    // right.
    const auto before = read_file(register_file());
    for (const auto& [tool, arguments, code, message] : cases) {
        const auto result = mcp::tool_result(mcp::call_tool(tool, json::parse(arguments.dump())));
        EXPECT_EQ(result["isError"], true) << tool << " " << arguments.dump();
        EXPECT_EQ(result_value(result)["error"]["code"], code) << tool << " " << arguments.dump();
        EXPECT_EQ(result["content"][0]["text"], message) << tool << " " << arguments.dump();
    }
    EXPECT_EQ(read_file(register_file()), before);  // no failure wrote anything
    // 500 characters pass, each accented letter counting once.
    std::string accented;
    // Each é takes two bytes in UTF-8, so this title is 1000 bytes long and would be refused if
    // the limit of 500 counted bytes.
    for (int k = 0; k < 500; ++k) accented += "é";
    EXPECT_EQ(task_of("create_task", {{"title", accented}})["title"], accented);
}

TEST_F(McpTaskTools, ListIsNewestFirstFilteredAndCut) {
    // The tasks are created one after another in an empty list, so the id equals k: odd ids get
    // /p/odd and even ids /p/even, thirty each.
    for (int k = 1; k <= 60; ++k)
        create("task " + std::to_string(k), {{"project", k % 2 ? "/p/odd" : "/p/even"}});
    // Finishing task 60 hides it from the default listing: 59 of 60 match and the default limit
    // keeps 50, so truncated is true and the newest shown is 59. The total counts the matches
    // before the cut.
    task_of("set_task_state", {{"id", 60}, {"state", "done"}});
    auto listed = call("list_tasks", nullptr);
    EXPECT_EQ(listed["total"], 59);
    EXPECT_EQ(listed["truncated"], true);
    ASSERT_EQ(listed["tasks"].size(), 50u);
    EXPECT_EQ(listed["tasks"][0]["id"], 59);
    EXPECT_EQ(listed["tasks"][0]["has_description"], false);
    EXPECT_FALSE(listed["tasks"][0].contains("description"));

    // With done tasks included all 30 even ones match, and the limit keeps the three newest,
    // beginning with the finished 60.
    listed = call("list_tasks", {{"project", "/p/even"}, {"include_done", true}, {"limit", 3}});
    EXPECT_EQ(listed["total"], 30);
    std::vector<int> ids;
    for (const auto& item : listed["tasks"]) ids.push_back(item["id"].get<int>());
    EXPECT_EQ(ids, (std::vector<int>{60, 58, 56}));
    // An empty project is a filter and not the same as none: it matches nothing here because every
    // task has a project, where no filter would give 59.
    EXPECT_EQ(call("list_tasks", {{"project", ""}})["total"], 0);
    EXPECT_EQ(call("list_tasks", {{"limit", nullptr}})["tasks"].size(), 50u);
}

TEST_F(McpTaskTools, ProjectComesFromTheArgumentOrTheEnvironment) {
    ScopedEnv project("TARNWICK_PROJECT", "/work/site");
    EXPECT_EQ(task_of("create_task", {{"title", "a"}})["project"], "/work/site");
    // An empty project overrides the variable and leaves the task without one, whereas null, as
    // for task d, counts as not given and lets the variable apply.
    EXPECT_FALSE(task_of("create_task", {{"title", "b"}, {"project", ""}}).contains("project"));
    EXPECT_EQ(task_of("create_task", {{"title", "c"}, {"project", "/x"}})["project"], "/x");
    EXPECT_EQ(task_of("create_task", {{"title", "d"}, {"project", nullptr}})["project"], "/work/site");
    EXPECT_EQ(call("list_tasks", nullptr)["total"], 4);  // the variable filters nothing
}

TEST_F(McpTaskTools, UpdatesAppendOnlyWhatChanges) {
    create("keep me", {{"description", "old"}, {"priority", "high"}});
    auto task = task_of("update_task", {{"id", 1}, {"description", "new detail"}});
    EXPECT_EQ(task["title"], "keep me");
    EXPECT_EQ(task["description"], "new detail");
    EXPECT_EQ(task["priority"], "high");
    // One update adds one line. Only the description was given, yet the edit line repeats the
    // unchanged title as its text.
    auto lines = journal();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["op"], "edit");
    EXPECT_EQ(lines[1]["text"], "keep me");

    // Null removes the priority here, while create_task refuses it. The removal is journalled as a
    // line of its own kind, not as an edit.
    task = task_of("update_task", {{"id", 1}, {"priority", nullptr}});
    EXPECT_FALSE(task.contains("priority"));
    lines = journal();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2]["op"], "priority");
    EXPECT_TRUE(lines[2]["priority"].is_null());

    // Three members change but the file grows by two lines, from 3 to 5: title and description fit
    // in one edit line and the priority has its own.
    task = task_of("update_task",
                   {{"id", 1}, {"title", "  renamed "}, {"description", ""}, {"priority", "low"}});
    EXPECT_EQ(task["title"], "renamed");
    // An empty description stays in the answer as an empty string, unlike a removed priority,
    // whose member disappears.
    EXPECT_EQ(task["description"], "");
    EXPECT_EQ(task["priority"], "low");
    EXPECT_EQ(journal().size(), 5u);
    EXPECT_EQ(task_of("get_task", {{"id", 1}}), task);
}

TEST_F(McpTaskTools, PurgeDropsOnlyDoneTasksOfThatProject) {
    create("a", {{"project", "/p"}});
    create("b", {{"project", "/p"}});
    create("c", {{"project", "/q"}});
    create("d");
    // Task 1 is the only one both done and in /p: 2 is in /p but still pending, 3 belongs to /q
    // and 4 has no project. Each of the others tests one reason for being kept.
    for (int id : {1, 3, 4}) task_of("set_task_state", {{"id", id}, {"state", "done"}});
    EXPECT_EQ(call("purge_tasks", {{"project", "/p"}}).dump(), R"({"ok":true,"purged":1})");
    // A purge with nothing to drop must not write, so the size has to stay the same across the
    // second call.
    const auto size = read_file(register_file()).size();
    EXPECT_EQ(call("purge_tasks", {{"project", "/p"}}).dump(), R"({"ok":true,"purged":0})");
    EXPECT_EQ(read_file(register_file()).size(), size);
    EXPECT_EQ(call("get_task", {{"id", 1}})["error"]["message"],
              "no task with id 1 in the general task list");
    std::set<int> left;
    const auto listed = call("list_tasks", {{"include_done", true}});
    for (const auto& item : listed["tasks"]) left.insert(item["id"].get<int>());
    EXPECT_EQ(left, (std::set<int>{2, 3, 4}));
}

// The list is kept between calls but read again once another writer changed its file: by an
// appended line or by a new file of the same size renamed over it.
TEST_F(McpTaskTools, AnotherWritersChangeIsSeenByTheNextCall) {
    create("mine");
    EXPECT_EQ(call("list_tasks", nullptr)["total"], 1);
    write_file(register_file(), read_file(register_file()) + R"({"op":"add","text":"theirs"})" + "\n");
    EXPECT_EQ(call("list_tasks", nullptr)["tasks"][0]["title"], "theirs");

    std::string text = read_file(register_file());
    // Both words have six letters, so the size stays equal and a comparison of sizes alone would
    // miss this change.
    text.replace(text.find("theirs"), 6, "THEIRS");
    const fs::path fresh = register_file().string() + ".new";
    write_file(fresh, text);
    fs::rename(fresh, register_file());
    EXPECT_EQ(task_of("get_task", {{"id", 2}})["title"], "THEIRS");
    EXPECT_EQ(call("list_tasks", nullptr)["total"], 2);
}

// The append first ends a cut-short last line, so the new task keeps its own line and its id.
TEST_F(McpTaskTools, ACutShortLastLineDoesNotSwallowTheNewTask) {
    write_file(register_file(), R"({"op":"add","text":"first"})"
                                "\n"
                                R"({"op":"add","te)");
    EXPECT_EQ(create("after the cut"), 3u);
    EXPECT_EQ(call("list_tasks", nullptr)["total"], 2);
    EXPECT_EQ(create("next"), 4u);
}

TEST_F(McpTaskTools, AnUnwritableStoreIsUnavailable) {
    // A plain file where the folder belongs makes the write fail for every user, whereas missing
    // permissions would not stop root.
    write_file(data_dir() / "tasks", "a file where the folder should be");
    const auto answer = call("create_task", {{"title", "t"}});
    EXPECT_EQ(answer["error"]["code"], "store_unavailable");
    EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with(
        "the task list could not be read or written: "))
        << answer.dump();
}

TEST_F(McpTaskTools, EntriesComeFirstWithTheirSchemas) {
    const auto entries = mcp::task_tool_entries();
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"list_tasks", "get_task", "create_task", "update_task",
                                               "set_task_state", "purge_tasks"}));
    EXPECT_FALSE(entries[0]["inputSchema"].contains("required"));
    EXPECT_EQ(entries[0]["annotations"].dump(),
              R"({"destructiveHint":false,"idempotentHint":true,"readOnlyHint":true})");
    EXPECT_EQ(entries[5]["annotations"].dump(),
              R"({"destructiveHint":true,"idempotentHint":true,"readOnlyHint":false})");
    // A listed task carries has_description in place of the text. Project and priority are not
    // required, because a task without them leaves the member out.
    const auto& item = entries[0]["outputSchema"]["properties"]["tasks"]["items"];
    EXPECT_FALSE(item["properties"].contains("description"));
    EXPECT_EQ(item["required"].dump(), R"(["id","title","state","by","has_description"])");
    EXPECT_EQ(entries[1]["outputSchema"]["properties"]["task"]["required"].dump(),
              R"(["id","title","description","state","by"])");
    EXPECT_EQ(
        entries[2]["description"],
        "Create a new task in tarnwick's general task list, the list the user sees in the application's "
        "task panel. The title is one line of at most 500 characters; put the detail in the description (at "
        "most 32000 characters). Returns the created task with its id. Optionally give it a priority: low, "
        "medium or high.");
    EXPECT_FALSE(entries[2]["inputSchema"]["properties"]["priority"].contains("description"));
    // Null has to stand in both enum and type, because a value must satisfy every keyword of a
    // schema.
    EXPECT_EQ(
        entries[3]["inputSchema"]["properties"]["priority"].dump(),
        R"({"description":"The new priority, or null to remove it.","enum":["low","medium","high",null],"type":["string","null"]})");
    EXPECT_EQ(entries[4]["inputSchema"]["properties"]["state"].dump(),
              R"({"enum":["pending","planned","implementing","done"],"type":"string"})");
    EXPECT_EQ(
        entries[0]["inputSchema"]["properties"]["limit"].dump(),
        R"({"description":"How many tasks at most. Default 50.","maximum":200,"minimum":1,"type":"integer"})");
}

// Builds one JSON-RPC request on one line. dump() without an indent writes no line breaks and
// escapes those inside strings, so the final newline is the only one and ends the message.
std::string create_call(int id, const std::string& title) {
    return json{{"id", id},
                {"jsonrpc", "2.0"},
                {"method", "tools/call"},
                {"params", {{"name", "create_task"}, {"arguments", {{"title", title}}}}}}
               .dump() +
           "\n";
}

// Eight real servers appending at once: every answer names the line its own task landed on.
TEST_F(McpTaskTools, ParallelServersKeepIdsExact) {
    constexpr int kServers = 8, kEach = 100;
    // Sized before the threads start, so each thread writes its own element and nothing is moved
    // by a reallocation; no lock is needed.
    std::vector<McpRun> runs(kServers);
    {
        std::vector<std::thread> threads;
        // `s` is captured by value because the loop goes on changing it while the threads run.
        for (int s = 0; s < kServers; ++s)
            threads.emplace_back([&, s] {
                std::string input;
                for (int k = 0; k < kEach; ++k)
                    input += create_call(k, "s" + std::to_string(s) + "-" + std::to_string(k));
                runs[s] = run_mcp(input);
            });
        for (auto& thread : threads) thread.join();
    }
    // At most 200 tasks can be listed, so the check uses the total, which counts all 800.
    const auto tasks = call("list_tasks", {{"limit", 200}, {"include_done", true}});
    EXPECT_EQ(tasks["total"], kServers * kEach);
    // A task's id is the number of its line in the file, as the fold counts them.
    std::map<std::uint64_t, std::string> by_id;
    std::istringstream in(read_file(register_file()));
    std::uint64_t number = 0;
    // The number goes up before the test for a blank line, so a blank line uses up a number too.
    for (std::string line; std::getline(in, line);)
        if (++number, !line.empty()) by_id.emplace(number, json::parse(line)["text"]);
    std::set<std::uint64_t> seen;
    for (int s = 0; s < kServers; ++s) {
        const auto lines = runs[s].lines();
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kEach)) << runs[s].err;
        // Answers are matched by position: output line k is taken as the answer to request k, so a
        // server must answer in the order it was asked.
        for (int k = 0; k < kEach; ++k) {
            const auto answer = json::parse(lines[k])["result"]["structuredContent"];
            ASSERT_EQ(answer["ok"], true) << lines[k];
            const auto id = answer["task"]["id"].get<std::uint64_t>();
            EXPECT_TRUE(seen.insert(id).second) << id;
            // by_id comes from the file and the id from the answer, so the title ties the two
            // together. For an id without a line, by_id[id] inserts an empty string, which fails
            // the comparison.
            EXPECT_EQ(by_id[id], "s" + std::to_string(s) + "-" + std::to_string(k));
            EXPECT_EQ(answer["task"]["title"], by_id[id]);
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kServers * kEach));
}

}  // namespace
}  // namespace tarnwick::testing
