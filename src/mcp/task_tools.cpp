/*
 * Serves the six tools that list, read, create, change and purge tasks in the general task list, a
 * file of one line per task. call_task_tool picks the tool, with_args checks the argument names,
 * and the tool's body checks the values before it touches the file. Reads go through
 * general_tasks_of, which keeps the last parsed list as long as the file's stamp is unchanged;
 * writes go to the functions in `tasks`, and the answer is built from the list as it stands after
 * the write. The schemas built here describe the same JSON that task_to_json and task_list_item
 * produce, so the two sides have to change together.
 */
#include "mcp/task_tools.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "core/utf8.h"
#include "tasks/operations.h"

namespace tarnwick::mcp {

namespace {

using tasks::TaskPriority;
using tasks::TaskRecord;
using tasks::TaskState;

// The full 64-bit range is accepted as an id; one that is well formed but not in the list is
// answered by find_general_task, not as a bad argument.
constexpr std::uint64_t kMaxTaskId = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kDefaultListLimit = 50;
constexpr std::uint64_t kMaxListLimit = 200;

// The same six names appear in task_tool_entries and in call_task_tool; a new tool has to be added
// in all three places.
constexpr std::array<std::string_view, 6> kTaskToolNames{"list_tasks",  "get_task",       "create_task",
                                                         "update_task", "set_task_state", "purge_tasks"};

// The argument names given to check_tool_args for each tool. They must match the properties in
// that tool's input schema, or a client would be told of an argument the call does not know.
constexpr std::array<std::string_view, 3> kListArgs{"project", "include_done", "limit"};
constexpr std::array<std::string_view, 1> kGetArgs{"id"};
constexpr std::array<std::string_view, 4> kCreateArgs{"title", "description", "project", "priority"};
constexpr std::array<std::string_view, 4> kUpdateArgs{"id", "title", "description", "priority"};
constexpr std::array<std::string_view, 2> kStateArgs{"id", "state"};
constexpr std::array<std::string_view, 1> kPurgeArgs{"project"};

AppError invalid_argument(std::string message) {
    return tool_error(ToolErrorCode::invalid_arguments, std::move(message));
}

// Runs over a list written out by hand, not over the enum itself, so a new state is missing from
// the schemas until it is added here. The refusal text in set_task_state names the states as well.
json state_names() {
    json names = json::array();
    for (auto state : {TaskState::pending, TaskState::planned, TaskState::implementing, TaskState::done})
        names.push_back(tasks::task_state_text(state));
    return names;
}

json priority_names() {
    json names = json::array();
    for (auto priority : {TaskPriority::low, TaskPriority::medium, TaskPriority::high})
        names.push_back(tasks::task_priority_text(priority));
    return names;
}

json id_property() { return json{{"type", "integer"}, {"minimum", 1}, {"description", "The task's id."}}; }

// `required` is left out altogether when no argument is required, as for list_tasks.
// `additionalProperties` is false, so the schema admits no names beyond the listed properties.
json input_schema(json properties, std::initializer_list<std::string_view> required) {
    json schema{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    if (required.size() > 0) {
        json names = json::array();
        for (auto name : required) names.push_back(name);
        schema["required"] = std::move(names);
    }
    return schema;
}

// Starts from the full task schema and makes the same change that task_list_item makes to the
// object: `description` goes, `has_description` comes in. `required` is replaced as a whole
// because the inherited one still names `description`, which a list item never has.
json list_item_schema() {
    json schema = task_object_schema();
    json& properties = schema["properties"];
    properties.erase("description");
    properties["has_description"] = json{{"type", "boolean"}};
    schema["required"] = json::array({"id", "title", "state", "by", "has_description"});
    return schema;
}

// Both limits come from the constants that check_task_title and check_task_description enforce, so
// the text follows when a limit changes.
std::string create_task_description() {
    return "Create a new task in tarnwick's general task list, the list the user sees in the application's "
           "task "
           "panel. The title is one line of at most " +
           std::to_string(tasks::kTaskTextMax) + " characters; put the detail in the description (at most " +
           std::to_string(tasks::kTaskDescriptionMax) +
           " characters). Returns the created task with its id. Optionally give it a priority: low, medium "
           "or "
           "high.";
}

using KeptTasks = std::shared_ptr<const std::vector<TaskRecord>>;

// What the register calls for, or the agent's failure.
struct GeneralList {
    // Travels with the records, so that a later change is written to the same file the id was
    // looked up in.
    tasks::fs::path path;
    KeptTasks tasks;
};

ArgResult<tasks::fs::path> general_task_list_path() {
    auto path = tasks::app_task_register_path();
    if (!path) return std::unexpected(task_store_tool_error(path.error()));
    return *path;
}

// What tells one content of the list's file from another: every writer appends (the size grows) or
// renames a new file over it (another inode); the times catch a rewrite in place.
struct RegisterStamp {
    // An inode number is unique only within its device, so the two are compared together.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const RegisterStamp&) const = default;
};

// Any failure of `stat`, a missing file included, gives no stamp, and without a stamp
// general_tasks_of neither uses nor keeps a list.
std::optional<RegisterStamp> register_stamp(const tasks::fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    // The seconds are widened to 64 bits before the multiplication. 2 s and 5 ns become
    // 2'000'000'005.
    auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return RegisterStamp{info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim)};
}

// The list as last read, kept while its file stays the same, so a call on a long list replays
// nothing when nobody wrote to it. Kept only when the file did not change during the read.
KeptTasks general_tasks_of(const tasks::fs::path& file) {
    // One list is kept for the whole process, with no lock: this relies on calls coming one after
    // another, as the message loop makes them.
    static tasks::fs::path kept_file;
    static std::optional<RegisterStamp> kept_stamp;
    static KeptTasks kept;
    const auto before = register_stamp(file);
    // `before` is tested on its own because two empty stamps compare equal, which would pass off
    // an unreadable file as unchanged.
    if (kept && before && kept_stamp == before && kept_file == file) return kept;
    auto tasks = std::make_shared<const std::vector<TaskRecord>>(tasks::read_task_register(file));
    // The second stamp shows whether somebody wrote during the read. If so, the records may belong
    // to neither stamp; they are still returned to this caller but not kept for the next one.
    const auto after = register_stamp(file);
    if (before && after == before) {
        kept_file = file;
        kept_stamp = before;
        kept = tasks;
    } else {
        // Drops only the cache's own reference; a caller that still holds the earlier list keeps
        // it alive through its shared pointer.
        kept.reset();
    }
    return tasks;
}

ArgResult<GeneralList> read_general_task_list() {
    auto path = general_task_list_path();
    if (!path) return std::unexpected(path.error());
    // Must come before the return below, which moves the path away.
    auto tasks = general_tasks_of(*path);
    return GeneralList{std::move(*path), std::move(tasks)};
}

// Scans from the front and returns a copy, so the result stays valid after the list it came from
// is released. Create relies on this, as its list is a temporary.
ArgResult<TaskRecord> find_general_task(const std::vector<TaskRecord>& tasks, std::uint64_t id) {
    for (const auto& task : tasks)
        if (task.id == id) return task;
    return std::unexpected(tool_error(ToolErrorCode::task_not_found,
                                      "no task with id " + std::to_string(id) + " in the general task list"));
}

// Returns the trimmed title, and that is what callers must store, not the argument. Trimming comes
// before measuring, so surrounding spaces do not count towards the limit and a title of spaces
// alone is refused as empty.
ArgResult<std::string> check_task_title(std::string_view title) {
    const std::string_view trimmed = app::trim_unicode_space(title);
    if (trimmed.empty())
        return std::unexpected(
            tool_error(ToolErrorCode::invalid_title, "title must not be empty after trimming"));
    // Counts Unicode scalar values, not bytes: \"é\" as one code point counts 1 although it takes
    // two bytes in UTF-8.
    if (const auto length = tasks::scalar_count(trimmed); length > tasks::kTaskTextMax)
        return std::unexpected(tool_error(ToolErrorCode::invalid_title,
                                          "title must be at most " + std::to_string(tasks::kTaskTextMax) +
                                              " characters (got " + std::to_string(length) + ")"));
    return std::string(trimmed);
}

// Unlike a title, a description is neither trimmed nor required to hold anything; the empty string
// passes and stands for no description.
ArgResult<void> check_task_description(std::string_view description) {
    if (const auto length = tasks::scalar_count(description); length > tasks::kTaskDescriptionMax)
        return std::unexpected(tool_error(ToolErrorCode::invalid_description,
                                          "description must be at most " +
                                              std::to_string(tasks::kTaskDescriptionMax) +
                                              " characters (got " + std::to_string(length) + ")"));
    return {};
}

// `priority`: absent, removal (null) or a priority.
struct PriorityArg {
    bool given = false;
    std::optional<TaskPriority> priority;  // none with `given`: remove it
};

// Keeps \"not mentioned\" apart from \"remove\": without the key `given` is false, null gives
// `given` with no priority, \"high\" gives `given` with that priority. An unknown word such as
// \"urgent\" and a value of another type such as 3 both fall through to the error at the end.
ArgResult<PriorityArg> priority_arg(const json& args) {
    const auto it = args.find("priority");
    if (it == args.end()) return PriorityArg{};
    if (it->is_null()) return PriorityArg{true, std::nullopt};
    if (it->is_string())
        if (auto priority = tasks::task_priority_named(it->get_ref<const std::string&>()))
            return PriorityArg{true, *priority};
    return std::unexpected(invalid_argument("'priority' must be one of low, medium, high"));
}

// The result of integer_arg_in_range has two layers: the outer one fails on a bad value, the inner
// one is empty when the argument is absent. Here absence is an error too, so callers get a plain
// number.
ArgResult<std::uint64_t> task_id_arg(const json& args) {
    auto id = integer_arg_in_range(args, "id", 1, kMaxTaskId);
    if (!id) return std::unexpected(id.error());
    if (!*id) return std::unexpected(invalid_argument("'id' is required"));
    return **id;
}

// An explicit empty string means no project and wins over the environment. With TARNWICK_PROJECT
// set to `/work/a`, leaving the argument out gives `/work/a`, \"\" gives none and `/work/b` gives
// `/work/b`. An empty variable counts as unset.
std::optional<std::string> default_task_project(const std::optional<std::string>& given) {
    if (given) return given->empty() ? std::nullopt : given;
    const char* env = std::getenv("TARNWICK_PROJECT");
    if (env && *env) return std::string(env);
    return std::nullopt;
}

json single_task_result(const TaskRecord& task) { return json{{"ok", true}, {"task", task_to_json(task)}}; }

// Runs `check_tool_args`, then the tool's body on the argument map.
template <std::size_t N, class Body>
ToolOutcome with_args(const json& arguments, const std::array<std::string_view, N>& accepted, Body body) {
    // `args` owns the checked result for the length of the call, so a body may use its argument by
    // reference but must not keep that reference after it returns.
    auto args = check_tool_args(arguments, accepted);
    if (!args) return std::unexpected(args.error());
    return body(**args);
}

ToolOutcome list_tasks(const json& arguments) {
    return with_args(arguments, kListArgs, [](const json& args) -> ToolOutcome {
        auto project = optional_string_arg(args, "project");
        if (!project) return std::unexpected(project.error());
        auto include_done = optional_bool_arg(args, "include_done");
        if (!include_done) return std::unexpected(include_done.error());
        auto limit = integer_arg_in_range(args, "limit", 1, kMaxListLimit);
        if (!limit) return std::unexpected(limit.error());
        auto list = read_general_task_list();
        if (!list) return std::unexpected(list.error());
        const bool done_too = include_done->value_or(false);
        const std::uint64_t most = limit->value_or(kDefaultListLimit);
        json items = json::array();
        std::uint64_t total = 0;
        // New tasks are appended, so walking from the back gives the newest first.
        for (auto it = list->tasks->rbegin(); it != list->tasks->rend(); ++it) {
            // The comparison is exact, with no path clean-up. A task without a project differs
            // from any given string and is left out whenever the filter is set.
            if (*project && it->project != **project) continue;
            if (it->state == TaskState::done && !done_too) continue;
            // Counting goes on after the limit is reached, so `total` covers all matches. With a
            // limit of 2 and five matches, two items are returned, `total` is 5 and `truncated` is
            // true.
            if (total++ < most) items.push_back(task_list_item(*it));
        }
        return json{{"ok", true}, {"tasks", std::move(items)}, {"total", total}, {"truncated", most < total}};
    });
}

ToolOutcome get_task(const json& arguments) {
    return with_args(arguments, kGetArgs, [](const json& args) -> ToolOutcome {
        auto id = task_id_arg(args);
        if (!id) return std::unexpected(id.error());
        auto list = read_general_task_list();
        if (!list) return std::unexpected(list.error());
        auto task = find_general_task(*list->tasks, *id);
        if (!task) return std::unexpected(task.error());
        return single_task_result(*task);
    });
}

ToolOutcome create_task(const json& arguments) {
    return with_args(arguments, kCreateArgs, [](const json& args) -> ToolOutcome {
        auto raw_title = required_string_arg(args, "title");
        if (!raw_title) return std::unexpected(raw_title.error());
        auto title = check_task_title(*raw_title);
        if (!title) return std::unexpected(title.error());
        auto description = optional_string_arg(args, "description");
        if (!description) return std::unexpected(description.error());
        if (*description)
            if (auto checked = check_task_description(**description); !checked)
                return std::unexpected(checked.error());
        auto project = optional_string_arg(args, "project");
        if (!project) return std::unexpected(project.error());
        auto priority = priority_arg(args);
        if (!priority) return std::unexpected(priority.error());
        // priority_arg lets null through because update_task needs it; a new task has no priority
        // to remove, so null is refused here, before anything is written.
        if (priority->given && !priority->priority)
            return std::unexpected(
                invalid_argument("'priority' must be one of low, medium, high; null is only for removing it "
                                 "with update_task"));
        auto path = general_task_list_path();
        if (!path) return std::unexpected(path.error());
        // All arguments have been checked by now, because from here on the task is in the file and
        // a later error no longer means that nothing happened.
        auto end = tasks::add_task(*path, {.text = *title,
                                           .description = *description,
                                           .project = default_task_project(*project),
                                           .priority = priority->priority,
                                           .by_agent = true});
        if (!end) return std::unexpected(task_store_tool_error(end.error()));
        // Others may append meanwhile: the id is the line count up to the end of our own line.
        auto id = tasks::count_line_feeds_before(*path, *end);
        // `end` is where our line stops. With two lines already in the file, ours brings the count
        // to three line feeds and the id is 3, even if another program has appended a fourth line
        // by now.
        if (!id) return std::unexpected(task_store_tool_error(id.error()));
        // The append made the file larger, so the kept stamp no longer matches and the list is
        // read afresh, with the new task in it. The answer thus shows the task as stored, not as
        // asked for.
        auto task = find_general_task(*general_tasks_of(*path), *id);
        if (!task)
            return std::unexpected(tool_error(
                ToolErrorCode::store_unavailable,
                "the task was written to the list but its id could not be confirmed (the line before it does "
                "not end in a newline); nothing was retried, so check the list before creating it again"));
        return single_task_result(*task);
    });
}

ToolOutcome update_task(const json& arguments) {
    return with_args(arguments, kUpdateArgs, [](const json& args) -> ToolOutcome {
        auto id = task_id_arg(args);
        if (!id) return std::unexpected(id.error());
        auto title = optional_string_arg(args, "title");
        if (!title) return std::unexpected(title.error());
        auto description = optional_string_arg(args, "description");
        if (!description) return std::unexpected(description.error());
        auto priority = priority_arg(args);
        if (!priority) return std::unexpected(priority.error());
        // Null for `priority` counts as a change, since it removes the priority. Past this check
        // at least one of the two writes below runs, so `after` is filled before it is searched.
        if (!*title && !*description && !priority->given)
            return std::unexpected(tool_error(ToolErrorCode::nothing_to_update,
                                              "give 'title', 'description', 'priority' or several of them"));
        auto list = read_general_task_list();
        if (!list) return std::unexpected(list.error());
        auto task = find_general_task(*list->tasks, *id);
        if (!task) return std::unexpected(task.error());
        std::vector<TaskRecord> after;
        const bool edits_text = *title || *description;
        if (edits_text) {
            // The edit takes both texts at once, so the one left out is filled in from the stored
            // task. A change of the description alone therefore also puts the stored title through
            // the title check.
            auto new_title = check_task_title(title->value_or(task->text));
            if (!new_title) return std::unexpected(new_title.error());
            const std::string new_description = description->value_or(task->description);
            if (auto checked = check_task_description(new_description); !checked)
                return std::unexpected(checked.error());
            auto edited = tasks::edit_task(list->path, *id, *new_title, new_description);
            if (!edited) return std::unexpected(task_store_tool_error(edited.error()));
            after = std::move(*edited);
        }
        // A second, separate write. It comes after the text edit, so when it fails the new title
        // and description are already saved, and the error says so to keep the agent from taking
        // the whole update for lost.
        if (priority->given) {
            auto changed = tasks::set_task_priority(list->path, *id, priority->priority);
            if (!changed) {
                return std::unexpected(task_store_tool_error(
                    changed.error(),
                    edits_text ? "the title and description were saved, but the priority was not: " : ""));
            }
            // Replaces the list from the text edit, as this one is the later state and the answer
            // must show both changes.
            after = std::move(*changed);
        }
        auto updated = find_general_task(after, *id);
        if (!updated) return std::unexpected(updated.error());
        return single_task_result(*updated);
    });
}

ToolOutcome set_task_state(const json& arguments) {
    return with_args(arguments, kStateArgs, [](const json& args) -> ToolOutcome {
        auto id = task_id_arg(args);
        if (!id) return std::unexpected(id.error());
        auto state_text = required_string_arg(args, "state");
        if (!state_text) return std::unexpected(state_text.error());
        const auto state = tasks::task_state_named(*state_text);
        if (!state)
            return std::unexpected(
                invalid_argument("'state' must be one of pending, planned, implementing, done"));
        auto list = read_general_task_list();
        if (!list) return std::unexpected(list.error());
        // Looked up before the write so that an unknown id is answered as `task_not_found` and the
        // store is not asked to change anything.
        if (auto task = find_general_task(*list->tasks, *id); !task) return std::unexpected(task.error());
        auto after = tasks::set_task_state(list->path, *id, *state);
        if (!after) return std::unexpected(task_store_tool_error(after.error()));
        // Searched in the list returned by the write, not in the one read before it, which still
        // has the old state.
        auto task = find_general_task(*after, *id);
        if (!task) return std::unexpected(task.error());
        return single_task_result(*task);
    });
}

ToolOutcome purge_tasks(const json& arguments) {
    return with_args(arguments, kPurgeArgs, [](const json& args) -> ToolOutcome {
        auto project = required_string_arg(args, "project");
        if (!project) return std::unexpected(project.error());
        // Unlike create_task, a purge never falls back to TARNWICK_PROJECT: the project has to be
        // named, so a call cannot delete tasks of a folder it did not mention.
        if (project->empty())
            return std::unexpected(
                invalid_argument("'project' must not be empty: a purge needs the folder of one project"));
        auto path = tasks::app_task_register_path();
        if (!path) return std::unexpected(task_store_tool_error(path.error()));
        auto purged = tasks::purge_project_tasks(*path, *project);
        if (!purged) {
            // The prefix is cut because the message below already says what went wrong; 10 is the
            // length of `io error: ` with its trailing space.
            std::string cause = purged.error().message();
            if (cause.starts_with("io error: ")) cause.erase(0, 10);
            return std::unexpected(
                tool_error(ToolErrorCode::store_unavailable,
                           "the purge was interrupted; the tasks it had already removed stay "
                           "removed and running it again removes the rest: " +
                               cause));
        }
        return json{{"ok", true}, {"purged", purged->purged}};
    });
}

}  // namespace

std::span<const std::string_view> task_tool_names() { return kTaskToolNames; }

// The five required fields are those that task_to_json sets without a condition. The others may be
// missing, and the descriptions say what their absence means.
json task_object_schema() {
    json properties{
        {"id", json{{"type", "integer"}}},
        {"title", json{{"type", "string"}}},
        {"description", described(json{{"type", "string"}}, "'' means there is none.")},
        {"state", json{{"type", "string"}, {"enum", state_names()}}},
        {"by", described(json{{"type", "string"}}, "What the writer of the task claimed.")},
        {"at", described(json{{"type", "string"}}, "ISO 8601. Absent if the line did not carry one.")},
        {"project", described(json{{"type", "string"}}, "Absent means no project.")},
        {"priority",
         described(json{{"type", "string"}, {"enum", priority_names()}}, "Absent means no priority.")},
        {"identifiers", json{{"type", "array"}, {"items", json{{"type", "string"}}}}},
    };
    return json{{"type", "object"},
                {"properties", std::move(properties)},
                {"required", json::array({"id", "title", "description", "state", "by"})}};
}

// Describes the object that single_task_result builds, the common answer of get, create, update
// and state change.
json task_result_schema() {
    return json{{"type", "object"},
                {"properties", json{{"ok", json{{"type", "boolean"}}}, {"task", task_object_schema()}}},
                {"required", json::array({"ok", "task"})}};
}

std::vector<ToolEntry> task_tool_entries() {
    // An `enum` in JSON Schema must list null itself for null to be valid; allowing the type is
    // not enough. Only update_task takes this longer list.
    json update_priorities = priority_names();
    update_priorities.push_back(nullptr);
    std::vector<ToolEntry> entries;
    // The maximum in the schema follows kMaxListLimit, but the default is written out in the
    // description and has to be edited along with kDefaultListLimit.
    entries.push_back(tool_descriptor(
        "list_tasks",
        "List the tasks in tarnwick's general task list, newest first. Returns titles and states without "
        "descriptions; call get_task for the full text of one task. By default only tasks that are not done.",
        input_schema(
            json{{"project",
                  described(json{{"type", "string"}}, "Only tasks whose project folder is exactly this.")},
                 {"include_done",
                  described(json{{"type", "boolean"}}, "Include tasks that are done. Default false.")},
                 {"limit", described(json{{"type", "integer"}, {"minimum", 1}, {"maximum", kMaxListLimit}},
                                     "How many tasks at most. Default 50.")}},
            {}),
        json{{"type", "object"},
             {"properties", json{{"ok", json{{"type", "boolean"}}},
                                 {"tasks", json{{"type", "array"}, {"items", list_item_schema()}}},
                                 {"total", described(json{{"type", "integer"}},
                                                     "How many tasks passed the filter, before the limit.")},
                                 {"truncated", json{{"type", "boolean"}}}}},
             {"required", json::array({"ok", "tasks", "total", "truncated"})}},
        {.read_only = true, .destructive = false, .idempotent = true}));
    entries.push_back(tool_descriptor(
        "get_task",
        "Get one task from tarnwick's general task list by its id, including its full description.",
        input_schema(json{{"id", id_property()}}, {"id"}), task_result_schema(),
        {.read_only = true, .destructive = false, .idempotent = true}));
    // Not idempotent: the same call made twice appends two tasks with two ids. `priority` does not
    // offer null here, in line with the refusal in create_task.
    entries.push_back(tool_descriptor(
        "create_task", create_task_description(),
        input_schema(
            json{{"title", described(json{{"type", "string"}}, "One line, the title of the task.")},
                 {"description", described(json{{"type", "string"}}, "The detail. May be several lines.")},
                 {"project", described(json{{"type", "string"}},
                                       "The folder of the project the task belongs to. An empty string "
                                       "means none.")},
                 {"priority", json{{"type", "string"}, {"enum", priority_names()}}}},
            {"title"}),
        task_result_schema(), {.read_only = false, .destructive = false, .idempotent = false}));
    entries.push_back(tool_descriptor(
        "update_task",
        "Change the title and/or the description of an existing task in tarnwick's general task list. Fields "
        "you "
        "omit keep their current value; an empty description removes it. You can also set its priority to "
        "low, "
        "medium or high, or to null to remove it.",
        input_schema(json{{"id", id_property()},
                          {"title", described(json{{"type", "string"}}, "The new title.")},
                          {"description", described(json{{"type", "string"}}, "The new description.")},
                          {"priority", described(json{{"type", json::array({"string", "null"})},
                                                      {"enum", std::move(update_priorities)}},
                                                 "The new priority, or null to remove it.")}},
                     {"id"}),
        task_result_schema(), {.read_only = false, .destructive = false, .idempotent = true}));
    entries.push_back(tool_descriptor(
        "set_task_state",
        "Set the state of an existing task in tarnwick's general task list: pending, planned, implementing "
        "or "
        "done.",
        input_schema(
            json{{"id", id_property()}, {"state", json{{"type", "string"}, {"enum", state_names()}}}},
            {"id", "state"}),
        task_result_schema(), {.read_only = false, .destructive = false, .idempotent = true}));
    // The one tool marked destructive. It is idempotent all the same: a repeated call finds only
    // done tasks that were added or finished since, and otherwise reports 0.
    entries.push_back(tool_descriptor(
        "purge_tasks",
        "Remove every task in state done that belongs to one project from tarnwick's general task list, the "
        "list "
        "the user sees in the application's task panel. This cannot be undone. Tasks in any other state, "
        "tasks of "
        "other projects and tasks without a project are not touched. Returns how many tasks were removed.",
        input_schema(json{{"project", described(json{{"type", "string"}},
                                                "The folder of the project whose done tasks are removed.")}},
                     {"project"}),
        json{{"type", "object"},
             {"properties",
              json{{"ok", json{{"type", "boolean"}}},
                   {"purged", described(json{{"type", "integer"}}, "How many tasks were removed.")}}},
             {"required", json::array({"ok", "purged"})}},
        {.read_only = false, .destructive = true, .idempotent = true}));
    return entries;
}

// Names are compared exactly. An unknown one is reported as `invalid_arguments`, the same code as
// a bad argument value.
ToolOutcome call_task_tool(std::string_view name, const json& arguments) {
    if (name == "list_tasks") return list_tasks(arguments);
    if (name == "get_task") return get_task(arguments);
    if (name == "create_task") return create_task(arguments);
    if (name == "update_task") return update_task(arguments);
    if (name == "set_task_state") return set_task_state(arguments);
    if (name == "purge_tasks") return purge_tasks(arguments);
    return std::unexpected(invalid_argument("unknown tool '" + std::string(name) + "'"));
}

// Optional fields are left out, not sent as null or as an empty value, because the schema declares
// them with plain types. `description` is the exception: it is sent even when empty.
json task_to_json(const TaskRecord& task) {
    json object{{"id", task.id},
                {"title", task.text},
                {"description", task.description},
                {"state", tasks::task_state_text(task.state)},
                {"by", task.by}};
    if (!task.at.empty()) object["at"] = task.at;
    if (task.project) object["project"] = *task.project;
    if (task.priority) object["priority"] = tasks::task_priority_text(*task.priority);
    if (task.identifiers && !task.identifiers->empty()) object["identifiers"] = *task.identifiers;
    return object;
}

// Reports whether there is a description without sending it, which keeps a long list small while
// the agent can still tell which tasks are worth a get_task call.
json task_list_item(const TaskRecord& task) {
    json item = task_to_json(task);
    item.erase("description");
    item["has_description"] = !task.description.empty();
    return item;
}

// `lead` is put in front of the store's message, so a caller can say what had already been saved
// when the failure came.
AppError task_store_tool_error(const AppError& error, std::string_view lead) {
    const auto failure = tasks::describe_task_store_error(error);
    // Title and description errors keep their own codes, since the agent can mend those by
    // changing its arguments; everything else from the store counts as unavailable.
    ToolErrorCode code = ToolErrorCode::store_unavailable;
    if (failure.code == "invalid_title") code = ToolErrorCode::invalid_title;
    if (failure.code == "invalid_description") code = ToolErrorCode::invalid_description;
    return tool_error(code, std::string(lead) + failure.message);
}

}  // namespace tarnwick::mcp
