/*
 * Converts the stored switch, ports and devices to and from JSON text, and loads and saves them as
 * a file. Reading is strict: one wrong value makes the whole text unreadable, and loading then
 * renames the file and starts from defaults, so the caller of a load gets a usable state in every
 * case. Saving does report its errors. The time stamps used here and by the pairing offer are
 * built from Unix seconds in UTC.
 */
#include "mobile/state.h"
#include "core/expected.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/error_log.h"
#include "core/json_strict.h"
#include "core/record_reader.h"
#include "core/store.h"

namespace tarnwick::mobile {

namespace {

using Json = nlohmann::ordered_json;
using Fault = std::unexpected<std::string>;

// Only a missing key takes the fallback; a null or a number is an error.
Expected<bool, std::string> read_bool(const Json& object, std::string_view key, bool fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) return Fault("`" + std::string(key) + "`: " + app::invalid_type(*it, "a boolean"));
    return it->get<bool>();
}

// Port 0 would be published as a port nothing listens on, so it is as bad as one above 65535.
Expected<std::uint16_t, std::string> read_port(const Json& object, std::string_view key,
                                               std::uint16_t fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    // The parser stores whole numbers without a sign as unsigned, so -1 and 443.0 fail the first
    // test. The range is checked on 64 bits because a narrowing cast would wrap: 65979 would
    // become 443.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 65535 || it->get<std::uint64_t>() == 0)
        return Fault("`" + std::string(key) + "`: " + app::invalid_type(*it, "a port from 1 to 65535"));
    return static_cast<std::uint16_t>(it->get<std::uint64_t>());
}

// For fields without a default: a missing key is an error, but an empty string is accepted.
Expected<std::string, std::string> read_text(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return Fault("missing field `" + std::string(key) + "`");
    if (!it->is_string()) return Fault("`" + std::string(key) + "`: " + app::invalid_type(*it, "a string"));
    return it->get<std::string>();
}

// Stops at the first bad field and returns its message. The optional fields are revoked, which
// defaults to false, and lastUsedAt.
Expected<Device, std::string> read_device(const Json& value) {
    if (!value.is_object()) return Fault("a device: " + app::invalid_type(value, "an object"));
    Device device;
    auto id = read_text(value, "id");
    if (!id) return Fault(id.error());
    auto name = read_text(value, "name");
    if (!name) return Fault(name.error());
    auto created = read_text(value, "createdAt");
    if (!created) return Fault(created.error());
    auto digest = read_text(value, "credentialSha256");
    if (!digest) return Fault(digest.error());
    auto revoked = read_bool(value, "revoked", false);
    if (!revoked) return Fault(revoked.error());
    device.id = std::move(*id);
    device.name = std::move(*name);
    device.created_at = std::move(*created);
    device.credential_sha256 = std::move(*digest);
    device.revoked = *revoked;
    // device_json writes null for a device not used yet, so null has to read back the same as a
    // missing key.
    if (auto used = value.find("lastUsedAt"); used != value.end() && !used->is_null()) {
        if (!used->is_string()) return Fault("`lastUsedAt`: " + app::invalid_type(*used, "a string or null"));
        device.last_used_at = used->get<std::string>();
    }
    return device;
}

Json device_json(const Device& device) {
    Json out = Json::object();
    out["id"] = device.id;
    out["name"] = device.name;
    out["createdAt"] = device.created_at;
    out["lastUsedAt"] = device.last_used_at ? Json(*device.last_used_at) : Json(nullptr);
    out["credentialSha256"] = device.credential_sha256;
    out["revoked"] = device.revoked;
    return out;
}

struct Civil {
    long long year;
    unsigned month, day, hour, minute, second;
};

// Splits Unix seconds into whole days, which give the date, and the rest, which gives the time:
// 90061 is one day and 3661 seconds, so 1970-01-02 01:01:01.
Civil civil(std::uint64_t secs) {
    using namespace std::chrono;
    const sys_seconds at{seconds(static_cast<long long>(secs))};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    return {static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),
            static_cast<unsigned>(time.hours().count()),
            static_cast<unsigned>(time.minutes().count()),
            static_cast<unsigned>(time.seconds().count())};
}

std::string two(unsigned n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

// Pads to four digits, 970 to "0970"; a longer year keeps all its digits.
std::string four(long long n) {
    std::string text = std::to_string(n);
    return text.size() < 4 ? std::string(4 - text.size(), '0') + text : text;
}

}  // namespace

