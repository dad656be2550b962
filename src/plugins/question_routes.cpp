/*
 * Remembers, per plugin, the last question event that went by and the window it went to. The
 * recording sink fills the map as events pass, and `reroute` uses it when a window closes,
 * dropping entries whose question is no longer open. One mutex guards the map in each method that
 * touches it.
 */
#include "plugins/question_routes.h"

namespace tarnwick::plugins {

PluginUiSink QuestionRoutes::recording(PluginUiSink next) {
    // The sink keeps a pointer to this object, which must outlive it.
    return [this, next = std::move(next)](const std::optional<std::string>& window,
                                          const PluginUiEventJson& event) {
        remember(window, event);
        if (next) next(window, event);
    };
}

void QuestionRoutes::remember(const std::optional<std::string>& window, const PluginUiEventJson& event) {
    if (!event || event->value("type", "") != "pluginQuestion") return;
    const auto& question = (*event)["question"];
    if (!question.is_object() || !question["pluginId"].is_string() || !question["question"].is_string())
        return;
    Shown shown{question["pluginId"].get<std::string>(), question["question"].get<std::string>(), window,
                event};
    std::lock_guard lock(mutex_);
    // One entry per plugin: a newer question replaces the older one.
    by_plugin_.insert_or_assign(shown.plugin_id, std::move(shown));
}

void QuestionRoutes::forget(std::string_view plugin_id) {
    std::lock_guard lock(mutex_);
    if (const auto it = by_plugin_.find(plugin_id); it != by_plugin_.end()) by_plugin_.erase(it);
}

std::vector<QuestionRoutes::Shown> QuestionRoutes::reroute(std::string_view closed,
                                                           const std::optional<std::string>& target,
                                                           PendingPluginQuestions& open) {
    std::vector<Shown> moved;
    std::lock_guard lock(mutex_);
    for (auto it = by_plugin_.begin(); it != by_plugin_.end();) {
        auto& shown = it->second;
        // Asked with `mutex_` held, so this call must not come back into this object on the same
        // thread.
        if (!open.plugin_question_open(shown.plugin_id, shown.question_id)) {
            it = by_plugin_.erase(it);
            continue;
        }
        // A question shown in every window has no window here, so it never equals `closed` and
        // stays as it is.
        if (shown.window == closed) {
            shown.window = target;
            moved.push_back(shown);
        }
        ++it;
    }
    return moved;
}

}  // namespace tarnwick::plugins
