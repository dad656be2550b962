// The editor settings as a window sees them: which thread (and so which project layer) a window
// means, the hub built on first use, the change notice delivered to the windows, and the import of
// an exported settings file. The layer files sit behind SettingsFiles; JsonSettingsFiles is the
// plain implementation used until the editor's own settings store takes its place.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "editor/settings/generated/commands.h"
#include "editor/settings/reading.h"

namespace tarnwick::windows {

struct Context;

class WindowRegistry;
namespace fs = std::filesystem;

// The layer a change goes to; read as a command argument by the settings rules.
using editor::settings::settings_scope_from_text;
using editor::settings::SettingsScope;
using editor::settings::to_text;

struct SettingsError {
    enum class Kind { unusable_layer, invalid, bundle, limit, io };
    Kind kind = Kind::io;
    std::string subject;  // a path or a key
    std::string text;
    std::optional<AppError> limit;  // Kind::limit: the refusal (jsonTooDeep, jsonTooLarge)
};
AppError app_error_from_settings_error(const SettingsError& error);

// The settings layers on disk, and the lock held while one is written.
class SettingsFiles {
public:
    virtual ~SettingsFiles() = default;
    virtual const fs::path& global_path() const = 0;
    // The settings view of the global layer and, given a root, that root's project layer.
    virtual nlohmann::ordered_json load_settings_file(const std::optional<fs::path>& root) = 0;
    // Writes one setting into the project layer (given a root) or the global one.
    virtual std::expected<void, SettingsError> save_ui_settings_sections(const std::optional<fs::path>& root,
                                                                         std::string_view key,
                                                                         const nlohmann::json& value) = 0;
    // An exported settings file: the text of a global settings file and the stored front-end text.
    virtual std::expected<std::pair<std::string, std::string>, std::string> parse_settings_export(
        std::string_view bytes) = 0;
    std::mutex& write_lock() { return write_lock_; }

private:
    std::mutex write_lock_;
};

// JSON layer files: the global one at `global_path`, a project's at <root>/.tarnwick/settings.json.
class JsonSettingsFiles final : public SettingsFiles {
public:
    explicit JsonSettingsFiles(fs::path global_path) : global_path_(std::move(global_path)) {}
    const fs::path& global_path() const override { return global_path_; }
    nlohmann::ordered_json load_settings_file(const std::optional<fs::path>& root) override;
    std::expected<void, SettingsError> save_ui_settings_sections(const std::optional<fs::path>& root,
                                                                 std::string_view key,
                                                                 const nlohmann::json& value) override;
    std::expected<std::pair<std::string, std::string>, std::string> parse_settings_export(
        std::string_view bytes) override;

private:
    fs::path global_path_;
};

// <data folder>/editor/settings.json.
Result<fs::path> editor_settings_path();

struct SettingsChange {
    std::string key;  // empty: the whole layer changed
    std::optional<std::string> thread_id;
    SettingsScope scope = SettingsScope::global;
};
// {scope, key, threadId?}
nlohmann::ordered_json settings_change_payload(const SettingsChange& change);

using SettingsSubscriber =
    std::function<void(SettingsScope scope, std::string_view key, const std::optional<fs::path>& root)>;

// A section of the settings model: its reader gives the section's value read over its defaults (a
// field left out keeps its default, a section it cannot read gives the whole default); given
// nothing, the default itself.
struct SettingsSection {
    std::string name;
    std::function<nlohmann::ordered_json(const nlohmann::json* section)> read;
};

// The section of a settings record: read by the record's reader, written by its writer.
template <class Record>
SettingsSection record_section(std::string name, editor::settings::Read<Record> (*read)(const nlohmann::json&)) {
    return {std::move(name), [read](const nlohmann::json* section) {
                Record record{};
                if (section)
                    if (auto given = read(*section)) record = std::move(*given);
                return nlohmann::ordered_json(write_value(record));  // found by the record's namespace
            }};
}


struct SettingsHub {
    std::shared_ptr<SettingsFiles> files;
    // Sections whose defaults the view carries and whose values it shows read over them.
    std::vector<SettingsSection> sections;
    std::function<std::vector<std::optional<fs::path>>(std::string_view thread_id)> thread_roots;
    std::function<void(const SettingsChange&)> on_change;
    std::mutex subscribers_mutex;
    std::vector<SettingsSubscriber> subscribers;
};

// The settings sections: editor, general, appearance, files, notifications, project structure,
// version control, inspections, spelling, terminal, GitHub, and the language and tool sections
// (proxy, languages, console, debugger, run, external tools, tools, language servers, SSH,
// deployment, run targets, CMake).
std::vector<SettingsSection> workbench_settings_sections();

// Holds the hub once it is built.
class EditorSettingsState {
public:
    // Builds the hub on first use; a failed build is answered and tried again next time.
    Result<std::shared_ptr<SettingsHub>> hub(
        const std::function<Result<std::shared_ptr<SettingsHub>>()>& build);
    // Sections the assembly knows the model of; a hub built later carries them.
    void add_section(SettingsSection section);
    std::vector<SettingsSection> sections();

private:
    std::mutex sections_mutex_;
    std::vector<SettingsSection> sections_;
    std::mutex mutex_;
    std::shared_ptr<SettingsHub> hub_;
};

// The thread a window means: the requested one, or for a settings window its owner's active thread.
Result<std::optional<std::string>> settings_thread_for_window(std::string_view label,
                                                              const WindowRegistry& windows,
                                                              const std::optional<std::string>& requested);
Result<std::shared_ptr<SettingsHub>> settings_hub(EditorSettingsState& state, Context& ctx);

nlohmann::ordered_json load_settings_for_thread(SettingsHub& hub,
                                                const std::optional<std::string>& thread_id);
Result<void> set_setting_for_thread(SettingsHub& hub, const std::optional<std::string>& thread_id,
                                    SettingsScope scope, std::string_view key, const nlohmann::json& value);
void notify_settings_subscribers(SettingsHub& hub, SettingsScope scope, std::string_view key,
                                 const std::optional<fs::path>& root);
std::expected<std::string, SettingsError> import_settings_file(SettingsFiles& files, const fs::path& source);
// The import, then the change of the whole global layer told to the windows and subscribers.
Result<std::string> import_global_settings(SettingsHub& hub, const fs::path& source);

// Delivers editor_settings_changed to the windows the change concerns and their settings windows.
void announce_editor_settings_change(Context& ctx, const SettingsChange& change);

}  // namespace tarnwick::windows
