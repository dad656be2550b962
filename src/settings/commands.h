// What the settings commands share with the areas that depend on the settings: the listeners told
// of every change in a fixed order, the readers that take one section out of the layers, and the
// read of a text file in the home folder for the settings window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "settings/generated/commands.h"
#include "settings/generated/files.h"
#include "settings/generated/inspections.h"
#include "settings/layers.h"

namespace tarnwick::editor::settings {

// ---- Listeners -------------------------------------------------------------------------------

// Who hears of a change, in the order they hear it whatever order they subscribed in: the local
// history first, the git watch's exclude reloader, the language servers, then the file defaults.
enum class ListenerRole : std::uint8_t { local_history, exclude_reloader, language_servers, file_defaults };

class SettingsListener {
public:
    virtual ~SettingsListener() = default;
    virtual void settings_changed(SettingsScope scope, std::string_view key,
                                  const std::optional<fs::path>& root) = 0;
};

using SettingsChanged =
    std::function<void(SettingsScope scope, std::string_view key, const std::optional<fs::path>& root)>;
// A listener that runs `changed`; its owner keeps it alive.
std::shared_ptr<SettingsListener> settings_listener(SettingsChanged changed);

// Held weakly: a listener its owner dropped is skipped, and forgotten at the next subscription.
class SettingsListeners {
public:
    void subscribe(ListenerRole role, const std::shared_ptr<SettingsListener>& listener);
    // Calls the living listeners by role, then in subscription order, with the list's lock released.
    void notify(SettingsScope scope, std::string_view key, const std::optional<fs::path>& root);

private:
    struct Entry {
        ListenerRole role;
        std::weak_ptr<SettingsListener> listener;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// ---- Readers for other areas ---------------------------------------------------------------

inline constexpr std::uint32_t kDefaultHistoryDays = 5;
inline constexpr std::uint64_t kDefaultHistoryBytes = 512ull << 20;

struct LocalHistoryLimits {
    std::uint32_t days = kDefaultHistoryDays;
    std::uint64_t max_bytes = kDefaultHistoryBytes;
};
// `files.localHistoryDays` and `files.localHistoryMaxMb` of effective settings, each on its own; a
// size past 64 bits of bytes saturates.
LocalHistoryLimits local_history_limits(const Json& settings);

// `spelling` of the view; any part that does not fit gives three empty lists.
SpellingSettings spelling_words(const SettingsView& view);

struct FileTypeTable {
    // Full path → language id, trimmed; an entry with nothing left is dropped.
    TextMap<std::string> overrides;
    TextMap<FileTypeAssociation> file_types;
};
// `files` of a root's view; a section that does not fit reads as the defaults.
FileTypeTable file_type_table(const SettingsView& view, const fs::path& root);

// ---- Home-folder read ------------------------------------------------------------------------

inline constexpr std::uint64_t kHomeReadLimit = 2u << 20;

// "~/rest" or a full path inside `home`: the file's text, or nothing when no regular file is there.
// Links are followed first; a place outside home, or one that holds keys or credentials, is refused.
Result<std::optional<std::string>> read_home_file(const fs::path& home, std::string_view path);

}  // namespace tarnwick::editor::settings
