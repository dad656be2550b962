// The editor settings as a window sees them: which thread (and so which project layer) a window
// means, the hub built on first use, the change notice delivered to the windows, and the import of
// an exported settings file. The layer files are the settings' own (settings/layers.h).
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
#include "settings/bundle.h"
#include "settings/commands.h"
#include "settings/generated/commands.h"
#include "settings/layers.h"
#include "settings/reading.h"

namespace tarnwick::windows {

struct Context;

class WindowRegistry;
namespace fs = std::filesystem;

// The layer a change goes to; read as a command argument by the settings rules.
using editor::settings::settings_scope_from_text;
using editor::settings::SettingsScope;
using editor::settings::to_text;

// The layer files, their errors and the view are the settings' own.
using editor::settings::editor_settings_path;
using editor::settings::settings_view_json;
using editor::settings::SettingsFiles;

struct SettingsChange {
    std::string key;  // empty: the whole layer changed
    std::optional<std::string> thread_id;
    SettingsScope scope = SettingsScope::global;
};
// {scope, key, threadId?}
nlohmann::ordered_json settings_change_payload(const SettingsChange& change);

using editor::settings::ListenerRole;
using editor::settings::settings_listener;
using editor::settings::SettingsListener;

struct SettingsHub {
    std::shared_ptr<SettingsFiles> files;
    std::function<std::vector<std::optional<fs::path>>(std::string_view thread_id)> thread_roots;
    std::function<void(const SettingsChange&)> on_change;
    editor::settings::SettingsListeners listeners;
    // The global layer as last read or announced (empty: not yet, the next read is the base): a read
    // that finds it otherwise, a hand edit, tells the change as a write would.
    std::mutex seen_mutex;
    std::optional<std::string> global_seen;
};

// Holds the hub once it is built.
class EditorSettingsState {
public:
    // Builds the hub on first use; a failed build is answered and tried again next time.
    Result<std::shared_ptr<SettingsHub>> hub(
        const std::function<Result<std::shared_ptr<SettingsHub>>()>& build);
    // Whether a project's root is trusted: its layer's program keys count only then. Set by the
    // assembly before the hub is built; without it no project is.
    void set_trust_test(SettingsFiles::TrustTest trusted);
    SettingsFiles::TrustTest trust_test();

private:
    std::mutex trust_mutex_;
    SettingsFiles::TrustTest trusted_;
    std::mutex mutex_;
    std::shared_ptr<SettingsHub> hub_;
};

// The thread a window means: the requested one, or for a settings window its owner's active thread.
Result<std::optional<std::string>> settings_thread_for_window(std::string_view label,
                                                              const WindowRegistry& windows,
                                                              const std::optional<std::string>& requested);
Result<std::shared_ptr<SettingsHub>> settings_hub(EditorSettingsState& state, Context& ctx);

// The layers read again; a global layer changed on disk since the last read is announced whole, so
// what the windows apply live (the zoom among it) follows what the read shows.
nlohmann::ordered_json load_settings_for_thread(SettingsHub& hub,
                                                const std::optional<std::string>& thread_id);
Result<void> set_setting_for_thread(SettingsHub& hub, const std::optional<std::string>& thread_id,
                                    SettingsScope scope, std::string_view key, const nlohmann::json& value);
// The change told to the windows, then to the listeners.
void announce_settings_change(SettingsHub& hub, const SettingsChange& change,
                              const std::optional<fs::path>& root);

// Writes the global layer's text and the page's stored values to a bundle file.
Result<void> export_settings(SettingsHub& hub, const fs::path& target,
                             const editor::settings::TextMap<std::string>& storage);
struct ImportOutcome {
    bool applied = false;
    editor::settings::TextMap<std::string> storage;
    std::vector<std::string> program_keys;
};
// A checked bundle replaces the global layer and the whole layer's change is told. One that sets
// program keys is only listed, not applied, unless they were accepted.
Result<ImportOutcome> import_settings_bundle(SettingsHub& hub, const fs::path& source,
                                             bool accept_program_keys);

// Delivers editor_settings_changed to the windows the change concerns and their settings windows.
void announce_editor_settings_change(Context& ctx, const SettingsChange& change);

// `appearance.zoom` of the global layer as a factor (1 is 100 %); the default's outside 50 to 300.
double window_zoom(const SettingsFiles& files);
// The windows' zoom from the settings, now and at every change of the key or of the whole global
// layer: the desktop window's zoom level (a browser tab's page zooms itself).
void follow_window_zoom(Context& ctx);

}  // namespace tarnwick::windows
