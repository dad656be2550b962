// A project's tasks written out as a tasks export document and read back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_home.h"
#include "tasks/operations.h"
#include "tasks/transfer.h"

namespace tarnwick::tasks {
namespace {

using tarnwick::testing::read_file;

// The tests share no stored tasks by intent of the fixture: list() is worked out again from
// data_dir() on each call, so every command in one test works on the same file.
class TaskTransferTest : public tarnwick::testing::TempHome {
protected:
    fs::path list() const { return data_dir() / "tasks" / "app.jsonl"; }
};

// One list holds tasks of two projects, and the document is taken through export, file, import
// into a third project and export again.
TEST_F(TaskTransferTest, TheExportIsExactAndImportsBackOnceThenSkipsAll) {
    ASSERT_TRUE(add_task(list(), {.text = "Añadir \"login\"",
                                  .description = "line\n\ttab",
                                  .project = "/p",
                                  .priority = TaskPriority::high}));
    // This task takes the second id in the list and must stay out of the export of /p, which
    // therefore counts 2 of the 3 tasks.
    ASSERT_TRUE(add_task(list(), {.text = "other project", .project = "/q"}));
    ASSERT_TRUE(add_task(list(), {.text = "plain", .project = "/p"}));
    // The 3 counts over the whole list, not within /p: it is "plain", the third task added but the
    // second one in the export.
    ASSERT_TRUE(set_task_state(list(), 3, TaskState::done));
    auto composed = compose_task_export(list(), "/p");
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->count, 2u);
    // The whole text is compared, so key order, indent and the final newline are part of the
    // format. "plain" has no description or priority key because none was given. Neither project
    // nor id is written, which lets the document go into another project.
    EXPECT_EQ(composed->text,
              "{\n"
              "  \"format\": \"tarnwick-tasks\",\n"
              "  \"version\": 1,\n"
              "  \"tasks\": [\n"
              "    {\n"
              "      \"title\": \"Añadir \\\"login\\\"\",\n"
              "      \"description\": \"line\\n\\ttab\",\n"
              "      \"state\": \"pending\",\n"
              "      \"priority\": \"high\"\n"
              "    },\n"
              "    {\n"
              "      \"title\": \"plain\",\n"
              "      \"state\": \"done\"\n"
              "    }\n"
              "  ]\n"
              "}\n");
    // A project without tasks gives a valid document with an empty list, not a failure.
    EXPECT_EQ(compose_task_export(list(), "/none")->text,
              "{\n  \"format\": \"tarnwick-tasks\",\n  \"version\": 1,\n  \"tasks\": []\n}\n");

    auto written = write_task_export(root() / "out.json", *composed);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_file(root() / "out.json"), composed->text);

    // The same titles already exist under /p in this list, yet both tasks are added: duplicates
    // are looked for in the target project only.
    auto imported = import_tasks_document(list(), "/new", composed->text);
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_EQ(imported->added, 2u);
    EXPECT_EQ(imported->skipped, 0u);
    // Equal text shows that order, state, description and priority all survive the round trip.
    auto again = compose_task_export(list(), "/new");
    EXPECT_EQ(again->text, composed->text);
    auto twice = import_tasks_document(list(), "/new", composed->text);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->added, 0u);
    EXPECT_EQ(twice->skipped, 2u);
    // The prefix is nine characters long, so this fixes "tasks" as the first key and leaves the
    // rest of the answer open.
    EXPECT_EQ(to_json(*twice).dump().substr(0, 9), R"({"tasks":)");
}

TEST_F(TaskTransferTest, ADocumentWithAFaultAddsNothing) {
    // One character past the limit of 500, so the case fails on length alone.
    const std::string long_title(501, 't');
    struct Case {
        std::string document, message;
    };
    // The cases go from the outside in: syntax, top-level type, format, version, list, then single
    // tasks. The format name is case-sensitive, and version 1.0 is refused although it equals 1,
    // because it is not an integer. Tasks are numbered from 1 in the messages.
    for (
        const auto& c : std::initializer_list<Case>{
            {"{", "el fichero no es JSON: "},
            {"[]", "el fichero no es un objeto JSON"},
            {R"({"format":"Tarnwick-Tasks"})",
             "no es una exportación de tareas: «format» tiene que ser «tarnwick-tasks»"},
            {R"({"format":"tarnwick-tasks","version":2})",
             "la versión del fichero es 2 y esta aplicación entiende la 1"},
            {R"({"format":"tarnwick-tasks","version":1.0})",
             "la versión del fichero es ninguna y esta aplicación entiende la 1"},
            {R"({"format":"tarnwick-tasks","version":1})", "«tasks» tiene que ser una lista"},
            {R"({"format":"tarnwick-tasks","version":1,"tasks":[{"title":"a","state":"done"},"x"]})",
             "la tarea 2 no es un objeto"},
            {R"({"format":"tarnwick-tasks","version":1,"tasks":[{"state":"done"}]})",
             "la tarea 1: «title» falta"},
            {R"({"format":"tarnwick-tasks","version":1,"tasks":[{"title":null,"state":"done"}]})",
             "la tarea 1: «title» tiene que ser texto"},
            {R"({"format":"tarnwick-tasks","version":1,"tasks":[{"title":"  ","state":"done"}]})",
             "la tarea 1: «title» está vacío"},
            {R"({"format":"tarnwick-tasks","version":1,"tasks":[{"title":")" + long_title +
                 R"(","state":"done"}]})",
             "la tarea 1: «title» pasa de 500 caracteres"},
            {R"({"format":"tarnwick-tasks","version":1,"tasks":[{"title":"a","state":"Done"}]})",
             "la tarea 1: «state» «Done» no es un estado"},
            {R"({"format":"tarnwick-tasks","version":1,"tasks":[{"title":"a","state":"done","priority":"top"}]})",
             "la tarea 1: «priority» «top» no es una prioridad"},
        }) {
        auto imported = import_tasks_document(list(), "/p", c.document);
        ASSERT_FALSE(imported) << c.document;
        EXPECT_EQ(imported.error().kind_name(), "tasksImportInvalid");
        // Only the start is compared, because the first case's message goes on with the detail of
        // the JSON error.
        EXPECT_TRUE(imported.error().message().starts_with(c.message)) << imported.error().message();
    }
    // All cases ran against this one list. The document with a good task "a" before the faulty "x"
    // matters most here: storing tasks while still checking would leave "a" behind.
    EXPECT_TRUE(read_task_register(list()).empty());
}

}  // namespace
}  // namespace tarnwick::tasks
