/*
 * Finds installed JDKs and picks the one a server runs on. A folder counts as a JDK when its
 * release file yields a major version and bin/java exists; read_jdk makes that check for the
 * search and for the choice. discover_jdks collects candidate folders in order of preference and
 * keeps the ones that pass, prefer_jdk can move a pinned one to the front, and choose_java_home
 * sets JAVA_HOME when the current one does not fit. Homes are compared in normalized form, so a
 * JDK reached by several paths appears once.
 */
#include "editor/lsp/runtimes/jdk.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#include "core/shared_ops.h"
#include "editor/lsp/runtimes/files.h"
#include "platform/process_lookup.h"

namespace tarnwick::editor::lsp::runtimes {

namespace {

std::string_view unquoted(std::string_view text) {
    text = app::trim_ascii_space(text);
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    return text;
}

bool is_version_separator(char c) { return c == '+' || c == '-' || c == '.' || c == '_'; }

}  // namespace

// The key carries its "=", which keeps "JAVA_VERSION=" from matching a JAVA_VERSION_DATE line. The
// first matching line wins, and its value loses the quotes: JAVA_VERSION="21.0.2" gives 21.0.2.
std::optional<std::string> release_value(std::string_view release, std::string_view key) {
    for (std::string_view line : text_lines(release)) {
        line = app::trim_ascii_space(line);
        if (line.starts_with(key)) return std::string(unquoted(line.substr(key.size())));
    }
    return std::nullopt;
}

// The number before the first separator is the major, except in the old scheme that starts with 1,
// where the second number is: "21.0.2" and "21-ea" give 21, "1.8.0_392" gives 8.
std::optional<std::uint32_t> release_java_major(std::string_view release) {
    auto value = release_value(release, "JAVA_VERSION=");
    if (!value) return std::nullopt;
    std::string_view version = *value;
    const auto first_end = std::ranges::find_if(version, is_version_separator) - version.begin();
    auto first = decimal_u32(version.substr(0, first_end));
    if (!first) return std::nullopt;
    if (*first != 1) return first;
    // A bare "1" has no second number; first_end is then the text's length, and cutting at
    // first_end + 1 would throw.
    if (static_cast<std::size_t>(first_end) >= version.size()) return std::nullopt;
    std::string_view rest = version.substr(first_end + 1);
    return decimal_u32(rest.substr(0, std::ranges::find_if(rest, is_version_separator) - rest.begin()));
}

std::optional<Jdk> read_jdk(const fs::path& folder) {
    auto release = read_utf8_file(folder / "release");
    if (!release || !regular_file_at(folder / "bin" / "java")) return std::nullopt;
    auto major = release_java_major(*release);
    if (!major) return std::nullopt;
    return Jdk{normalized(folder), *major};
}

// Stricter than read_jdk: besides the release file this asks for a compiler and the three modules
// below, so a runtime-only install fails.
bool jdk_is_complete(const fs::path& folder) {
    auto release = read_utf8_file(folder / "release");
    if (!release) return false;
    if (auto image = release_value(*release, "IMAGE_TYPE=")) {
        std::string lower = *image;
        std::ranges::transform(lower, lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == "jre") return false;
    }
    if (!regular_file_at(folder / "bin" / "javac")) return false;
    static constexpr std::string_view kNeeded[] = {"jdk.compiler", "jdk.jdi", "jdk.unsupported"};
    // A MODULES line decides alone; the jmods folder is consulted only when the line is missing.
    // Whole names are compared, so "jdk.jdi" is not found inside a longer name. The tokens are
    // views into `modules`, which lives until the return.
    if (auto modules = release_value(*release, "MODULES=")) {
        std::set<std::string_view> tokens;
        std::string_view rest = *modules;
        for (std::size_t at = rest.find_first_not_of(" \t"); at != std::string_view::npos;) {
            const auto stop = rest.find_first_of(" \t", at);
            tokens.insert(
                rest.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at));
            at = stop == std::string_view::npos ? stop : rest.find_first_not_of(" \t", stop);
        }
        return std::ranges::all_of(kNeeded, [&](std::string_view name) { return tokens.contains(name); });
    }
    return std::ranges::all_of(kNeeded, [&](std::string_view name) {
        return regular_file_at(folder / "jmods" / (std::string(name) + ".jmod"));
    });
}

