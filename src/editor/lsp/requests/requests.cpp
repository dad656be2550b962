/*
 * Carries requests from a blocking command thread to the language servers and reduces their JSON
 * answers to values that can be compared. A document id or thread id is first resolved to
 * `ServerHandle` snapshots in ascending id order, which are then narrowed by capability and by the
 * Angular rules. The remaining handles go one after another through `run_request`, which parks the
 * calling thread while a coroutine on the manager's executor talks to the connection. Answers that
 * hold locations are brought to one {range, uri} shape, so that equal targets from different
 * servers can be dropped as repeats. That last step relies on `json_value_hash` and
 * `json_values_equal` agreeing: values that compare equal must hash alike.
 */
#include "editor/lsp/requests/requests.h"
#include "core/expected.h"

#include <locale.h>
#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cwctype>
#include <mutex>

#include "core/utf8.h"
#include "editor/lsp/requests/angular.h"
#include "editor/lsp/runtimes/node_servers.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

// ---- records ----

nlohmann::ordered_json to_json(const Position& position) {
    // An `ordered_json` keeps insertion order, so "line" is written before "character"; the plain
    // `json` type would sort the names.
    nlohmann::ordered_json out;
    out["line"] = position.line;
    out["character"] = position.character;
    return out;
}

nlohmann::ordered_json to_json(const Range& range) {
    nlohmann::ordered_json out;
    out["start"] = to_json(range.start);
    out["end"] = to_json(range.end);
    return out;
}

namespace {

// A record of two required members, from an object or a two-element array.
template <class T, class Read>
Result<T> read_pair_record(const json& value, std::string_view record,
                           const std::array<std::string_view, 2>& names, Read read) {
    // Both names are required, and `read` gets the index of the member in `names`, so the order of
    // `names` must match the index tests in the callers' lambdas.
    return read_wire_record<T>(value, record, names, 2, false, read);
}

}  // namespace

Result<Position> read_position(const json& value) {
    return read_pair_record<Position>(
        value, "Position", {"line", "character"},
        [](Position& out, std::size_t index, const json& member) -> Expected<void, std::string> {
            auto number = app::ArgDecoder<std::uint32_t>::decode(member, "");
            if (!number) return std::unexpected(std::move(number).error());
            (index == 0 ? out.line : out.character) = *number;
            return {};
        });
}

// Each end goes through `read_position` by itself, so the two forms may be mixed: {"start": [0,
// 4], "end": {"line": 0, "character": 9}} is read as well.
Result<Range> read_range(const json& value) {
    return read_pair_record<Range>(value, "Range", {"start", "end"},
                                   [](Range& out, std::size_t index, const json& member) -> Result<void> {
                                       auto position = read_position(member);
                                       if (!position) return std::unexpected(std::move(position).error());
                                       (index == 0 ? out.start : out.end) = *position;
                                       return {};
                                   });
}

// ---- request numbers ----

bool request_cancelled() {
    // A thread that runs under no request number has nothing to cancel and gets false.
    const auto current = app::current_request();
    return current && app::request_token(*current).cancelled();
}

