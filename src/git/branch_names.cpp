#include "git/branch_names.h"

#include "core/utf8.h"

namespace tarnwick::git {
namespace {

bool is_refused_character(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U' ') return true;
    return std::u32string_view(U"~^:?*[\\").find(c) != std::u32string_view::npos;
}

}  // namespace

bool is_allowed_branch_name(std::string_view name) {
    // "@" stands for HEAD and "HEAD" is HEAD itself; a name under refs/ would not be the ref it reads as.
    if (name.empty() || name == "@" || name == "HEAD") return false;
    if (name.starts_with('-') || name.starts_with('/') || name.starts_with("refs/")) return false;
    if (name.ends_with('/') || name.ends_with('.')) return false;
    for (std::string_view part : {"..", "//", "@{"})
        if (name.find(part) != std::string_view::npos) return false;
    for (std::size_t at = 0; at < name.size();) {
        const auto unit = app::decode_utf8(name.substr(at));
        if (!unit.valid || is_refused_character(unit.code_point)) return false;
        at += unit.length;
    }
    // No part is empty here: "//" and a '/' at either end were refused above.
    for (std::size_t start = 0; start <= name.size();) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.starts_with('.') || part.ends_with(".lock")) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace tarnwick::git
