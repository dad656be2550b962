// The engine's faults as the application error the plugin manager gives a plugin that does not run
// (pluginFailed): the text names what failed and is both the message and the reason.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "core/error.h"

namespace tarnwick::wasm {

// A plugin's failure of `kind` whose text is both its message and its reason (the plugin readers'
// pluginInvalid is made so too).
inline AppError plugin_fault(plugins::PluginErrorKind kind, std::string text) {
    plugins::PluginError failure{.kind = kind, .message = text};
    failure.reason = std::move(text);
    return errors::plugin_failure(std::move(failure));
}
inline AppError engine_fault(std::string text) {
    return plugin_fault(plugins::PluginErrorKind::plugin_failed, std::move(text));
}
inline std::unexpected<AppError> fault(std::string text) {
    return std::unexpected(engine_fault(std::move(text)));
}
inline std::unexpected<AppError> fault(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace tarnwick::wasm
