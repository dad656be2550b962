/*
 * Moves one project's tasks between the general list and a JSON document. Export runs in two
 * steps, composing the text in memory and then writing it, so a failure to compose leaves the
 * target file untouched. Import parses the document, checks its header and turns each element into
 * an ImportedTask before add_imported_tasks appends the first entry. That last function takes
 * tasks already checked and works on the register alone, one task after another, with no rollback
 * if an append fails.
 */
#include "tasks/transfer.h"
#include "core/expected.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "core/json_limits.h"
#include "core/utf8.h"
#include "tasks/operations.h"

namespace tarnwick::tasks {

namespace {

using nlohmann::json;

// Export writes these two values and import demands exactly the same ones, so changing either
// makes documents written earlier unreadable here.
constexpr std::string_view kFormat = "tarnwick-tasks";
constexpr std::uint64_t kVersion = 1;

// Builds the text for one faulty key: position 3, key "title" and problem "falta" give "la tarea
// 3: «title» falta".
std::string element_fault(std::size_t position, std::string_view key, std::string_view problem) {
    return "la tarea " + std::to_string(position) + ": «" + std::string(key) + "» " + std::string(problem);
}

}  // namespace

Result<ComposedExport> compose_task_export(const fs::path& general_list, std::string_view project) {
    ComposedExport composed;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& task : read_task_register(general_list)) {
        // The comparison is between an optional and a text, so a task with no project differs from
        // every project, the empty text included, and is left out.
        if (task.project != project) continue;
        nlohmann::ordered_json item = {{"title", task.text}};
        // An empty description and an unset priority are omitted rather than written as empty or
        // null; the import reads a missing key back as the same empty value.
        if (!task.description.empty()) item["description"] = task.description;
        item["state"] = task_state_text(task.state);
        if (task.priority) item["priority"] = task_priority_text(*task.priority);
        list.push_back(std::move(item));
        ++composed.count;
    }
    nlohmann::ordered_json document = {
        {"format", kFormat}, {"version", kVersion}, {"tasks", std::move(list)}};
    // dump throws when a string is not valid UTF-8; the catch turns that into an error result, so
    // no exception leaves this function.
    try {
        composed.text = document.dump(2) + "\n";
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(
            errors::io_error("no se pudo componer la exportación: " + std::string(e.what())));
    }
    return composed;
}

nlohmann::ordered_json to_json(const ExportAnswer& answer) {
    return {{"path", answer.path}, {"count", answer.count}};
}

Result<ExportAnswer> write_task_export(const fs::path& target, const ComposedExport& composed) {
    const std::string shown = app::to_valid_utf8(target.string());
    // Opening with trunc empties an existing file before the first byte is written, so a failure
    // after this point does not bring the old contents back.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out) out.write(composed.text.data(), static_cast<std::streamsize>(composed.text.size()));
    // Closing by hand flushes the buffered bytes while a failure can still be seen; the destructor
    // would drop it. Since each step runs only if the stream is still good, the single test below
    // covers opening, writing and closing.
    if (out) out.close();
    if (!out)
        return std::unexpected(errors::io_error("no se pudo escribir la exportación en «" + shown +
                                                "»: " + std::strerror(errno)));
    return ExportAnswer{shown, composed.count};
}

// Checks title, description, state and priority in that order and stops at the first fault, so an
// element with several faults reports one. Keys other than these four are ignored.
static Expected<ImportedTask, std::string> check_imported_task_text(std::size_t position, const json& value) {
    if (!value.is_object())
        return std::unexpected("la tarea " + std::to_string(position) + " no es un objeto");
    ImportedTask task;
    auto title = value.find("title");
    if (title == value.end()) return std::unexpected(element_fault(position, "title", "falta"));
    if (!title->is_string()) return std::unexpected(element_fault(position, "title", "tiene que ser texto"));
    // The view points into the string held by `value`, so no copy is made until the title has
    // passed both checks. The length limit counts the trimmed text, and the trimmed text is what
    // gets stored.
    const std::string_view trimmed = app::trim_unicode_space(title->get_ref<const std::string&>());
    if (trimmed.empty()) return std::unexpected(element_fault(position, "title", "está vacío"));
    if (scalar_count(trimmed) > kTaskTextMax)
        return std::unexpected(
            element_fault(position, "title", "pasa de " + std::to_string(kTaskTextMax) + " caracteres"));
    task.title = std::string(trimmed);
    // Null counts as absent here and for the priority. The description is kept as written, without
    // trimming, so its outer white space counts towards the limit and in the later comparison for
    // duplicates.
    if (auto description = value.find("description"); description != value.end() && !description->is_null()) {
        if (!description->is_string())
            return std::unexpected(element_fault(position, "description", "tiene que ser texto"));
        task.description = description->get<std::string>();
        if (scalar_count(task.description) > kTaskDescriptionMax)
            return std::unexpected(element_fault(
                position, "description", "pasa de " + std::to_string(kTaskDescriptionMax) + " caracteres"));
    }
    // Unlike the description and priority, the state is required: a missing key gives "falta", and
    // null fails as not being text. Names must match exactly, so "done" passes and "Done" is
    // refused.
    auto state = value.find("state");
    if (state == value.end()) return std::unexpected(element_fault(position, "state", "falta"));
    if (!state->is_string()) return std::unexpected(element_fault(position, "state", "tiene que ser texto"));
    auto named = task_state_named(state->get_ref<const std::string&>());
    if (!named)
        return std::unexpected(
            element_fault(position, "state", "«" + state->get<std::string>() + "» no es un estado"));
    task.state = *named;
    if (auto priority = value.find("priority"); priority != value.end() && !priority->is_null()) {
        if (!priority->is_string())
            return std::unexpected(element_fault(position, "priority", "tiene que ser texto"));
        task.priority = task_priority_named(priority->get_ref<const std::string&>());
        if (!task.priority)
            return std::unexpected(element_fault(
                position, "priority", "«" + priority->get<std::string>() + "» no es una prioridad"));
    }
    return task;
}

