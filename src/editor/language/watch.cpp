/*
 * Hands the folder, the event name and the log text to the platform's folder watch, which does the
 * watching; start-up adds the maker's home folder and the application's event sink.
 */
#include "editor/language/watch.h"

#include "core/folders.h"

namespace tarnwick::editor::language {

bool watch_languages_folder(WatchedLanguages& watched, const std::filesystem::path& folder,
                            app::events::EmitEvent emit, platform::WatchTiming timing) {
    return platform::watch_folder_announcing(
        watched, folder, kLanguagesChanged,
        "[languages] the directory could not be watched: ", std::move(emit), timing);
}

void watch_languages_dir(WatchedLanguages& watched) {
    auto home = app::quorrel_home_dir();
    // Without a home folder no watch starts and nothing is logged here.
    if (!home) return;
    watch_languages_folder(watched, *home / "languages", app::events::app_events());
}

}  // namespace tarnwick::editor::language
