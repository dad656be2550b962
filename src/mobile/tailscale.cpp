/*
 * Builds argument lists for the `tailscale` program, runs it under a time and an output limit, and
 * turns its JSON answers into status records. The reading methods of the runner go through
 * read_with, which feeds the output of run_tailscale to a parser; the changing ones go through
 * run_only, which drops the output. A parse error is folded into a TailscaleFailure, so callers
 * see one error type whether the process or its answer failed. The parsers work on plain text and
 * start no process. Nothing is kept between calls: the program is looked up anew for each run.
 */
#include "mobile/tailscale.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/json_limits.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "platform/process.h"

namespace tarnwick::mobile {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Tailscale's JSON answers are small; anything past this is not one.
constexpr std::size_t kMaxOutput = 16u << 20;

// Malformed text and text past the limit both collapse to nullopt; the callers then report an
// error that names their own command.
std::optional<json> parse_bounded(std::string_view text) {
    auto parsed =
        app::parse_json_bounded<json>(text, app::JsonLimits{.max_bytes = kMaxOutput}, "tailscale's answer");
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Null both when `object` is no JSON object and when the key is absent, so lookups can be chained
// over an answer of unexpected shape. The pointer refers into `object` and must not outlive it.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The leading colon matters for the suffix tests in parse_serve_status: "host:8443" ends with
// "443" but not with ":443".
std::string port_key(std::uint16_t port) { return ":" + std::to_string(port); }

}  // namespace

// With --bg the command returns once the entry is set; in the foreground it would keep running
// until the deadline of run_tailscale.
std::vector<std::string> publish_serve_arguments(std::uint16_t https_port, std::uint16_t port) {
    return {"serve", "--bg", "--https=" + std::to_string(https_port),
            "http://127.0.0.1:" + std::to_string(port)};
}

std::vector<std::string> remove_serve_arguments(std::uint16_t https_port) {
    return {"serve", "--https=" + std::to_string(https_port), "off"};
}

std::optional<fs::path> find_tailscale() {
    // The error_code overload keeps a folder that cannot be read from throwing; it counts as
    // holding no such file.
    auto is_file = [](const fs::path& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    };
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (true) {
            // Without a further colon `end` is npos and substr takes the whole rest, so the last
            // folder is still tried before the loop ends: "/a:/b" gives "/a", then "/b". Empty
            // parts are skipped, not read as the current folder.
            const std::size_t end = rest.find(':');
            const std::string_view folder = rest.substr(0, end);
            if (!folder.empty() && is_file(fs::path(folder) / "tailscale"))
                return fs::path(folder) / "tailscale";
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    for (const char* fallback : {"/usr/bin/tailscale", "/usr/sbin/tailscale"})
        if (is_file(fallback)) return fs::path(fallback);
    return std::nullopt;
}

TailscaleResult<std::string> run_tailscale(const std::vector<std::string>& arguments) {
    auto program = find_tailscale();
    if (!program) return std::unexpected(TailscaleFailure{true, {}});
    platform::SpawnOptions options;
    options.argv = {program->string()};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    auto run = platform::run_and_capture_within(
        options, {.time = std::chrono::duration_cast<std::chrono::milliseconds>(kTailscaleDeadline),
                  .output_bytes = kMaxOutput});
    // The file can vanish between the lookup and the start, so this error is reported as not found
    // too.
    if (!run) {
        if (run.error() == std::errc::no_such_file_or_directory)
            return std::unexpected(TailscaleFailure{true, {}});
        return std::unexpected(TailscaleFailure{false, run.error().message()});
    }
    // Both limits are tested before the exit status, so that the message names the limit that was
    // hit.
    if (run->timed_out) return std::unexpected(TailscaleFailure{false, "tailscale did not answer in time"});
    if (run->too_much_output) return std::unexpected(TailscaleFailure{false, "tailscale answered too much"});
    if (run->status.as_code() != 0) {
        // Standard error is preferred as the message; standard output stands in when it is blank.
        // The conversion to valid UTF-8 comes first because clip_message relies on it to find
        // character boundaries.
        const std::string err = app::to_valid_utf8(run->err);
        return std::unexpected(TailscaleFailure{
            false, clip_message(app::trimmed(err).empty() ? app::to_valid_utf8(run->out) : err)});
    }
    return app::to_valid_utf8(run->out);
}

std::string clip_message(std::string_view whole) {
    const std::string text = app::trimmed(whole);
    if (text.size() <= 2048) return text;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the byte that
    // starts it. A two-byte character at 2047 and 2048 moves the cut to 2047 and is dropped whole.
    // Reading text[2048] is in range, as shorter texts have returned already.
    std::size_t cut = 2048;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

// Only text that fails to parse is an error; a missing or mistyped field leaves its member at the
// default.
Result<TailnetStatus> parse_tailnet_status(std::string_view text) {
    auto parsed = parse_bounded(text);
    if (!parsed) return std::unexpected(errors::mobile_tailscale_unreadable("tailscale status --json"));
    TailnetStatus status;
    const json* self = member(*parsed, "Self");
    if (const json* dns = self ? member(*self, "DNSName") : nullptr; dns && dns->is_string()) {
        // The name may be fully qualified: "host.example." becomes "host.example". A name of dots
        // alone leaves dns_name without a value.
        std::string name = dns->get<std::string>();
        while (!name.empty() && name.back() == '.') name.pop_back();
        if (!name.empty()) status.dns_name = std::move(name);
    }
    if (const json* user_id = self ? member(*self, "UserID") : nullptr;
        user_id && (user_id->is_number_integer())) {
        // `Self` holds the user's id as a number, while the `User` object is keyed by its decimal
        // text. The signed and unsigned cases are read apart so that neither is converted wrongly.
        const std::string key = user_id->is_number_unsigned() ? std::to_string(user_id->get<std::uint64_t>())
                                                              : std::to_string(user_id->get<std::int64_t>());
        // An id above INT64_MAX is not looked up, which leaves owner_login without a value.
        const bool fits = !user_id->is_number_unsigned() || user_id->get<std::uint64_t>() <= INT64_MAX;
        const json* users = member(*parsed, "User");
        const json* user = fits && users ? member(*users, key) : nullptr;
        if (const json* login = user ? member(*user, "LoginName") : nullptr; login && login->is_string())
            status.owner_login = login->get<std::string>();
    }
    if (const json* state = member(*parsed, "BackendState"); state && state->is_string())
        status.running = state->get<std::string>() == "Running";
    if (const json* domains = member(*parsed, "CertDomains"); domains && domains->is_array())
        status.https_available = !domains->empty();
    return status;
}

Result<ServeStatus> parse_serve_status(std::string_view text, std::uint16_t https_port) {
    ServeStatus status;
    // Blank output means that nothing is served, so it gives an empty status instead of a parse
    // error.
    if (app::trimmed(text).empty()) return status;
    auto parsed = parse_bounded(text);
    if (!parsed) return std::unexpected(errors::mobile_tailscale_unreadable("tailscale serve status --json"));
    const std::string key = port_key(https_port);
    // nlohmann's objects keep their keys in ascending byte order.
    if (const json* web = member(*parsed, "Web"); web && web->is_object()) {
        for (const auto& [site, config] : web->items()) {
            if (!site.ends_with(key)) continue;
            const json* handlers = member(config, "Handlers");
            if (!handlers || !handlers->is_object()) continue;
            for (const auto& [path, handler] : handlers->items()) {
                std::string target = "?";
                // The first of these fields that holds a string wins, in this order; a handler
                // with none of them is still listed, with "?" as its target.
                for (const char* field : {"Proxy", "Path", "Text", "Redirect"}) {
                    if (const json* value = member(handler, field); value && value->is_string()) {
                        target = value->get<std::string>();
                        break;
                    }
                }
                status.entries.push_back({path, std::move(target)});
            }
        }
    }
    // The TCP table is consulted only when no web handler was found, so a port present in both
    // tables yields just its handlers. For port 8443 the entry's path reads "tcp :8443".
    if (status.entries.empty()) {
        const json* tcp = member(*parsed, "TCP");
        if (const json* entry = tcp ? member(*tcp, std::to_string(https_port)) : nullptr;
            entry && entry->is_object())
            status.entries.push_back({"tcp " + key, "tcp"});
    }
    // One site on this port with a true value is enough; a later false does not clear the flag.
    if (const json* allow = member(*parsed, "AllowFunnel"); allow && allow->is_object()) {
        for (const auto& [site, value] : allow->items())
            if (site.ends_with(key) && value.is_boolean() && value.get<bool>()) status.funnel = true;
    }
    return status;
}

namespace {

// T cannot be deduced from the arguments, so callers name it. `parse` must return a Result<T>
// whose error has a message.
template <class T, class Parse>
TailscaleResult<T> read_with(const std::vector<std::string>& arguments, Parse parse) {
    auto out = run_tailscale(arguments);
    if (!out) return std::unexpected(std::move(out.error()));
    auto parsed = parse(*out);
    if (!parsed) return std::unexpected(TailscaleFailure{false, parsed.error().message()});
    return std::move(*parsed);
}

TailscaleResult<void> run_only(const std::vector<std::string>& arguments) {
    auto out = run_tailscale(arguments);
    if (!out) return std::unexpected(std::move(out.error()));
    return {};
}

}  // namespace

TailscaleResult<TailnetStatus> CliTailscaleRunner::read_status() {
    return read_with<TailnetStatus>({"status", "--json"}, parse_tailnet_status);
}

TailscaleResult<ServeStatus> CliTailscaleRunner::read_serve_status(std::uint16_t https_port) {
    // The lambda binds the port, since read_with calls its parser with the text alone.
    return read_with<ServeStatus>({"serve", "status", "--json"}, [https_port](std::string_view text) {
        return parse_serve_status(text, https_port);
    });
}

TailscaleResult<void> CliTailscaleRunner::publish_serve(std::uint16_t https_port, std::uint16_t port) {
    return run_only(publish_serve_arguments(https_port, port));
}

TailscaleResult<void> CliTailscaleRunner::remove_serve(std::uint16_t https_port) {
    return run_only(remove_serve_arguments(https_port));
}

}  // namespace tarnwick::mobile
