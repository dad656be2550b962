#include "sessions/status.h"

#include <cmath>
#include <fstream>

#include "core/error_log.h"
#include "diagnostics/output_stats.h"
#include "platform/watcher.h"
#include "sessions/prompt_reports.h"

namespace tarnwick::sessions {

namespace {

constexpr std::size_t kStatusLimit = 65536;

const nlohmann::json* at_pointer(const nlohmann::json& value, const std::string& pointer) {
    try {
        const auto ptr = nlohmann::json::json_pointer(pointer);
        if (!value.contains(ptr)) return nullptr;
        return &value.at(ptr);
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
}

std::optional<std::string> text_at(const nlohmann::json& value, const std::optional<std::string>& pointer) {
    if (!pointer) return std::nullopt;
    const auto* found = at_pointer(value, *pointer);
    if (!found || !found->is_string()) return std::nullopt;
    std::string text = found->get<std::string>();
    if (text.empty()) return std::nullopt;
    // The first 200 characters, counted as UTF-8 characters.
    std::size_t chars = 0, i = 0;
    for (; i < text.size() && chars < 200; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    text.resize(i);
    return text;
}

std::optional<double> number_at(const nlohmann::json& value, const std::optional<std::string>& pointer) {
    if (!pointer) return std::nullopt;
    const auto* found = at_pointer(value, *pointer);
    if (!found || !found->is_number()) return std::nullopt;
    const double number = found->get<double>();
    if (!std::isfinite(number) || number < 0) return std::nullopt;
    return number;
}

// The nearest folder that exists, from `folder` up.
fs::path nearest_existing(fs::path folder) {
    std::error_code ec;
    while (!fs::is_directory(folder, ec) && folder.has_parent_path() && folder.parent_path() != folder)
        folder = folder.parent_path();
    return folder;
}

}  // namespace

SessionStatus status_from_json(const profiles::SessionStatusSource& s, const nlohmann::json& value) {
    return SessionStatus{.model = text_at(value, s.model),
                         .mode = text_at(value, s.mode),
                         .context_used = number_at(value, s.context_used),
                         .context_size = number_at(value, s.context_size),
                         .effort = text_at(value, s.effort),
                         .work_ms = number_at(value, s.work_ms)};
}

StatusRead read_status_file(const profiles::SessionStatusSource& source, const fs::path& file) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) return {.error = ec.message()};
    if (status.type() != fs::file_type::regular) return {.error = "it is not a regular file"};
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (!fs::exists(file, ec)) return {};
        return {.error = "it cannot be opened"};
    }
    std::string bytes(kStatusLimit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kStatusLimit) return {.error = "it is larger than 64 KiB"};
    auto value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded()) return {};
    return {.status = status_from_json(source, value)};
}

bool same_status(const std::optional<SessionStatus>& a, const std::optional<SessionStatus>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->model == b->model && a->mode == b->mode && a->effort == b->effort &&
           a->context_used == b->context_used && a->context_size == b->context_size &&
           a->work_ms == b->work_ms;
}

struct SessionStatuses::Watch {
    std::string id;
    fs::path file;
    profiles::SessionStatusSource source;
    StatusCallback callback;
    std::mutex state;
    std::optional<SessionStatus> last;
    bool stopped = false;
    std::set<std::string> logged;
    std::mutex watcher_mutex;
    std::unique_ptr<platform::FolderWatcher> watcher;

    std::optional<SessionStatus> read() {
        auto result = read_status_file(source, file);
        if (result.error) {
            std::lock_guard lock(state);
            if (logged.insert(*result.error).second)
                app::log_error("[session-status] '" + id +
                               "': the declared status file cannot be read: " + *result.error);
        }
        return result.status;
    }

    // Follows the nearest existing folder of the file's own; answers false when no watcher starts.
    bool follow(const std::weak_ptr<Watch>& self) {
        std::lock_guard lock(watcher_mutex);
        while (true) {
            const fs::path target = nearest_existing(file.parent_path());
            if (watcher && watcher->folder() == target) return true;
            auto started = platform::FolderWatcher::start(
                target,
                [self](const platform::WatchBatch&) {
                    if (auto watch = self.lock()) watch->changed(self);
                },
                platform::WatchTiming{.quiet = std::chrono::milliseconds(30),
                                      .tick = std::chrono::milliseconds(10)});
            if (!started) return false;
            auto old = std::move(watcher);
            watcher = std::move(*started);
            if (old && old->folder() != target) {
                // Dropped off this lock's holder thread when it is the old watcher's own.
                std::thread([o = std::move(old)]() mutable { o.reset(); }).detach();
            }
        }
    }

    void changed(const std::weak_ptr<Watch>& self) {
        {
            std::lock_guard lock(state);
            if (stopped) return;
        }
        follow(self);
        auto next = read();
        std::lock_guard lock(state);
        if (stopped || same_status(last, next)) return;
        last = next;
        if (callback) callback(id, last);
    }
};

SessionStatuses::~SessionStatuses() {
    std::map<std::string, std::shared_ptr<Watch>, std::less<>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(watches_);
    }
    for (auto& [_, watch] : all) {
        std::lock_guard lock(watch->state);
        watch->stopped = true;
    }
}

void SessionStatuses::watch(std::string_view id, const profiles::AgentProfile& profile, const fs::path& root,
                            StatusCallback callback) {
    unwatch(id, callback);
    if (!profile.session_status) return;
    auto file = join_relative_inside(root, profile.session_status->file);
    if (!file) return;
    auto watch = std::make_shared<Watch>();
    watch->id = std::string(id);
    watch->file = *file;
    watch->source = *profile.session_status;
    watch->callback = callback;
    if (!watch->follow(watch)) {
        app::log_error("[session-status] '" + std::string(id) +
                       "' declares a status file that could not be watched");
        return;
    }
    {
        auto first = watch->read();
        std::lock_guard lock(watch->state);
        watch->last = first;
        if (callback) callback(id, first);
    }
    std::shared_ptr<Watch> replaced;
    {
        std::lock_guard lock(mutex_);
        auto& slot = watches_[std::string(id)];
        replaced = std::exchange(slot, watch);
    }
    if (replaced) {
        std::lock_guard lock(replaced->state);
        replaced->stopped = true;
    }
}

void SessionStatuses::unwatch(std::string_view id, const StatusCallback& callback) {
    std::shared_ptr<Watch> removed;
    {
        std::lock_guard lock(mutex_);
        auto found = watches_.find(id);
        if (found == watches_.end()) return;
        removed = found->second;
        watches_.erase(found);
    }
    {
        std::lock_guard lock(removed->state);
        removed->stopped = true;
    }
    std::unique_ptr<platform::FolderWatcher> watcher;
    {
        std::lock_guard lock(removed->watcher_mutex);
        watcher = std::move(removed->watcher);
    }
    watcher.reset();  // waits for a handler under way, which needs the watcher lock
    if (callback) callback(id, std::nullopt);
}

std::optional<SessionStatus> SessionStatuses::current(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto found = watches_.find(id);
    if (found == watches_.end()) return std::nullopt;
    std::lock_guard state(found->second->state);
    return found->second->last;
}

void record_session_output(std::string_view id, std::uint64_t bytes, std::chrono::nanoseconds took) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(took);
    diagnostics::record_output_emit(id, bytes, static_cast<std::uint64_t>(seconds.count()),
                                    static_cast<std::uint32_t>((took - seconds).count()));
}

}  // namespace tarnwick::sessions