Result<ImportedTask> check_imported_task(std::size_t position, const json& value) {
    auto read = check_imported_task_text(position, value);
    if (!read) return std::unexpected(errors::tasks_import_invalid(std::move(read).error()));
    return std::move(*read);
}

nlohmann::ordered_json to_json(const ImportAnswer& answer) {
    return {{"tasks", tasks_json(answer.tasks)}, {"added", answer.added}, {"skipped", answer.skipped}};
}

Result<ImportAnswer> add_imported_tasks(const fs::path& general_list, std::string_view project,
                                        const std::vector<ImportedTask>& tasks, std::string_view origin) {
    // Title and description pairs the project holds before the first append. The set is not
    // extended in the loop, so two equal elements in one import are both added, while running the
    // same import again skips them.
    std::set<std::pair<std::string, std::string>> held;
    for (const auto& task : read_task_register(general_list))
        if (task.project == project) held.emplace(task.text, task.description);
    ImportAnswer answer;
    for (const auto& task : tasks) {
        if (held.contains({task.title, task.description})) {
            ++answer.skipped;
            continue;
        }
        // The lambda lets the add and the state change leave early with their own error, which is
        // then wrapped once below with the progress made so far.
        auto step = [&]() -> Result<void> {
            NewTask add{.text = task.title,
                        .description = task.description.empty()
                                           ? std::nullopt
                                           : std::optional<std::string>(task.description),
                        .project = std::string(project),
                        .priority = task.priority};
            auto offset = add_task(general_list, add);
            if (!offset) return std::unexpected(offset.error());
            // A task starts as pending, so that state needs no second entry.
            if (task.state == TaskState::pending) return {};
            auto id = count_line_feeds_before(general_list, *offset);
            if (!id) return std::unexpected(id.error());
            auto set = set_task_state(general_list, *id, task.state);
            if (!set) return std::unexpected(set.error());
            return {};
        }();
        // Entries already appended stay in the register, so the message gives the number of tasks
        // added before the failure.
        if (!step)
            return std::unexpected(errors::io_error(
                std::string(origin) + " se cortó después de " + std::to_string(answer.added) +
                " tareas, que se quedan en la lista: " + step.error().message()));
        ++answer.added;
    }
    // Folds the file again, so the answer holds the whole general list, with tasks of other
    // projects and entries appended meanwhile, not just the imported ones.
    answer.tasks = read_task_register(general_list);
    return answer;
}

Result<ImportAnswer> import_tasks_document(const fs::path& general_list, std::string_view project,
                                           std::string_view content) {
    auto invalid = [](std::string text) {
        return std::unexpected(errors::tasks_import_invalid(std::move(text)));
    };
    auto parsed = app::parse_json_bounded<json>(content, app::kRequestBodyLimits, "the tasks document");
    if (!parsed) return invalid("el fichero no es JSON: " + parsed.error().text);
    const json& document = *parsed;
    if (!document.is_object()) return invalid("el fichero no es un objeto JSON");
    auto format = document.find("format");
    if (format == document.end() || !format->is_string() || format->get_ref<const std::string&>() != kFormat)
        return invalid("no es una exportación de tareas: «format» tiene que ser «" + std::string(kFormat) +
                       "»");
    auto version = document.find("version");
    // Only a non-negative whole number counts as a version: 2 is reported as "2", while 1.0, "1",
    // -1 and a missing key are all reported as "ninguna".
    const bool whole = version != document.end() && version->is_number_unsigned();
    if (!whole || version->get<std::uint64_t>() != kVersion)
        return invalid("la versión del fichero es " +
                       (whole ? std::to_string(version->get<std::uint64_t>()) : std::string("ninguna")) +
                       " y esta aplicación entiende la " + std::to_string(kVersion));
    auto list = document.find("tasks");
    if (list == document.end() || !list->is_array()) return invalid("«tasks» tiene que ser una lista");
    // Every element is converted before the register is touched, so a fault in the last one leaves
    // the list as it was. Positions in messages count from 1, hence i + 1.
    std::vector<ImportedTask> tasks;
    tasks.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto task = check_imported_task(i + 1, (*list)[i]);
        if (!task) return std::unexpected(std::move(task).error());
        tasks.push_back(std::move(*task));
    }
    return add_imported_tasks(general_list, project, tasks, "la importación");
}

}  // namespace tarnwick::tasks
