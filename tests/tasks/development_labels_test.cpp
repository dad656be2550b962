// The general task list as the pages load it, each task with the label of the launched development
// working on it, and the adoption of loose tasks by a project, through the dispatcher.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <regex>

#include "app/app_fixture.h"
#include "support/dispatcher.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"
#include "tasks/commands.h"

namespace tarnwick::tasks {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Writes register and development files by hand and then runs commands through the dispatcher, so
// a test controls every line that the commands read. `ok` expects success and parses the answer,
// and `development` writes one record, with or without the root that marks it as launched.
class TaskLabelsAndAdoption : public tarnwick::testing::Dispatching<tarnwick::testing::TempHome> {
protected:
    json ok(std::string command, json args = json::object()) {
        auto got = tarnwick::testing::dispatch_and_wait(app_, command, "main", std::move(args));
        EXPECT_TRUE(got.ok) << command << ": " << got.json_text;
        return json::parse(got.json_text, nullptr, false);
    }
    std::filesystem::path general_list() const { return data_dir() / "tasks" / "app.jsonl"; }
    void development(const std::string& id, const std::string& name, bool launched) {
        // A launched development differs only in having `roots`, an array with one governance
        // root.
        json record = {{"id", id}, {"name", name}, {"createdAt", "2026-01-01T00:00:00Z"}};
        if (launched)
            record["roots"] = {{{"repo", "/r"}, {"worktree", "/w"}, {"role", "governance"}, {"branch", "b"}}};
        write_file(quorrel_home() / "developments" / (id + ".json"), record.dump());
    }
};

// The `developing` of each task in list order, "-" where there is none.
std::vector<std::string> labels_of(const json& tasks) {
    std::vector<std::string> out;
    // A missing `developing` key becomes "-", so every task keeps its place in the result and
    // positions can be compared.
    for (const auto& task : tasks) out.push_back(task.value("developing", std::string("-")));
    return out;
}

TEST_F(TaskLabelsAndAdoption, ATaskCarriesTheLabelOfTheLaunchedDevelopmentWorkingOnIt) {
    // A name of only whitespace cannot serve as a label, so the id is expected instead. The two
    // spaces inside "Login  form" are kept as they are.
    development("dev-blank", " \t", true);
    development("dev-named", "Login  form", true);
    development("dev-unlaunched", "Not yet", false);
    std::string lines;
    // The `add` lines carry no id: a task's number is its place among them, 1 to 5.
    for (int i = 1; i <= 5; ++i)
        lines +=
            R"({"at":"2026-01-01T00:00:00Z","by":"user","op":"add","text":"t)" + std::to_string(i) + "\"}\n";
    const char* realized[] = {"dev-blank", "dev-named", "dev-unlaunched", "gone"};
    // Index i belongs to task i + 1. Task 4 points to a development with no record and task 5 has
    // no such line, so neither gets a label.
    for (int i = 0; i < 4; ++i)
        lines += R"({"development":")" + std::string(realized[i]) + R"(","id":)" + std::to_string(i + 1) +
                 R"(,"op":"realized"})" + "\n";
    write_file(general_list(), lines);

    auto tasks = ok("tasks_load");
    EXPECT_THAT(labels_of(tasks), ::testing::ElementsAre("dev-blank", "Login  form", "-", "-", "-"));
    EXPECT_EQ(tasks[0]["realized"], true);

    // Developments that cannot be read only take the labels away.
    std::filesystem::remove_all(quorrel_home() / "developments");
    // A plain file where the folder should be makes reading the developments fail, yet the command
    // must still answer with the tasks.
    write_file(quorrel_home() / "developments", "not a folder");
    EXPECT_THAT(labels_of(ok("tasks_load")), ::testing::Each("-"));
}

TEST_F(TaskLabelsAndAdoption, AdoptingAppendsOneAssignLinePerLooseTask) {
    // Task 1 has no project, 2 is already in /p, and 3 names a project that the test never sets
    // up. Both 1 and 3 count as loose.
    write_file(general_list(),
               R"({"at":"2026-01-01T00:00:00Z","by":"user","op":"add","text":"loose"}
{"at":"2026-01-01T00:00:00Z","by":"user","op":"add","project":"/p","text":"mine"}
{"at":"2026-01-01T00:00:00Z","by":"user","op":"add","project":"/removed","text":"orphaned"}
)");
    const std::string before = read_file(general_list());
    auto adopted = ok("tasks_adopt", {{"project", "/p"}});
    // The answer is the whole list, including task 2, which needed no change.
    ASSERT_EQ(adopted.size(), 3u);
    for (const auto& task : adopted) EXPECT_EQ(task["project"], "/p") << task.dump();

    const std::string after = read_file(general_list());
    // Adopting only appends: the earlier bytes must still be there unchanged at the start of the
    // file.
    ASSERT_TRUE(after.starts_with(before));
    // The pattern spells out a whole line, so the order of the keys and the time format in whole
    // seconds are checked as well.
    const std::regex assign(
        R"(\{"at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","id":(\d+),"op":"assign","project":"/p"\}\n)");
    std::string appended = after.substr(before.size());
    std::vector<std::string> ids;
    // Each round takes one line off the front. A match at position 0 means that nothing stands
    // between the lines, and the id is read before `appended` is overwritten.
    for (std::smatch m; std::regex_search(appended, m, assign); appended = m.suffix()) {
        EXPECT_EQ(m.position(0), 0) << appended;
        ids.push_back(m[1]);
    }
    // Task 2 gets no line because it already belongs to /p.
    EXPECT_THAT(ids, ::testing::ElementsAre("1", "3"));
    EXPECT_TRUE(appended.empty()) << appended;

    // Nothing loose any more: nothing is appended.
    ok("tasks_adopt", {{"project", "/p"}});
    // Comparing the full content shows that a repeated adoption leaves the register untouched.
    EXPECT_EQ(read_file(general_list()), after);
}

}  // namespace
}  // namespace tarnwick::tasks
