// The task-delivery state while the program runs: the stored part (`delivery.json`: whether delivery
// is on and, per thread, whether it listens, the highest task id that counts as delivered and the
// tasks above it the user wrote there) and, in memory only, how many deliveries each thread took in a
// row. One lock guards it all; a save happens under it, so two saves never interleave.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "tasks/delivery_state.h"
#include "tasks/register.h"

namespace tarnwick::tasks {

// At most this many automatic deliveries follow one another.
inline constexpr std::uint64_t kDeliveriesInARow = 5;

struct ThreadDeliveryView {
    std::string thread_id;
    bool listening = false;
    std::uint64_t consecutive = 0;
    bool halted = false;
};
struct DeliveryView {
    bool enabled = false;
    std::vector<ThreadDeliveryView> threads;  // by thread id
};
nlohmann::ordered_json to_json(const DeliveryView& view);

// <data folder>/delivery.json.
Result<std::filesystem::path> delivery_state_path();

class Delivery {
public:
    // Loaded from delivery.json, or the defaults (no home folder, no file, a file that cannot be read).
    Delivery();
    // The given state, saved to `file` (the data folder's when none).
    explicit Delivery(Stored stored, std::optional<std::filesystem::path> file = std::nullopt)
        : file_(std::move(file)), stored_(std::move(stored)) {}

    // Delivery is on and the thread listens.
    bool listening_on(std::string_view thread_id);

    // The task with the smallest id above the thread's watermark (its own tasks passed over), when
    // delivery is on, the thread listens and it has not taken five deliveries in a row.
    std::optional<TaskRecord> next_task_to_deliver(std::string_view thread_id,
                                                   const std::vector<TaskRecord>& tasks);

    // Counts the delivery, raises the watermark (a thread without an entry gets none) and saves.
    Result<void> record_delivery(std::string_view thread_id, std::uint64_t task_id);

    // The user acted on the thread: the count starts again. True when a count above 0 went.
    bool reset_consecutive_deliveries(std::string_view thread_id);

    Result<DeliveryView> set_delivery_enabled(bool enabled);
    // A thread new to delivery starts with the highest id of `tasks` as its watermark; the count goes.
    Result<DeliveryView> set_thread_listening(std::string_view thread_id, bool listening,
                                              const std::vector<TaskRecord>& tasks);
    DeliveryView delivery_view();

    // The workbench wrote this task into the thread's register for the user: it is never delivered
    // back. A thread without an entry keeps nothing.
    Result<void> note_own_task(std::string_view thread_id, std::uint64_t task_id);

    Stored stored();

private:
    Result<void> save_locked();
    DeliveryView view_locked();

    std::optional<std::filesystem::path> file_;
    std::mutex mutex_;
    Stored stored_;
    std::map<std::string, std::uint64_t, std::less<>> in_a_row_;
};

// The file's text: enabled, threads (each: listening, watermark, ownTasks when any, then what this
// version does not know), then the other members kept.
std::string delivery_state_text(const Stored& stored);

}  // namespace tarnwick::tasks
