/*
 * Computes file defaults from the settings of a thread's first root and hands them to a store
 * hook, for one thread, for those a settings change touches or for all that the windows show. The
 * state object holds the single delivery: ensure makes, stores and subscribes it on the first call
 * that succeeds, and later calls reuse it. An unset hook is tolerated: the step that needs it is
 * skipped or sees an empty list.
 */
#include "filedefaults/delivery.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/event_listeners.h"

namespace tarnwick::editor::filedefaults {

void FileDefaultsDelivery::deliver(std::string_view thread_id) const {
    const auto roots = hooks_.thread_roots ? hooks_.thread_roots(thread_id) : std::vector<fs::path>{};
    if (roots.empty() || !hooks_.files) return;
    const auto view = hooks_.files->load(roots.front());
    // Returns void, so `return unusable(...)` logs and ends deliver in one statement, before the
    // store hook is reached.
    auto unusable = [&](const std::string& path) {
        app::log_error("[editor] the file defaults of '" + std::string(thread_id) +
                       "' kept as they were: " + path + " is not usable");
    };
    if (!view.global.readable) return unusable(view.global.path);
    if (view.project && !view.project->readable) return unusable(view.project->path);
    auto defaults = compute_file_defaults(view.settings, roots.front(), platform_);
    // Only the first root decides the values, but the result carries all the roots.
    defaults.roots = roots;
    if (hooks_.store) hooks_.store(thread_id, std::move(defaults));
}

void FileDefaultsDelivery::deliver_to_all() const {
    if (!hooks_.window_threads) return;
    for (const auto& thread : hooks_.window_threads()) deliver(thread);
}

void FileDefaultsDelivery::settings_changed(settings::SettingsScope scope, std::string_view,
                                            const std::optional<fs::path>& root) {
    if (scope == settings::SettingsScope::global) return deliver_to_all();
    if (!root || !hooks_.window_threads) return;
    // This list can name threads that no window shows: with windows on t1 and t2, and the root
    // held by t2 and t3, only t2 gets new defaults.
    const auto of_root = hooks_.threads_of_root ? hooks_.threads_of_root(*root) : std::vector<std::string>{};
    for (const auto& thread : hooks_.window_threads())
        if (std::find(of_root.begin(), of_root.end(), thread) != of_root.end()) deliver(thread);
}

FileDefaultsState::~FileDefaultsState() {
    for (auto id : listeners_) app::events::unlisten(id);
}

Result<std::shared_ptr<FileDefaultsDelivery>> FileDefaultsState::ensure(const Make& make,
                                                                        const Subscribe& subscribe) {
    if (auto held = delivery()) return held;
    // Runs without the lock, so two first calls can both build one; the check under the lock keeps
    // the first stored. A failure stores nothing, so the next call tries again.
    auto made = make();
    if (!made) return std::unexpected(made.error());
    std::shared_ptr<FileDefaultsDelivery> kept;
    bool stored = false;
    {
        std::lock_guard guard(mutex_);
        if (!delivery_) {
            delivery_ = *made;
            stored = true;
        }
        kept = delivery_;
    }
    // Only the delivery that stays listens: a racing refresh's own is dropped unsubscribed.
    if (stored && subscribe) subscribe(kept);
    return kept;
}

std::shared_ptr<FileDefaultsDelivery> FileDefaultsState::delivery() const {
    std::lock_guard guard(mutex_);
    return delivery_;
}

void FileDefaultsState::listen_once(const std::function<std::uint64_t()>& listen) {
    // `listen` runs with the mutex held, so it must not call back into this state: the mutex is
    // not recursive.
    std::lock_guard guard(mutex_);
    if (listeners_.empty()) listeners_.push_back(listen());
}

Result<void> hand_over_file_defaults(FileDefaultsState& state, const FileDefaultsState::Make& make,
                                     const FileDefaultsState::Subscribe& subscribe) {
    auto delivery = state.ensure(make, subscribe);
    if (!delivery) return std::unexpected(delivery.error());
    (*delivery)->deliver_to_all();
    return {};
}

void refresh_file_defaults(FileDefaultsState& state, const FileDefaultsState::Make& make,
                           const FileDefaultsState::Subscribe& subscribe) {
    if (auto handed = hand_over_file_defaults(state, make, subscribe); !handed)
        app::log_error("[editor] the file defaults could not be delivered: " + handed.error().message());
}

}  // namespace tarnwick::editor::filedefaults
