#include "plugins/agent_requests.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>

#include "core/json_lines.h"
#include "core/lenient_members.h"
#include "core/utf8.h"
#include "core/uuid.h"

namespace tarnwick::plugins {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// A descriptor closed (and so unlocked) when it goes.
struct LockedFile {
    int fd = -1;
    ~LockedFile() {
        if (fd >= 0) ::close(fd);
    }
};

Expected<void, std::error_code> lock(int fd, int how) {
    while (::flock(fd, how) != 0)
        if (errno != EINTR) return std::unexpected(last_error());
    return {};
}

Expected<std::string, std::error_code> read_all(int fd) {
    std::string bytes;
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_error());
        if (n == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

Expected<void, std::error_code> append_store_line(int fd, std::string_view content,
                                                  const nlohmann::json& line) {
    std::string bytes;
    if (!content.empty() && content.back() != '\n') bytes += '\n';
    bytes += app::json_line(line);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_error());
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::int64_t now_millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::int64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return negative ? -value : value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<RequestOp> op_of(std::string_view text) {
    if (text == "install") return RequestOp::install;
    if (text == "reload") return RequestOp::reload;
    if (text == "run") return RequestOp::run;
    return std::nullopt;
}

}  // namespace

std::string_view to_text(RequestOp op) {
    switch (op) {
        case RequestOp::install:
            return "install";
        case RequestOp::reload:
            return "reload";
        case RequestOp::run:
            return "run";
    }
    return "install";
}

std::string request_stamp(std::int64_t millis) {
    if (millis < 0) millis = 0;
    const std::int64_t seconds = millis / 1000;
    const std::int64_t days = seconds / 86400;
    const std::int64_t rest = seconds % 86400;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u%s%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), "T", static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest % 3600 / 60), static_cast<long long>(rest % 60),
                  static_cast<long long>(millis % 1000));
    return text;
}

std::optional<std::uint64_t> read_request_stamp(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.get_ref<const std::string&>();
    if (!text.ends_with('Z')) return std::nullopt;
    text.remove_suffix(1);
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string fraction(dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1));
    while (fraction.size() < 3) fraction += '0';
    const auto millis = decimal(std::string_view(fraction).substr(0, 3));
    if (!millis || whole.size() < 19) return std::nullopt;
    const auto field = [&](std::size_t from, std::size_t length) {
        return decimal(whole.substr(from, length));
    };
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const auto hours = field(11, 2), minutes = field(14, 2), secs = field(17, 2);
    if (!year || !month || !day || !hours || !minutes || !secs) return std::nullopt;
    const std::int64_t seconds =
        days_from_civil(*year, *month, *day) * 86400 + *hours * 3600 + *minutes * 60 + *secs;
    if (seconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(seconds) * 1000 + static_cast<std::uint64_t>(*millis);
}

bool is_uuid_text(std::string_view text) {
    if (text.starts_with("urn:uuid:") || text.starts_with("URN:UUID:"))
        text.remove_prefix(9);
    else if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (text.size() == 32) return std::ranges::all_of(text, hex);
    if (text.size() != 36) return false;
    for (std::size_t k = 0; k < 36; ++k) {
        const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
        if (dash ? text[k] != '-' : !hex(text[k])) return false;
    }
    return true;
}

nlohmann::json plugin_event_line(std::string_view event) {
    return nlohmann::json{{"at", request_stamp(now_millis())}, {"event", event}};
}

nlohmann::json outcome_line(const RequestOutcome& outcome) {
    if (std::holds_alternative<OutcomeExpired>(outcome)) return plugin_event_line("expire");
    auto line = plugin_event_line("result");
    line["info"] = nullptr;
    line["output"] = nullptr;
    line["kind"] = nullptr;
    line["message"] = nullptr;
    if (const auto* done = std::get_if<OutcomeDone>(&outcome)) {
        line["outcome"] = "done";
        line["info"] = done->info;
        if (done->output) line["output"] = *done->output;
    } else if (const auto* failed = std::get_if<OutcomeFailed>(&outcome)) {
        line["outcome"] = "failed";
        line["kind"] = failed->kind;
        line["message"] = failed->message;
    } else {
        line["outcome"] = "rejected";
    }
    return line;
}

std::optional<PluginRequestRecord> replay_plugin_agent_requests(std::string_view id, std::string_view bytes) {
    const std::string text = app::to_valid_utf8(bytes);
    std::optional<PluginRequestRecord> record;
    bool taken = false, asked = false;
    std::optional<std::string> instance;
    std::optional<RequestOutcome> outcome;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded() || !json.is_object()) continue;
        const auto event = app::text_member(json, "event");
        if (!event) continue;
        if (*event == "request") {
            if (record) continue;
            const auto op = app::text_member(json, "op").and_then(op_of);
            const auto at = json.contains("at") ? read_request_stamp(json["at"]) : std::nullopt;
            if (!op || !at) continue;
            record = PluginRequestRecord{.id = std::string(id),
                                         .op = *op,
                                         .args = json.value("args", nlohmann::json()),
                                         .thread = app::text_member(json, "thread"),
                                         .at = *at};
        } else if (*event == "taken") {
            if (!taken) instance = app::text_member(json, "instance");
            taken = true;
        } else if (*event == "asked") {
            asked = true;
        } else if (*event == "expire") {
            if (!outcome) outcome = OutcomeExpired{};
        } else if (*event == "result") {
            if (outcome) continue;
            const auto kind = app::text_member(json, "outcome");
            if (kind == "done") {
                outcome = OutcomeDone{json.value("info", nlohmann::json()), app::text_member(json, "output")};
            } else if (kind == "rejected") {
                outcome = OutcomeRejected{};
            } else if (kind == "failed") {
                outcome = OutcomeFailed{app::text_member(json, "kind").value_or(""),
                                        app::text_member(json, "message").value_or("")};
            }
        }
    }
    if (!record) return std::nullopt;
    record->taken = taken;
    record->instance = std::move(instance);
    record->asked = asked;
    record->outcome = std::move(outcome);
    return record;
}

