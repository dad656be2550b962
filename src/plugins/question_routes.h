// Where each plugin's open question was shown, so that a question whose window closes is shown
// again in the window the user works in instead of waiting unseen.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/pending_questions.h"
#include "plugins/runtime.h"

namespace tarnwick::plugins {

class QuestionRoutes {
public:
    struct Shown {
        std::string plugin_id;
        std::string question_id;
        std::optional<std::string> window;  // none: every window
        PluginUiEventJson event;
    };

    // The sink with every pluginQuestion passing through it remembered with its window.
    PluginUiSink recording(PluginUiSink next);
    void remember(const std::optional<std::string>& window, const PluginUiEventJson& event);
    void forget(std::string_view plugin_id);
    // The questions still open that were shown only in the closed window, now recorded under
    // `target`; the caller sends them there.
    std::vector<Shown> reroute(std::string_view closed, const std::optional<std::string>& target,
                               PendingPluginQuestions& open);

private:
    std::mutex mutex_;
    std::map<std::string, Shown, std::less<>> by_plugin_;
};

}  // namespace tarnwick::plugins
