// What every editor feature that asks the language servers shares: work under a cancellable request
// number, one request blocking its command's thread while it runs on the language-server runtime,
// the servers of a document or a thread and the capability test, the request parameters, and the
// location values and their de-duplication.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/record_reader.h"
#include "core/request_registry.h"
#include "editor/lsp/errors.h"
#include "editor/lsp/jsonrpc.h"
#include "editor/lsp/manager.h"

namespace tarnwick::editor::lsp {

// ---- records ----

struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    bool operator==(const Position&) const = default;
};
struct Range {
    Position start;
    Position end;
    bool operator==(const Range&) const = default;
};
// A record read member by member from an object (unknown members passed over) or from an array of
// its members in order; the first `required` of `names` must be given. `read(out, index, value)`
// reads one member (its fault a text or an error, by its message). `overlong_fewer`: a too long array
// is "expected fewer elements in array". The fault is editorValueInvalid in the JSON reader's words.
template <class T, class Read>
Result<T> read_wire_record(const nlohmann::json& value, std::string_view record,
                           std::span<const std::string_view> names, std::size_t required, bool overlong_fewer,
                           Read read) {
    const app::RecordReader reader(value, app::RecordWords::fault_alone);
    T out{};
    std::vector<bool> seen(names.size(), false);
    const app::RecordReader::Shape shape{.record = record,
                                         .names = names,
                                         .array_form = true,
                                         .shortest_array = required,
                                         .overlong_fewer_elements = overlong_fewer};
    auto done = reader.each(
        shape,
        [&](std::size_t index, const nlohmann::json& member, const app::RecordPlace&) {
            auto one = read(out, index, member);
            if (one) seen[index] = true;
            return one;
        },
        [](const std::string&, const nlohmann::json&) {});
    if (!done) return std::unexpected(errors::editor_value_invalid(std::move(done).error()));
    for (std::size_t i = 0; i < required; ++i)
        if (!seen[i]) return std::unexpected(errors::editor_value_invalid(reader.missing(names[i])));
    return out;
}

nlohmann::ordered_json to_json(const Position& position);
nlohmann::ordered_json to_json(const Range& range);
// {line, character} or [line, character]; the fault in the JSON reader's words.
Result<Position> read_position(const nlohmann::json& value);
Result<Range> read_range(const nlohmann::json& value);

// ---- time-outs ----

inline constexpr std::chrono::seconds kInteractiveTimeOut{15};
inline constexpr std::chrono::seconds kLongTimeOut{60};

// ---- request numbers ----

// Runs `work` under the number: cancelled while it ran, its result is dropped for the cancelled failure.
template <class T>
Result<T> with_request_ticket(std::optional<std::uint32_t> request, const std::function<Result<T>()>& work) {
    if (!request) return work();
    const app::RunningRequest running(*request);
    auto result = work();
    if (running.token().cancelled()) {
        ignore_failure(result, "a cancelled request answers its cancellation, whatever the work gave");
        return std::unexpected(cancelled_failure());
    }
    return result;
}

// Whether the work this thread runs under a number has been cancelled.
bool request_cancelled();

// One request to one server: runs on the language-server runtime while this thread (never one of
// that runtime's) waits for the answer, the time-out (on the manager's request clock) or the
// cancel of the thread's current request number; either of the last two sends `$/cancelRequest`.
// `path` is the document whose URI the request remembers.
RpcOutcome run_request(LspManager& manager, const std::optional<fs::path>& path,
                       const std::shared_ptr<RpcConnection>& connection, const std::string& method,
                       nlohmann::json params, std::chrono::seconds time_out);

// ---- server choice ----

struct ServerHandle {
    std::string name;
    std::vector<std::string> languages;
    nlohmann::json capabilities;
    std::shared_ptr<RpcConnection> connection;
    std::uint32_t id = 0;
};

struct DocumentServers {
    std::string thread;
    fs::path path;
    std::vector<std::uint32_t> server_ids;  // every server of the document, ascending
    std::vector<ServerHandle> handles;      // the connected and initialised ones, ascending
};

