// Which folders of a plugins folder are plugins, and the entries of a plugin's listing record:
// its languages and themes, each written as a JSON value or straight into JSON text alike.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "code_languages/definition.h"
#include "plugins/value_sets.h"

namespace tarnwick::plugins {

// It holds a "plugin.toml" and its name does not begin with ".".
bool is_plugin_folder(const std::filesystem::path& entry);

struct ThemeSummary {
    std::string id;
    std::string name;
    ThemeKind kind = ThemeKind::dark;
};

// {id, name, extensions}, the extensions in the definition's order.
nlohmann::ordered_json language_entry_json(const editor::languages::LanguageConfig& language);
void write_language_entry(const editor::languages::LanguageConfig& language, std::string& out);
// {id, name, kind}.
nlohmann::ordered_json theme_entry_json(const ThemeSummary& theme);
void write_theme_entry(const ThemeSummary& theme, std::string& out);

}  // namespace tarnwick::plugins
