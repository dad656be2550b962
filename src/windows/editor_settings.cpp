#include "windows/editor_settings.h"

#include <set>

#include "core/atomic_write.h"
#include "core/editor_error.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "editor/settings/generated/root.h"
#include "editor/settings/generated/editor.h"
#include "windows/context.h"
#include "windows/registry.h"
#include "windows/settings_windows.h"
#include "windows/shell_ops.h"

namespace tarnwick::windows {

namespace {

std::string path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

fs::path project_layer_path(const fs::path& root) { return root / ".tarnwick" / "settings.json"; }

struct Layer {
    nlohmann::json content = nlohmann::json::object();
    bool usable = true;
    std::string refusal;  // the passed stored-file limit, when that is why the layer is not usable
};

// A missing file is an empty, usable layer; one that cannot be read, passes the stored-file limits
// or is not a JSON object is ignored whole.
Layer read_layer(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    auto text = app::read_stored_file(path);
    std::string problem;
    std::string refusal;
    if (!text) {
        problem = text.error().message();
        if (text.error() == app::stored_file_too_large()) refusal = problem;
    } else {
        auto json = app::parse_json_bounded<nlohmann::json>(*text, app::kStoredFileLimits, path_text(path));
        if (json && json->is_object()) return {std::move(*json), true, {}};
        if (!json && json.error().limit) refusal = json.error().text;
        problem = refusal.empty() ? "not a JSON object" : refusal;
    }
    app::log_error("[settings] " + path_text(path) + " is ignored whole: " + problem);
    return {nlohmann::json::object(), false, std::move(refusal)};
}

nlohmann::ordered_json layer_json(const fs::path& path, const Layer& layer) {
    nlohmann::ordered_json json;
    json["path"] = path_text(path);
    json["content"] = layer.content;
    json["usable"] = layer.usable;
    return json;
}

std::vector<std::string> split_key(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t dot = key.find('.', at);
        parts.emplace_back(key.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) return parts;
        at = dot + 1;
    }
}

AppError editor_error(editor::EditorErrorKind kind, std::string message, std::string path,
                      std::string key = {}) {
    editor::EditorError error{.kind = kind, .message = std::move(message)};
    error.path = std::move(path);
    error.key = std::move(key);
    return errors::editor_failure(std::move(error));
}

std::optional<fs::path> first_root(SettingsHub& hub, const std::optional<std::string>& thread_id) {
    if (!thread_id || !hub.thread_roots) return std::nullopt;
    auto roots = hub.thread_roots(*thread_id);
    if (roots.empty()) return std::nullopt;
    return roots.front();
}

}  // namespace

AppError app_error_from_settings_error(const SettingsError& error) {
    using enum editor::EditorErrorKind;
    switch (error.kind) {
        case SettingsError::Kind::unusable_layer:
            return editor_error(editor_settings_unreadable,
                                error.subject + " cannot be used as a settings layer: " + error.text,
                                error.subject);
        case SettingsError::Kind::invalid:
            return editor_error(editor_settings_invalid, error.subject + ": " + error.text, {},
                                error.subject);
        case SettingsError::Kind::bundle:
            return errors::settings_bundle_invalid(error.subject, error.text);
        case SettingsError::Kind::limit:
            if (error.limit) return *error.limit;
            break;
        case SettingsError::Kind::io:
            break;
    }
    return editor_error(editor_io, error.subject + " could not be written: " + error.text, error.subject);
}

Result<fs::path> editor_settings_path() {
    auto dir = TRY(app::ui_state_dir());
    return dir / "editor" / "settings.json";
}

nlohmann::ordered_json JsonSettingsFiles::load_settings_file(const std::optional<fs::path>& root) {
    const Layer global = read_layer(global_path_);
    nlohmann::json merged = global.content;
    nlohmann::ordered_json view;
    nlohmann::ordered_json project = nullptr;
    if (root) {
        const fs::path path = project_layer_path(*root);
        const Layer layer = read_layer(path);
        merged.merge_patch(layer.content);
        project = layer_json(path, layer);
    }
    view["settings"] = merged;
    view["defaults"] = nlohmann::ordered_json::object();
    view["global"] = layer_json(global_path_, global);
    view["project"] = project;
    view["globalLayer"] = global.content;
    return view;
}

