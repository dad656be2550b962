/*
 * Works on paths purely as text: splits them into components, compares, joins and normalises them,
 * and decides what lies under a root. walk_components sets what a component is, and the counting,
 * prefix and normalising functions build on it, so doubled or trailing separators mean the same to
 * each. join puts components back together. The components are views, not copies, so the path text
 * has to outlive them.
 */
#include "code_languages/paths.h"
#include "core/expected.h"

#include <algorithm>

#include <unicode/unistr.h>

#include "core/utf8.h"

namespace tarnwick::editor::languages {
namespace {

// Calls `each` with every component of the path text; stops when it answers false.
template <class Each>
void walk_components(std::string_view path, Each&& each) {
    // "//a//b/" gives "/", "a" and "b": the empty stretches between separators are passed over.
    std::size_t at = 0;
    if (!path.empty() && path.front() == '/') {
        if (!each(std::string_view("/"))) return;
        at = 1;
    }
    while (at < path.size()) {
        const auto end = std::min(path.find('/', at), path.size());
        if (end > at && !each(path.substr(at, end - at))) return;
        at = end + 1;
    }
}

std::string join(const std::vector<std::string_view>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty() && out != "/") out += '/';
        out += part;
    }
    return out;
}

std::string lower_text(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> out;
    walk_components(path, [&](std::string_view part) {
        out.push_back(part);
        return true;
    });
    return out;
}

bool starts_with_components(std::string_view root, std::string_view path) {
    if (root.empty() || root.starts_with('/') != path.starts_with('/')) return false;
    std::size_t at = 0;
    bool inside = true;
    walk_components(root, [&](std::string_view part) {
        if (part == "/") {
            inside = path.starts_with('/');
            at = 1;
            return inside;
        }
        while (at < path.size() && path[at] == '/') ++at;
        const auto end = std::min(path.find('/', at), path.size());
        // Whole components are compared, so "/a/bc" is not under "/a/b". Once the path has run out
        // the piece is empty and equals no component, so a path shorter than the root fails.
        inside = path.substr(at, end - at) == part;
        at = end;
        return inside;
    });
    return inside;
}

std::size_t component_count(std::string_view path) {
    std::size_t count = 0;
    walk_components(path, [&](std::string_view) { return ++count, true; });
    return count;
}

std::optional<std::string> root_relative_key(const fs::path& root, const fs::path& path) {
    const auto& text = path.native();
    if (!starts_with_components(root.native(), text)) return std::nullopt;
    auto parts = path_components(text);
    // The prefix test guarantees at least as many components as the root has, so the erase stays
    // in range. With root "/w/a", three components, "/w/a/src/x.c" leaves "src/x.c". Only these
    // remaining parts are then tested as UTF-8, not the root's own.
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(component_count(root.native())));
    if (std::ranges::any_of(parts, [](std::string_view part) { return !app::is_valid_utf8(part); }))
        return std::nullopt;
    return join(parts);
}

std::optional<fs::path> lexical_normalize(const fs::path& path) {
    std::vector<std::string_view> kept;
    bool ok = true;
    walk_components(path.native(), [&](std::string_view part) {
        if (part == ".") return true;
        if (part == "..") {
            // "/a/./b/../c" becomes "/a/c", while "/.." fails because the root component is never
            // taken back.
            if (kept.empty() || kept.back() == "/") return ok = false;
            kept.pop_back();
            return true;
        }
        kept.push_back(part);
        return true;
    });
    if (!ok) return std::nullopt;
    return fs::path(join(kept));
}

Expected<fs::path, EditorIoError> resolve_inside_root(const fs::path& root, std::string_view text) {
    auto outside = [&] {
        return std::unexpected(EditorIoError{std::string(text) + " is not inside a root of the Thread",
                                             IoErrorClass::path_outside_root});
    };
    if (text.starts_with('/')) return outside();
    // Climbing is checked before the join, which would hide it: "../x" on root "/w/a" normalises
    // to "/w/x" without failing. The depth may not drop below zero even for a moment, so
    // "a/../../a" is refused at its second "..".
    long depth = 0;
    bool ok = true;
    walk_components(text, [&](std::string_view part) {
        if (part == "..")
            ok = --depth >= 0;
        else if (part != ".")
            ++depth;
        return ok;
    });
    if (!ok) return outside();
    auto joined = lexical_normalize(text.empty() ? root : root / fs::path(text));
    if (!joined) return outside();
    return *joined;
}

std::optional<fs::path> deepest_root_containing(const std::vector<fs::path>& roots, const fs::path& path) {
    const fs::path* best = nullptr;
    std::size_t best_count = 0;
    for (const auto& root : roots) {
        if (!starts_with_components(root.native(), path.native())) continue;
        const auto count = component_count(root.native());
        if (!best || count >= best_count) best = &root, best_count = count;
    }
    return best ? std::optional(*best) : std::nullopt;
}

bool is_within_roots(const std::vector<fs::path>& roots, const fs::path& path) {
    const auto parts = path_components(path.native());
    // Tested first, so a path with ".." is refused even where a root is spelled the same way.
    if (std::ranges::find(parts, "..") != parts.end()) return false;
    return std::ranges::any_of(roots,
                               [&](const fs::path& root) { return path_components(root.native()) == parts; });
}

bool windows_root_text_equal(std::string_view a, std::string_view b) {
    auto form = [](std::string_view text) {
        std::string out(text);
        // Separators are replaced before the cut, so a trailing "/" goes too: "C:/Work/" and
        // "c:\work" compare equal.
        std::ranges::replace(out, '/', '\\');
        while (out.ends_with('\\')) out.pop_back();
        return lower_text(out);
    };
    return form(a) == form(b);
}

bool is_path_or_ancestor_excluded(const ExclusionTest* patterns, const fs::path& path) {
    // A null pointer or an empty function excludes nothing; calling an empty std::function would
    // throw.
    if (!patterns || !*patterns) return false;
    std::string partial;
    bool excluded = false;
    walk_components(path.native(), [&](std::string_view part) {
        if (!partial.empty() && partial != "/") partial += '/';
        partial += part;
        excluded = (*patterns)(partial);
        return !excluded;
    });
    return excluded;
}

}  // namespace tarnwick::editor::languages