// Order is preference: JAVA_HOME, then the JDK behind the search path's java, then the search
// roots in turn. Folders that do not exist are added freely, as read_jdk drops them at the end.
std::vector<Jdk> discover_jdks(const LaunchEnvironment& env, std::string_view search_path) {
    std::vector<fs::path> candidates;
    if (env.java_home) candidates.emplace_back(*env.java_home);
    for (const auto& entry : platform::split_path_list(search_path)) {
        const fs::path java = fs::path(entry) / "java";
        if (!regular_file_at(java)) continue;
        // Links are resolved first, so a /usr/bin/java that links to /usr/lib/jvm/x/bin/java leads
        // to /usr/lib/jvm/x and not to /usr.
        const fs::path resolved = normalized(java);
        // The home is two levels above the program; a java directly in the file system's root has
        // no such folder and is passed over.
        if (resolved.has_parent_path() && resolved.parent_path().has_parent_path() &&
            resolved.parent_path() != resolved.parent_path().parent_path())
            candidates.push_back(resolved.parent_path().parent_path());
        // Stops at the first java, the one a shell would run with this path.
        break;
    }
    for (const auto& root : env.jdk_search_roots) {
        std::vector<fs::path> entries;
        std::error_code ec;
        // A root that is missing or fails while being read ends its loop without an exception, and
        // the next root follows.
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        // Directory order is unspecified; sorting gives the same list on each start.
        std::ranges::sort(entries, [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
        for (const auto& entry : entries) {
            // One entry may be a macOS bundle, a Homebrew formula or a plain JDK folder, so the
            // three layouts are tried in that order.
            candidates.push_back(entry / "Contents/Home");
            candidates.push_back(entry / "libexec/openjdk.jdk/Contents/Home");
            candidates.push_back(entry);
        }
    }
    std::vector<Jdk> jdks;
    for (const auto& candidate : candidates) {
        auto jdk = read_jdk(candidate);
        if (!jdk) continue;
        if (std::ranges::none_of(jdks, [&](const Jdk& known) { return known.home == jdk->home; }))
            jdks.push_back(std::move(*jdk));
    }
    return jdks;
}

// The set drops repeats and sorts, so JDKs of 21, 17 and 21 give 17, 21.
std::vector<std::uint32_t> jdk_majors(const std::vector<Jdk>& jdks) {
    std::set<std::uint32_t> majors;
    for (const auto& jdk : jdks) majors.insert(jdk.major);
    return {majors.begin(), majors.end()};
}

// The old occurrence is removed before the insert, so the preferred JDK appears once, and it is
// added even when the search did not find it.
std::vector<Jdk> prefer_jdk(std::vector<Jdk> jdks, const std::optional<Jdk>& preferred) {
    if (!preferred) return jdks;
    std::erase_if(jdks, [&](const Jdk& jdk) { return jdk.home == preferred->home; });
    jdks.insert(jdks.begin(), *preferred);
    return jdks;
}

// max_java is the highest major allowed; without it nothing changes. The entry's own JAVA_HOME is
// judged before the process's, and a current JDK within the bound stays even if a newer one would
// fit.
void choose_java_home(const LaunchEnvironment& env, LanguageServerConfig& spec,
                      std::optional<std::uint32_t> max_java, const std::vector<Jdk>& jdks) {
    if (!max_java) return;
    std::optional<std::string> current;
    if (auto it = spec.env.find("JAVA_HOME"); it != spec.env.end()) {
        current = it->second;
    } else {
        current = env.java_home;
    }
    if (current)
        if (auto jdk = read_jdk(*current); jdk && jdk->major <= *max_java) return;
    // Takes the highest major within the bound: of 25, 21 and 17 with a bound of 21, 25 is passed
    // over and 21 wins. If none fits, JAVA_HOME is left as it was.
    const Jdk* winner = nullptr;
    for (const auto& jdk : jdks)
        if (jdk.major <= *max_java && (!winner || jdk.major >= winner->major)) winner = &jdk;
    if (winner) spec.env["JAVA_HOME"] = path_text(winner->home);
}

}  // namespace tarnwick::editor::lsp::runtimes
