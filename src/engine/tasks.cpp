/*
 * Runs the tool's `tasks` command and answers questions about tasks from the JSON it prints: what
 * is pending, what blocks a task, which tasks form the first wave, and which features or resources
 * belong to a task or branch. Arguments are checked, one shared helper runs the tool and hands
 * back its output, and a strict reader turns that output into a record the query then searches.
 * Most queries return an error when a step fails, but the blocker query answers none instead.
 * Nothing is cached, so each query that needs the tool runs it afresh.
 */
#include "engine/tasks.h"

#include <algorithm>

#include "core/try.h"
#include "engine/driver.h"
#include "engine/reports.h"

namespace tarnwick::governance {
namespace {

using namespace reports;
using nlohmann::ordered_json;

// A wave's task: its id as a string, or an object with an `id`.
Read<std::string> read_launchable(const Node& node) {
    // The short form, where the string itself is the id.
    if (node.kind == Node::Kind::string) return std::string(node.text);
    if (node.kind == Node::Kind::object) {
        struct Named {
            std::string id;
        };
        static constexpr std::array<Field<Named>, 1> fields{{
            {"id", required, [](const Node& v, Named& r) { return text_into(v, r.id); }},
        }};
        // The fault of the inner read is dropped on purpose of the shared message below: an object
        // without a usable `id` and a value of another type, such as a number, end in the same
        // fault, placed at the end of the node.
        auto named = read_struct(node, "Named", fields);
        if (named) return std::move(named->id);
    }
    return std::unexpected(Fault{"data did not match any variant of untagged enum LaunchableTask", node.end});
}

// Unwraps a wave to its bare ids, in order: `{"tasks": ["a", {"id": "b"}]}` becomes `a`, `b`. A
// wave without `tasks` reads as an empty one and still keeps its place in the flow.
Read<std::vector<std::string>> read_wave(const Node& node) {
    struct Wave {
        std::vector<std::string> tasks;
    };
    static constexpr std::array<Field<Wave>, 1> fields{{
        {"tasks", defaulted, [](const Node& v, Wave& r) { return list_into(v, r.tasks, read_launchable); }},
    }};
    auto wave = read_struct(node, "TasksWave", fields);
    if (!wave) return std::unexpected(wave.error());
    return std::move(wave->tasks);
}

// Gives the waves in the order printed, which the first-wave query relies on. Without `waves` the
// flow is empty, not a fault.
Read<std::vector<std::vector<std::string>>> read_flow(const Node& node) {
    struct Flow {
        std::vector<std::vector<std::string>> waves;
    };
    static constexpr std::array<Field<Flow>, 1> fields{{
        {"waves", defaulted, [](const Node& v, Flow& r) { return list_into(v, r.waves, read_wave); }},
    }};
    auto flow = read_struct(node, "TasksFlow", fields);
    if (!flow) return std::unexpected(flow.error());
    return std::move(flow->waves);
}

// Every member may be missing, so a task can come out with an empty id, branch or feature. The
// queries below guard against those empty values before or while they compare.
Read<ProjectedTask> read_projected(const Node& node) {
    using T = ProjectedTask;
    static constexpr std::array<Field<T>, 4> fields{{
        {"id", defaulted, [](const Node& v, T& r) { return text_into(v, r.id); }},
        {"branch", defaulted, [](const Node& v, T& r) { return text_into(v, r.branch); }},
        {"feature", defaulted, [](const Node& v, T& r) { return text_into(v, r.feature); }},
        {"ownsResources", defaulted, [](const Node& v, T& r) { return texts_into(v, r.owns_resources); }},
    }};
    return read_struct(node, "ProjectedTask", fields);
}

// Serves both the listing of all tasks and the pending output asked for by id. As either member
// may be missing, a document with only `tasks` reads with no waves, and one with only `flow` reads
// with no tasks.
Read<TasksReport> read_tasks(const Node& node) {
    using R = TasksReport;
    static constexpr std::array<Field<R>, 2> fields{{
        {"flow", defaulted,
         [](const Node& v, R& r) -> Done {
             // A fault inside the flow leaves the lambda here as its own result, so the report is
             // refused. The return type is spelled out because `return {}` gives nothing to deduce
             // it from.
             r.waves = TRY(read_flow(v));
             return {};
         }},
        {"tasks", defaulted, [](const Node& v, R& r) { return list_into(v, r.tasks, read_projected); }},
    }};
    return read_struct(node, "TasksReport", fields);
}

// The id is the one member a pending task can't do without; the others keep the record's defaults
// when they are missing.
Read<PendingDevelopmentTask> read_development_task(const Node& node) {
    using T = PendingDevelopmentTask;
    static constexpr std::array<Field<T>, 6> fields{{
        {"id", required, [](const Node& v, T& r) { return text_into(v, r.id); }},
        {"summary", defaulted, [](const Node& v, T& r) { return text_into(v, r.summary); }},
        {"status", defaulted, [](const Node& v, T& r) { return text_into(v, r.status); }},
        {"ready", defaulted, [](const Node& v, T& r) { return flag_into(v, r.ready); }},
        {"blockedBy", defaulted, [](const Node& v, T& r) { return texts_into(v, r.blocked_by); }},
        {"ownsResources", defaulted, [](const Node& v, T& r) { return texts_into(v, r.owns_resources); }},
    }};
    return read_struct(node, "PendingDevelopmentTask", fields);
}

// `kind` and `spec` may also be null. An empty string is kept as it is here and turned into none
// later, by the query that returns the list.
Read<PendingTask> read_pending_task(const Node& node) {
    using T = PendingTask;
    static constexpr std::array<Field<T>, 10> fields{{
        {"id", required, [](const Node& v, T& r) { return text_into(v, r.id); }},
        {"summary", defaulted, [](const Node& v, T& r) { return text_into(v, r.summary); }},
        {"status", defaulted, [](const Node& v, T& r) { return text_into(v, r.status); }},
        {"kind", defaulted, [](const Node& v, T& r) { return optional_text_into(v, r.kind); }},
        {"spec", defaulted, [](const Node& v, T& r) { return optional_text_into(v, r.spec); }},
        {"dependsOn", defaulted, [](const Node& v, T& r) { return texts_into(v, r.depends_on); }},
        {"ready", defaulted, [](const Node& v, T& r) { return flag_into(v, r.ready); }},
        {"blockedBy", defaulted, [](const Node& v, T& r) { return texts_into(v, r.blocked_by); }},
        {"pending", defaulted, [](const Node& v, T& r) { return flag_into(v, r.pending); }},
        {"ownsResources", defaulted, [](const Node& v, T& r) { return texts_into(v, r.owns_resources); }},
    }};
    return read_struct(node, "PendingTask", fields);
}

// The record's `artifact` is not read from the document; the query that ran the tool fills it in.
Read<PendingReport> read_pending(const Node& node) {
    using R = PendingReport;
    static constexpr std::array<Field<R>, 3> fields{{
        {"root", defaulted, [](const Node& v, R& r) { return text_into(v, r.root); }},
        {"empty", defaulted, [](const Node& v, R& r) { return optional_text_into(v, r.empty); }},
        {"tasks", defaulted,
         [](const Node& v, R& r) { return list_into(v, r.tasks, read_development_task); }},
    }};
    return read_struct(node, "PendingReport", fields);
}

// Neither `artifact` nor `off_branch` is read here: a report taken straight from text has both at
// their defaults.
Read<PendingTasksReport> read_task_list(const Node& node) {
    using R = PendingTasksReport;
    static constexpr std::array<Field<R>, 3> fields{{
        {"root", defaulted, [](const Node& v, R& r) { return text_into(v, r.root); }},
        {"empty", defaulted, [](const Node& v, R& r) { return optional_text_into(v, r.empty); }},
        {"tasks", defaulted, [](const Node& v, R& r) { return list_into(v, r.tasks, read_pending_task); }},
    }};
    return read_struct(node, "PendingTasksReport", fields);
}

Read<TaskStatusDocument> read_status(const Node& node) {
    using D = TaskStatusDocument;
    static constexpr std::array<Field<D>, 2> fields{{
        {"changed", defaulted, [](const Node& v, D& r) { return flag_into(v, r.changed); }},
        {"file", defaulted, [](const Node& v, D& r) { return text_into(v, r.file); }},
    }};
    return read_struct(node, "TaskStatusDocument", fields);
}

// The entries of `tasks --pending --id` for the readiness question: `ready` may be null.
struct Entry {
    std::string id;
    // None means the tool didn't say, which the blocker query treats differently from false.
    std::optional<bool> ready;
    std::vector<std::string> blocked_by;
};

Read<Entry> read_entry(const Node& node) {
    static constexpr std::array<Field<Entry>, 3> fields{{
        {"id", required, [](const Node& v, Entry& r) { return text_into(v, r.id); }},
        {"ready", optional,
         [](const Node& v, Entry& r) -> Done {
             // Read into a plain bool first because `flag_into` can't write to an optional;
             // `r.ready` is set only once the read has succeeded.
             bool ready = false;
             TRY_VOID(flag_into(v, ready));
             r.ready = ready;
             return {};
         }},
        {"blockedBy", defaulted, [](const Node& v, Entry& r) { return texts_into(v, r.blocked_by); }},
    }};
    return read_struct(node, "Entry", fields);
}

// Reads the same `tasks` member as the pending report but with the smaller entry, so a fault in a
// member the blocker query doesn't use, such as `summary`, can't spoil its answer.
Read<std::vector<Entry>> read_entries(const Node& node) {
    struct Report {
        std::vector<Entry> tasks;
    };
    static constexpr std::array<Field<Report>, 1> fields{{
        {"tasks", defaulted, [](const Node& v, Report& r) { return list_into(v, r.tasks, read_entry); }},
    }};
    auto report = read_struct(node, "Report", fields);
    if (!report) return std::unexpected(report.error());
    return std::move(report->tasks);
}

// Gives the queries one wording for output that could not be read, with the fault and its place at
// the end.
AppError unreadable(std::string_view fault) {
    return errors::engine_failed("la proyección de `quorrel tasks` no se pudo leer: " + std::string(fault));
}

// Tells three failures apart, in this order: no tool found, a run that could not be made, and a
// run that ended with a failing status, whose error output goes into the message. The printed text
// is returned only after a successful status.
Result<std::string> tasks_output(std::vector<std::string> arguments) {
    if (!find_engine()) return std::unexpected(errors::engine_unavailable(std::string(kModelMinimum)));
    auto run = run_engine(std::move(arguments));
    if (!run) return std::unexpected(could_not_run("tasks", run.error().message()));
    if (!run->status.success())
        return std::unexpected(errors::engine_failed(engine_exit_text("tasks", run->status, run->err)));
    return std::move(run->out);
}

// Does no checking of its own: callers have to turn away an id or folder that starts like an
// option before they build the list.
std::vector<std::string> pending_arguments(const fs::path& dir, std::string_view id) {
    return {"tasks", "--pending", "--id", std::string(id), "--json", "-d", dir.string()};
}

// None is written as null, so the key stays in the output. Both branches name the JSON type
// because the conditional needs a common one.
ordered_json optional_task_text(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

}  // namespace

Result<TasksReport> read_tasks_report(std::string_view text) {
    return read_document<TasksReport>(text, "a task projection", read_tasks);
}
Result<PendingReport> read_pending_report(std::string_view text) {
    return read_document<PendingReport>(text, "a pending report", read_pending);
}
Result<PendingTasksReport> read_pending_tasks_report(std::string_view text) {
    return read_document<PendingTasksReport>(text, "a task list", read_task_list);
}
Result<TaskStatusDocument> read_task_status_document(std::string_view text) {
    return read_document<TaskStatusDocument>(text, "a task status", read_status);
}

// Keys come out in the order written here, since the ordered JSON type keeps insertion order.
ordered_json to_json(const PendingReport& report) {
    ordered_json tasks = ordered_json::array();
    for (const auto& t : report.tasks)
        tasks.push_back({{"id", t.id},
                         {"summary", t.summary},
                         {"status", t.status},
                         {"ready", t.ready},
                         {"blockedBy", t.blocked_by},
                         {"ownsResources", t.owns_resources}});
    return {{"artifact", report.artifact},
            {"empty", optional_task_text(report.empty)},
            {"root", report.root},
            {"tasks", tasks}};
}

ordered_json to_json(const PendingTasksReport& report) {
    ordered_json tasks = ordered_json::array();
    for (const auto& t : report.tasks)
        tasks.push_back({{"id", t.id},
                         {"summary", t.summary},
                         {"status", t.status},
                         {"kind", optional_task_text(t.kind)},
                         {"spec", optional_task_text(t.spec)},
                         {"dependsOn", t.depends_on},
                         {"ready", t.ready},
                         {"blockedBy", t.blocked_by},
                         {"pending", t.pending},
                         {"ownsResources", t.owns_resources}});
    // `offBranch` is always written: null when the record has none, else an object with the
    // expected and the actual branch.
    ordered_json off = nullptr;
    if (report.off_branch)
        off = {{"expected", report.off_branch->expected}, {"actual", report.off_branch->actual}};
    return {{"artifact", report.artifact},
            {"empty", optional_task_text(report.empty)},
            {"root", report.root},
            {"tasks", tasks},
            {"offBranch", off}};
}

// For id `X` and the development kind the line is `tasks --pending --kind development --id X
// --json -d <dir>`; without a kind it is `tasks --id X --json -d <dir>`, so leaving out the kind
// drops `--pending` as well.
Result<std::string> engine_tasks_output(const fs::path& dir, std::string_view id,
                                        std::optional<PendingKind> kind) {
    TRY_VOID(refuse_option_like("tasks", "the id", id));
    TRY_VOID(refuse_option_like("tasks", "the folder", dir.string()));
    std::vector<std::string> arguments{"tasks"};
    if (kind)
        arguments.insert(arguments.end(), {"--pending", "--kind",
                                           *kind == PendingKind::development ? "development" : "governance"});
    arguments.insert(arguments.end(), {"--id", std::string(id), "--json", "-d", dir.string()});
    return tasks_output(std::move(arguments));
}

// No `--id` is passed; the callers below pick out the task or branch they want from the listing.
Result<std::string> engine_all_tasks_output(const fs::path& dir) {
    TRY_VOID(refuse_option_like("tasks", "the folder", dir.string()));
    return tasks_output({"tasks", "--json", "-d", dir.string()});
}

Result<PendingReport> engine_pending_report(const fs::path& dir, std::string_view id, PendingKind kind) {
    auto output = TRY(engine_tasks_output(dir, id, kind));
    auto report = read_pending_report(output);
    if (!report) return std::unexpected(unreadable(report.error().message()));
    // The id asked for, as the reader leaves this field unset.
    report->artifact = std::string(id);
    return std::move(*report);
}

Result<PendingTasksReport> engine_pending_tasks_report(const fs::path& dir, std::string_view id) {
    auto output = TRY(engine_tasks_output(dir, id, std::nullopt));
    auto report = read_pending_tasks_report(output);
    if (!report) return std::unexpected(unreadable(report.error().message()));
    report->artifact = std::string(id);
    // An empty `kind` or `spec` means the same as a missing one, so callers test only for none and
    // the JSON form shows null.
    for (auto& task : report->tasks) {
        if (task.kind && task.kind->empty()) task.kind.reset();
        if (task.spec && task.spec->empty()) task.spec.reset();
    }
    return std::move(*report);
}

// Answers only when it is certain: one entry has this id and its `ready` is false. A refused
// argument, a failed run, an unreadable report, an unknown task and a ready task all give none, so
// none must not be taken to mean that nothing blocks the task.
std::optional<std::vector<std::string>> engine_pending_tasks(const fs::path& dir, std::string_view id) {
    if (id.starts_with('-') || dir.string().starts_with('-')) return std::nullopt;
    auto output = tasks_output(pending_arguments(dir, id));
    if (!output) return std::nullopt;
    auto entries = read_document<std::vector<Entry>>(*output, "a pending report", read_entries);
    if (!entries) return std::nullopt;
    const Entry* found = nullptr;
    for (const auto& entry : *entries) {
        if (entry.id != id) continue;
        // A second entry with the same id makes the answer ambiguous, so neither is used.
        if (found) return std::nullopt;
        found = &entry;
    }
    // Comparing the optional with false covers three cases: true differs, none differs as well,
    // and only a stated false goes on to the blockers.
    if (!found || found->ready != false) return std::nullopt;
    // May be an empty list: the task is not ready but the tool named no blocker, which is not the
    // same answer as none.
    return found->blocked_by;
}

// With the waves `[a, b]` and `[c]` the result is `a`, `b`. It asks for pending tasks without
// naming a kind, and reads the flow, not the task entries.
Result<std::vector<std::string>> engine_first_wave(const fs::path& dir, std::string_view id) {
    TRY_VOID(refuse_option_like("tasks", "the id", id));
    TRY_VOID(refuse_option_like("tasks", "the folder", dir.string()));
    auto output = TRY(tasks_output(pending_arguments(dir, id)));
    auto report = read_tasks_report(output);
    if (!report) return std::unexpected(unreadable(report.error().message()));
    // No waves is a normal answer and gives an empty list; `front()` on an empty vector would be
    // undefined behaviour.
    if (report->waves.empty()) return std::vector<std::string>{};
    return std::move(report->waves.front());
}

// None means that no task with this id has a feature; an error means the listing could not be had
// or read.
Result<std::optional<std::string>> engine_task_feature(const fs::path& dir, std::string_view task_id) {
    // Answered without running the tool. An empty id would otherwise match entries whose missing
    // `id` was read as empty.
    if (task_id.empty()) return std::optional<std::string>{};
    auto output = TRY(engine_all_tasks_output(dir));
    auto report = read_tasks_report(output);
    if (!report) return std::unexpected(unreadable(report.error().message()));
    // An entry with the right id but no feature is passed over, so a later one with the same id
    // can still answer.
    for (const auto& task : report->tasks)
        if (task.id == task_id && !task.feature.empty()) return std::optional<std::string>(task.feature);
    return std::optional<std::string>{};
}

// Works on output the caller already has and runs nothing. An inner none says the task is not in
// the report, while an empty list says it is there and owns nothing; the first entry with the id
// decides.
Result<std::optional<std::vector<std::string>>> task_owned_resources(std::string_view output,
                                                                     std::string_view task_id) {
    auto report = read_tasks_report(output);
    if (!report) return std::unexpected(unreadable(report.error().message()));
    for (const auto& task : report->tasks)
        if (task.id == task_id) return std::optional<std::vector<std::string>>(task.owns_resources);
    return std::optional<std::vector<std::string>>{};
}

Result<std::vector<std::string>> engine_branch_features(const fs::path& dir, std::string_view branch) {
    std::vector<std::string> features;
    // Stops before the tool is run, since an empty branch would match every task whose branch is
    // missing.
    if (branch.empty()) return features;
    auto output = TRY(engine_all_tasks_output(dir));
    auto report = read_tasks_report(output);
    if (!report) return std::unexpected(unreadable(report.error().message()));
    // Keeps the first appearance of each feature, in report order: tasks of this branch with the
    // features `x`, `y`, `x` and an empty one give `x`, `y`. The linear search for duplicates is
    // what preserves that order.
    for (const auto& task : report->tasks)
        if (task.branch == branch && !task.feature.empty() &&
            std::find(features.begin(), features.end(), task.feature) == features.end())
            features.push_back(task.feature);
    return features;
}

}  // namespace tarnwick::governance
