#include "vcs/settings.h"

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace tarnwick::vcs
