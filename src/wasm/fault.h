// The engine's faults as the application error the plugin manager gives a plugin that does not run
// (pluginFailed): the text names what failed and is both the message and the reason.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "core/error.h"

namespace tarnwick::wasm {

inline AppError engine_fault(std::string text) {
    plugins::PluginError failure{.kind = plugins::PluginErrorKind::plugin_failed, .message = text};
    failure.reason = std::move(text);
    return errors::plugin_failure(std::move(failure));
}
inline std::unexpected<AppError> fault(std::string text) {
    return std::unexpected(engine_fault(std::move(text)));
}
inline std::unexpected<AppError> fault(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace tarnwick::wasm
