/*
 * Turns the JSON body of a task command into a typed record, reporting whatever does not fit as a
 * task_record_unreadable error. The functions in args give read_argument_record a table of members
 * (key, required or not, how the value is stored); it has read_argument_fields walk the value and
 * then look for required keys that did not turn up. Shape and type are checked here, while text
 * lengths and priority names are not. Nothing is kept between calls.
 */
#include "tasks/records.h"
#include "core/expected.h"

#include <array>
#include <bitset>

namespace tarnwick::app {

// A value that is neither a string nor a one-member object holding null fails as a wrong type, so
// {"done": 1} gets a different message from an unknown name such as "Done", whose message lists
// the accepted ones.
Result<tasks::TaskState> ArgDecoder<tasks::TaskState>::decode(const nlohmann::json& value, std::string_view) {
    auto name = tasks::variant_name(value);
    if (!name) return std::unexpected(errors::task_record_unreadable(invalid_type(value, "string or map")));
    if (auto state = tasks::task_state_named(*name)) return *state;
    return std::unexpected(errors::task_record_unreadable(
        "unknown variant `" + *name + "`, expected one of `pending`, `planned`, `implementing`, `done`"));
}

}  // namespace tarnwick::app

namespace tarnwick::tasks {

namespace {

using nlohmann::json;

// One member of a record: its key, whether it is required, and how its value is taken in.
template <class Record>
struct Member {
    std::string_view key;
    bool required;
    Expected<void, std::string> (*take)(const json& value, Record& record);
};

template <class T>
Expected<T, std::string> as(const json& value) {
    return app::decode_arg<T>(value, "");
}

// Reads a member's value into `out`; a wrong type fails at once.
template <class T>
Expected<void, std::string> into(const json& value, T& out) {
    auto read = as<T>(value);
    if (!read) return std::unexpected(read.error());
    out = std::move(*read);
    return {};
}

// Members are known by their index in the table: the reader gets the keys in table order, and the
// callback uses the same index to pick the take function. Reordering a table therefore also
// changes the array form, whose values are matched by position.
template <class Record, std::size_t N>
Expected<Record, std::string> read_argument_fields(const json& value, std::string_view name,
                                                   const std::array<Member<Record>, N>& members) {
    std::array<std::string_view, N> keys{};
    for (std::size_t i = 0; i < N; ++i) keys[i] = members[i].key;
    const app::RecordReader reader(value, app::RecordWords::fault_alone);
    Record record{};
    std::bitset<N> seen;
    auto done = reader.each(
        {.record = name, .names = keys, .array_form = true, .shortest_array = N},
        [&](std::size_t index, const json& member, const app::RecordPlace&) -> Expected<void, std::string> {
            // Records that the key was present, whatever its value; take decides whether that
            // value is acceptable.
            seen.set(index);
            return members[index].take(member, record);
        },
        [](const std::string&, const json&) {});
    if (!done) return std::unexpected(done.error());
    // Runs once the whole value is read, and the first gap in table order is the one reported:
    // {"text": "a"} given to read_task_edit fails on taskId, not on description. Absent optional
    // members keep the defaults from Record{}.
    for (std::size_t i = 0; i < N; ++i)
        if (members[i].required && !seen.test(i))
            return std::unexpected("missing field `" + std::string(members[i].key) + "`");
    return record;
}

template <class Record, std::size_t N>
Result<Record> read_argument_record(const json& value, std::string_view name,
                                    const std::array<Member<Record>, N>& members) {
    auto record = read_argument_fields(value, name, members);
    if (!record) return std::unexpected(errors::task_record_unreadable(std::move(record).error()));
    return std::move(*record);
}

}  // namespace

Result<TaskState> read_task_state_arg(const json& value) {
    return app::ArgDecoder<TaskState>::decode(value, "");
}

// Bytes that are not valid UTF-8 come out as the replacement character; the default handler would
// throw.
std::string task_read_answer(const std::optional<TaskRecord>& task) {
    return task ? to_json(*task).dump(-1, ' ', false, json::error_handler_t::replace) : std::string("null");
}

namespace args {

Result<TaskId> read_task_id(const json& value) {
    static constexpr std::array<Member<TaskId>, 1> members{{
        {"taskId", true, [](const json& v, TaskId& r) { return into(v, r.task_id); }},
    }};
    return read_argument_record(value, "TaskId", members);
}

// The description is required too, so an edit carries both texts whole, and an empty string has to
// be sent to have none.
Result<TaskEdit> read_task_edit(const json& value) {
    static constexpr std::array<Member<TaskEdit>, 3> members{{
        {"taskId", true, [](const json& v, TaskEdit& r) { return into(v, r.task_id); }},
        {"text", true, [](const json& v, TaskEdit& r) { return into(v, r.text); }},
        {"description", true, [](const json& v, TaskEdit& r) { return into(v, r.description); }},
    }};
    return read_argument_record(value, "TaskEdit", members);
}

// Inside args this name means the argument record, not the enumeration. The priority stays as the
// text given, so "urgent" still passes here.
Result<TaskPriority> read_task_priority(const json& value) {
    static constexpr std::array<Member<TaskPriority>, 2> members{{
        {"taskId", true, [](const json& v, TaskPriority& r) { return into(v, r.task_id); }},
        {"priority", false, [](const json& v, TaskPriority& r) { return into(v, r.priority); }},
    }};
    return read_argument_record(value, "TaskPriority", members);
}

// The state becomes the enumeration while it is read, so an unknown name already fails here,
// unlike a priority.
Result<TaskStateInput> read_task_state_input(const json& value) {
    static constexpr std::array<Member<TaskStateInput>, 2> members{{
        {"taskId", true, [](const json& v, TaskStateInput& r) { return into(v, r.task_id); }},
        {"state", true, [](const json& v, TaskStateInput& r) { return into(v, r.state); }},
    }};
    return read_argument_record(value, "TaskStateInput", members);
}

// {"text": "a"} is enough and leaves the other three members empty.
Result<TaskAdd> read_task_add(const json& value) {
    static constexpr std::array<Member<TaskAdd>, 4> members{{
        {"text", true, [](const json& v, TaskAdd& r) { return into(v, r.text); }},
        {"description", false, [](const json& v, TaskAdd& r) { return into(v, r.description); }},
        {"project", false, [](const json& v, TaskAdd& r) { return into(v, r.project); }},
        {"priority", false, [](const json& v, TaskAdd& r) { return into(v, r.priority); }},
    }};
    return read_argument_record(value, "TaskAdd", members);
}

Result<TaskRealized> read_task_realized(const json& value) {
    static constexpr std::array<Member<TaskRealized>, 2> members{{
        {"taskId", true, [](const json& v, TaskRealized& r) { return into(v, r.task_id); }},
        {"developmentId", true, [](const json& v, TaskRealized& r) { return into(v, r.development_id); }},
    }};
    return read_argument_record(value, "TaskRealized", members);
}

Result<GovernanceModel> read_governance_model(const json& value) {
    static constexpr std::array<Member<GovernanceModel>, 1> members{{
        {"root", true, [](const json& v, GovernanceModel& r) { return into(v, r.root); }},
    }};
    return read_argument_record(value, "GovernanceModel", members);
}

Result<NextTask> read_next_task(const json& value) {
    static constexpr std::array<Member<NextTask>, 2> members{{
        {"title", true, [](const json& v, NextTask& r) { return into(v, r.title); }},
        {"description", true, [](const json& v, NextTask& r) { return into(v, r.description); }},
    }};
    return read_argument_record(value, "NextTask", members);
}

}  // namespace args

}  // namespace tarnwick::tasks
