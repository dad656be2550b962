/*
 * Looks up the string at `vcs.git.executable` in the editor settings and gives it back as a path,
 * or nothing. Both entry points that take a file first obtain one settings object, from TOML
 * through the settings view or from JSON merged over the defaults. They then share one lookup, so
 * trimming and the blank rule cannot differ between the two formats.
 */
#include "vcs/settings.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core/json_limits.h"
#include "core/store.h"
#include "core/utf8.h"
#include "settings/layers.h"

namespace tarnwick::vcs {

namespace {

namespace settings = editor::settings;

std::optional<fs::path> executable_of(const nlohmann::json& settings) {
    const auto vcs = settings.find("vcs");
    if (vcs == settings.end() || !vcs->is_object()) return std::nullopt;
    const auto git = vcs->find("git");
    if (git == vcs->end() || !git->is_object()) return std::nullopt;
    const auto executable = git->find("executable");
    if (executable == git->end() || !executable->is_string()) return std::nullopt;
    // `" /usr/bin/git "` becomes `/usr/bin/git`; `"   "` trims to nothing and counts as not
    // configured.
    std::string trimmed(app::trim_unicode_space(executable->get<std::string>()));
    if (trimmed.empty()) return std::nullopt;
    return fs::path(trimmed);
}

}  // namespace

std::optional<fs::path> git_path_from_settings(const fs::path& settings_toml) {
    const auto view = settings::load_settings_view(settings_toml, std::nullopt, false);
    if (!view.global.readable) return std::nullopt;
    return executable_of(view.settings);
}

std::optional<fs::path> git_path_from_json_settings(const fs::path& settings_json) {
    // The user's own file, read as the global layer is: a regular file within the stored-file limit.
    auto text = app::read_plain_file(settings_json, app::kStoredFileLimits.max_bytes);
    if (!text || !*text) return std::nullopt;
    auto values = app::parse_json_bounded<nlohmann::json>(**text, app::kStoredFileLimits, "the settings");
    if (!values || !values->is_object()) return std::nullopt;
    // Starting from the defaults lets a file without the key still yield what they hold for it,
    // but a layer the merge refuses gives no path.
    nlohmann::json accumulated = settings::default_settings_json();
    if (!settings::merge_checked(accumulated, std::move(*values))) return std::nullopt;
    return executable_of(accumulated);
}

std::optional<fs::path> configured_git_path() {
    auto path = settings::editor_settings_path();
    if (!path) return std::nullopt;
    return git_path_from_settings(*path);
}

}  // namespace tarnwick::vcs