std::expected<void, SettingsError> JsonSettingsFiles::save_ui_settings_sections(
    const std::optional<fs::path>& root, std::string_view key, const nlohmann::json& value) {
    const std::vector<std::string> parts = split_key(key);
    for (const std::string& part : parts) {
        if (part.empty())
            return std::unexpected(
                SettingsError{SettingsError::Kind::invalid, std::string(key), "not a settings key"});
    }
    const fs::path path = root ? project_layer_path(*root) : global_path_;
    std::lock_guard lock(write_lock());
    Layer layer = read_layer(path);
    if (!layer.usable) {
        return std::unexpected(
            SettingsError{SettingsError::Kind::unusable_layer, path_text(path),
                          layer.refusal.empty() ? "the file is not a JSON object" : layer.refusal});
    }
    nlohmann::json* at = &layer.content;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        nlohmann::json& next = (*at)[parts[i]];
        if (!next.is_object()) next = nlohmann::json::object();
        at = &next;
    }
    (*at)[parts.back()] = value;
    // A key of many parts nests as deep as it has parts: measured before the layer is written.
    std::string text;
    try {
        auto bounded = app::dump_json_bounded(layer.content, 2, app::kStoredFileLimits,
                                              "the new content of " + path_text(path));
        if (!bounded) {
            SettingsError refused{SettingsError::Kind::limit, path_text(path), bounded.error().message()};
            refused.limit = std::move(bounded.error());
            return std::unexpected(std::move(refused));
        }
        text = std::move(*bounded);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(
            SettingsError{SettingsError::Kind::io, path_text(path), app::json_error_text(e.what())});
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (auto written = app::write_file_atomic(path, text, false); !written)
        return std::unexpected(
            SettingsError{SettingsError::Kind::io, path_text(path), written.error().message});
    return {};
}

std::expected<std::pair<std::string, std::string>, std::string> JsonSettingsFiles::parse_settings_export(
    std::string_view bytes) {
    auto parsed = app::parse_json_bounded<nlohmann::json>(bytes, app::kStoredFileLimits, "the settings file");
    if (!parsed && parsed.error().limit) return std::unexpected(std::move(parsed.error().text));
    if (!parsed || !parsed->is_object()) return std::unexpected(std::string("not a settings file"));
    const nlohmann::json& json = *parsed;
    auto kind = json.find("kind");
    if (kind == json.end() || *kind != "tarnwick-settings")
        return std::unexpected(std::string("not a tarnwick settings file"));
    auto settings = json.find("settings");
    if (settings == json.end() || !settings->is_object())
        return std::unexpected(std::string("not a settings file"));
    std::string storage;
    if (auto stored = json.find("storage"); stored != json.end() && stored->is_string()) storage = *stored;
    auto text = app::dump_json_bounded(*settings, 2, app::kStoredFileLimits, "the imported settings");
    if (!text) return std::unexpected(text.error().message());
    return std::pair{std::move(*text), storage};
}

nlohmann::ordered_json settings_change_payload(const SettingsChange& change) {
    nlohmann::ordered_json payload;
    payload["scope"] = to_text(change.scope);
    payload["key"] = change.key;
    if (change.thread_id) payload["threadId"] = *change.thread_id;
    return payload;
}

Result<std::shared_ptr<SettingsHub>> EditorSettingsState::hub(
    const std::function<Result<std::shared_ptr<SettingsHub>>()>& build) {
    std::lock_guard lock(mutex_);
    if (!hub_) hub_ = TRY(build());
    return hub_;
}