// A server's handle when it is connected and initialised.
std::optional<ServerHandle> server_handle(const LanguageServer& server);
Result<DocumentServers> document_servers(const LspManager& manager, DocId id);
// `true` or an object under `key`.
bool capability_offered(const nlohmann::json& capabilities, std::string_view key);
std::vector<ServerHandle> offering_servers(const std::vector<ServerHandle>& handles, std::string_view key);
// The first two choice failures: no server at all, or none running.
Result<void> check_running(const DocumentServers& servers);
// The running servers offering `key`, or the first of the three choice failures that applies.
Result<std::vector<ServerHandle>> choose_servers(const DocumentServers& servers, std::string_view key,
                                                 std::string_view label);

inline constexpr std::string_view kAngularServer = "angular-language-server";
std::vector<ServerHandle> drop_angular_unless(std::vector<ServerHandle> handles, bool keep_angular);
// The Angular server stays in a TypeScript document only in a component's template or host strings.
Result<std::vector<ServerHandle>> narrow_for_angular(const LspManager& manager, DocId id,
                                                     std::vector<ServerHandle> handles, Position position);

Result<void> check_thread_open(const LspManager& manager, const std::string& thread_id);
// The thread's connected and initialised servers, ascending by id.
Result<std::vector<ServerHandle>> thread_server_handles(const LspManager& manager,
                                                        const std::string& thread_id);

nlohmann::json text_document_identifier(const fs::path& path);
nlohmann::json text_document_position(const fs::path& path, Position position);

struct ServerAnswer {
    ServerHandle handle;
    nlohmann::json answer;
};
// Each handle in turn, each answer kept; the first failure only when nobody answered.
Result<std::vector<ServerAnswer>> ask_servers(LspManager& manager, const std::vector<ServerHandle>& handles,
                                              const std::string& method, const nlohmann::json& params,
                                              std::chrono::seconds time_out);

// Asks each handle in turn until `take` (the handle, its answer) makes something of an answer;
// none when nobody's gave anything, the first failure only when every handle failed.
template <class T, class Take>
Result<std::optional<T>> first_answer(LspManager& manager, const std::vector<ServerHandle>& handles,
                                      const std::string& method, const nlohmann::json& params, Take take) {
    std::optional<AppError> first_failure;
    bool answered = false;
    for (const auto& handle : handles) {
        auto answer =
            run_request(manager, std::nullopt, handle.connection, method, params, kInteractiveTimeOut);
        if (!answer) {
            if (!first_failure) first_failure = server_answer_failure(answer.error(), handle.id);
            continue;
        }
        answered = true;
        if (std::optional<T> taken = take(handle, std::move(*answer))) return taken;
    }
    if (!answered && first_failure) return std::unexpected(std::move(*first_failure));
    return std::optional<T>{};
}

// A letter or digit of any script, or "_".
bool is_word_character(char32_t c);

// Whether `member` of an answer has something to show: present, and not null, "" or [].
bool member_has_content(const nlohmann::json& answer, std::string_view member);

// ---- location values ----

// One element of a goto or references answer as {range, uri}: a link's target, or the element.
std::optional<nlohmann::json> location_of_item(const nlohmann::json& element);
std::vector<nlohmann::json> locations_of_answer(const nlohmann::json& answer);
// Drops every value equal to an earlier one (1 and 1.0 differ, member order does not count),
// keeping the first in its place. Values are compared only when their canonical hashes meet.
void drop_repeated_json_values(std::vector<nlohmann::json>& values);
bool json_values_equal(const nlohmann::json& a, const nlohmann::json& b);
std::size_t json_value_hash(const nlohmann::json& value);

}  // namespace tarnwick::editor::lsp

namespace tarnwick::app {

template <>
struct ArgDecoder<editor::lsp::Position> {
    static Result<editor::lsp::Position> decode(const nlohmann::json& value, std::string_view) {
        return editor::lsp::read_position(value);
    }
};

template <>
struct ArgDecoder<editor::lsp::Range> {
    static Result<editor::lsp::Range> decode(const nlohmann::json& value, std::string_view) {
        return editor::lsp::read_range(value);
    }
};

}  // namespace tarnwick::app