RpcOutcome run_request(LspManager& manager, const std::optional<fs::path>& path,
                       const std::shared_ptr<RpcConnection>& connection, const std::string& method,
                       json params, std::chrono::seconds time_out) {
    // A closed connection, a cancel and a time-out all carry the code `kRequestCancelled`; only
    // the text tells them apart.
    auto failure = [](std::string text) -> RpcOutcome {
        return std::unexpected(rpc_error(kRequestCancelled, std::move(text)));
    };
    std::optional<std::string> uri;
    if (path) uri = path_to_file_uri(*path);
    std::optional<app::CancelToken> ticket;
    // The token is taken here, on the calling thread, because the current request number belongs
    // to that thread and not to the runtime's.
    if (const auto current = app::current_request()) ticket = app::request_token(*current);
    // A number cancelled beforehand ends the call before anything is sent. Callers that loop over
    // several servers therefore run quickly through the rest after a cancel.
    if (ticket && ticket->cancelled()) return failure(method + " was cancelled");
    if (!connection) return failure(std::string(kConnectionClosed));

    // The one way to end the coroutine early: the poll below cancels this token, and the coroutine
    // passes its own copy to `send_request_with`. The two copies have to share their state for
    // that to work.
    const CancelToken stop;
    std::function<asio::awaitable<RpcOutcome>()> work = [connection, method, params = std::move(params), uri,
                                                         stop]() mutable -> asio::awaitable<RpcOutcome> {
        // The time-out is the waiter's, on the manager's clock: this one only ends by `stop`.
        co_return co_await send_request_with(connection, method, std::move(params),
                                             std::chrono::steady_clock::duration::max(), uri, stop);
    };
    // The ticket has no waiters of its own and the clock may be a test's: both are looked at often.
    const auto deadline = manager.request_now() + time_out;
    // A user's cancel and a passed deadline both end in `stop.cancel()`, so this flag is what
    // remembers that it was the deadline.
    bool timed_out = false;
    RpcOutcome outcome = block_on_lsp_runtime<RpcOutcome>(manager.executor(), std::move(work),
                                                          failure(std::string(kConnectionClosed)), [&] {
                                                              // Once `stop` is cancelled the reason is settled;
                                                              // without this return, a later look could still set
                                                              // `timed_out` after a user's cancel.
                                                              if (stop.cancelled()) return;
                                                              // The ticket is looked at before the clock, so a
                                                              // cancel wins when both are due at the same look.
                                                              if (ticket && ticket->cancelled()) {
                                                                  stop.cancel();
                                                              } else if (manager.request_now() >= deadline) {
                                                                  timed_out = true;
                                                                  stop.cancel();
                                                              }
                                                          });
    // Only the failure that our own `stop` brought about is reworded, from "<method> was
    // cancelled" to "<method> timed out". An answer that arrived just as the deadline passed is
    // kept, and so is a failure with another code or text.
    if (timed_out && !outcome && rpc_code(outcome.error()) == kRequestCancelled &&
        outcome.error().message() == method + " was cancelled")
        return failure(method + " timed out");
    return outcome;
}

// ---- server choice ----

std::optional<ServerHandle> server_handle(const LanguageServer& server) {
    // The fields are tested and copied under one lock, so the handle is a consistent snapshot. It
    // shares ownership of the connection, but a later change of status or capabilities does not
    // show in it.
    std::lock_guard lock(server.mutex);
    if (!server.connection || !server.initialized) return std::nullopt;
    // A busy server still takes requests, so it counts as running just like a ready one.
    if (server.status != ServerStatus::ready && server.status != ServerStatus::busy) return std::nullopt;
    return ServerHandle{server.key.name,
                        std::vector<std::string>(server.language_ids.begin(), server.language_ids.end()),
                        server.capabilities, server.connection, server.id};
}

Result<DocumentServers> document_servers(const LspManager& manager, DocId id) {
    auto registration = manager.registration(id);
    if (!registration)
        return std::unexpected(document_failure(doc_not_open_text(id), DocumentFailure::not_found));
    DocumentServers out{registration->thread_id, registration->path, {}, {}};
    // The Angular server serves a TypeScript file only when the file names Angular's core package.
    bool angular_applies = true;
    // The document's text is fetched only for a TypeScript file that has an Angular server
    // registered. If no document state is found, `angular_applies` stays true and the server is
    // kept.
    if (registration->language_id == "typescript" &&
        std::ranges::any_of(registration->servers,
                            [](const auto& s) { return s->key.name == kAngularServer; }))
        if (auto document = manager.document_state(id))
            angular_applies = runtimes::angular_server_applies(registration->language_id, document->text);
    for (const auto& server : registration->servers) {
        // Skipped before its id is recorded, so an Angular server that does not apply is missing
        // from `server_ids` too, and `check_running` does not report it as a server that is down.
        if (!angular_applies && server->key.name == kAngularServer) continue;
        // The id is recorded even when no handle can be made; `check_running` needs that to tell
        // "no server at all" from "servers, but none running".
        out.server_ids.push_back(server->id);
        if (auto handle = server_handle(*server)) out.handles.push_back(std::move(*handle));
    }
    // `unique` removes only neighbouring repeats, so the sort has to come first.
    std::ranges::sort(out.server_ids);
    out.server_ids.erase(std::ranges::unique(out.server_ids).begin(), out.server_ids.end());
    std::ranges::sort(out.handles, {}, &ServerHandle::id);
    return out;
}

