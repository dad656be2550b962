/*
 * Gathers what a spell check of one thread needs: the thread's roots, one merged word list, and
 * the custom dictionaries, each marked with whether the project's settings supplied the list.
 */
#include "app/spelling.h"

#include "settings/commands.h"
#include "threads/roots.h"
#include "windows/editor_settings.h"

namespace tarnwick::app {

editor::spell::SpellingSources spelling_sources(AppState& state, windows::Context& windows,
                                                std::string_view thread_id) {
    editor::spell::SpellingSources out;
    out.roots = threads::thread_root_paths_or_empty(state.threads, thread_id);
    auto hub = windows::settings_hub(state.editor_settings, windows);
    if (!hub) return out;
    // Only the first root picks the project layer; a thread without roots loads with nullopt.
    const auto view =
        (*hub)->files->load(out.roots.empty() ? std::nullopt : std::optional(out.roots.front()));
    auto spelling = editor::settings::spelling_words(view);
    out.words = std::move(spelling.ide_words);
    // The words of both layers add up, ide_words first; a word found in both lists stays in twice.
    out.words.insert(out.words.end(), spelling.project_words.begin(), spelling.project_words.end());
    // A list is replaced whole by the layer above: the project's, when it sets one.
    bool from_project = false;
    if (view.project && view.project->values.is_object()) {
        const auto section = view.project->values.find("spelling");
        from_project = section != view.project->values.end() && section->is_object() &&
                       section->contains("customDictionaries");
    }
    for (auto& entry : spelling.custom_dictionaries)
        out.dictionaries.push_back({std::move(entry), from_project});
    return out;
}

}  // namespace tarnwick::app
