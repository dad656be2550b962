#include "tasks/delivery.h"

#include <nlohmann/json.hpp>

#include "core/store.h"

namespace tarnwick::tasks {

bool Delivery::is_listening(std::string_view thread_id) {
    std::lock_guard lock(mutex_);
    auto found = stored_.threads.find(std::string(thread_id));
    return stored_.enabled && found != stored_.threads.end() && found->second.listening;
}

std::optional<std::uint64_t> Delivery::next_task_id(std::string_view thread_id,
                                                    const std::vector<std::uint64_t>& task_ids) {
    std::lock_guard lock(mutex_);
    auto found = stored_.threads.find(std::string(thread_id));
    if (!stored_.enabled || found == stored_.threads.end() || !found->second.listening) return std::nullopt;
    if (auto count = in_a_row_.find(thread_id);
        count != in_a_row_.end() && count->second >= kDeliveriesInARow)
        return std::nullopt;
    std::optional<std::uint64_t> next;
    for (std::uint64_t id : task_ids)
        if (id > found->second.watermark && (!next || id < *next)) next = id;
    return next;
}

Result<void> Delivery::record_delivery(std::string_view thread_id, std::uint64_t task_id) {
    std::lock_guard lock(mutex_);
    ++in_a_row_[std::string(thread_id)];
    if (auto found = stored_.threads.find(std::string(thread_id)); found != stored_.threads.end())
        found->second.watermark = std::max(found->second.watermark, task_id);
    return app::save_text_atomic(file_, delivery_state_text(stored_));
}

void Delivery::reset_count(std::string_view thread_id) {
    std::lock_guard lock(mutex_);
    in_a_row_.erase(std::string(thread_id));
}

Stored Delivery::stored() {
    std::lock_guard lock(mutex_);
    return stored_;
}

std::string delivery_state_text(const Stored& stored) {
    nlohmann::ordered_json threads = nlohmann::ordered_json::object();
    for (const auto& [id, thread] : stored.threads) {
        nlohmann::ordered_json entry = {{"listening", thread.listening}, {"watermark", thread.watermark}};
        for (const auto& [key, value] : thread.other) entry[key] = value;
        threads[id] = std::move(entry);
    }
    nlohmann::ordered_json out = {{"enabled", stored.enabled}, {"threads", std::move(threads)}};
    for (const auto& [key, value] : stored.other) out[key] = value;
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tarnwick::tasks