bool capability_offered(const json& capabilities, std::string_view key) {
    if (!capabilities.is_object()) return false;
    auto it = capabilities.find(key);
    if (it == capabilities.end()) return false;
    // An empty object counts as an offer, since it only means that the server gave no options;
    // false, null, a string or a number does not.
    return it->is_object() || (it->is_boolean() && it->get<bool>());
}

std::vector<ServerHandle> offering_servers(const std::vector<ServerHandle>& handles, std::string_view key) {
    std::vector<ServerHandle> out;
    for (const auto& handle : handles)
        if (capability_offered(handle.capabilities, key)) out.push_back(handle);
    return out;
}

// The failure names server id 0 when the document has no server, and otherwise the lowest id, as
// `server_ids` is sorted.
Result<void> check_running(const DocumentServers& servers) {
    const std::string path = app::to_valid_utf8(servers.path.native());
    if (servers.handles.empty() && servers.server_ids.empty())
        return std::unexpected(server_unavailable("no language server runs for " + path, 0));
    if (servers.handles.empty())
        return std::unexpected(server_unavailable("the language servers of " + path + " are not running",
                                                  servers.server_ids.front()));
    return {};
}

// A success holds at least one handle. When servers run but none offers `key`, the failure names
// the first running one.
Result<std::vector<ServerHandle>> choose_servers(const DocumentServers& servers, std::string_view key,
                                                 std::string_view label) {
    if (auto running = check_running(servers); !running) return std::unexpected(running.error());
    const std::string path = app::to_valid_utf8(servers.path.native());
    auto offering = offering_servers(servers.handles, key);
    if (offering.empty())
        return std::unexpected(
            server_unavailable("none of the language servers of " + path + " offers " + std::string(label),
                               servers.handles.front().id));
    return offering;
}

std::vector<ServerHandle> drop_angular_unless(std::vector<ServerHandle> handles, bool keep_angular) {
    if (!keep_angular) std::erase_if(handles, [](const ServerHandle& h) { return h.name == kAngularServer; });
    return handles;
}

Result<std::vector<ServerHandle>> narrow_for_angular(const LspManager& manager, DocId id,
                                                     std::vector<ServerHandle> handles, Position position) {
    // Without an Angular server there is nothing to narrow, so the document is not looked up and
    // its absence is no failure here.
    if (std::ranges::none_of(handles, [](const ServerHandle& h) { return h.name == kAngularServer; }))
        return handles;
    auto document = manager.document_state(id);
    if (!document)
        return std::unexpected(document_failure(doc_not_open_text(id), DocumentFailure::not_found));
    // The line and character position is turned into a byte offset because the region test works
    // on the document's text by offset.
    const auto offset = position_to_byte_offset(document->text, position.line, position.character);
    return drop_angular_unless(std::move(handles),
                               in_angular_template_region(document->language, document->text, offset));
}

Result<void> check_thread_open(const LspManager& manager, const std::string& thread_id) {
    // A thread counts as open while it has at least one root.
    if (manager.thread_roots(thread_id).empty())
        return std::unexpected(
            document_failure("thread '" + thread_id + "' is not open", DocumentFailure::not_found));
    return {};
}

// An open thread whose servers are all down gives an empty list and not a failure, unlike
// `choose_servers` for a document.
Result<std::vector<ServerHandle>> thread_server_handles(const LspManager& manager,
                                                        const std::string& thread_id) {
    if (auto open = check_thread_open(manager, thread_id); !open) return std::unexpected(open.error());
    std::vector<ServerHandle> out;
    for (const auto& server : manager.thread_servers(thread_id))
        if (auto handle = server_handle(*server)) out.push_back(std::move(*handle));
    std::ranges::sort(out, {}, &ServerHandle::id);
    return out;
}

json text_document_identifier(const fs::path& path) { return json{{"uri", path_to_file_uri(path)}}; }

json text_document_position(const fs::path& path, Position position) {
    return json{{"textDocument", text_document_identifier(path)},
                {"position", json{{"line", position.line}, {"character", position.character}}}};
}

