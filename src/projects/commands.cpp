#include "projects/commands.h"

#include "app/events.h"
#include "app/try.h"
#include "projects/governed_create.h"
#include "projects/operations.h"
#include "projects/thread_ids.h"
#include "windows/closing.h"

namespace tarnwick::projects {
namespace {

template <class Record>
std::string list_text(const std::vector<Record>& records) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& record : records) out.push_back(to_json(record));
    return shell::to_wire(out);
}

template <class Record>
void answer_list(app::CommandCall& call, const Result<std::vector<Record>>& result) {
    if (result)
        call.resolve_text(list_text(*result));
    else
        call.reject_error(result.error());
}

Result<ProjectSummary> open_in_window(app::AppState& state, std::string_view label, const fs::path& root) {
    (void)TRY(state.windows.app_window_entry(label));
    auto known = TRY(known_thread_ids(state.threads));
    auto summary = [&]() -> Result<ProjectSummary> {
        auto held = TRY(state.projects.lock_operations());
        return open_project_at_root(state.projects, held, root, known);
    }();
    // A folder whose id is open under another root is only shown; nothing changed.
    if (summary && !summary->duplicate_of) announce_projects_changed(app_events(), {summary->id});
    return summary;
}

// The new project is shown by the calling window, which must exist. projects_changed goes out
// whatever the window check answers: the project exists either way.
Result<void> open_new_project(app::AppState& state, std::string_view label, const ProjectSummary& summary) {
    auto shown = state.windows.app_window_entry(label);
    announce_projects_changed(app_events(), {summary.id});
    if (!shown) return std::unexpected(shown.error());
    return {};
}

Result<ProjectSummary> create_in_window(app::AppState& state, std::string_view label, std::string_view name,
                                        std::string_view foundational, const fs::path& root) {
    auto known = TRY(known_thread_ids(state.threads));
    auto summary = TRY(create_governed_project(state.projects, name, foundational, root, known));
    TRY_VOID(open_new_project(state, label, summary));
    return summary;
}

}  // namespace

Result<void> close_project(app::AppState& state, std::string_view id, bool confirm_live) {
    {
        auto held = TRY(state.projects.lock_operations());
        // No session or run registry exists in this build, so a project has no live work to stop.
        TRY_VOID(mark_project_closed(state.projects, id, confirm_live, LiveWork{}, nullptr));
    }
    announce_projects_changed(app_events(), {std::string(id)});
    return {};
}

EmitEvent app_events() {
    return
        [](std::string_view name, std::string_view payload) { return app::events::try_emit(name, payload); };
}

void projects_list(app::CommandCall call, app::AppState& state) {
    auto known = known_thread_ids(state.threads);
    if (!known) return call.reject_error(known.error());
    answer_list(call, list_projects(state.projects, *known));
}

void projects_recent(app::CommandCall call, app::AppState&) { answer_list(call, recent_projects()); }

void projects_claimed_threads(app::CommandCall call, app::AppState& state) {
    auto known = known_thread_ids(state.threads);
    if (!known) return call.reject_error(known.error());
    call.answer(claimed_thread_ids(*known));
}

void project_open(app::CommandCall call, app::AppState& state) {
    auto label = TRY_ARG(call, window());
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    call.answer(open_in_window(state, label, root.path));
}

void project_close(app::CommandCall call, app::AppState&) {
    auto label = TRY_ARG(call, window());
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto confirm_live = TRY_ARG(call, required<bool>("confirmLive"));
    call.answer(windows::project_close(call.app(), label, id, confirm_live));
}

void project_recent_forget(app::CommandCall call, app::AppState& state) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer(forget_recent_project(app_events(), state.projects, id));
}

void project_reveal(app::CommandCall call, app::AppState&) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer(reveal_project(id));
}

void project_create(app::CommandCall call, app::AppState& state) {
    auto label = TRY_ARG(call, window());
    auto name = TRY_ARG(call, required<std::string>("name"));
    // The foundational document and the root are paths: the tool would resolve relative ones against
    // the program's working folder.
    auto foundational = TRY_ARG(call, required<app::AbsolutePath>("foundational"));
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    // Checked like the others; a window of its own for the project is the windows area's to open.
    (void)TRY_ARG(call, optional<bool>("newWindow"));
    call.answer(create_in_window(state, label, name, foundational.path.string(), root.path));
}

}  // namespace tarnwick::projects
