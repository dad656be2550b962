/*
 * Tells whether a folder entry holds a plugin, and describes languages and themes for the page in
 * two forms: as a JSON value, or as text appended straight to a string. Both forms of an entry
 * carry the same keys in the same order, so a field added to one belongs in the other too.
 */
#include "plugins/plugin_folders.h"

#include "core/json_text.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

// A probe that fails counts as no plugin instead of throwing.
bool is_plugin_folder(const fs::path& entry) {
    std::error_code ec;
    if (!fs::exists(entry / "plugin.toml", ec)) return false;
    const std::string name = entry.filename().string();
    return !name.starts_with(".");
}

nlohmann::ordered_json language_entry_json(const editor::languages::LanguageConfig& language) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = language.id;
    out["name"] = language.name;
    out["extensions"] = language.extensions;
    return out;
}

// Appends without clearing out, so entries can be written one after another into a larger text;
// separators between entries are the caller's.
void write_language_entry(const editor::languages::LanguageConfig& language, std::string& out) {
    out += "{\"id\":";
    app::append_json_string(out, language.id);
    out += ",\"name\":";
    app::append_json_string(out, language.name);
    out += ",\"extensions\":[";
    for (std::size_t i = 0; i < language.extensions.size(); ++i) {
        // No comma before the first: two extensions give ["a","b"], none gives [].
        if (i) out += ',';
        app::append_json_string(out, language.extensions[i]);
    }
    out += "]}";
}

nlohmann::ordered_json theme_entry_json(const ThemeSummary& theme) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = theme.id;
    out["name"] = theme.name;
    out["kind"] = theme_kind_name(theme.kind);
    return out;
}

void write_theme_entry(const ThemeSummary& theme, std::string& out) {
    out += "{\"id\":";
    app::append_json_string(out, theme.id);
    out += ",\"name\":";
    app::append_json_string(out, theme.name);
    out += ",\"kind\":";
    write_json_name(theme_kind_name(theme.kind), out);
    out += '}';
}

}  // namespace tarnwick::plugins