// Has no colons or hyphens and serves in file names: 90061 gives "19700102T010101Z".
std::string compact_stamp(std::uint64_t secs) {
    const Civil c = civil(secs);
    return four(c.year) + two(c.month) + two(c.day) + "T" + two(c.hour) + two(c.minute) + two(c.second) + "Z";
}

// The same moment as "1970-01-02T01:01:01Z". The fixed width makes text order equal time order up
// to the year 9999.
std::string utc_stamp(std::uint64_t secs) {
    const Civil c = civil(secs);
    return four(c.year) + "-" + two(c.month) + "-" + two(c.day) + "T" + two(c.hour) + ":" + two(c.minute) +
           ":" + two(c.second) + "Z";
}

// Keys come out in the order set here, since the JSON type is the ordered one. A key added here
// needs its reader in parse_state_text, or its value is lost on the next load.
std::string state_text(const PersistedState& state) {
    Json out = Json::object();
    out["enabled"] = state.enabled;
    out["port"] = state.port;
    out["httpsPort"] = state.https_port;
    out["devices"] = Json::array();
    for (const auto& device : state.devices) out["devices"].push_back(device_json(device));
    return out.dump(2);
}

// Missing keys take defaults, so "{}" gives a switched-off access with the default ports and no
// devices. Unknown keys are ignored and are gone after the next save.
Result<PersistedState> parse_state_text(std::string_view text) {
    // No key may stand twice in one object, at any level.
    auto parsed = app::parse_refusing_duplicates<Json>(
        text, [](const app::KeyPlace&, std::string_view) { return true; }, app::kStoredFileLimits,
        "state.json");
    if (!parsed) return std::unexpected(errors::mobile_state_unreadable(parsed.error()));
    if (!parsed->is_object())
        return std::unexpected(errors::mobile_state_unreadable(app::invalid_type(*parsed, "an object")));
    PersistedState state;
    auto enabled = read_bool(*parsed, "enabled", false);
    if (!enabled) return std::unexpected(errors::mobile_state_unreadable(enabled.error()));
    auto port = read_port(*parsed, "port", kDefaultPort);
    if (!port) return std::unexpected(errors::mobile_state_unreadable(port.error()));
    auto https_port = read_port(*parsed, "httpsPort", kDefaultHttpsPort);
    if (!https_port) return std::unexpected(errors::mobile_state_unreadable(https_port.error()));
    state.enabled = *enabled;
    state.port = *port;
    state.https_port = *https_port;
    if (auto devices = parsed->find("devices"); devices != parsed->end()) {
        if (!devices->is_array())
            return std::unexpected(
                errors::mobile_state_unreadable("`devices`: " + app::invalid_type(*devices, "an array")));
        for (const auto& item : *devices) {
            auto device = read_device(item);
            // One bad device fails the whole text; skipping it would let the next save drop it
            // without a word.
            if (!device) return std::unexpected(errors::mobile_state_unreadable(device.error()));
            state.devices.push_back(std::move(*device));
        }
    }
    return state;
}

// The rename stays in the same folder and keeps the old bytes, for example as
// "state.json.broken-19700102T010101Z". A failed rename is only logged; both ways return the
// default state.
PersistedState set_aside_state_file(const fs::path& path, std::uint64_t now) {
    const std::string aside = path.filename().string() + ".broken-" + compact_stamp(now);
    std::error_code ec;
    fs::rename(path, path.parent_path() / aside, ec);
    if (ec) {
        app::log_error(
            "[mobile] state.json could not be read and could not be set aside; the access starts off with no "
            "devices");
    } else {
        app::log_error("[mobile] state.json could not be read; it was set aside as " + aside +
                       " and the access starts off with no devices");
    }
    return {};
}

PersistedState load_persisted_state(const fs::path& path, std::uint64_t now) {
    if (path.empty()) return {};
    auto bytes = app::read_file_bytes(path);
    if (!bytes) {
        // A missing file is the normal first start and is not logged. Any other read error is
        // treated like unreadable content.
        if (bytes.error() == std::errc::no_such_file_or_directory) return {};
        return set_aside_state_file(path, now);
    }
    auto state = parse_state_text(*bytes);
    if (!state) return set_aside_state_file(path, now);
    return std::move(*state);
}

// Loading accepts an empty path and gives defaults, but saving refuses it, so a change that cannot
// be kept is reported.
Result<void> save_persisted_state(const fs::path& path, const PersistedState& state) {
    if (path.empty()) return std::unexpected(errors::io_error("no home directory is available"));
    if (!path.has_parent_path()) return std::unexpected(errors::io_error("state.json has no folder"));
    return app::save_text_atomic(path, state_text(state));
}

}  // namespace tarnwick::mobile
