/*
 * Reads text out of loosely shaped input without throwing on a mismatch: a string member of a JSON
 * value, and the numbers in a folder's name. The directory-entry overload repairs the name to
 * valid UTF-8, then hands it to the text overload, which does the parsing.
 */
#include "stellwort/shared.h"

#include <charconv>
#include <vector>

#include "core/utf8.h"

namespace tarnwick::stellwort {

std::string json_member_text(const nlohmann::json& value, std::string_view name) {
    if (!value.is_object()) return {};
    const auto found = value.find(std::string(name));
    if (found == value.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

std::optional<VersionDirName> parse_version_dir_name(std::string_view name) {
    std::vector<std::uint32_t> parts;
    // Each round takes one part up to the next dot; "1." fails because its last part is empty.
    for (std::size_t at = 0;;) {
        const auto dot = name.find('.', at);
        std::string_view part =
            name.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        // from_chars takes no plus sign, so one is dropped here; "++1" still fails at the digit
        // check.
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (part.empty()) return std::nullopt;
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Digits beyond 32 bits, such as 4294967296, end here as out of range.
        if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
        parts.push_back(value);
        if (parts.size() > 3) return std::nullopt;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    if (parts.size() < 2) return std::nullopt;
    return VersionDirName{parts[0], parts[1], parts.size() == 3 ? parts[2] : 0, std::string(name)};
}

std::optional<VersionDirName> parse_version_dir_name(const std::filesystem::directory_entry& entry) {
    return parse_version_dir_name(app::to_valid_utf8(entry.path().filename().string()));
}

}  // namespace tarnwick::stellwort
