// The plugin request store shared by the MCP server and the workbench: the folder `plugin-requests`
// in the data folder, one `<uuid>.jsonl` per request, an append-only log replayed to learn the
// request's state. Every append happens under the file's exclusive lock after a replay under that
// lock, and only the first outcome counts, so several servers and the workbench can work on one
// request at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/plugin_error.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

enum class RequestOp { install, reload, run };
std::string_view to_text(RequestOp op);

struct OutcomeDone {
    nlohmann::json info;
    std::optional<std::string> output;
};
struct OutcomeRejected {};
struct OutcomeFailed {
    std::string kind;
    std::string message;
};
struct OutcomeExpired {};
using RequestOutcome = std::variant<OutcomeDone, OutcomeRejected, OutcomeFailed, OutcomeExpired>;

struct PluginRequestRecord {
    std::string id;
    RequestOp op = RequestOp::install;
    nlohmann::json args;
    std::optional<std::string> thread;
    std::uint64_t at = 0;  // milliseconds since 1970
    bool taken = false;
    std::optional<std::string> instance;
    bool asked = false;
    std::optional<RequestOutcome> outcome;
};

// An untaken request older than this may be expired.
inline constexpr std::uint64_t kRequestTakeWindowMs = 60'000;

using StoreIo = Expected<void, std::error_code>;

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of a millisecond count (a clock before 1970 counts as 0).
std::string request_stamp(std::int64_t millis_since_1970);
// The reading rule of the request lines' `at`; none for a text that does not follow it.
std::optional<std::uint64_t> read_request_stamp(const nlohmann::json& value);
// Whether the text is a UUID in one of its usual forms (simple, hyphenated, braced, URN).
bool is_uuid_text(std::string_view text);

nlohmann::json plugin_event_line(std::string_view event);
nlohmann::json outcome_line(const RequestOutcome& outcome);
std::optional<PluginRequestRecord> replay_plugin_agent_requests(std::string_view id, std::string_view bytes);

Expected<std::string, std::error_code> write_plugin_request(const fs::path& store, RequestOp op,
                                                            const nlohmann::json& args,
                                                            const std::optional<std::string>& thread);
Expected<std::optional<PluginRequestRecord>, std::error_code> read_plugin_request(const fs::path& store,
                                                                                  std::string_view id);
Expected<bool, std::error_code> expire_plugin_request(const fs::path& store, std::string_view id);

// The system clock in milliseconds since 1970.
std::int64_t request_clock_now();
// Appends "taken" with this instance's name when the file holds a request without an outcome, not
// taken before, and filed no more than kRequestTakeWindowMs before `now_ms` (a clock before 1970 does
// not count the age). False when it was not taken; a missing file is an error.
Expected<bool, std::error_code> take_plugin_request(const fs::path& store, std::string_view id,
                                                    std::string_view instance, std::int64_t now_ms);
// Appends "asked" while the request has no outcome.
Expected<bool, std::error_code> mark_plugin_request_asked(const fs::path& store, std::string_view id);
// Appends the outcome while the file holds a request and no outcome yet; false otherwise.
Expected<bool, std::error_code> write_request_result(const fs::path& store, std::string_view id,
                                                     const RequestOutcome& outcome);
// Appends "expire" to a request nobody took (whatever its age): the start-up sweep's.
Expected<bool, std::error_code> expire_untaken_request(const fs::path& store, std::string_view id);
// Every readable request of the store (files "<uuid>.jsonl"), by filing time, then id.
std::vector<PluginRequestRecord> list_plugin_requests(const fs::path& store);
// The failed outcome of an error: its kind's camelCase name and its message.
OutcomeFailed failed_outcome_from_error(const PluginError& error);

}  // namespace tarnwick::plugins
