/*
 * Answers questions about the windows, such as which project, folder or thread each one shows, and
 * opens external links. Answers are put together from the window registry, the project registry
 * and the shell at each call; nothing is kept here. The functions that return a Result pass
 * registry failures on, while those that return a plain optional or list turn them into an empty
 * answer, so their callers cannot tell a failure from nothing found.
 */
#include "windows/queries.h"

#include <algorithm>

#include "core/editor_error.h"
#include "core/try.h"
#include "platform/open_external.h"
#include "projects/registry.h"
#include "windows/context.h"
#include "windows/settings_windows.h"
#include "windows/shell_ops.h"

namespace tarnwick::windows {

Result<nlohmann::ordered_json> window_context(Context& ctx, std::string_view caller) {
    auto entry = TRY(ctx.windows.app_window_entry(caller));
    const std::size_t count = TRY(ctx.windows.window_count());
    nlohmann::ordered_json reply;
    reply["label"] = std::string(caller);
    // The project is null when there is none, whereas the folder below is left out altogether.
    reply["projectId"] =
        entry.project ? nlohmann::ordered_json(*entry.project) : nlohmann::ordered_json(nullptr);
    reply["windows"] = count;
    if (entry.folder) reply["folder"] = *entry.folder;
    return reply;
}

Result<std::optional<std::string>> window_project(Context& ctx, std::string_view label) {
    auto entry = TRY(ctx.windows.window_entry(label));
    // A label without an entry counts as a window without a project. app_window_project differs
    // here: it fails when the registry refuses the label.
    if (!entry) return std::optional<std::string>{};
    return entry->project;
}

Result<std::optional<std::filesystem::path>> open_project_entry(projects::ProjectRegistry& registry,
                                                                std::string_view project_id) {
    return registry.with_projects(
        [&](const std::vector<projects::RegisteredProject>& open) -> std::optional<std::filesystem::path> {
            for (const auto& project : open) {
                // The root is copied out, so the caller holds nothing that points into the
                // registry's list.
                if (project.id == project_id) return project.root;
            }
            return std::nullopt;
        });
}

std::optional<std::filesystem::path> window_project_root(Context& ctx, std::string_view label) {
    auto project = window_project(ctx, label);
    // Two levels are checked: the lookup may have failed, or it succeeded and the window has no
    // project.
    if (!project || !*project) return std::nullopt;
    auto root = open_project_entry(ctx.projects, **project);
    return root ? *root : std::nullopt;
}

Result<std::optional<std::string>> app_window_project(Context& ctx, std::string_view label) {
    auto entry = TRY(ctx.windows.app_window_entry(label));
    return entry.project;
}

Result<std::optional<std::filesystem::path>> app_window_project_folder(Context& ctx, std::string_view label) {
    auto entry = TRY(ctx.windows.app_window_entry(label));
    // A window without a project may still show a plain folder, which is then the answer. With a
    // project the folder is not consulted, and a project that is not open gives an empty result.
    if (!entry.project)
        return entry.folder ? std::optional<std::filesystem::path>(*entry.folder) : std::nullopt;
    return open_project_entry(ctx.projects, *entry.project);
}

std::optional<std::string> window_showing_thread(Context& ctx, std::string_view thread_id) {
    auto snapshot = ctx.windows.window_list();
    if (!snapshot) return std::nullopt;
    for (const ListedWindow& window : *snapshot) {
        auto active = active_thread_of_project(window.project);
        // When several windows show the thread, the first in the registry's order is named.
        if (active && *active == thread_id) return window.label;
    }
    return std::nullopt;
}

std::vector<std::string> window_active_threads(Context& ctx) {
    std::vector<std::string> threads;
    auto snapshot = ctx.windows.window_list();
    if (!snapshot) return threads;
    for (const ListedWindow& window : *snapshot) {
        if (auto active = active_thread_of_project(window.project)) threads.push_back(std::move(*active));
    }
    // unique removes only equal neighbours, so the sort must come first: t2, t1, t2 becomes t1,
    // t2.
    std::ranges::sort(threads);
    threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
    return threads;
}

std::optional<std::string> focused_window_label(Context& ctx) {
    // Without a focused window the alphabetically smallest open label stands in, which gives the
    // same answer whatever order the shell lists them in: of "settings-main" and "main" it is
    // "main".
    if (auto focused = ctx.shell.focused_window_label()) return focused;
    auto labels = open_window_labels(ctx.shell);
    // min_element on an empty list returns the end, which must not be dereferenced.
    if (labels.empty()) return std::nullopt;
    return *std::ranges::min_element(labels);
}

Result<void> open_external_link(std::string_view url) {
    // Checked before the system opener is involved, since that would also take other schemes such
    // as file. The comparison is case-sensitive, so "HTTPS:" is refused.
    if (!url.starts_with("http:") && !url.starts_with("https:") && !url.starts_with("mailto:")) {
        editor::EditorError refused{
            .kind = editor::EditorErrorKind::editor_link_refused,
            .message = "only http, https and mailto links are opened, not " + std::string(url)};
        refused.url = std::string(url);
        return std::unexpected(errors::editor_failure(std::move(refused)));
    }
    // Success means that the opener was started, not that the page or mail was shown.
    if (auto started = platform::open_external(url); !started) {
        editor::EditorError failed{
            .kind = editor::EditorErrorKind::editor_io,
            .message = "the system opener could not be started: " + started.error().message()};
        return std::unexpected(errors::editor_failure(std::move(failed)));
    }
    return {};
}

}  // namespace tarnwick::windows