Expected<std::string, std::error_code> write_plugin_request(const fs::path& store, RequestOp op,
                                                            const nlohmann::json& args,
                                                            const std::optional<std::string>& thread) {
    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec) return std::unexpected(ec);
    const std::string id = app::random_uuid_v4();
    auto line = plugin_event_line("request");
    line["op"] = to_text(op);
    line["args"] = args;
    line["thread"] = thread ? nlohmann::json(*thread) : nlohmann::json();
    LockedFile file{
        ::open((store / (id + ".jsonl")).c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (file.fd < 0) return std::unexpected(last_error());
    if (auto locked = lock(file.fd, LOCK_EX); !locked) return std::unexpected(locked.error());
    if (auto written = append_store_line(file.fd, "", line); !written)
        return std::unexpected(written.error());
    return id;
}

Expected<std::optional<PluginRequestRecord>, std::error_code> read_plugin_request(const fs::path& store,
                                                                                  std::string_view id) {
    if (!is_uuid_text(id)) return std::optional<PluginRequestRecord>{};
    LockedFile file{::open((store / (std::string(id) + ".jsonl")).c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return std::optional<PluginRequestRecord>{};
        return std::unexpected(last_error());
    }
    if (auto locked = lock(file.fd, LOCK_SH); !locked) return std::unexpected(locked.error());
    auto bytes = read_all(file.fd);
    if (!bytes) return std::unexpected(bytes.error());
    return replay_plugin_agent_requests(id, *bytes);
}

namespace {

// Under the file's exclusive lock: the replayed record decides the one line appended, if any.
template <class Decide>
Expected<bool, std::error_code> append_if(const fs::path& store, std::string_view id, Decide&& decide) {
    if (!is_uuid_text(id)) return false;
    LockedFile file{::open((store / (std::string(id) + ".jsonl")).c_str(), O_RDWR | O_APPEND | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(last_error());
    if (auto locked = lock(file.fd, LOCK_EX); !locked) return std::unexpected(locked.error());
    auto bytes = read_all(file.fd);
    if (!bytes) return std::unexpected(bytes.error());
    const auto record = replay_plugin_agent_requests(id, *bytes);
    if (!record || record->outcome) return false;
    const std::optional<nlohmann::json> line = decide(*record);
    if (!line) return false;
    if (auto written = append_store_line(file.fd, *bytes, *line); !written)
        return std::unexpected(written.error());
    return true;
}

std::uint64_t age_of(const PluginRequestRecord& record, std::int64_t now) {
    return static_cast<std::uint64_t>(now) > record.at ? static_cast<std::uint64_t>(now) - record.at : 0;
}

}  // namespace

Expected<bool, std::error_code> expire_plugin_request(const fs::path& store, std::string_view id) {
    return append_if(store, id, [](const PluginRequestRecord& record) -> std::optional<nlohmann::json> {
        const std::int64_t now = now_millis();
        if (record.taken || now < 0 || age_of(record, now) <= kRequestTakeWindowMs) return std::nullopt;
        return outcome_line(OutcomeExpired{});
    });
}

std::int64_t request_clock_now() { return now_millis(); }

Expected<bool, std::error_code> take_plugin_request(const fs::path& store, std::string_view id,
                                                    std::string_view instance, std::int64_t now_ms) {
    return append_if(store, id, [&](const PluginRequestRecord& record) -> std::optional<nlohmann::json> {
        if (record.taken || (now_ms >= 0 && age_of(record, now_ms) > kRequestTakeWindowMs))
            return std::nullopt;
        auto line = plugin_event_line("taken");
        line["instance"] = instance;
        return line;
    });
}

Expected<bool, std::error_code> mark_plugin_request_asked(const fs::path& store, std::string_view id) {
    return append_if(store, id, [](const PluginRequestRecord&) -> std::optional<nlohmann::json> {
        return plugin_event_line("asked");
    });
}

Expected<bool, std::error_code> write_request_result(const fs::path& store, std::string_view id,
                                                     const RequestOutcome& outcome) {
    return append_if(store, id, [&](const PluginRequestRecord&) -> std::optional<nlohmann::json> {
        return outcome_line(outcome);
    });
}

Expected<bool, std::error_code> expire_untaken_request(const fs::path& store, std::string_view id) {
    return append_if(store, id, [](const PluginRequestRecord& record) -> std::optional<nlohmann::json> {
        if (record.taken) return std::nullopt;
        return outcome_line(OutcomeExpired{});
    });
}

std::vector<PluginRequestRecord> list_plugin_requests(const fs::path& store) {
    std::vector<PluginRequestRecord> out;
    std::error_code ec;
    for (fs::directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 6 || !name.ends_with(".jsonl")) continue;
        auto record = read_plugin_request(store, std::string_view(name).substr(0, name.size() - 6));
        if (record && *record) out.push_back(std::move(**record));
    }
    std::ranges::sort(out, [](const PluginRequestRecord& a, const PluginRequestRecord& b) {
        return a.at != b.at ? a.at < b.at : a.id < b.id;
    });
    return out;
}

OutcomeFailed failed_outcome_from_error(const PluginError& error) {
    return OutcomeFailed{std::string(plugin_error_kind_name(error.kind)), error.message};
}

}  // namespace tarnwick::plugins
