#include "sessions/stopped.h"
#include "core/expected.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/store.h"

namespace tarnwick::sessions {

namespace {
// Adds and removes read, change and rewrite the whole file: one at a time, so none is lost.
std::mutex& stopped_changes() {
    static std::mutex mutex;
    return mutex;
}

Expected<StoppedSet, std::string> parse_stopped(std::string_view text, const fs::path& file) {
    auto value = app::parse_json(text, file, {.refuse_duplicate_keys = true});
    if (!value) return std::unexpected(value.error().message());
    if (!value->is_object()) return std::unexpected("invalid type: expected struct Stopped");
    StoppedSet set;
    auto found = value->find("stopped");
    if (found == value->end()) return set;
    if (!found->is_array()) return std::unexpected("invalid type for `stopped`: expected a sequence");
    for (const auto& id : *found) {
        if (!id.is_string()) return std::unexpected("invalid type in `stopped`: expected a string");
        set.insert(id.get<std::string>());
    }
    return set;
}
}  // namespace

Result<fs::path> stopped_path() {
    auto folder = app::ui_state_dir();
    if (!folder) return std::unexpected(folder.error());
    return *folder / "stopped.json";
}

StoppedSet read_stopped_threads(const fs::path& file) {
    auto text = app::read_stored_file(file);
    if (!text) return {};
    auto set = parse_stopped(*text, file);
    if (!set) {
        app::log_error("[stopped] " + file.string() + " is unreadable, starting fresh: " + set.error());
        return {};
    }
    return std::move(*set);
}

std::string render_stopped(const StoppedSet& set) {
    if (set.empty()) return "{\n  \"stopped\": []\n}";
    std::string out = "{\n  \"stopped\": [\n";
    bool first = true;
    for (const auto& id : set) {
        if (!first) out += ",\n";
        first = false;
        out += "    " + nlohmann::json(id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out += "\n  ]\n}";
    return out;
}

Result<void> write_stopped_threads(const fs::path& file, const StoppedSet& set) {
    if (!file.has_parent_path()) return std::unexpected(errors::no_home_dir());
    return app::save_text_atomic(file, render_stopped(set));
}

Result<void> add_stopped_thread(const fs::path& file, std::string_view id) {
    std::lock_guard lock(stopped_changes());
    StoppedSet set = read_stopped_threads(file);
    if (!set.emplace(id).second) return {};
    return write_stopped_threads(file, set);
}

Result<void> remove_stopped_thread(const fs::path& file, std::string_view id) {
    std::lock_guard lock(stopped_changes());
    StoppedSet set = read_stopped_threads(file);
    auto found = set.find(std::string(id));
    if (found == set.end()) return {};
    set.erase(found);
    return write_stopped_threads(file, set);
}

}  // namespace tarnwick::sessions
