/*
 * Loads, merges, prunes and saves the one stored UiState. Loads and saves both read through
 * load_from, which answers a default state when the content is bad. A save holds the lock across
 * reading, merging and replacing, while load_ui_state and prune_ui_state do not take it. Pruning
 * reaches the file only when the caller saves the result.
 */
#include "uistate/store.h"

#include <set>
#include <system_error>

#include "core/broken_record.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/json_strict.h"
#include "core/store.h"
#include "core/try.h"

namespace tarnwick::uistate {

namespace {

using nlohmann::json;

UiState load_from(const fs::path& file) {
    auto bytes = app::read_stored_file(file);
    if (!bytes) {
        // Only a file over the size limit is set aside here; a read that fails otherwise, as with
        // no file yet, gives the default state without a log line.
        if (bytes.error() == app::stored_file_too_large())
            app::log_error("[uistate] " +
                           app::set_aside_notice(file, bytes.error().message(), app::set_aside_broken(file)) +
                           ", starting fresh");
        return UiState{};
    }
    auto state = ui_state_from_json_text(*bytes);
    if (!state) {
        // Kept aside, never written over: the next save starts a new file.
        app::log_error("[uistate] " +
                       app::set_aside_notice(file, state.error().message(), app::set_aside_broken(file)) +
                       ", starting fresh");
        return UiState{};
    }
    return std::move(*state);
}

// Keeps the tab entries of a layout node's `tabs` that name no file or an existing one, then walks
// the node's children.
void prune_layout_node(json& node) {
    // Ends the recursion at a child that is no object. A node whose tabs are all dropped stays
    // with an empty list, so the shape of the layout does not change.
    if (!node.is_object()) return;
    if (auto tabs = node.find("tabs"); tabs != node.end() && tabs->is_array()) {
        json kept = json::array();
        for (auto& tab : *tabs) {
            if (tab.is_object()) {
                auto root = tab.find("root");
                auto path = tab.find("path");
                if (root != tab.end() && path != tab.end() && root->is_string() && path->is_string() &&
                    !open_file_exists(root->get<std::string>(), path->get<std::string>()))
                    continue;
            }
            kept.push_back(std::move(tab));
        }
        *tabs = std::move(kept);
    }
    if (auto first = node.find("first"); first != node.end()) prune_layout_node(*first);
    if (auto second = node.find("second"); second != node.end()) prune_layout_node(*second);
}

}  // namespace

std::mutex& ui_state_write_lock() {
    // Built on first use. It is not recursive, so code holding it must not call save_ui_state.
    static std::mutex lock;
    return lock;
}

bool open_file_exists(const std::string& root, const std::string& path) {
    std::error_code ec;
    // status follows links, so a link to a folder does not count as a file.
    const auto status = fs::status(fs::path(root) / path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

UiState load_ui_state() {
    auto file = app::ui_state_path();
    if (!file) return UiState{};
    return load_from(*file);
}

Result<void> save_ui_state(const UiState& state, bool write_active_thread) {
    const auto file = TRY(app::ui_state_path());
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(app_error_from_io(ec));

    std::lock_guard hold(ui_state_write_lock());
    UiState stored = load_from(file);
    UiState merged = state;
    // The caller's entry wins as a whole: stored A and B with the caller's B and C give A, the
    // caller's B, and C. Leaving a thread out does not clear its tabs; that takes an entry with an
    // empty list.
    for (auto& [thread_id, tabs] : merged.tabs) stored.tabs.insert_or_assign(thread_id, std::move(tabs));
    merged.tabs = std::move(stored.tabs);
    // With no active thread stored, this unsets the caller's too.
    if (!write_active_thread) merged.active_thread = std::move(stored.active_thread);
    cap_expanded(merged.project_tree);

    try {
        return app::save_json_atomic(file, ui_state_to_json_value(merged));
    } catch (const nlohmann::json::exception& e) {
        // Text that is not UTF-8 cannot be written as JSON.
        return std::unexpected(
            errors::io_error("could not serialise the ui state: " + app::json_error_text(e.what())));
    }
}

UiState prune_ui_state(UiState state, const std::vector<std::string>& thread_ids) {
    const std::set<std::string, std::less<>> ids(thread_ids.begin(), thread_ids.end());
    std::erase_if(state.tabs, [&](const auto& entry) { return !ids.contains(entry.first); });
    if (state.active_thread && !ids.contains(*state.active_thread)) state.active_thread.reset();
    for (auto& [thread_id, tabs] : state.tabs) {
        // A thread left without files keeps its entry, so a later save replaces the stored list
        // with the empty one.
        std::erase_if(tabs.files,
                      [](const OpenFile& file) { return !open_file_exists(file.root, file.path); });
    }
    std::erase_if(state.editors, [&](const auto& entry) { return !ids.contains(entry.first); });
    for (auto& [thread_id, editor] : state.editors) {
        if (!editor.is_object()) continue;
        if (auto layout = editor.find("layout"); layout != editor.end()) prune_layout_node(*layout);
    }
    return state;
}

}  // namespace tarnwick::uistate
