/*
 * Turns a path written in a manifest into a file path under the plugin folder, in two steps. The
 * text is first split into plain names and refused if its form is not relative; the names are then
 * walked on disk to see where links lead. The second step relies on the first, so no ".." from the
 * manifest reaches the walk.
 */
#include "plugins/plugin_paths.h"

#include <sys/stat.h>

namespace tarnwick::plugins {

namespace fs = std::filesystem;

namespace {

bool separator(char c) { return c == '/' || c == '\\'; }

// Compared name by name rather than as text, so "/p/ab" does not count as inside "/p/a".
bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *r != *p) return false;
    return true;
}

}  // namespace

std::optional<std::vector<std::string_view>> relative_path_components(std::string_view path) {
    if (path.empty() || separator(path[0])) return std::nullopt;
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    if (drive) return std::nullopt;
    std::vector<std::string_view> names;
    std::size_t at = 0;
    bool first = true;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !separator(path[end])) ++end;
        const auto name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        if (name == "..") return std::nullopt;
        if (name == ".") {
            if (first) return std::nullopt;
            continue;
        }
        first = false;
        // The views point into `path`, so the caller's text must outlive the result. "a//b/./c"
        // gives a, b, c.
        names.push_back(name);
    }
    if (names.empty()) return std::nullopt;
    return names;
}

std::optional<fs::path> resolve_inside_plugin(const fs::path& folder, std::string_view path) {
    const auto names = relative_path_components(path);
    if (!names) return std::nullopt;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(folder, ec);
    if (ec) return std::nullopt;
    fs::path at = folder;
    for (const auto name : *names) {
        at /= fs::path(std::string(name));
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) break;
        if (S_ISLNK(info.st_mode)) {
            fs::path target = fs::read_symlink(at, ec);
            if (ec) return std::nullopt;
            if (target.is_relative()) target = at.parent_path() / target;
            // Further links on the way to the target are resolved too, so a chain of links is
            // judged by where it ends.
            target = fs::weakly_canonical(target.lexically_normal(), ec);
            if (ec || !inside(root, target)) return std::nullopt;
        }
    }
    fs::path out = folder;
    // Built again from all the names, because the walk may have stopped early; links stay
    // unresolved in it.
    for (const auto name : *names) out /= fs::path(std::string(name));
    return out;
}

}  // namespace tarnwick::plugins
