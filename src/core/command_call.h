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
#include "core/wire.h"

namespace tarnwick::app {

// How a JSON value is described in a rejection, e.g. `string "yes"` or `integer `-1``.
std::string describe_json(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// Turns one JSON argument into T, or answers why it cannot (the reason part of the shell's text).
// Areas may add specialisations for their own argument records.
template <class T>
struct ArgDecoder {
    static std::expected<T, std::string> decode(const nlohmann::json& value, std::string_view /*label*/) {
        try {
            return value.get<T>();
        } catch (const nlohmann::json::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
    }
};

template <>
struct ArgDecoder<bool> {
    static std::expected<bool, std::string> decode(const nlohmann::json& value, std::string_view) {
        if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
        return value.get<bool>();
    }
};

template <>
struct ArgDecoder<std::string> {
    static std::expected<std::string, std::string> decode(const nlohmann::json& value, std::string_view) {
        if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
        return value.get<std::string>();
    }
};

template <>
struct ArgDecoder<nlohmann::json> {
    static std::expected<nlohmann::json, std::string> decode(const nlohmann::json& value, std::string_view) {
        return value;
    }
};

template <class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct ArgDecoder<T> {
    static std::string type_name() {
        return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
    }
    static std::expected<T, std::string> decode(const nlohmann::json& value, std::string_view) {
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
        } else if (value.is_number_integer()) {
            const auto n = value.get<std::int64_t>();
            if (std::in_range<T>(n)) return static_cast<T>(n);
        } else {
            return std::unexpected(invalid_type(value, type_name()));
        }
        return std::unexpected("invalid value: " + describe_json(value) + ", expected " + type_name());
    }
};

template <class T>
requires std::floating_point<T>
struct ArgDecoder<T> {
    static std::expected<T, std::string> decode(const nlohmann::json& value, std::string_view) {
        if (!value.is_number()) return std::unexpected(invalid_type(value, sizeof(T) == 4 ? "f32" : "f64"));
        return value.get<T>();
    }
};

template <class T>
struct ArgDecoder<std::vector<T>> {
    static std::expected<std::vector<T>, std::string> decode(const nlohmann::json& value,
                                                             std::string_view label) {
        if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
        std::vector<T> items;
        items.reserve(value.size());
        for (const auto& item : value) {
            auto decoded = ArgDecoder<T>::decode(item, label);
            if (!decoded) return std::unexpected(std::move(decoded).error());
            items.push_back(std::move(*decoded));
        }
        return items;
    }
};

// A path from the page that must be absolute: a relative one would be resolved against the program's
// working folder. Empty, relative and NUL-holding texts are refused, naming the argument.
struct AbsolutePath {
    std::filesystem::path path;
};

template <>
struct ArgDecoder<AbsolutePath> {
    static std::expected<AbsolutePath, std::string> decode(const nlohmann::json& value,
                                                           std::string_view label);
};

// A channel is passed as {"__channel": ID}; its messages go to the calling window.
template <>
struct ArgDecoder<Channel> {
    static std::expected<Channel, std::string> decode(const nlohmann::json& value, std::string_view label);
};

// The arguments of one call. required/optional answer the value or the shell's rejection text, which
// names the command and the argument.
class CommandArgs {
public:
    CommandArgs(std::string command, std::string label, nlohmann::json value)
        : command_(std::move(command)), label_(std::move(label)), value_(std::move(value)) {}

    template <class T>
    std::expected<T, std::string> required(std::string_view key) const {
        const nlohmann::json* member = nullptr;
        if (auto found = find(key, member); !found) return std::unexpected(std::move(found).error());
        if (member == nullptr) return std::unexpected(missing_text(key));
        auto decoded = ArgDecoder<T>::decode(*member, label_);
        if (!decoded) return std::unexpected(argument_text(key, decoded.error()));
        return decoded;
    }

    // A missing member and null both give nothing.
    template <class T>
    std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
        const nlohmann::json* member = nullptr;
        if (auto found = find(key, member); !found) return std::unexpected(std::move(found).error());
        if (member == nullptr || member->is_null()) return std::optional<T>{};
        auto decoded = ArgDecoder<T>::decode(*member, label_);
        if (!decoded) return std::unexpected(argument_text(key, decoded.error()));
        return std::optional<T>(std::move(*decoded));
    }

    // The calling window's label; rejected when the caller is not a window.
    std::expected<std::string, std::string> window() const;

    const std::string& command() const { return command_; }
    const std::string& label() const { return label_; }
    const nlohmann::json& value() const { return value_; }

private:
    // The member under `key` (nullptr when missing), or the rejection when the arguments are no object.
    std::expected<void, std::string> find(std::string_view key, const nlohmann::json*& member) const;
    std::string argument_text(std::string_view key, std::string_view reason) const;
    std::string missing_text(std::string_view key) const;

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
} && WritesItself<typename T::value_type>;

// The JSON text of a command's answer: JSON as it is; a record, or a list of records, through the
// records' own to_json; anything else through nlohmann's conversion.
template <class T>
std::string answer_text(const T& value) {
    if constexpr (std::same_as<T, nlohmann::json> || std::same_as<T, nlohmann::ordered_json>) {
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
    void resolve_text(std::string json_text);
    void reject_error(const AppError& error);
    // The shell's plain-text rejection (an argument that cannot be supplied).
    void reject_text(std::string_view text);
    // Lets the call go unanswered: the shell answers it (an unknown name).
    void release();

    CommandArgs args;

private:
    std::shared_ptr<ReplySink> reply_;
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
