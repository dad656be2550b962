// Task registers: how entries fold into tasks, the entries the operations write, their limits and
// Spanish messages, and several processes appending to one register at once.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_home.h"
#include "tasks/operations.h"
#include "tasks/register.h"

namespace tarnwick::tasks {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// One line per task: id, text, state, priority or "-".
std::string folded(std::string_view text, bool general = false) {
    std::string out;
    // The description goes in brackets, then comes who added the task, then "@" and the project if
    // one was kept. A task thus prints as "1 a pending - [] agent @/q".
    for (const auto& task : replay_task_register(text, general))
        out += std::to_string(task.id) + " " + task.text + " " + std::string(task_state_text(task.state)) +
               " " + (task.priority ? std::string(task_priority_text(*task.priority)) : "-") + " [" +
               task.description + "] " + task.by + (task.project ? " @" + *task.project : "") + "\n";
    return out;
}

TEST(TaskFold, EntriesFoldIntoTasks) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view tasks;
    };
    // This entry names its author. The entries below that leave "by" out are read as the agent's.
    const auto add = R"({"op":"add","text":"a","by":"user","at":"t"})";
    // A task's id is the number of the line that added it, counted from 1, and skipped lines use
    // up their number too. Two blank lines before an add therefore give id 3, and after an add, a
    // drop and a state change the next add gets id 4. An entry that is broken, unknown or aimed at
    // a dropped task changes nothing, and the lines after it still count.
    for (const auto& c : std::initializer_list<Case>{
             {"nothing", "", ""},
             {"blank lines count", std::string("\n  \n") + add + "\n", "3 a pending - [] user\n"},
             {"CRLF like LF", "{\"op\":\"add\",\"text\":\"a\"}\r\n{\"op\":\"add\",\"text\":\"b\"}\r\n",
              "1 a pending - [] agent\n2 b pending - [] agent\n"},
             {"add without text still counts", "{\"op\":\"add\"}\n{\"op\":\"add\",\"text\":\"b\"}",
              "2 b pending - [] agent\n"},
             {"unknown op and unreadable lines skipped",
              "{\"op\":\"frob\",\"id\":1}\nnot json\n{\"op\":\"add\",\"text\":\"c\"} "
              "x\n{\"op\":\"add\",\"text\":\"d\"}",
              "4 d pending - [] agent\n"},
             {"key twice skips the line", "{\"op\":\"add\",\"text\":\"a\",\"text\":\"b\"}\n", ""},
             {"done without flag, then false", "{\"op\":\"add\",\"text\":\"a\"}\n{\"op\":\"done\",\"id\":1}",
              "1 a done - [] agent\n"},
             {"done false to pending",
              "{\"op\":\"add\",\"text\":\"a\"}\n{\"op\":\"state\",\"id\":1,\"state\":\"planned\"}\n"
              "{\"op\":\"done\",\"id\":1,\"done\":false}",
              "1 a pending - [] agent\n"},
             {"unknown state changes nothing, a number skips",
              "{\"op\":\"add\",\"text\":\"a\"}\n{\"op\":\"state\",\"id\":1,\"state\":\"Done\"}\n"
              "{\"op\":\"state\",\"id\":1,\"state\":3}",
              "1 a pending - [] agent\n"},
             {"null priority removes, absent and unknown keep",
              "{\"op\":\"add\",\"text\":\"a\",\"priority\":\"high\"}\n{\"op\":\"priority\",\"id\":1}\n"
              "{\"op\":\"priority\",\"id\":1,\"priority\":\"urgent\"}\n",
              "1 a pending high [] agent\n"},
             {"null priority",
              "{\"op\":\"add\",\"text\":\"a\",\"priority\":{\"low\":null}}\n{\"op\":\"priority\",\"id\":1,"
              "\"priority\":null}",
              "1 a pending - [] agent\n"},
             {"object form of a priority", "{\"op\":\"add\",\"text\":\"a\",\"priority\":{\"low\":null}}",
              "1 a pending low [] agent\n"},
             {"edit without description empties it",
              "{\"op\":\"add\",\"text\":\"a\",\"description\":\"d\"}\n{\"op\":\"edit\",\"id\":1,\"text\":"
              "\"b\"}",
              "1 b pending - [] agent\n"},
             {"drop, and a later add never reuses the id",
              "{\"op\":\"add\",\"text\":\"a\"}\n{\"op\":\"drop\",\"id\":1}\n{\"op\":\"state\",\"id\":1,"
              "\"state\":\"done\"}\n"
              "{\"op\":\"add\",\"text\":\"b\"}",
              "4 b pending - [] agent\n"},
             {"a thread register keeps no project", "{\"op\":\"add\",\"text\":\"a\",\"project\":\"/p\"}",
              "1 a pending - [] agent\n"},
         }) {
        EXPECT_EQ(folded(c.text), c.tasks) << c.name;
    }
    // With the general flag set the project is kept, and a later assign replaces /p with /q. The
    // last table case shows a thread register dropping the same field.
    EXPECT_EQ(folded("{\"op\":\"add\",\"text\":\"a\",\"project\":\"/"
                     "p\"}\n{\"op\":\"assign\",\"id\":1,\"project\":\"/q\"}",
                     true),
              "1 a pending - [] agent @/q\n");
}

