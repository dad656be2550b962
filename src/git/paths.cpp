/*
 * Works on paths almost wholly as text; only dir_is_empty touches the disk. Comparison goes
 * through one normalised key, while the last part and the parent are taken from a shared split
 * into root and names. The two functions that accept both separators on every platform split the
 * text themselves, since fs::path on Linux treats '\' as an ordinary character.
 */
#include "git/paths.h"

#include <vector>

#include "core/shared_ops.h"

namespace tarnwick::git {
namespace {

// The parts of a path that count: no empty trailing part, no ".".
struct Parts {
    fs::path root;
    std::vector<fs::path> names;
};

// "/a/./b/" gives the root "/" and the names a and b. A ".." is kept as a name, so callers have to
// deal with it.
Parts parts_of(const fs::path& path) {
    Parts parts{path.root_path(), {}};
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        parts.names.push_back(part);
    }
    return parts;
}

}  // namespace

// "C:\wt\a\" and "C:/wt/a" share the key "C:/wt/a". Inner "." parts and doubled separators are
// kept, and a bare "/" gets the same empty key as an empty path.
std::string path_text_key(const fs::path& path) {
    std::string key = app::to_valid_utf8(path.string());
    for (auto& c : key)
        if (c == '\\') c = '/';
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

std::string path_display(const fs::path& path) { return app::to_valid_utf8(path.string()); }

bool same_path_text(const fs::path& a, const fs::path& b) { return path_text_key(a) == path_text_key(b); }

// Windows does not normalise paths of this form, so the separators, empty parts and "." parts must
// be settled here: "c:/a//./b" becomes "\\?\C:\a\b".
fs::path to_verbatim_path(const fs::path& path) {
    const std::string text = path.string();
    auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    const bool drive_rooted = text.size() >= 3 && text[1] == ':' && is_separator(text[2]) &&
                              ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (!drive_rooted) return path;
    std::string out = "\\\\?\\";
    // Clearing this bit turns a lower-case ASCII letter into upper case: 'c' is 0x63 and becomes
    // 0x43, 'C'. The test above admits letters only.
    out += static_cast<char>(text[0] & ~0x20);
    out += ":\\";
    bool first = true;
    for (std::size_t at = 3; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && !is_separator(text[end])) ++end;
        std::string_view part(text.data() + at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        // Dropping the part before ".." as text could name another folder when that part is a
        // link.
        if (part == "..") return path;
        if (!first) out += '\\';
        out += part;
        first = false;
    }
    return out;
}

bool dir_is_empty(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be listed must not pass for empty, since read_slot_facts calls an empty
    // slot not dirty.
    if (ec) return false;
    return it == fs::directory_iterator();
}

// With root "/w", "a\./b" gives "/w/a/b" and an empty path gives "/w". "a/../b" is refused
// although it would stay inside the root.
std::optional<fs::path> resolve_path_in_root(const fs::path& root, std::string_view path) {
    auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    if (!path.empty() && is_separator(path.front())) return std::nullopt;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return std::nullopt;
    fs::path out = root;
    while (!path.empty()) {
        std::size_t end = 0;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::string_view part = path.substr(0, end);
        path.remove_prefix(end < path.size() ? end + 1 : end);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
    }
    return out;
}

std::optional<std::string> folder_name(const fs::path& path) {
    auto parts = parts_of(path);
    if (parts.names.empty() || parts.names.back() == "..") return std::nullopt;
    return parts.names.back().string();
}

std::optional<fs::path> parent_folder(const fs::path& path) {
    auto parts = parts_of(path);
    if (parts.names.empty()) return std::nullopt;
    fs::path parent = parts.root;
    // Stops before the last name: "/a/b/" gives "/a", and "/a" gives "/".
    for (std::size_t i = 0; i + 1 < parts.names.size(); ++i) parent /= parts.names[i];
    return parent;
}

}  // namespace tarnwick::git
