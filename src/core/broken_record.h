// A stored record that cannot be read is set aside, never rewritten from nothing: renamed
// "<name>.broken-<UTC stamp>" beside itself, so what it held can still be looked at or mended.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/expected.h"

namespace tarnwick::app {

// Renames the file and answers the new name (a second one set aside in the same second gets "-2",
// "-3"…); the rename's error when it could not be done.
Expected<std::string, std::error_code> set_aside_broken(const std::filesystem::path& file);

// "<what> could not be read (<fault>); it was set aside as <name>" or "… nor set aside (<error>)":
// the notice of the log.
std::string set_aside_notice(const std::filesystem::path& file, const std::string& fault,
                             const Expected<std::string, std::error_code>& aside);

}  // namespace tarnwick::app