TEST(TaskFold, TheJsonFormShowsRealizedAsTrue) {
    const auto tasks = replay_task_register(
        "{\"op\":\"add\",\"text\":\"a\",\"priority\":\"low\"}\n{\"op\":\"realized\",\"id\":1,\"development\":"
        "\"dev-1\"}\n"
        "{\"op\":\"identifiers\",\"id\":1,\"identifiers\":[\"x\"]}",
        true);
    ASSERT_EQ(tasks.size(), 1u);
    // The development's name is reduced to true, and being realized leaves the task pending and
    // not done. Comparing the dumped text also pins the order of the keys.
    EXPECT_EQ(to_json(tasks[0]).dump(),
              R"({"id":1,"text":"a","description":"","done":false,"state":"pending","by":"agent","at":"",)"
              R"("priority":"low","identifiers":["x"],"realized":true})");
}

class TaskRegisterTest : public tarnwick::testing::TempHome {
protected:
    // The general register, whose file name "app" no thread may take.
    fs::path file() const { return data_dir() / "tasks" / "app.jsonl"; }
};

TEST_F(TaskRegisterTest, AddWritesOneSortedLineAndItsIdIsItsLineNumber) {
    write_file(file(), "\n");
    auto offset = add_task(
        file(),
        {.text = "  Fix \x1b the login\n", .description = "", .project = "", .priority = TaskPriority::high});
    ASSERT_TRUE(offset) << offset.error().message();
    // The count up to the returned offset is the new task's id, so a writer learns it without
    // folding the whole register.
    EXPECT_EQ(count_line_feeds_before(file(), *offset), 2u);
    // Drops the blank line's line feed and leaves the entry alone.
    const std::string line = read_file(file()).substr(1);
    EXPECT_TRUE(line.starts_with(R"({"at":")")) << line;
    // The keys are sorted: at, by, op, priority, text. The blanks and the line feed around the
    // text are trimmed, and the control character inside is kept as an escape. One entry has to
    // stay on one line, since line numbers are ids.
    EXPECT_NE(line.find(R"(,"by":"user","op":"add","priority":"high","text":"Fix \u001b the login"})"
                        "\n"),
              std::string::npos)
        << line;
    EXPECT_EQ(read_task_register(file()).at(0).id, 2u);
}

TEST_F(TaskRegisterTest, TheLimitsAndTheirMessages) {
    const std::string two_byte_500(1000, 'x');
    std::string accented;
    // Each "é" takes two bytes in UTF-8, so this text has 1000 bytes but 500 characters. It must
    // be accepted, which shows that the limit counts characters.
    for (int i = 0; i < 500; ++i) accented += "é";
    struct Case {
        std::string text;
        std::optional<std::string> description;
        std::string message;  // empty: accepted
    };
    // Pairs on both sides of each limit: 500 and 501 characters of text, 32000 and 32001 of
    // description.
    for (const auto& c : std::initializer_list<Case>{
             {"   ", std::nullopt, "una tarea sin texto no dice nada"},
             {std::string(500, 'a'), std::nullopt, ""},
             {accented, std::nullopt, ""},
             {std::string(501, 'a'), std::nullopt, "el texto de una tarea no puede pasar de 500 caracteres"},
             {"t", std::string(32000, 'd'), ""},
             {"t", std::string(32001, 'd'), "la descripción de una tarea no puede pasar de 32000 caracteres"},
         }) {
        // Adding and editing must apply the same limits with the same messages. The add runs first
        // because the first accepted one creates task 1, which the edits name.
        auto added = add_task(file(), {.text = c.text, .description = c.description});
        auto edited = edit_task(file(), 1, c.text, c.description.value_or(""));
        if (c.message.empty()) {
            EXPECT_TRUE(added) << added.error().message();
            EXPECT_TRUE(edited) << edited.error().message();
        } else {
            ASSERT_FALSE(added);
            EXPECT_EQ(added.error().message(), c.message);
            ASSERT_FALSE(edited);
            EXPECT_EQ(edited.error().message(), c.message);
        }
    }
    // The same identifier 32 times over passes and a 33rd is refused, so repeats count towards the
    // limit.
    std::vector<std::string> ids(32, "id");
    EXPECT_TRUE(set_task_identifiers(file(), 1, ids));
    ids.push_back("id");
    EXPECT_EQ(set_task_identifiers(file(), 1, ids).error().message(),
              "una tarea no puede llevar más de 32 identificadores");
    EXPECT_TRUE(set_task_identifiers(file(), 1, {std::string(100, 'i')}));
    // One identifier that is too long refuses the whole list, even behind a good one, and the
    // message quotes only its beginning.
    EXPECT_EQ(set_task_identifiers(file(), 1, {"ok", std::string(101, 'i')}).error().message(),
              "un identificador no puede pasar de 100 caracteres: «iiiiiiiiiiiiiiiiiiii…»");
    // Priorities from a caller are matched by exact case and an unknown one is an error, whereas
    // the fold just ignores it.
    EXPECT_EQ(parse_task_priority("High").error().message(),
              "«High» no es una prioridad: tiene que ser low, medium, high");
    EXPECT_EQ(parse_task_priority("high"), TaskPriority::high);
}

TEST_F(TaskRegisterTest, PurgeAdoptAndTheTasksOfThreads) {
    for (auto [text, project] :
         {std::pair{"a", "/p"}, {"b", "/p"}, {"c", ""}, {"d", "/gone"}, {"e", "/known"}})
        ASSERT_TRUE(add_task(file(), {.text = text, .project = std::string(project)}));
    ASSERT_TRUE(append_task_done(file(), 1, true));
    ASSERT_TRUE(append_task_done(file(), 3, true));
    EXPECT_EQ(purge_project_tasks(file(), "")->purged, 0u);
    auto purged = purge_project_tasks(file(), "/p");
    ASSERT_TRUE(purged);
    // Only a is both done and in /p. Task c is done as well but not in /p, so it stays among the
    // four left.
    EXPECT_EQ(purged->purged, 1u);
    EXPECT_EQ(purged->tasks.size(), 4u);
    // Adopting moves every task that belongs neither to /p nor to a known project. That takes c
    // and d, leaves b where it was, and keeps e in /known.
    auto adopted = adopt_tasks(file(), "/p", {"/known"});
    ASSERT_TRUE(adopted);
    std::string projects;
    for (const auto& task : *adopted) projects += task.text + *task.project + " ";
    EXPECT_EQ(projects, "b/p c/p d/p e/known ");

    // Two tasks realized by the same development; the lookup must settle on the later one, 4.
    ASSERT_TRUE(set_task_realized(file(), 2, "dev"));
    ASSERT_TRUE(set_task_realized(file(), 4, "dev"));
    EXPECT_EQ(task_realized_by(file(), "dev"), 4u);
    // Threads are matched to tasks through their development. t1 leads to "dev" and so to task 4,
    // and asking for it twice gives one entry. No task is realized by t2's development, and t3 has
    // none, so both are absent.
    auto map = thread_task_ids(file(), {{"t1", "dev"}, {"t2", "other"}}, {"t1", "t2", "t1", "t3"});
    EXPECT_EQ(map, (std::map<std::string, std::uint64_t>{{"t1", 4}}));
    // Only the threads asked for are answered, so an empty request gives an empty map.
    EXPECT_TRUE(thread_task_ids(file(), {{"t1", "dev"}}, {}).empty());
}

TEST(TaskStoreErrors, AgentsGetACodeAndAMessage) {
    struct Case {
        AppError error;
        std::string_view code, message;
    };
    // Agents get English text instead of the Spanish messages. A bad title or description always
    // names the limit, whatever the original reason, so even a blank title is answered with the
    // 500 characters. An io error passes its detail on, and an error without a case of its own,
    // such as the priority here, falls back to a general answer.
    for (const auto& c : std::initializer_list<Case>{
             {errors::no_home_dir(), "store_unavailable",
              "the home folder could not be resolved, so the task list has no path"},
             {errors::task_text_invalid("una tarea sin texto no dice nada"), "invalid_title",
              "title must be at most 500 characters"},
             {errors::task_description_invalid("x"), "invalid_description",
              "description must be at most 32000 characters"},
             {errors::io_error("disk full"), "store_unavailable",
              "the task list could not be read or written: disk full"},
             {errors::task_priority_invalid("x"), "store_unavailable",
              "the task list is not available right now"},
         }) {
        const auto failure = describe_task_store_error(c.error);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.message, c.message);
    }
}

