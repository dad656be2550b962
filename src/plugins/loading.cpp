/*
 * Reads plugin folders at two depths. Loading one folder parses its manifest and then each
 * language, theme and editor scheme the manifest names, and hands over the results together or not
 * at all. The catalog lists the folders under its roots, reads their manifests and merely checks
 * that the named files exist, so a broken plugin can still be shown with its problem. A folder
 * whose manifest cannot be read is skipped by the catalog, while loading gives it a placeholder
 * manifest and an error.
 */
#include "plugins/loading.h"

#include <algorithm>

#include "plugins/plugin_folders.h"
#include "plugins/plugin_paths.h"

namespace tarnwick::plugins {

namespace {

// The folder's last name as text, invalid sequences replaced.
std::string folder_name(const fs::path& folder) {
    fs::path name = folder.filename();
    // A path with a trailing slash has an empty last name: for "plugins/demo/" the parent path is
    // "plugins/demo", which gives "demo".
    if (name.empty()) name = folder.parent_path().filename();
    return name.string();
}

// Stands in for an unreadable manifest, so the folder still has an id, name and version to be
// listed by. The id is derived from the folder's name and stays the same from one load to the
// next.
PluginManifest placeholder_manifest(const fs::path& folder) {
    PluginManifest manifest;
    manifest.id = placeholder_plugin_id(folder);
    manifest.name = folder_name(folder);
    manifest.version = "0.0.0";
    manifest.valdrune_api = std::string(kPluginApiLevel);
    return manifest;
}

// Changes only A to Z. Bytes of multi-byte characters pass through untouched and the result does
// not depend on the locale.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

// A folder that is missing or cannot be opened gives an empty list. An error while stepping ends
// the walk, and what was found so far is still returned.
std::vector<fs::path> list_plugin_folders(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, which controls the loop: a failed look at one entry must skip that
        // entry, not end the walk.
        std::error_code kind;
        // A "plugin.toml" that is itself a folder makes no plugin.
        if (!fs::is_regular_file(it->path() / "plugin.toml", kind)) continue;
        if (is_plugin_folder(it->path())) out.push_back(it->path());
    }
    // Directory order is unspecified, so sorting by path makes the result repeatable. The catalog
    // relies on it when two folders carry the same id.
    std::stable_sort(out.begin(), out.end());
    return out;
}

// Letters are lowered, digits kept and everything else becomes "-". The folder "My Tool é" gives
// "invalid-my-tool--": the two spaces and the two-byte "é" yield one dash each.
std::string placeholder_plugin_id(const fs::path& folder) {
    const std::string name = folder_name(folder);
    std::string id = "invalid-";
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // One "-" for each character, however many bytes it takes.
        std::size_t length = 1;
        // The lead byte tells the length of a UTF-8 sequence. The tests run from the highest bound
        // down, since 0xF0 would also pass the lower ones.
        if (byte >= 0xF0)
            length = 4;
        else if (byte >= 0xE0)
            length = 3;
        else if (byte >= 0xC0)
            length = 2;
        const char c = static_cast<char>(byte);
        if (length == 1 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            id += c;
        else if (length == 1 && c >= 'A' && c <= 'Z')
            id += static_cast<char>(c - 'A' + 'a');
        else
            id += '-';
        // Limited to the bytes left, so a sequence cut off at the end of the name stops exactly at
        // its end.
        i += std::min(length, name.size() - i);
    }
    return id;
}

// Returns whether the list changed. A command with a known id is replaced where it stands, so it
// keeps its position; an identical one changes nothing and gives false.
bool upsert_command(std::vector<CommandDecl>& commands, const CommandDecl& command) {
    for (auto& held : commands) {
        if (held.id != command.id) continue;
        if (held == command) return false;
        held = command;
        return true;
    }
    commands.push_back(command);
    return true;
}

LoadedPluginFolder load_plugin_folder(const fs::path& folder) {
    LoadedPluginFolder out;
    auto manifest = read_plugin_manifest(folder);
    if (!manifest) {
        out.manifest = placeholder_manifest(folder);
        // manifest_ok is not set on this path, which lets a caller tell the placeholder from a
        // manifest that was really read.
        out.error = manifest.error().message();
        return out;
    }
    out.manifest = std::move(*manifest);
    out.manifest_ok = true;
    // Used once the manifest is good: the result keeps the real manifest and gains the error text.
    // `out` is moved from, so each use must return at once.
    auto fail = [&](std::string text) {
        out.error = std::move(text);
        return std::move(out);
    };
    // Results gather in locals and reach `out` only at the end, so a bad third theme does not
    // leave the first two behind.
    std::vector<CommandDecl> commands;
    // Duplicate ids within one manifest collapse here, with the last declaration winning.
    for (const auto& command : out.manifest.contributes.commands) upsert_command(commands, command);
    std::vector<editor::languages::LanguageConfig> languages;
    for (const auto& file : out.manifest.contributes.languages) {
        auto text = read_plugin_file(folder, file.path, "contributes path");
        if (!text) return fail(text.error().message());
        auto config = editor::languages::parse_plugin_language_config(*text);
        if (!config) return fail(file.path.string() + ": " + config.error().message());
        // A later language with the same id replaces the earlier one and, unlike a command, moves
        // to the end of the list.
        std::erase_if(languages, [&](const auto& held) { return held.id == config->id; });
        languages.push_back(std::move(*config));
    }
    std::vector<ThemeDef> themes;
    for (const auto& declared : out.manifest.contributes.themes) {
        auto text = read_plugin_file(folder, declared.path, "contributes path");
        if (!text) return fail(text.error().message());
        auto theme = parse_theme_text(*text);
        if (!theme) return fail(declared.path.string() + ": " + theme.error().message());
        // The optional scheme is applied before the theme is stored, and a scheme that cannot be
        // read or applied fails the whole folder.
        if (declared.editor_scheme) {
            auto scheme = read_plugin_file(folder, *declared.editor_scheme, "contributes path");
            if (!scheme) return fail(scheme.error().message());
            if (auto laid = apply_editor_scheme(*theme, *scheme); !laid)
                return fail(declared.editor_scheme->string() + ": " + laid.error().message());
        }
        // Must come before the push, which moves the theme and its id away.
        replace_theme_by_id(themes, theme->id);
        themes.push_back(std::move(*theme));
    }
    out.commands = std::move(commands);
    out.languages = std::move(languages);
    out.themes = std::move(themes);
    return out;
}

// Without a resources folder there are no roots, and the catalog comes out empty.
std::vector<fs::path> catalog_roots(const std::optional<fs::path>& resources) {
    if (!resources) return {};
    return {*resources / "plugins"};
}

std::vector<CatalogEntry> catalog_entries(const std::vector<fs::path>& roots) {
    std::vector<CatalogEntry> out;
    for (const auto& root : roots)
        for (const auto& folder : list_plugin_folders(root)) {
            auto manifest = read_plugin_manifest(folder);
            if (!manifest) continue;
            // The first folder with an id wins: an earlier root beats a later one, and within a
            // root the lower path does.
            if (std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.id == manifest->id; }))
                continue;
            CatalogEntry entry{.id = manifest->id,
                               .name = manifest->name,
                               .version = manifest->version,
                               .description = manifest->description,
                               .authors = manifest->authors,
                               .homepage = manifest->homepage,
                               .change_notes = manifest->change_notes,
                               .path = folder,
                               .has_code = manifest->wasm.has_value(),
                               .permissions = manifest->permissions,
                               .commands = manifest->contributes.commands,
                               .language_count = manifest->contributes.languages.size(),
                               .theme_count = manifest->contributes.themes.size()};
            // Only the first missing file is recorded. The entry is listed all the same, with
            // `problem` telling why it is not ready.
            for (const auto* path : manifest_file_refs(*manifest)) {
                std::error_code ec;
                const auto file = resolve_inside_plugin(folder, path->string());
                if (!file || !fs::is_regular_file(*file, ec)) {
                    entry.problem = path->string() + " is missing; build the plugin first";
                    break;
                }
            }
            out.push_back(std::move(entry));
        }
    // Names are compared without regard to ASCII case, so "alpha" comes before "Beta". Entries
    // with equal names keep the order in which they were found.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return lower_ascii(a.name) < lower_ascii(b.name); });
    return out;
}

std::vector<CatalogEntry> read_plugin_catalog(const std::optional<fs::path>& resources) {
    return catalog_entries(catalog_roots(resources));
}

}  // namespace tarnwick::plugins
