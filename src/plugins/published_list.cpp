/*
 * Writes a JSON snapshot of the plugins to a file whenever a commandsChanged event passes through
 * the sink. The sink asks its source for the entries, turns them into sorted rows, replaces the
 * file and then hands the event to the next sink. A row reads its plugin's status at that moment,
 * so a status has to be set before the event is sent.
 */
#include "plugins/published_list.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/atomic_write.h"
#include "core/error_log.h"
#include "plugins/fault.h"
#include "plugins/manager.h"

namespace tarnwick::plugins {

std::string published_time(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(when);
    // Rounds down, not toward zero, so `ms - day` is not negative even for times before 1970 and
    // the clock fields stay in range.
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss time{ms - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string published_list_text(const std::vector<std::shared_ptr<PluginEntry>>& plugins,
                                std::chrono::system_clock::time_point when) {
    using OJson = nlohmann::ordered_json;
    struct Row {
        std::string key;
        OJson entry;
    };
    std::vector<Row> rows;
    for (const auto& plugin : plugins) {
        // Both come from one locked read, so a row cannot pair a new status with an old reason.
        const auto [status, failure] = plugin->current_state();
        OJson permissions = OJson::array();
        for (const auto permission : plugin->permissions) permissions.push_back(permission_name(permission));
        rows.push_back({lower_unicode(plugin->manifest.name),
                        OJson{{"id", plugin->id},
                              {"name", plugin->manifest.name},
                              {"version", plugin->manifest.version},
                              {"status", status_name(status)},
                              {"reason", failure ? OJson(*failure) : OJson(nullptr)},
                              {"has_code", plugin->manifest.wasm.has_value()},
                              {"permissions", std::move(permissions)}}});
    }
    // Names that differ only in case, such as "Foo" and "foo", share a key and keep the order they
    // had in `plugins`.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    OJson list = OJson::array();
    for (auto& row : rows) list.push_back(std::move(row.entry));
    return OJson{{"published_at", published_time(when)}, {"plugins", std::move(list)}}.dump(2);
}

Result<void> write_published_plugins(const fs::path& file,
                                     const std::vector<std::shared_ptr<PluginEntry>>& plugins) {
    const auto text = published_list_text(plugins, std::chrono::system_clock::now());
    auto written = app::write_file_atomic(file, text, false);
    if (!written) return fault(written.error().message);
    return {};
}

PluginUiSink publishing_sink(fs::path file, PublishedSource source, PluginUiSink next,
                             std::function<void(std::string_view)> log) {
    if (!log) log = [](std::string_view line) { app::log_error(line); };
    // Held by pointer because a mutex cannot be copied: copies of the sink share this one and
    // write in turn.
    auto lock = std::make_shared<std::mutex>();
    return [file = std::move(file), source = std::move(source), next = std::move(next), log = std::move(log),
            lock](const std::optional<std::string>& window, const PluginUiEventJson& event) {
        // `value` throws on JSON that is not an object, so that is tested first.
        if (event && event->is_object() && event->value("type", "") == "commandsChanged") {
            // When the source has no table the file is left as it was, not emptied.
            if (auto plugins = source()) {
                std::lock_guard held(*lock);
                if (auto written = write_published_plugins(file, *plugins); !written)
                    log("publishing the plugin list: " + written.error().message());
            }
        }
        if (next) next(window, event);
    };
}

}  // namespace tarnwick::plugins
