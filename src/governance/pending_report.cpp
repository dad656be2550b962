/*
 * Runs the engine's pending-task listing for one id, turns its JSON text into a PendingReport and
 * writes such a report back out as JSON. The arguments and the engine are checked before the run;
 * the output then goes through read_pending_report, whose member tables tie each key to the
 * function that fills its field. The tables have no row for the artifact, so a report is complete
 * only once engine_pending_report has put the id on it.
 */
#include "governance/pending_report.h"

#include "core/try.h"
#include "governance/engine/driver.h"
#include "governance/engine/reports.h"

namespace tarnwick::governance {

namespace {

using namespace reports;

Read<PendingDevelopmentTask> read_pending_task(const Node& value) {
    using T = PendingDevelopmentTask;
    // Only id is marked required. The array size has to follow the rows: a seventh row without
    // raising the 6 does not compile.
    static constexpr std::array<Field<T>, 6> members{{
        {"id", required, [](const Node& v, T& r) { return text_into(v, r.id); }},
        {"summary", defaulted, [](const Node& v, T& r) { return text_into(v, r.summary); }},
        {"status", defaulted, [](const Node& v, T& r) { return text_into(v, r.status); }},
        {"ready", defaulted, [](const Node& v, T& r) { return flag_into(v, r.ready); }},
        {"blockedBy", defaulted, [](const Node& v, T& r) { return texts_into(v, r.blocked_by); }},
        {"ownsResources", defaulted, [](const Node& v, T& r) { return texts_into(v, r.owns_resources); }},
    }};
    return read_struct(value, "PendingDevelopmentTask", members);
}

Read<PendingReport> read_pending(const Node& value) {
    using R = PendingReport;
    static constexpr std::array<Field<R>, 3> members{{
        {"root", defaulted, [](const Node& v, R& r) { return text_into(v, r.root); }},
        {"empty", optional, [](const Node& v, R& r) { return optional_text_into(v, r.empty); }},
        {"tasks", defaulted, [](const Node& v, R& r) { return list_into(v, r.tasks, &read_pending_task); }},
    }};
    return read_struct(value, "PendingReport", members);
}

}  // namespace

std::expected<PendingReport, std::string> read_pending_report(std::string_view text) {
    return read_document(text, "a pending-task report", &read_pending);
}

nlohmann::ordered_json to_json(const PendingReport& report) {
    auto tasks = nlohmann::ordered_json::array();
    for (const auto& task : report.tasks)
        tasks.push_back({{"id", task.id},
                         {"summary", task.summary},
                         {"status", task.status},
                         {"ready", task.ready},
                         {"blockedBy", task.blocked_by},
                         {"ownsResources", task.owns_resources}});
    // An unset `empty` is written as null instead of being left out, so the front end finds the
    // same four keys in each answer.
    return {{"artifact", report.artifact},
            {"empty", report.empty ? nlohmann::ordered_json(*report.empty) : nlohmann::ordered_json()},
            {"root", report.root},
            {"tasks", std::move(tasks)}};
}

Result<PendingReport> engine_pending_report(const std::filesystem::path& root, const std::string& id,
                                            PendingKind kind) {
    constexpr std::string_view label = "tasks --pending";
    // Both values become arguments of their own on the engine's command line, so one that would
    // read as an option is refused first. A bad id is therefore reported even where the engine is
    // absent or too old.
    TRY_VOID(refuse_option_like(label, "the task id", id));
    TRY_VOID(refuse_option_like(label, "the folder", root.string()));
    TRY_VOID(require_engine(kModelMinimum));
    const std::string kind_text = kind == PendingKind::governance ? "governance" : "development";
    auto output = TRY(engine_output(
        label, {"tasks", "--pending", "--kind", kind_text, "--id", id, "--json", "-d", root.string()}));
    // A run that gave no output is read as empty text, so it meets the strict reader like any
    // other answer instead of passing for an empty report.
    auto report = read_pending_report(output.value_or(""));
    if (!report)
        return std::unexpected(
            errors::engine_failed("la respuesta de `quorrel tasks --pending` no se pudo leer: " + report.error()));
    report->artifact = id;
    return std::move(*report);
}

}  // namespace tarnwick::governance
