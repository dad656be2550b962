/*
 * Small helpers for paths, time stamps and strings, without shared state. normalize_path asks the
 * disk and falls back on normalize_lexically; the current stamp is formatted by
 * utc_stamp_of_seconds, and trimmed copies what trim_ascii_space finds.
 */
#include "core/shared_ops.h"
#include "core/expected.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/folders.h"

namespace tarnwick::app {

fs::path normalize_path(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    // Any failure, not just a missing path, leads to the text form; a relative path then stays
    // relative, while canonical gives an absolute one.
    if (!ec) return canonical;
    return normalize_lexically(path);
}

// "a/b/../../../c" becomes "../c", "/../a" stays as it is and "a/.." becomes an empty path. Pairs
// fold by text, so the result can name another place when a folded name is a link.
fs::path normalize_lexically(const fs::path& path) {
    fs::path prefix = path.root_name();
    if (path.has_root_directory()) prefix /= path.root_directory();
    std::vector<fs::path> parts;
    for (const auto& component : path.relative_path()) {
        // A trailing slash yields an empty component, so "a/b/" becomes "a/b".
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

std::optional<fs::path> absolute_path_of(std::string_view text) {
    // The OS reads a path only up to its first NUL: the rest would be dropped without a word.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path path{std::string(text)};
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::string strip_verbatim_prefix(std::string_view text) {
    // Cut from a UNC path, the four characters would leave `UNC\...`, no longer an absolute path.
    if (text.starts_with(R"(\\?\)") && !text.starts_with(R"(\\?\UNC\)")) return std::string(text.substr(4));
    return std::string(text);
}

std::string utc_stamp_of_seconds(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds at{std::chrono::seconds(seconds < 0 ? 0 : seconds)};
    // 90061 seconds give one whole day and 3661 seconds left: "1970-01-02T01:01:01Z".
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

Expected<fs::path, std::string> mcp_run_file_path(std::string_view name, std::uint64_t run) {
    auto data = ui_state_dir();
    if (!data) return std::unexpected(data.error().message());
    return run_file_path(*data / "mcp", name, run);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string replace_all(std::string_view text, std::string_view needle, std::string_view with) {
    // An empty needle matches without moving `from`, so the loop would never end.
    if (needle.empty()) return std::string(text);
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, from)) {
        out.append(text, from, at - from);
        out += with;
        // Goes on in the source text after the match, so inserted text is not searched: "a" to
        // "aa" turns "aba" into "aabaa".
        from = at + needle.size();
    }
    out.append(text, from);
    return out;
}

std::string_view trim_ascii_space(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    // "  ab " has first 2 and last 3, so 2 characters; the view points into the caller's text.
    return text.substr(first, last - first + 1);
}

std::string trimmed(std::string_view text) { return std::string(trim_ascii_space(text)); }

}  // namespace tarnwick::app