// The time-out applies to each handle separately, so three silent servers at 15 seconds each can
// hold the caller for about 45 seconds. No handles at all gives an empty list and not a failure.
Result<std::vector<ServerAnswer>> ask_servers(LspManager& manager, const std::vector<ServerHandle>& handles,
                                              const std::string& method, const json& params,
                                              std::chrono::seconds time_out) {
    std::vector<ServerAnswer> answers;
    std::optional<AppError> first_failure;
    for (const auto& handle : handles) {
        // No path is passed, so these requests are not tied to a document's URI.
        auto answer = run_request(manager, std::nullopt, handle.connection, method, params, time_out);
        if (answer) {
            answers.push_back({handle, std::move(*answer)});
        } else if (!first_failure) {
            first_failure = server_answer_failure(answer.error(), handle.id);
        }
    }
    if (answers.empty() && first_failure) return std::unexpected(std::move(*first_failure));
    return answers;
}

bool is_word_character(char32_t c) {
    // ASCII is settled without a locale object, and the bound keeps the argument within the range
    // `std::isalnum` accepts.
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '_';
    // The program's own locale may be "C": the UTF-8 one classifies every script.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // If the locale could not be created, no character beyond ASCII counts as part of a word.
    return utf8 != static_cast<locale_t>(nullptr) && ::iswalnum_l(static_cast<wint_t>(c), utf8);
}

bool member_has_content(const json& answer, std::string_view member) {
    if (!answer.is_object()) return false;
    auto it = answer.find(member);
    if (it == answer.end() || it->is_null()) return false;
    if (it->is_string()) return !it->get_ref<const std::string&>().empty();
    if (it->is_array()) return !it->empty();
    // Other values count as content whatever they hold, including false, 0 and an empty object.
    return true;
}

// ---- location values ----

std::optional<json> location_of_item(const json& element) {
    if (!element.is_object()) return std::nullopt;
    // A `targetUri` marks the element as a link. The selection range, which covers the target's
    // name, is preferred to the whole `targetRange`; a link with neither is dropped.
    if (auto target = element.find("targetUri"); target != element.end()) {
        auto range = element.find("targetSelectionRange");
        if (range == element.end()) range = element.find("targetRange");
        if (range == element.end()) return std::nullopt;
        // Only these two members are kept, so a link and a plain location of the same target
        // compare equal when repeats are dropped.
        return json{{"range", *range}, {"uri", *target}};
    }
    if (element.contains("uri") && element.contains("range")) return element;
    return std::nullopt;
}

// Accepts a single location, an array of them or null, which gives an empty list. Elements that
// are no location are passed over without a failure.
std::vector<json> locations_of_answer(const json& answer) {
    std::vector<json> out;
    auto take = [&](const json& element) {
        if (auto location = location_of_item(element)) out.push_back(std::move(*location));
    };
    if (answer.is_object()) {
        take(answer);
    } else if (answer.is_array()) {
        out.reserve(answer.size());
        for (const auto& element : answer) take(element);
    }
    return out;
}

namespace {

// The result depends on the order of mixing, so [1, 2] and [2, 1] generally hash differently.
constexpr std::size_t mix_hash(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

bool is_integer_value(const json& value) { return value.is_number_integer(); }  // unsigned included

// The library stores an integer as signed or unsigned depending on how it was made: a parsed 5 is
// unsigned, one built from an `int` is signed. The two must still compare equal.
bool integers_equal(const json& a, const json& b) {
    const bool a_unsigned = a.is_number_unsigned(), b_unsigned = b.is_number_unsigned();
    if (a_unsigned && b_unsigned) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (!a_unsigned && !b_unsigned) return a.get<std::int64_t>() == b.get<std::int64_t>();
    const json& s = a_unsigned ? b : a;
    const json& u = a_unsigned ? a : b;
    const auto signed_value = s.get<std::int64_t>();
    // The sign is tested before the cast: -1 cast to 64 unsigned bits is 18446744073709551615 and
    // would otherwise equal that unsigned number.
    return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == u.get<std::uint64_t>();
}

}  // namespace

// Whatever `json_values_equal` calls equal must get the same hash here, so a change to one
// function needs a matching change to the other. Each kind starts from a seed of its own, which
// keeps an empty array and an empty object apart.
std::size_t json_value_hash(const json& value) {
    using T = json::value_t;
    switch (value.type()) {
        case T::null:
            return 0x51;
        case T::boolean:
            return value.get<bool>() ? 0x62 : 0x63;
        case T::number_integer:
        case T::number_unsigned:
            // Signed and unsigned of one value meet; equality tells the rest.
            return mix_hash(0x69, std::hash<std::uint64_t>{}(
                                      value.is_number_unsigned()
                                          ? value.get<std::uint64_t>()
                                          : static_cast<std::uint64_t>(value.get<std::int64_t>())));
        case T::number_float: {
            // 0.0 and -0.0 compare equal but differ in their bits, so both are hashed as 0.0.
            const double d = value.get<double>();
            return mix_hash(0x66,
                            std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(d == 0.0 ? 0.0 : d)));
        }
        case T::string:
            return mix_hash(0x73, std::hash<std::string>{}(value.get_ref<const std::string&>()));
        case T::array: {
            std::size_t seed = 0x61;
            for (const auto& element : value) seed = mix_hash(seed, json_value_hash(element));
            return seed;
        }
        case T::object: {
            // Members come in name order whatever order they were written in.
            std::size_t seed = 0x6f;
            for (auto it = value.begin(); it != value.end(); ++it)
                seed =
                    mix_hash(mix_hash(seed, std::hash<std::string>{}(it.key())), json_value_hash(it.value()));
            return seed;
        }
        case T::binary: {
            std::size_t seed = 0x78;
            for (auto byte : value.get_binary()) seed = mix_hash(seed, byte);
            return seed;
        }
        case T::discarded:
            return 0x64;
    }
    return 0;
}

