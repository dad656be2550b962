/*
 * Small helpers without shared state for paths, UTC stamps and text. Each takes any input and
 * settles on a usable value, except mcp_run_file_path, which passes on the failure to find the
 * data folder.
 */
#include "app/shared_ops.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "app/folders.h"

namespace tarnwick::app {

// Resolves symbolic links only when the whole path exists. Otherwise the cleaning is textual, so a
// relative path stays relative, and the same path can give another result once it has been
// created.
fs::path normalize_path(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (!ec) return canonical;
    return normalize_lexically(path);
}

// Never touches the disk. /a/./b/../c becomes /a/c, and a/../../b becomes ../b: the first ".."
// removes a, the second finds nothing to remove and is kept.
fs::path normalize_lexically(const fs::path& path) {
    fs::path prefix = path.root_name();
    if (path.has_root_directory()) prefix /= path.root_directory();
    std::vector<fs::path> parts;
    for (const auto& component : path.relative_path()) {
        // A trailing slash shows up as an empty component, so a/ and a come out alike.
        if (component.empty() || component == ".") continue;
        if (component == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        parts.push_back(component);
    }
    fs::path result = prefix;
    for (const auto& part : parts) result /= part;
    return result;
}

// Turns \\?\C:\x into C:\x. The UNC form stays whole, since cutting the same four characters would
// leave UNC\server, which is no longer a network path.
std::string strip_verbatim_prefix(std::string_view text) {
    if (text.starts_with(R"(\\?\)") && !text.starts_with(R"(\\?\UNC\)")) return std::string(text.substr(4));
    return std::string(text);
}

// Times before 1970 are clamped to the epoch. For example 86461 is one day and 61 seconds, giving
// 1970-01-02T00:01:01Z.
std::string utc_stamp_of_seconds(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds at{std::chrono::seconds(seconds < 0 ? 0 : seconds)};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string current_utc_stamp() {
    using namespace std::chrono;
    return utc_stamp_of_seconds(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

std::expected<fs::path, std::string> mcp_run_file_path(std::string_view name, std::uint64_t run) {
    auto data = ui_state_dir();
    if (!data) return std::unexpected(data.error().message());
    return run_file_path(*data / "mcp", name, run);
}

// Valid text comes back unchanged. In the bytes E2 82 41 the lead asks for three, 82 fits and 41
// does not, so E2 82 becomes one replacement character and 41 is read again as the letter A.
std::string to_valid_utf8(std::string_view text) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte (no overlongs, no surrogates).
        std::size_t length = 0;
        // These bounds apply to the second byte only; later ones take the full 80 to BF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead == 0xE0)
            length = 3, low = 0xA0;
        else if (lead == 0xED)
            length = 3, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            length = 3;
        else if (lead == 0xF0)
            length = 4, low = 0x90;
        else if (lead == 0xF4)
            length = 4, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = 4;
        // Zero marks a byte that cannot start a sequence, such as a stray 80 or C0.
        std::size_t valid = length == 0 ? 0 : 1;
        while (valid > 0 && valid < length && i + valid < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + valid]);
            const bool ok = valid == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!ok) break;
            ++valid;
        }
        if (length != 0 && valid == length) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // The longest broken prefix becomes one replacement character.
            out += replacement;
            // Moves on by at least one byte, or the loop would never end on a bad lead.
            i += valid == 0 ? 1 : valid;
        }
    }
    return out;
}

}  // namespace tarnwick::app
