// Appending one record to a JSON-lines file that other processes append to at the same time: the
// whole line goes out in one buffer on a descriptor opened for appending, so two writers never
// interleave inside a line.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace tarnwick::app {

// The value's compact JSON text (object members in byte order) and a line feed.
std::string json_line(const nlohmann::json& value);

// Creates the file's missing folders, opens it for appending (`exclusive`: it must not exist yet)
// and writes `bytes` whole. Fails with the system's text of the failure, or "failed to write whole
// buffer" when a write makes no progress.
Expected<void, std::string> append_to_file(const std::filesystem::path& file, std::string_view bytes,
                                           bool exclusive = false);

}  // namespace tarnwick::app
