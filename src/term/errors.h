// Constructors of the terminal error kinds, standing in until the application error table carries
// them: each builds an AppError from what that table has today. error_kind() and error_message()
// read the kind and the user message of either form, so callers and tests do not change when the
// full table replaces this file.
#pragma once

#include <cstdint>
#include <string>

#include "app/error.h"

namespace tarnwick::term {

namespace errors {
using namespace tarnwick::errors;

AppError term_spawn_failed(std::string shell, std::string reason);
AppError term_open_pty_failed(std::string reason);
AppError term_not_found(std::uint32_t id);
AppError term_resize_failed(std::string reason);
AppError term_image_too_large();
AppError term_session_not_found();
AppError term_media_unsupported();
AppError term_image_dir_insecure();
AppError term_failed(std::string reason);
}  // namespace errors

// The camelCase kind ("termNotFound", "noHomeDir", ...).
std::string error_kind(const AppError& error);
// The user message ("no such terminal", ...).
std::string error_message(const AppError& error);

}  // namespace tarnwick::term
