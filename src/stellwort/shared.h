// Small functions beside the client that other areas call: a JSON member's text, and the version a
// folder's name carries ("1.2" or "1.2.3").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::stellwort {

// The member's text when the value is an object whose member is a string; the empty text otherwise.
std::string json_member_text(const nlohmann::json& value, std::string_view name);

struct VersionDirName {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;  // 0 for a name of two parts
    std::string name;
    auto operator<=>(const VersionDirName&) const = default;
};

// Two or three dot-separated parts, each an optional "+" and decimal digits within 32 bits.
std::optional<VersionDirName> parse_version_dir_name(const std::filesystem::directory_entry& entry);
std::optional<VersionDirName> parse_version_dir_name(std::string_view name);

}  // namespace tarnwick::stellwort
