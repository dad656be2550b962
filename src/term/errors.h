// The terminal area's error constructors are the application's own.
#pragma once

#include <string>

#include "core/error.h"

namespace tarnwick::term {

namespace errors {
using namespace tarnwick::errors;
}  // namespace errors

// The camelCase kind ("termNotFound", "noHomeDir", ...).
inline std::string error_kind(const AppError& error) { return std::string(error.kind_name()); }
// The user message ("no such terminal", ...).
inline std::string error_message(const AppError& error) { return error.message(); }

}  // namespace tarnwick::term
