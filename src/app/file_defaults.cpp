/*
 * Supplies the two closures the file-defaults state works with: one builds the delivery from the
 * settings hub, the other subscribes it to that hub's listeners. Handing over and refreshing pass
 * the same pair and differ in whether a failure is returned. The closures keep references to state
 * and windows, which must therefore outlive the delivery and the event listener.
 */
#include "app/file_defaults.h"

#include "core/event_listeners.h"
#include "projects/registry.h"
#include "threads/roots.h"
#include "windows/editor_settings.h"
#include "windows/queries.h"

namespace tarnwick::app {
namespace {

using editor::filedefaults::FileDefaultsDelivery;

editor::filedefaults::FileDefaultsState::Make delivery_maker(AppState& state, windows::Context& windows) {
    return [&state, &windows]() -> Result<std::shared_ptr<FileDefaultsDelivery>> {
        auto hub = windows::settings_hub(state.editor_settings, windows);
        // Without a hub no delivery is made, and the hub's error goes back unchanged to whoever
        // asked for one.
        if (!hub) return std::unexpected(hub.error());
        // The hooks look up threads, roots and windows when they are called, so a delivery built
        // once still sees threads added later.
        return std::make_shared<FileDefaultsDelivery>(editor::filedefaults::DeliveryHooks{
            .files = (*hub)->files,
            .thread_roots =
                [&threads = state.threads](std::string_view thread) {
                    return threads::thread_root_paths_or_empty(threads, thread);
                },
            .threads_of_root =
                [&threads = state.threads](const std::filesystem::path& root) {
                    return threads::threads_containing_path(threads, root);
                },
            .window_threads = [&windows] { return windows::window_active_threads(windows); },
            .store =
                [&documents = state.documents](std::string_view thread,
                                               editor::filedefaults::FileDefaults defaults) {
                    documents.store_for_thread(thread)->set_file_defaults(std::move(defaults));
                },
        });
    };
}

editor::filedefaults::FileDefaultsState::Subscribe delivery_subscriber(AppState& state,
                                                                       windows::Context& windows) {
    return [&state, &windows](const std::shared_ptr<FileDefaultsDelivery>& delivery) {
        // The hub the maker just reached is kept, so this finds it.
        if (auto hub = windows::settings_hub(state.editor_settings, windows))
            (*hub)->listeners.subscribe(windows::ListenerRole::file_defaults, delivery);
    };
}

}  // namespace

Result<void> hand_over_file_defaults(AppState& state, windows::Context& windows) {
    return editor::filedefaults::hand_over_file_defaults(state.file_defaults, delivery_maker(state, windows),
                                                         delivery_subscriber(state, windows));
}

// Returns nothing, so a caller such as the event listener below has no failure to handle.
void refresh_file_defaults(AppState& state, windows::Context& windows) {
    editor::filedefaults::refresh_file_defaults(state.file_defaults, delivery_maker(state, windows),
                                                delivery_subscriber(state, windows));
}

void deliver_file_defaults_from_now_on(AppState& state, windows::Context& windows) {
    // Runs at once, so that the first handover does not wait for a project to change.
    refresh_file_defaults(state, windows);
    state.file_defaults.listen_once([&state, &windows] {
        // The event's text is not read: whatever changed, the whole refresh runs.
        return events::listen(std::string(projects::kProjectsChanged), [&state, &windows](std::string_view) {
            refresh_file_defaults(state, windows);
        });
    });
}

}  // namespace tarnwick::app
