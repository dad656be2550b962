// The stored task-delivery state (`delivery.json` in the data folder) as it is read back at start-up:
// whether delivery is on and, per thread, whether it listens and the mark delivery keeps for it.
// Members this program does not know are kept as they came.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::tasks {

struct StoredThread {
    bool listening = false;
    std::uint64_t watermark = 0;
    // Tasks above the watermark the user wrote into the thread's register: never delivered.
    std::set<std::uint64_t> own;
    std::map<std::string, nlohmann::json> other;
};

struct Stored {
    bool enabled = false;
    std::map<std::string, StoredThread> threads;  // by thread id
    std::map<std::string, nlohmann::json> other;
};

// The whole text of the file; the failure's message is the reader's description.
Result<Stored> stored_from_json_text(std::string_view text);

// The state to start with: a missing file starts with no listening thread silently; a file that
// cannot be read is logged and starts the same way.
Stored load_delivery_state_at_start(const std::filesystem::path& file);

}  // namespace tarnwick::tasks
