// The mobile access's one persistent record, `state.json` in the data folder's `mobile` folder: the
// switch, the two ports and every phone ever paired. Read once at start-up; written whole after
// every change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::mobile {

namespace fs = std::filesystem;

inline constexpr std::uint16_t kDefaultPort = 47821;
inline constexpr std::uint16_t kDefaultHttpsPort = 8443;

struct Device {
    std::string id;
    std::string name;
    std::string created_at;
    std::optional<std::string> last_used_at;
    std::string credential_sha256;  // the credential itself is never stored
    bool revoked = false;
    bool operator==(const Device&) const = default;
};

struct PersistedState {
    bool enabled = false;
    std::uint16_t port = kDefaultPort;
    std::uint16_t https_port = kDefaultHttpsPort;
    std::vector<Device> devices;
    bool operator==(const PersistedState&) const = default;
};

// The file's text: pretty, two spaces, keys in the record's order, no line break at the end.
std::string state_text(const PersistedState& state);
// The record a file's text holds, or why it cannot be read (a repeated key, a missing required
// key, a wrong type, a port outside 1..65535, trailing text).
// errors::mobile_state_unreadable gives why.
Result<PersistedState> parse_state_text(std::string_view text);

// "20261219T170436Z": the name stamp of a set-aside file.
std::string compact_stamp(std::uint64_t secs);
// "2026-12-19T17:04:36Z": the device records' time form.
std::string utc_stamp(std::uint64_t secs);

// Never fails: a missing file (or an empty path) gives the defaults; an unreadable one is set aside
// as "state.json.broken-<stamp>" and gives the defaults.
PersistedState load_persisted_state(const fs::path& path, std::uint64_t now);
PersistedState set_aside_state_file(const fs::path& path, std::uint64_t now);
// Writes the whole file through the store's atomic writer; an empty path fails with ioError.
Result<void> save_persisted_state(const fs::path& path, const PersistedState& state);

}  // namespace tarnwick::mobile
