#include "vcs/settings.h"

#include <fstream>
#include <limits>
#include <sstream>

#include "core/folders.h"
#include "core/json_limits.h"
#include "core/store.h"
#include "core/utf8.h"
#include "formats/toml_edit.h"

namespace tarnwick::vcs {

std::optional<fs::path> git_path_from_settings(const fs::path& settings_toml) {
    std::error_code ec;
    auto size = fs::file_size(settings_toml, ec);
    if (ec || size > formats::kTomlMaxBytes) return std::nullopt;
    std::ifstream in(settings_toml, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    auto document = formats::TomlDocument::parse(text.str());
    if (!document) return std::nullopt;
    auto value = document->value_at({"vcs", "git", "path"});
    if (!value.is_string()) return std::nullopt;
    std::string trimmed(app::trim_unicode_space(value.get<std::string>()));
    if (trimmed.empty()) return std::nullopt;
    return fs::path(trimmed);
}

std::optional<fs::path> git_path_from_json_settings(const fs::path& settings_json) {
    auto text = app::read_stored_file(settings_json);
    if (!text) return std::nullopt;
    auto json = app::parse_json_bounded<nlohmann::json>(*text, app::kStoredFileLimits, "the settings");
    if (!json || !json->is_object()) return std::nullopt;
    const nlohmann::json* at = &*json;
    for (const char* part : {"vcs", "git", "executable"}) {
        if (!at->is_object()) return std::nullopt;
        auto it = at->find(part);
        if (it == at->end()) return std::nullopt;
        at = &*it;
    }
    if (!at->is_string()) return std::nullopt;
    std::string trimmed(app::trim_unicode_space(at->get<std::string>()));
    if (trimmed.empty()) return std::nullopt;
    return fs::path(trimmed);
}

std::optional<fs::path> configured_git_path() {
    auto data = app::ui_state_dir();
    if (!data) return std::nullopt;
    if (auto path = git_path_from_json_settings(*data / "editor" / "settings.json")) return path;
    return git_path_from_settings(*data / "editor" / "settings.toml");
}

namespace {

template <class T>
bool read_field(const nlohmann::json& section, const char* key, T& into) {
    auto it = section.find(key);
    if (it == section.end()) return true;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
        into = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
            return false;
        into = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!it->is_array()) return false;
        into.clear();
        for (const auto& item : *it) {
            if (!item.is_string()) return false;
            into.push_back(item.template get<std::string>());
        }
    } else {
        if (!it->is_object()) return false;
        into.clear();
        for (const auto& [name, item] : it->items()) {
            if (!item.is_string()) return false;
            into[name] = item.template get<std::string>();
        }
    }
    return true;
}

}  // namespace

FileSettings file_settings_from_json(const nlohmann::json* section) {
    FileSettings settings;
    if (!section) return settings;
    if (!section->is_object()) return {};
    bool ok = read_field(*section, "autoSave", settings.auto_save) &&
              read_field(*section, "syncOnFocus", settings.sync_on_focus) &&
              read_field(*section, "exclude", settings.exclude) &&
              read_field(*section, "ignoredNames", settings.ignored_names) &&
              read_field(*section, "trimTrailingWhitespace", settings.trim_trailing_whitespace) &&
              read_field(*section, "ensureFinalNewline", settings.ensure_final_newline) &&
              read_field(*section, "localHistoryDays", settings.local_history_days) &&
              read_field(*section, "localHistoryMaxMb", settings.local_history_max_mb) &&
              read_field(*section, "fileTypes", settings.file_types) &&
              read_field(*section, "fileTypeOverrides", settings.file_type_overrides);
    if (!ok) return {};
    return settings;
}

nlohmann::ordered_json to_json(const FileSettings& settings) {
    nlohmann::ordered_json out;
    out["autoSave"] = settings.auto_save;
    out["syncOnFocus"] = settings.sync_on_focus;
    out["exclude"] = settings.exclude;
    out["ignoredNames"] = settings.ignored_names;
    out["trimTrailingWhitespace"] = settings.trim_trailing_whitespace;
    out["ensureFinalNewline"] = settings.ensure_final_newline;
    out["localHistoryDays"] = settings.local_history_days;
    out["localHistoryMaxMb"] = settings.local_history_max_mb;
    out["fileTypes"] = settings.file_types;
    out["fileTypeOverrides"] = settings.file_type_overrides;
    return out;
}

}  // namespace tarnwick::vcs
