/*
 * Asks the engine for one identifier's pending development tasks and reshapes its JSON report into
 * a small object with a fixed set of keys. Control runs straight down: refuse option-like values,
 * run the tool, check its exit, parse, check the shape, copy. A failing step returns its error at
 * once, so the object is built from a report whose shape has been checked.
 */
#include "governance/engine/pending.h"

#include "core/json_limits.h"
#include "core/try.h"
#include "governance/engine/driver.h"

namespace tarnwick::governance {

Result<nlohmann::ordered_json> engine_pending_development_tasks(const std::filesystem::path& root,
                                                                const std::string& identifier) {
    using nlohmann::ordered_json;
    constexpr std::string_view label = "tasks --pending";
    if (identifier.starts_with('-') || root.string().starts_with('-'))
        return std::unexpected(errors::engine_failed("`quorrel tasks --pending` was not run: '" + identifier +
                                                     "' or its folder would be read as an option"));
    auto run = run_engine(
        {"tasks", "--pending", "--kind", "development", "--id", identifier, "--json", "-d", root.string()});
    if (!run) return std::unexpected(could_not_run(label, run.error()));
    if (!run->status.success())
        return std::unexpected(errors::engine_failed(engine_exit_text(label, run->status, run->err)));
    auto parsed = app::parse_json_bounded<ordered_json>(run->out, {.max_bytes = kOutputLimit}, "a pending-task report");
    // A parse failure becomes a null value here, so malformed JSON ends in the same error as a
    // report that lacks root or tasks.
    const ordered_json report = parsed ? std::move(*parsed) : ordered_json();
    auto root_text = report.is_object() ? report.find("root") : report.end();
    auto tasks = report.is_object() ? report.find("tasks") : report.end();
    if (!report.is_object() || root_text == report.end() || !root_text->is_string() || tasks == report.end() ||
        !tasks->is_array())
        return std::unexpected(errors::engine_failed(
            "la respuesta de `quorrel tasks --pending` no se pudo leer: falta «root» o «tasks»"));
    // A missing or non-string value turns into null in the result and does not fail the report.
    auto empty = report.find("empty");
    return ordered_json{{"artifact", identifier},
                        {"empty", empty != report.end() && empty->is_string() ? *empty : ordered_json(nullptr)},
                        {"root", *root_text},
                        {"tasks", *tasks},
                        {"offBranch", nullptr}};
}

}  // namespace tarnwick::governance