std::vector<SettingsSection> workbench_settings_sections() {
    namespace settings = editor::settings;
    return {
        record_section("editor", &settings::deserialize_editor_settings),
        record_section("general", &settings::deserialize_general_settings),
        record_section("appearance", &settings::deserialize_appearance_settings),
        record_section("files", &settings::deserialize_file_settings),
        record_section("notifications", &settings::deserialize_notification_settings),
        record_section("projectStructure", &settings::deserialize_project_structure_settings),
        record_section("vcs", &settings::deserialize_vcs_settings),
        record_section("inspections", &settings::deserialize_inspection_settings),
        record_section("spelling", &settings::deserialize_spelling_settings),
        record_section("terminal", &settings::deserialize_terminal_settings),
        record_section("github", &settings::deserialize_github_settings),
        record_section("proxy", &settings::deserialize_proxy_settings),
        record_section("languages", &settings::deserialize_languages_settings),
        record_section("console", &settings::deserialize_console_settings),
        record_section("debugger", &settings::deserialize_debugger_settings),
        record_section("run", &settings::deserialize_run_settings),
        record_section("externalTools", &settings::read_value<std::vector<settings::ExternalTool>>),
        record_section("tools", &settings::read_value<settings::TextMap<settings::ToolSettings>>),
        record_section("languageServers",
                       &settings::read_value<settings::TextMap<settings::LanguageServerSettings>>),
        record_section("ssh", &settings::deserialize_ssh_settings),
        record_section("deployment", &settings::deserialize_deployment_settings),
        record_section("runTargets", &settings::read_value<std::vector<settings::RunTarget>>),
        record_section("cmake", &settings::deserialize_cmake_settings),
    };
}

void EditorSettingsState::add_section(SettingsSection section) {
    std::lock_guard lock(sections_mutex_);
    sections_.push_back(std::move(section));
}

std::vector<SettingsSection> EditorSettingsState::sections() {
    std::lock_guard lock(sections_mutex_);
    return sections_;
}

Result<std::optional<std::string>> settings_thread_for_window(std::string_view label,
                                                              const WindowRegistry& windows,
                                                              const std::optional<std::string>& requested) {
    if (!is_settings_label(label)) return requested;
    auto owner = TRY(windows.app_window_entry(label.substr(kSettingsPrefix.size())));
    return active_thread_of_project(owner.project);
}

Result<std::shared_ptr<SettingsHub>> settings_hub(EditorSettingsState& state, Context& ctx) {
    return state.hub([&ctx, &state]() -> Result<std::shared_ptr<SettingsHub>> {
        auto path = TRY(editor_settings_path());
        auto hub = std::make_shared<SettingsHub>();
        hub->files = std::make_shared<JsonSettingsFiles>(std::move(path));
        hub->sections = state.sections();
        hub->thread_roots = [&ctx](std::string_view thread_id) {
            std::vector<std::optional<fs::path>> roots;
            auto record = ctx.threads.get_thread(thread_id);
            if (!record) return roots;
            for (const auto& root : record->roots) {
                if (root.worktree.empty())
                    roots.emplace_back(std::nullopt);
                else
                    roots.emplace_back(fs::path(root.worktree));
            }
            return roots;
        };
        hub->on_change = [&ctx](const SettingsChange& change) {
            announce_editor_settings_change(ctx, change);
        };
        return hub;
    });
}

nlohmann::ordered_json load_settings_for_thread(SettingsHub& hub,
                                                const std::optional<std::string>& thread_id) {
    auto view = hub.files->load_settings_file(first_root(hub, thread_id));
    for (const auto& section : hub.sections) {
        view["defaults"][section.name] = section.read(nullptr);
        auto& settings = view["settings"];
        if (!settings.is_object()) settings = nlohmann::ordered_json::object();
        const nlohmann::json given =
            settings.contains(section.name) ? nlohmann::json(settings[section.name]) : nlohmann::json();
        settings[section.name] = section.read(given.is_null() ? nullptr : &given);
    }
    return view;
}

