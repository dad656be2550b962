// Plugin folders turned into what the plugin manager works with: the plugin folders of a folder,
// one folder loaded into its manifest, commands and languages (or the reason why not, under a
// placeholder id, so a broken plugin stays visible), and the catalog shipped in the resources.
// Files are only read here; no plugin code runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "code_languages/definition.h"
#include "plugins/manifest.h"
#include "plugins/themes.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

struct LoadedPluginFolder {
    PluginManifest manifest;
    std::vector<CommandDecl> commands;
    std::vector<editor::languages::LanguageConfig> languages;
    std::vector<ThemeDef> themes;
    std::optional<std::string> error;
    bool manifest_ok = false;
};

// The plugin folders of a folder in ascending path order; none when it cannot be listed.
std::vector<fs::path> list_plugin_folders(const fs::path& folder);

// "invalid-" and the folder's name lower-cased, each character that is not an ASCII letter or digit
// one "-" ("My Plugin!" gives "invalid-my-plugin-").
std::string placeholder_plugin_id(const fs::path& folder);

// Never fails: every problem ends up in `error`.
LoadedPluginFolder load_plugin_folder(const fs::path& folder);

// Appends the command, replaces one of its id that differs in place, or changes nothing (false).
bool upsert_command(std::vector<CommandDecl>& commands, const CommandDecl& command);

struct CatalogEntry {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::vector<std::string> authors;
    std::optional<std::string> homepage;
    std::optional<std::string> change_notes;
    fs::path path;
    bool has_code = false;
    std::vector<Permission> permissions;
    std::vector<CommandDecl> commands;
    std::size_t language_count = 0;
    std::size_t theme_count = 0;
    // "<path> is missing; build the plugin first" for the first declared file that is not there.
    std::optional<std::string> problem;
};

// The resource folder's "plugins", when there is a resource folder.
std::vector<fs::path> catalog_roots(const std::optional<fs::path>& resources);
// The first plugin of an id wins; folders whose manifest cannot be read are left out; sorted by the
// names lower-cased, stably.
std::vector<CatalogEntry> catalog_entries(const std::vector<fs::path>& roots);
std::vector<CatalogEntry> read_plugin_catalog(const std::optional<fs::path>& resources);

}  // namespace tarnwick::plugins
