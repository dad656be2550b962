// The window failures of the inline commands. The application error's table is being completed
// elsewhere; until it carries `windowFailed` {reason} and `unsavedElsewhere` {label, id}, these answer
// `notImplemented` with the same text, so the reason still reaches the page.
#pragma once

#include <optional>
#include <string>

#include "app/error.h"

namespace tarnwick::app {

inline AppError window_failed(std::string reason) { return errors::not_implemented(std::move(reason)); }

inline AppError unsaved_elsewhere(std::string label, std::optional<std::string> /*project_id*/) {
    return errors::not_implemented("the window '" + label +
                                   "' has documents with unsaved changes: the application does not exit.");
}

}  // namespace tarnwick::app