Result<void> set_setting_for_thread(SettingsHub& hub, const std::optional<std::string>& thread_id,
                                    SettingsScope scope, std::string_view key, const nlohmann::json& value) {
    const std::optional<fs::path> root = first_root(hub, thread_id);
    if (scope == SettingsScope::project) {
        if (!thread_id)
            return std::unexpected(errors::thread_not_found("no active thread to hold a project layer"));
        if (!root) {
            return std::unexpected(app_error_from_settings_error(
                {SettingsError::Kind::invalid, std::string(key),
                 "thread '" + *thread_id + "' has no root to hold a project layer"}));
        }
    }
    const std::optional<fs::path> layer_root = scope == SettingsScope::project ? root : std::nullopt;
    if (auto saved = hub.files->save_ui_settings_sections(layer_root, key, value); !saved)
        return std::unexpected(app_error_from_settings_error(saved.error()));
    if (hub.on_change) {
        hub.on_change({std::string(key), scope == SettingsScope::project ? thread_id : std::nullopt, scope});
    }
    notify_settings_subscribers(hub, scope, key, layer_root);
    return {};
}

void notify_settings_subscribers(SettingsHub& hub, SettingsScope scope, std::string_view key,
                                 const std::optional<fs::path>& root) {
    std::vector<SettingsSubscriber> copied;
    {
        std::lock_guard lock(hub.subscribers_mutex);
        copied = hub.subscribers;
    }
    for (const auto& subscriber : copied) subscriber(scope, key, root);
}

std::expected<std::string, SettingsError> import_settings_file(SettingsFiles& files, const fs::path& source) {
    const std::string source_text = path_text(source);
    auto content = app::read_stored_file(source);
    if (!content)
        return std::unexpected(
            SettingsError{SettingsError::Kind::io, source_text, content.error().message()});
    auto parsed = files.parse_settings_export(*content);
    if (!parsed)
        return std::unexpected(SettingsError{SettingsError::Kind::bundle, source_text, parsed.error()});
    std::lock_guard lock(files.write_lock());
    const fs::path& target = files.global_path();
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (ec)
        return std::unexpected(
            SettingsError{SettingsError::Kind::unusable_layer, path_text(target), ec.message()});
    if (auto written = app::write_file_atomic(target, parsed->first, false); !written) {
        return std::unexpected(
            SettingsError{SettingsError::Kind::unusable_layer, path_text(target), written.error().message});
    }
    return parsed->second;
}

Result<std::string> import_global_settings(SettingsHub& hub, const fs::path& source) {
    auto stored = import_settings_file(*hub.files, source);
    if (!stored) return std::unexpected(app_error_from_settings_error(stored.error()));
    if (hub.on_change) hub.on_change({"", std::nullopt, SettingsScope::global});
    notify_settings_subscribers(hub, SettingsScope::global, "", std::nullopt);
    return *stored;
}

void announce_editor_settings_change(Context& ctx, const SettingsChange& change) {
    constexpr std::string_view kEvent = "editor_settings_changed";
    const std::string payload = app::to_wire(settings_change_payload(change));
    auto snapshot = ctx.windows.window_list();
    if (!snapshot) {
        app::log_error("[windows] " + std::string(kEvent) + " reached nobody: " + snapshot.error().message());
        return;
    }
    const std::vector<std::string> open = open_window_labels(ctx.shell);
    std::vector<std::string> recipients;
    if (change.thread_id) {
        for (const ListedWindow& window : *snapshot) {
            auto active = active_thread_of_project(window.project);
            if (!active || *active != *change.thread_id) continue;
            recipients.push_back(window.label);
            const std::string settings = settings_label_of(window.label);
            if (std::ranges::find(open, settings) != open.end()) recipients.push_back(settings);
        }
    } else {
        std::set<std::string> seen;
        for (const std::string& label : open) {
            if (seen.insert(label).second) recipients.push_back(label);
        }
    }
    for (const std::string& label : recipients) {
        if (auto sent = emit_to_window(ctx.shell, label, kEvent, payload); !sent) {
            app::log_error("[windows] " + std::string(kEvent) + " did not reach '" + label +
                           "': " + sent.error());
        }
    }
}

}  // namespace tarnwick::windows
