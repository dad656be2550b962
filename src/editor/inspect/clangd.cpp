#include "editor/inspect/clangd.h"

#include <algorithm>
#include <vector>

namespace tarnwick::editor::inspect {

namespace {

// A trailing slash gives an empty last component; dropping it makes "/a/b/" and "/a/b" compare
// equal.
std::vector<fs::path> parts(const fs::path& path) {
    std::vector<fs::path> out;
    for (const auto& part : path)
        if (!part.empty()) out.push_back(part);
    return out;
}

bool ends_with_parts(const fs::path& path, std::initializer_list<const char*> tail) {
    const auto p = parts(path);
    // Without this check the subtraction below would step before the start of p.
    if (p.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), p.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](const char* a, const fs::path& b) { return b == a; });
}

// Whole components are compared, so "/a/bc" does not lie under "/a/b".
bool starts_with_parts(const fs::path& path, const fs::path& prefix) {
    const auto p = parts(path), r = parts(prefix);
    return r.size() <= p.size() && std::equal(r.begin(), r.end(), p.begin());
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

bool is_apple_clangd(const fs::path& path) {
    if (path == "/usr/bin/clangd") return true;
    if (!ends_with_parts(path, {"usr", "bin", "clangd"})) return false;
    if (starts_with_parts(path, "/Library/Developer/CommandLineTools")) return true;
    // Climbs from the binary: for
    // /Applications/Xcode-beta.app/Contents/Developer/Toolchains/T/usr/bin/clangd it stops at
    // Toolchains, finds Contents/Developer above it and takes "Xcode-beta.app" as the bundle.
    for (fs::path at = path;; at = at.parent_path()) {
        if (at.filename() == "Toolchains") {
            const auto developer = at.parent_path();
            if (ends_with_parts(developer, {"Contents", "Developer"})) {
                const auto bundle = developer.parent_path().parent_path().filename().string();
                if (bundle.size() > 4 && bundle.starts_with("Xcode") && bundle.ends_with(".app")) return true;
            }
        }
        if (at == at.parent_path() || at.empty()) return false;
    }
}

std::optional<fs::path> map_under_root(const fs::path& mapping_root, const fs::path& path) {
    if (mapping_root == "/") return path;
    auto below = [&](const fs::path& root) -> std::optional<fs::path> {
        if (!starts_with_parts(path, root)) return std::nullopt;
        return fs::path("/") / path.lexically_relative(root);
    };
    if (auto mapped = below(mapping_root)) return mapped;
    std::error_code ec;
    // The path may already be resolved, as on the second try in command_is_apple_clangd, while the
    // root is still spelled through a link.
    auto canonical = fs::canonical(mapping_root, ec);
    return below(ec ? mapping_root : canonical);
}

bool command_is_apple_clangd(const fs::path& mapping_root, const fs::path& command) {
    if (auto mapped = map_under_root(mapping_root, command); mapped && is_apple_clangd(*mapped)) return true;
    std::error_code ec;
    const auto canonical = fs::canonical(command, ec);
    if (ec) return false;
    auto mapped = map_under_root(mapping_root, canonical);
    return mapped && is_apple_clangd(*mapped);
}

bool clang_tidy_config_applies(const fs::path& inspection_root, const fs::path& file_root,
                               const fs::path& file) {
    if (is_file(inspection_root / ".clang-tidy")) return true;
    for (fs::path folder = file.parent_path();; folder = folder.parent_path()) {
        // With file_root "/p" and file "/p/src/a.cpp", "/p/src" and "/p" are searched and "/" ends
        // the walk.
        if (!starts_with_parts(folder, file_root)) return false;
        if (is_file(folder / ".clang-tidy")) return true;
        // "/" is its own parent, so with file_root "/" this is what ends the loop.
        if (folder == folder.parent_path() || folder.empty()) return false;
    }
}

bool clang_tidy_notice_due(const fs::path& command, const fs::path& inspection_root,
                           const fs::path& file_root, std::span<const fs::path> files) {
#ifdef __APPLE__
    // Asked first, so that no folder is searched when the clangd is another one.
    if (!command_is_apple_clangd("/", command)) return false;
    return std::ranges::any_of(
        files, [&](const fs::path& f) { return clang_tidy_config_applies(inspection_root, file_root, f); });
#else
    (void)command, (void)inspection_root, (void)file_root, (void)files;
    return false;
#endif
}

}  // namespace tarnwick::editor::inspect
