// A plugin reader's or check's fault as the application error: the failure the plugin manager gives
// a plugin whose folder, record or view does not fit (pluginInvalid), its text both the message and
// the reason.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "core/error.h"
#include "wasm/fault.h"

namespace tarnwick::plugins {

inline AppError invalid_fault(std::string text) {
    return wasm::plugin_fault(PluginErrorKind::plugin_invalid, std::move(text));
}
inline std::unexpected<AppError> fault(std::string text) {
    return std::unexpected(invalid_fault(std::move(text)));
}
inline std::unexpected<AppError> fault(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace tarnwick::plugins
