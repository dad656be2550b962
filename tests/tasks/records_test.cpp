// The phone's task argument records, the lease file and the task-context answer of the maker's tool.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_home.h"
#include "tasks/lease_file.h"
#include "tasks/records.h"
#include "tasks/task_context.h"

namespace tarnwick::tasks {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// "ok" or the reader's message.
template <class Read>
std::string outcome(Read read, std::string_view text) {
    // json::parse throws on text that is no JSON, so each text in the tables must be well formed;
    // the messages compared come from the record reader alone.
    auto record = read(json::parse(text));
    return record ? std::string("ok") : record.error().message();
}

TEST(TaskArgumentRecords, ObjectsArraysAndTheirFaults) {
    struct Case {
        // A plain function pointer, so the lambdas below must capture nothing, or they would not
        // convert to it.
        std::string (*read)(std::string_view);
        std::string_view text, result;
    };
    auto id = [](std::string_view t) { return outcome(args::read_task_id, t); };
    auto edit = [](std::string_view t) { return outcome(args::read_task_edit, t); };
    auto add = [](std::string_view t) { return outcome(args::read_task_add, t); };
    auto priority = [](std::string_view t) { return outcome(args::read_task_priority, t); };
    auto state = [](std::string_view t) { return outcome(args::read_task_state_input, t); };
    // The cases separate object and array form. An object may carry unknown keys and leave out
    // optional ones, while an array must have the exact length: ["t",null] fails for a four-field
    // record although {"text":"t"} passes. An edit insists on a description where an add does not.
    // A state is matched by exact case, and {"done":null} is accepted as another spelling of
    // "done".
    for (const auto& c : std::initializer_list<Case>{
             {id, R"({"taskId":0,"extra":[1]})", "ok"},
             {id, R"({"taskId":-1})", "invalid value: integer `-1`, expected u64"},
             {id, R"({"taskId":1.5})", "invalid type: floating point `1.5`, expected u64"},
             {id, R"({"taskId":"7"})", "invalid type: string \"7\", expected u64"},
             {id, R"([7])", "ok"},
             {id, R"([7,8])", "invalid length 2, expected struct TaskId with 1 element"},
             {id, R"("7")", "invalid type: string \"7\", expected struct TaskId"},
             {edit, R"({"taskId":1,"text":"t"})", "missing field `description`"},
             {add, R"({"text":"t"})", "ok"},
             {add, R"({"text":"t","priority":null,"description":null})", "ok"},
             {add, R"({"text":"t","priority":3})", "invalid type: integer `3`, expected a string"},
             {add, R"(["t",null])", "invalid length 2, expected struct TaskAdd with 4 elements"},
             {priority, R"({"taskId":1,"priority":null})", "ok"},
             {state, R"({"taskId":1,"state":"Done"})",
              "unknown variant `Done`, expected one of `pending`, `planned`, `implementing`, `done`"},
             {state, R"({"taskId":1,"state":{"done":null}})", "ok"},
             {state, R"({"taskId":1,"state":3})", "invalid type: integer `3`, expected string or map"},
         }) {
        EXPECT_EQ(c.read(c.text), c.result) << c.text;
    }
    // The table shows only whether a record reads; these checks show that the values land in the
    // right fields and that an absent description stays unset.
    auto read = args::read_task_add(json::parse(R"({"text":"t","project":"/p","priority":"high"})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->project, "/p");
    EXPECT_EQ(read->priority, "high");
    EXPECT_EQ(read->description, std::nullopt);
    // In array form the position alone decides the field.
    EXPECT_EQ(args::read_task_id(json::parse("[7]"))->task_id, 7u);
    // No task is answered as a JSON null, so the caller still receives valid JSON.
    EXPECT_EQ(task_read_answer(std::nullopt), "null");
}

// Stored values are read more leniently than a request's arguments. The unknown state "Done" is
// refused with a message above, but here it reads as no state, so an odd line in a register does
// no harm. A number is still refused.
TEST(TaskArgumentRecords, StoredStateAndPriorityAreLenient) {
    EXPECT_EQ(read_optional_task_state(json(nullptr)).value(), std::nullopt);
    EXPECT_EQ(read_optional_task_state(json("Done")).value(), std::nullopt);
    EXPECT_EQ(read_optional_task_state(json("done")).value(), TaskState::done);
    EXPECT_FALSE(read_optional_task_state(json(3)));
    EXPECT_EQ(read_optional_task_priority(json(3)), std::nullopt);
    // The priority result is an optional inside an optional. An empty outer one means unreadable,
    // so keep the old priority; an empty inner one means null, so remove it. The expected value
    // wraps the inner optional explicitly, because a bare nullopt would mean the outer one.
    EXPECT_EQ(read_optional_task_priority(json(nullptr)), std::make_optional(std::optional<TaskPriority>()));
    EXPECT_EQ(read_optional_task_priority(json::parse(R"({"low":null})")),
              std::optional<std::optional<TaskPriority>>(TaskPriority::low));
}

class LeaseFileTest : public tarnwick::testing::TempHome {};

TEST_F(LeaseFileTest, ReadWriteAndList) {
    const auto folder = root() / "leases";
    // The nine required fields without their braces, so each case can append its own keys. The
    // repo is not among them.
    const std::string required =
        R"("leaseId":"l","taskId":"t","runId":"r","ownerInstance":"o","takenAt":"a","heartbeat":"h",)"
        R"("deliveryKey":"d","base":"b","worktree":"w")";
    auto no_repo =
        lease_file_from_text("{" + required + R"(,"expiresAt":null,"specHash":null,"specRef":null,"x":1})");
    ASSERT_TRUE(no_repo) << no_repo.error().message();
    EXPECT_EQ(no_repo->repo, "");
    // Reading and writing again normalises the lease: null fields and the unknown "x" disappear,
    // while the absent repo is written out.
    EXPECT_EQ(
        lease_file_text(*no_repo),
        "{\n  \"leaseId\": \"l\",\n  \"taskId\": \"t\",\n  \"runId\": \"r\",\n  \"ownerInstance\": \"o\",\n"
        "  \"takenAt\": \"a\",\n  \"heartbeat\": \"h\",\n  \"deliveryKey\": \"d\",\n  \"base\": \"b\",\n"
        "  \"worktree\": \"w\",\n  \"repo\": \"\"\n}");
    // Refused because specRef, when present as an object, must be complete; here its commit is
    // missing. The next case repeats a key.
    EXPECT_FALSE(lease_file_from_text("{" + required + R"(,"specRef":{"repository":"x","path":"p"}})"));
    EXPECT_FALSE(lease_file_from_text("{" + required + R"(,"leaseId":"again"})"));

    // Nothing here has created the folder yet, and that still counts as no lease rather than an
    // error. The write below has to create it.
    EXPECT_EQ(read_lease_file(folder, root() / "work").value(), std::nullopt);
    LeaseFile lease = *no_repo;
    lease.repo = "repo";
    lease.spec_ref = SpecRef{"x", "c", "p"};
    ASSERT_TRUE(write_lease_file(folder, root() / "work", lease));
    auto back = read_lease_file(folder, root() / "work");
    ASSERT_TRUE(back && *back);
    EXPECT_EQ((*back)->spec_ref->commit, "c");
    write_file(folder / "no-repo.json", lease_file_text(*no_repo));
    write_file(folder / "broken.json", "{");
    // Only the lease with a repo is listed. The one without parses well, as shown above, yet is
    // left out like the broken file.
    EXPECT_EQ(list_lease_files(folder).size(), 1u);

    const std::string key = lease_key(root() / "work");
    EXPECT_EQ(key.size(), 16u);
    // Replaces the good lease with one that has lost its other fields. Building the name from the
    // key by hand also pins where the reader looks.
    write_file(folder / (key + ".json"), "{" + std::string(R"("leaseId":"l"})"));
    auto refused = read_lease_file(folder, root() / "work");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("io error: the lease at " +
                                                      (folder / (key + ".json")).string()))
        << refused.error().message();
}

TEST(TaskContextAnswer, ObjectAndArrayForms) {
    struct Case {
        std::string_view text;
        bool readable;
    };
    // In object form "written" is the only field that must be present, must be a boolean and may
    // come once; unknown keys pass. The array form needs all six places. White space may follow
    // the value, other text may not.
    for (const auto& c : std::initializer_list<Case>{
             {R"({"written":true})", true},
             {R"({"written":false,"digest":null,"documents":[],"vocabulary":null})", true},
             {R"({"digest":"x"})", false},
             {R"({"written":true,"written":false})", false},
             {R"({"written":true,"extra":{"a":{"b":1}}})", true},
             {"{\"written\":true} x", false},
             {"{\"written\":true}\n", true},
             {R"([true,null,[],[],[],[]])", true},
             {R"([true,null])", false},
             {R"({"written":"yes"})", false},
         }) {
        EXPECT_EQ(read_task_context_answer(c.text).has_value(), c.readable) << c.text;
    }
    auto answer =
        read_task_context_answer(R"({"written":false,"digest":null,"documents":[],"vocabulary":null})");
    // A null digest or vocabulary becomes an unset optional, while an empty document list stays a
    // JSON array.
    EXPECT_EQ(answer->digest, std::nullopt);
    EXPECT_EQ(answer->documents, json::array());
    EXPECT_EQ(answer->vocabulary, std::nullopt);
}

}  // namespace
}  // namespace tarnwick::tasks
