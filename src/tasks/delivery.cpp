#include "tasks/delivery.h"

#include "core/folders.h"
#include "core/store.h"

namespace tarnwick::tasks {

namespace {

// Own tasks at or below the watermark are settled; those right above it move it on.
void settle_own_tasks(StoredThread& thread) {
    std::erase_if(thread.own, [&](std::uint64_t id) { return id <= thread.watermark; });
    while (thread.own.erase(thread.watermark + 1) == 1) ++thread.watermark;
}

}  // namespace

nlohmann::ordered_json to_json(const DeliveryView& view) {
    auto threads = nlohmann::ordered_json::array();
    for (const auto& thread : view.threads)
        threads.push_back({{"threadId", thread.thread_id},
                           {"listening", thread.listening},
                           {"consecutive", thread.consecutive},
                           {"halted", thread.halted}});
    return {{"enabled", view.enabled}, {"threads", std::move(threads)}};
}

Result<std::filesystem::path> delivery_state_path() {
    auto folder = app::ui_state_dir();
    if (!folder) return std::unexpected(folder.error());
    return *folder / "delivery.json";
}

Delivery::Delivery() {
    if (auto file = delivery_state_path()) stored_ = load_delivery_state_at_start(*file);
}

bool Delivery::listening_on(std::string_view thread_id) {
    std::lock_guard lock(mutex_);
    auto found = stored_.threads.find(std::string(thread_id));
    return stored_.enabled && found != stored_.threads.end() && found->second.listening;
}

std::optional<TaskRecord> Delivery::next_task_to_deliver(std::string_view thread_id,
                                                         const std::vector<TaskRecord>& tasks) {
    std::lock_guard lock(mutex_);
    auto found = stored_.threads.find(std::string(thread_id));
    if (!stored_.enabled || found == stored_.threads.end() || !found->second.listening) return std::nullopt;
    if (auto count = in_a_row_.find(thread_id);
        count != in_a_row_.end() && count->second >= kDeliveriesInARow)
        return std::nullopt;
    const StoredThread& thread = found->second;
    const TaskRecord* next = nullptr;
    for (const auto& task : tasks)
        if (task.id > thread.watermark && !thread.own.contains(task.id) && (!next || task.id < next->id))
            next = &task;
    if (!next) return std::nullopt;
    return *next;
}

Result<void> Delivery::record_delivery(std::string_view thread_id, std::uint64_t task_id) {
    std::lock_guard lock(mutex_);
    ++in_a_row_[std::string(thread_id)];
    if (auto found = stored_.threads.find(std::string(thread_id)); found != stored_.threads.end()) {
        found->second.watermark = std::max(found->second.watermark, task_id);
        settle_own_tasks(found->second);
    }
    return save_locked();
}

bool Delivery::reset_consecutive_deliveries(std::string_view thread_id) {
    std::lock_guard lock(mutex_);
    auto found = in_a_row_.find(thread_id);
    if (found == in_a_row_.end()) return false;
    const bool counted = found->second != 0;
    in_a_row_.erase(found);
    return counted;
}

Result<DeliveryView> Delivery::set_delivery_enabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        stored_.enabled = enabled;
        if (auto saved = save_locked(); !saved) return std::unexpected(saved.error());
    }
    return delivery_view();
}

Result<DeliveryView> Delivery::set_thread_listening(std::string_view thread_id, bool listening,
                                                    const std::vector<TaskRecord>& tasks) {
    {
        std::lock_guard lock(mutex_);
        auto [entry, created] = stored_.threads.try_emplace(std::string(thread_id));
        entry->second.listening = listening;
        if (created)
            for (const auto& task : tasks)
                entry->second.watermark = std::max(entry->second.watermark, task.id);
        in_a_row_.erase(std::string(thread_id));
        if (auto saved = save_locked(); !saved) return std::unexpected(saved.error());
    }
    return delivery_view();
}

DeliveryView Delivery::delivery_view() {
    std::lock_guard lock(mutex_);
    return view_locked();
}

Result<void> Delivery::note_own_task(std::string_view thread_id, std::uint64_t task_id) {
    std::lock_guard lock(mutex_);
    auto found = stored_.threads.find(std::string(thread_id));
    if (found == stored_.threads.end() || task_id <= found->second.watermark) return {};
    found->second.own.insert(task_id);
    settle_own_tasks(found->second);
    return save_locked();
}

Stored Delivery::stored() {
    std::lock_guard lock(mutex_);
    return stored_;
}

Result<void> Delivery::save_locked() {
    auto file = file_ ? Result<std::filesystem::path>(*file_) : delivery_state_path();
    if (!file) return std::unexpected(file.error());
    return app::save_text_atomic(*file, delivery_state_text(stored_));
}

DeliveryView Delivery::view_locked() {
    DeliveryView view{stored_.enabled, {}};
    for (const auto& [id, thread] : stored_.threads) {
        auto count = in_a_row_.find(id);
        const std::uint64_t consecutive = count == in_a_row_.end() ? 0 : count->second;
        view.threads.push_back({id, thread.listening, consecutive, consecutive >= kDeliveriesInARow});
    }
    return view;
}

std::string delivery_state_text(const Stored& stored) {
    nlohmann::ordered_json threads = nlohmann::ordered_json::object();
    for (const auto& [id, thread] : stored.threads) {
        nlohmann::ordered_json entry = {{"listening", thread.listening}, {"watermark", thread.watermark}};
        if (!thread.own.empty()) entry["ownTasks"] = thread.own;
        for (const auto& [key, value] : thread.other) entry[key] = value;
        threads[id] = std::move(entry);
    }
    nlohmann::ordered_json out = {{"enabled", stored.enabled}, {"threads", std::move(threads)}};
    for (const auto& [key, value] : stored.other) out[key] = value;
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tarnwick::tasks