TEST_F(TaskRegisterTest, AThreadIdThatIsNoFileNameNamesNoRegister) {
    // The id becomes part of a file name, so one that climbs out of the folder is refused. "app"
    // is refused because it would name the general register.
    EXPECT_FALSE(task_register_path("../app"));
    EXPECT_FALSE(task_register_path(""));
    EXPECT_FALSE(task_register_path("app"));
    EXPECT_EQ(register_thread_id("/x/t1.jsonl"), "t1");
    // The reverse direction compares case exactly: "App" is a thread, "app" is the general
    // register and belongs to none.
    EXPECT_EQ(register_thread_id("/x/App.jsonl"), "App");
    EXPECT_EQ(register_thread_id("/x/app.jsonl"), std::nullopt);
    EXPECT_EQ(register_thread_id("/x/app.json"), std::nullopt);
}

TEST_F(TaskRegisterTest, ALineCutShortDoesNotSwallowTheNextEntry) {
    // The last line breaks off in the middle of an entry and has no line feed, as after a crash
    // during a write.
    write_file(file(), "{\"op\":\"add\",\"text\":\"a\"}\n{\"op\":\"ad");
    auto offset = add_task(file(), {.text = "b"});
    ASSERT_TRUE(offset);
    // The new entry has to start on a line of its own. The broken piece keeps number 2, so b
    // becomes 3, and the fold skips the piece. Glued to it, b would have been lost as well.
    EXPECT_EQ(count_line_feeds_before(file(), *offset), 3u);
    EXPECT_EQ(folded(read_file(file())), "1 a pending - [] agent\n3 b pending - [] user\n");
}

