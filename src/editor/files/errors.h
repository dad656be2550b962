// The file manager's failures as the page gets them: the editor's error of a kind, its message and
// the request's path.
#pragma once

#include <string>
#include <string_view>

#include "core/editor_error.h"
#include "core/error.h"

namespace tarnwick::editor::files {

inline AppError file_error(EditorErrorKind kind, std::string message, std::string_view path) {
    EditorError error;
    error.kind = kind;
    error.message = std::move(message);
    error.path = std::string(path);
    return errors::editor_failure(std::move(error));
}

}  // namespace tarnwick::editor::files
