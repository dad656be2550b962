// The file defaults handed to the editor of every thread a window shows: computed from the settings
// of the thread's first root, again whenever the settings change (as a settings listener), and in a
// full refresh at start-up, when projects change and when a window's active thread changes.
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
#include "filedefaults/file_defaults.h"
#include "settings/commands.h"
#include "settings/layers.h"

namespace tarnwick::editor::filedefaults {

// What the delivery reads and where it stores, bound by the assembly.
struct DeliveryHooks {
    std::shared_ptr<const settings::SettingsFiles> files;
    // The thread's roots, first root first; empty when it has none or is unknown.
    std::function<std::vector<fs::path>(std::string_view thread_id)> thread_roots;
    // The threads one of whose roots is this folder or holds it.
    std::function<std::vector<std::string>(const fs::path& root)> threads_of_root;
    // The threads the windows show, ascending, without repeats; empty when that cannot be read.
    std::function<std::vector<std::string>()> window_threads;
    // Replaces the thread's file defaults in its editor (made on first use).
    std::function<void(std::string_view thread_id, FileDefaults defaults)> store;
};

class FileDefaultsDelivery final : public settings::SettingsListener {
public:
    explicit FileDefaultsDelivery(DeliveryHooks hooks, FilePlatform platform = kThisPlatform)
        : hooks_(std::move(hooks)), platform_(platform) {}

    // Recomputed and stored for one thread; a thread without roots keeps what it holds, and so does
    // one whose global or project layer cannot be used (logged with that layer's path).
    void deliver(std::string_view thread_id) const;
    void deliver_to_all() const;
    // Every change delivers, whatever key it touched: a global one to every window thread, a
    // project one to the window threads of that root.
    void settings_changed(settings::SettingsScope scope, std::string_view key,
                          const std::optional<fs::path>& root) override;

private:
    DeliveryHooks hooks_;
    FilePlatform platform_;
};

// The delivery once it exists: made by the first refresh that can reach the settings, then kept.
class FileDefaultsState {
public:
    FileDefaultsState() = default;
    FileDefaultsState(const FileDefaultsState&) = delete;
    FileDefaultsState& operator=(const FileDefaultsState&) = delete;
    ~FileDefaultsState();

    using Make = std::function<Result<std::shared_ptr<FileDefaultsDelivery>>()>;
    using Subscribe = std::function<void(const std::shared_ptr<FileDefaultsDelivery>&)>;
    // The delivery held, or the one `make` builds, stored (the first stored stays) and subscribed once.
    Result<std::shared_ptr<FileDefaultsDelivery>> ensure(const Make& make, const Subscribe& subscribe);
    std::shared_ptr<FileDefaultsDelivery> delivery() const;

    // Registers (once) the program's listener of an event that refreshes; it goes with the state.
    void listen_once(const std::function<std::uint64_t()>& listen);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<FileDefaultsDelivery> delivery_;
    std::vector<std::uint64_t> listeners_;
};

// Ensures the delivery and delivers to every window thread; answers the failure to build it.
Result<void> hand_over_file_defaults(FileDefaultsState& state, const FileDefaultsState::Make& make,
                                     const FileDefaultsState::Subscribe& subscribe);
// The same, a failure logged "[editor] the file defaults could not be delivered: …".
void refresh_file_defaults(FileDefaultsState& state, const FileDefaultsState::Make& make,
                           const FileDefaultsState::Subscribe& subscribe);

}  // namespace tarnwick::editor::filedefaults