// Eight processes append at once; every line lands, and each writer's own count of its task ids
// agrees with the fold.
TEST_F(TaskRegisterTest, EightWritersLoseNoLineAndAgreeOnIds) {
    constexpr int kWriters = 8, kEach = 60;
    // Takes id 1 and makes sure the register exists before the writers start.
    ASSERT_TRUE(add_task(file(), {.text = "first"}));
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        // Real processes are needed because the writers must share nothing but the file. A child
        // leaves through _exit on each of its paths: a return would continue the test run and the
        // fixture's cleanup inside the copy.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::ofstream ids(root() / ("writer-" + std::to_string(w)));
            for (int i = 0; i < kEach; ++i) {
                const std::string text = "w" + std::to_string(w) + "-" + std::to_string(i);
                auto offset = add_task(file(), {.text = text, .by_agent = true});
                // The exit codes tell the steps apart: 1 for a failed append, 2 for a failed
                // count, 3 for its own notes not written.
                if (!offset) ::_exit(1);
                // Others may append between the write and this count. Counting only up to the
                // writer's own offset keeps their later lines out of the id.
                auto id = count_line_feeds_before(file(), *offset);
                if (!id) ::_exit(2);
                ids << text << " " << *id << "\n";
            }
            // _exit does not flush the stream, so it is closed first, and its state afterwards
            // tells whether everything was written.
            ids.close();
            ::_exit(ids ? 0 : 3);
        }
        children.push_back(pid);
    }
    // All writers must have ended before the register is folded, or lines still on their way would
    // look lost.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::map<std::string, std::uint64_t> folded_ids;
    for (const auto& task : read_task_register(file())) folded_ids[task.text] = task.id;
    // Every text is unique, so a lost or merged line makes the map smaller. Expected are 8 * 60 +
    // 1 = 481.
    EXPECT_EQ(folded_ids.size(), 1u + kWriters * kEach);
    for (int w = 0; w < kWriters; ++w) {
        std::ifstream ids(root() / ("writer-" + std::to_string(w)));
        std::string text;
        std::uint64_t id = 0;
        int count = 0;
        while (ids >> text >> id) {
            // A text missing from the fold yields 0 here, which is no valid id, so it fails the
            // comparison too.
            EXPECT_EQ(folded_ids[text], id) << text;
            ++count;
        }
        // Without this count an empty or cut file of notes would pass, since the loop would simply
        // compare less.
        EXPECT_EQ(count, kEach);
    }
}

}  // namespace
}  // namespace tarnwick::tasks
