/*
 * Reads the file section of the editor settings for a root, and gives the languages object a
 * reader that takes its file types from the same hub. Both ask for the hub on each call, so one
 * that could not be reached earlier is tried again. The reader also subscribes a listener that
 * makes the languages forget their file types when settings change.
 */
#include "app/file_settings.h"

#include <atomic>
#include <memory>

#include "core/error_log.h"
#include "windows/editor_settings.h"

namespace tarnwick::app {

std::optional<editor::settings::FileSettings> file_settings_for_root(AppState& state,
                                                                     windows::Context& windows,
                                                                     const std::filesystem::path& root) {
    auto hub = windows::settings_hub(state.editor_settings, windows);
    // The only empty answer: it tells callers that the settings were out of reach, while a missing
    // or bad section gives the defaults.
    if (!hub) return std::nullopt;
    const auto view = windows::settings_view_json((*hub)->files->load(root));
    const auto settings = view.find("settings");
    if (settings == view.end() || !settings->is_object() || !settings->contains("files"))
        return editor::settings::default_file_settings();
    // A bad section gives the whole default, as the settings view reads it.
    auto files = editor::settings::deserialize_file_settings(nlohmann::json(settings->at("files")));
    return files ? std::move(*files) : editor::settings::default_file_settings();
}

void bind_language_file_types(AppState& state, windows::Context& windows) {
    // The hub is built on first use and kept: its subscriber is added once, before anything is kept.
    auto subscribed = std::make_shared<std::atomic<bool>>(false);
    // Both flags sit behind shared pointers so that copies of the reader use the same ones.
    auto logged = std::make_shared<std::atomic<bool>>(false);
    // Lives as long as the reader that holds it.
    auto listener = windows::settings_listener(
        [languages = state.languages](windows::SettingsScope, std::string_view,
                                      const std::optional<std::filesystem::path>&) {
            languages->forget_file_types();
        });
    state.languages->set_file_types_reader(
        [&state, &windows, subscribed, logged,
         listener](const std::filesystem::path& root) -> editor::languages::FileTypes {
            auto hub = windows::settings_hub(state.editor_settings, windows);
            if (!hub) {
                // exchange returns the old value, so only the first failure is logged: five
                // failing reads give one line.
                if (!logged->exchange(true))
                    log_error("[language] the file types of the settings are not read: " +
                              hub.error().message());
                return {};
            }
            // Subscribed before the table is loaded, so a settings change during the load can
            // still reach the listener.
            if (!subscribed->exchange(true))
                (*hub)->listeners.subscribe(windows::ListenerRole::file_defaults, listener);
            auto table = editor::settings::file_type_table((*hub)->files->load(root), root);
            return {std::move(table.file_types), std::move(table.overrides)};
        });
}

}  // namespace tarnwick::app