// The library's own `==` converts between number kinds and would call 1 and 1.0 equal. Arrays and
// objects are therefore walked by hand, so that the stricter rule also holds for nested numbers.
bool json_values_equal(const json& a, const json& b) {
    // Has to come before the type test, because signed and unsigned integers have different types.
    if (is_integer_value(a) && is_integer_value(b)) return integers_equal(a, b);
    if (a.type() != b.type()) return false;
    using T = json::value_t;
    switch (a.type()) {
        case T::number_float:
            return a.get<double>() == b.get<double>();
        case T::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!json_values_equal(a[i], b[i])) return false;
            return true;
        }
        case T::object: {
            if (a.size() != b.size()) return false;
            // Both objects iterate in sorted name order, so walking them in step is enough: at the
            // first differing name the objects differ.
            for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
                if (x.key() != y.key() || !json_values_equal(x.value(), y.value())) return false;
            return true;
        }
        default:
            return a == b;
    }
}

// Works in place: the kept values are packed at the front while the table remembers where each one
// went. For [A, B, A, C] the second A is skipped, C moves from index 2 + 1 to index 2, and the
// final resize leaves [A, B, C].
void drop_repeated_json_values(std::vector<json>& values) {
    if (values.size() < 2) return;
    // Open addressing over the kept values; a slot holds the hash beside the kept index plus one (0
    // when free), so a probe looks at a value only when the hashes meet.
    struct Slot {
        std::size_t hash = 0;
        std::size_t kept = 0;
    };
    // The capacity is a power of two, so that `& (capacity - 1)` can stand for the remainder, and
    // at least twice the number of values. 20 values need 40 slots and get 64. At least half the
    // slots thus stay free, and the probe loop surely ends.
    std::size_t capacity = 16;
    while (capacity < values.size() * 2) capacity <<= 1;
    std::vector<Slot> slots(capacity);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t hash = json_value_hash(values[i]);
        std::size_t slot = hash & (capacity - 1);
        bool repeated = false;
        while (slots[slot].kept != 0) {
            // `kept` in a slot is one more than the index, hence the minus one. The value it
            // points to is already in its final place.
            if (slots[slot].hash == hash && json_values_equal(values[slots[slot].kept - 1], values[i])) {
                repeated = true;
                break;
            }
            // On a mismatch the probe moves to the next slot and wraps from the last one to the
            // first.
            slot = (slot + 1) & (capacity - 1);
        }
        if (repeated) continue;
        // `kept` is never greater than `i`, so this overwrites only a value already dealt with.
        // The test avoids moving a value onto itself.
        if (kept != i) values[kept] = std::move(values[i]);
        // `slot` is the free slot where the probe ended. `++kept` both counts the value and gives
        // the index plus one that the slot stores.
        slots[slot] = {hash, ++kept};
    }
    values.resize(kept);
}

}  // namespace tarnwick::editor::lsp
