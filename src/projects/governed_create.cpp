#include "projects/governed_create.h"

#include <atomic>

#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "platform/process.h"
#include "platform/process_lookup.h"
#include "projects/busy.h"
#include "projects/engine_model.h"
#include "projects/project_file.h"
#include "projects/recents.h"

namespace tarnwick::projects {
namespace {

constexpr std::string_view init_minimum = "0.18.0";

// Held from the start of a governed creation to its end, whatever the outcome.
std::atomic<bool> creation_in_flight{false};

EngineCommandOutcome outcome_of(const platform::Output& run) {
    EngineCommandOutcome outcome;
    outcome.output = app::trimmed(app::to_valid_utf8(run.out));
    if (auto err = app::trimmed(app::to_valid_utf8(run.err)); !err.empty()) {
        if (!outcome.output.empty()) outcome.output += "\n\n";
        outcome.output += err;
    }
    outcome.exit_code = run.status.as_code();
    outcome.success = run.status.success();
    return outcome;
}


}  // namespace

Result<EngineCommandOutcome> engine_init(std::string_view name, std::string_view foundational,
                                         const fs::path& root) {
    // Each value is one argument after its option; the tool would still read one that begins with
    // '-' as an option of its own.
    const std::string root_text = root.string();
    for (auto [what, value] : {std::pair<std::string_view, std::string_view>{"the name", name},
                               {"the foundational document", foundational},
                               {"the folder", root_text}}) {
        if (value.starts_with('-'))
            return std::unexpected(errors::engine_failed("`quorrel init` was not run: " + std::string(what) +
                                                         " '" + std::string(value) +
                                                         "' begins with '-' and would be read as an option"));
    }
    TRY_VOID(require_engine(init_minimum));
    auto program = platform::find_program_on_path("quorrel");
    if (!program) return std::unexpected(errors::engine_unavailable(std::string(init_minimum)));
    auto run = platform::run_and_capture({.argv = {program->string(), "init", "-n", std::string(name), "-f",
                                                   std::string(foundational), "-d", root.string()}});
    if (!run)
        return std::unexpected(
            errors::engine_failed("could not run `quorrel init`: " + run.error().message()));
    return outcome_of(*run);
}

fs::path engineering_folder(const fs::path& root, std::string_view trimmed_name) {
    return root / (std::string(trimmed_name) + "-engineering");
}

Result<ProjectSummary> create_governed_project(ProjectRegistry& registry, std::string_view name,
                                               std::string_view foundational, const fs::path& root,
                                               const std::vector<std::string>& thread_ids) {
    const std::string project_name = app::trimmed(name);
    if (project_name.empty()) return std::unexpected(errors::empty_name());
    // The name becomes a folder inside the root: a name with a separator or a parent step would
    // put the governance somewhere else.
    const fs::path folder = engineering_folder(root, project_name);
    if (!app::is_single_component(project_name + "-engineering"))
        return std::unexpected(errors::path_outside_root(display_text(folder), display_text(root)));

    auto mark = InFlightMark::take(creation_in_flight);
    if (!mark) return std::unexpected(errors::create_in_flight());
    auto init = TRY(engine_init(project_name, foundational, root));
    if (!init.success) return std::unexpected(errors::init_failed(init.exit_code, init.output));

    auto model = TRY(engine_model(folder));
    auto declared_name = declared_project_name(model);
    if (!declared_name)
        return std::unexpected(errors::engine_failed("el modelo de " + display_text(folder) +
                                                     " no declara nombre de proyecto, y no se inventa uno"));
    return create_project_with_bootstrap_mark(registry, folder, std::move(*declared_name), thread_ids);
}

}  // namespace tarnwick::projects
