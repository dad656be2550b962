// The task-delivery state while the program runs: the stored part (`delivery.json`: whether delivery
// is on and, per thread, whether it listens and the highest task id delivered) and, in memory only,
// how many deliveries each thread took in a row. One lock guards it all; a delivery's save happens
// under it, so two saves never interleave.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "tasks/delivery_state.h"

namespace tarnwick::tasks {

// At most this many automatic deliveries follow one another.
inline constexpr std::uint64_t kDeliveriesInARow = 5;

class Delivery {
public:
    Delivery(std::filesystem::path file, Stored stored)
        : file_(std::move(file)), stored_(std::move(stored)) {}

    // Delivery is on and the thread listens.
    bool is_listening(std::string_view thread_id);

    // The smallest of `task_ids` above the thread's watermark, when delivery is on, the thread
    // listens and it has not taken five deliveries in a row.
    std::optional<std::uint64_t> next_task_id(std::string_view thread_id,
                                              const std::vector<std::uint64_t>& task_ids);

    // Counts the delivery, raises the watermark (a thread without an entry gets none) and saves.
    Result<void> record_delivery(std::string_view thread_id, std::uint64_t task_id);

    // Something other than an automatic delivery reached the thread: the count starts again.
    void reset_count(std::string_view thread_id);

    Stored stored();

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    Stored stored_;
    std::map<std::string, std::uint64_t, std::less<>> in_a_row_;
};

// The file's text: enabled, threads (each: listening, watermark, then what this version does not
// know), then the other members kept.
std::string delivery_state_text(const Stored& stored);

}  // namespace tarnwick::tasks
