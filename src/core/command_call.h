// One front-end call as the dispatcher hands it to a command: its name, the calling window, the JSON
// arguments and the reply that answers it exactly once.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/channel.h"
#include "core/error.h"
#include "core/record_reader.h"
#include "core/wire.h"

namespace tarnwick::app {

// A path from the page that must be absolute: a relative one would be resolved against the program's
// working folder. Empty, relative and NUL-holding texts are refused, naming the argument.
struct AbsolutePath {
    std::filesystem::path path;
};

template <>
struct ArgDecoder<AbsolutePath> {
    static Expected<AbsolutePath, std::string> decode(const nlohmann::json& value, std::string_view label);
};

// A channel is passed as {"__channel": ID}; its messages go to the calling window.
template <>
struct ArgDecoder<Channel> {
    static Expected<Channel, std::string> decode(const nlohmann::json& value, std::string_view label);
};

// The arguments of one call. required/optional answer the value or the shell's rejection text, which
// names the command and the argument.
class CommandArgs {
public:
    CommandArgs(std::string command, std::string label, nlohmann::json value)
        : command_(std::move(command)), label_(std::move(label)), value_(std::move(value)) {}

    template <class T>
    Expected<T, std::string> required(std::string_view key) const {
        return reader().required<T>(key);
    }

    // A missing member and null both give nothing.
    template <class T>
    Expected<std::optional<T>, std::string> optional(std::string_view key) const {
        return reader().optional<T>(key);
    }

    // The calling window's label; rejected when the caller is not a window.
    Expected<std::string, std::string> window() const;

    const std::string& command() const { return command_; }
    const std::string& label() const { return label_; }
    const nlohmann::json& value() const { return value_; }

private:
    RecordReader reader() const { return RecordReader(value_, RecordWords::arguments, command_, label_); }

    std::string command_;
    std::string label_;
    nlohmann::json value_;
};

// A record written in its own member order: one with a to_json overload found by argument lookup.
template <class T>
concept WritesItself = requires(const T& value) {
    to_json(value);
};
// A list of such records.
template <class T>
concept ListOfRecords = requires(const T& list) {
    list.begin();
    list.end();
    typename T::value_type;
}
&&WritesItself<typename T::value_type>;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// The JSON text of a command's answer: JSON as it is; nothing as null; a record, or a list of
// records, through the records' own to_json; anything else through nlohmann's conversion.
template <class T>
std::string answer_text(const T& value) {
    if constexpr (is_optional<T>::value) {
        return value ? answer_text(*value) : std::string("null");
    } else if constexpr (std::same_as<T, nlohmann::json> || std::same_as<T, nlohmann::ordered_json>) {
        return to_wire(value);
    } else if constexpr (WritesItself<T>) {
        return to_wire(to_json(value));
    } else if constexpr (ListOfRecords<T>) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& item : value) out.push_back(to_json(item));
        return to_wire(out);
    } else {
        return to_wire(nlohmann::ordered_json(value));
    }
}

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

class CommandCall {
public:
    explicit CommandCall(Invocation&& invocation);
    CommandCall(CommandCall&& other) noexcept = default;
    CommandCall& operator=(CommandCall&& other) noexcept;
    CommandCall(const CommandCall&) = delete;
    CommandCall& operator=(const CommandCall&) = delete;
    // A call that goes without an answer is answered with the shell's text, so no page waits forever.
    ~CommandCall();

    const std::string& name() const { return args.command(); }
    const std::string& label() const { return args.label(); }

    // Success as the value's JSON, failure as the application error's JSON object.
    template <class T>
    void answer(const Result<T>& result) {
        if (result) {
            resolve_text(answer_text(*result));
        } else {
            reject_error(result.error());
        }
    }
    void answer(const Result<void>& result);
    // A value that cannot fail, as answer_text writes it.
    template <class T>
    requires(!is_result<T>::value) void answer(const T& value) { resolve_text(answer_text(value)); }
    // JSON text written already.
    void resolve_text(std::string json_text);
    // The same, shared with whoever still reads it (ReplySink::resolve_shared).
    void resolve_shared_text(std::shared_ptr<const std::string> json_text);
    void reject_error(const AppError& error);
    // The shell's plain-text rejection (an argument that cannot be supplied).
    void reject_text(std::string_view text);
    // Lets the call go unanswered: the shell answers it (an unknown name).
    void release();

    // Where a command that waits on a peer learns that the page no longer needs its answer:
    // `cancellation().on_cancel(...)` stops the peer's work (a language server's `$/cancelRequest`),
    // `cancellation().cancelled()` says so. Never null.
    Cancellation& cancellation() const { return *cancellation_; }
    const std::shared_ptr<Cancellation>& cancellation_handle() const { return cancellation_; }

    CommandArgs args;

private:
    std::shared_ptr<ReplySink> reply_;
    std::shared_ptr<Cancellation> cancellation_;
};

}  // namespace tarnwick::app

// Takes one argument or rejects the call with the shell's text and returns from the entry:
//   auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
#define TRY_ARG(call, expr)                            \
    ({                                                 \
        auto _tarnwick_arg = (call).args.expr;         \
        if (!_tarnwick_arg) {                          \
            (call).reject_text(_tarnwick_arg.error()); \
            return;                                    \
        }                                              \
        std::move(_tarnwick_arg).value();              \
    })
