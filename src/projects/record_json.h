// Reading the two project records (the machine-local state and the repository's project file) from
// JSON text: one object, no byte-order mark, nothing after it but white space, a known key given
// twice refused, unknown keys kept in an ordered map so they are written back as they came.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store.h"

namespace tarnwick::projects::detail {

using nlohmann::ordered_json;

// Keys that this program does not interpret, ordered by key (byte order).
using ExtraKeys = std::map<std::string, ordered_json>;

struct KeyRules {
    // Keys of the top-level object that may appear once.
    std::span<const std::string_view> top;
    // The top-level member whose array holds entry objects, and the entry keys that may appear once.
    std::string_view entries_member;
    std::span<const std::string_view> entry;
};

// Parses `text` as one JSON value, or answers the reader's description of the fault.
std::expected<ordered_json, std::string> parse_record_text(std::string_view text, const KeyRules& rules);

// parse_record_text, and the value must be an object: else "invalid type: ..., expected <struct_name>".
std::expected<ordered_json, std::string> parse_record_object(std::string_view text, const KeyRules& rules,
                                                             std::string_view struct_name);

// In a reader answering std::expected<_, std::string>: moves the read member into `target`, or
// answers its failure.
#define TARNWICK_TAKE_MEMBER(target, expr)                                         \
    do {                                                                           \
        auto taken = (expr);                                                       \
        if (!taken) return std::unexpected<std::string>(std::move(taken.error())); \
        target = std::move(*taken);                                                \
    } while (0)

// Typed members of one object, each failure described as the reader would.
class Members {
public:
    explicit Members(const ordered_json& object) : object_(object) {}

    template <class T>
    std::expected<T, std::string> required(std::string_view key) const {
        auto it = object_.find(key);
        if (it == object_.end()) return std::unexpected("missing field `" + std::string(key) + "`");
        return as<T>(*it, key);
    }

    // Absent counts as the default.
    template <class T>
    std::expected<T, std::string> or_default(std::string_view key, T fallback = T{}) const {
        auto it = object_.find(key);
        if (it == object_.end()) return fallback;
        return as<T>(*it, key);
    }

    // Absent or null counts as none.
    template <class T>
    std::expected<std::optional<T>, std::string> nullable(std::string_view key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return std::optional<T>{};
        auto value = as<T>(*it, key);
        if (!value) return std::unexpected(value.error());
        return std::optional<T>(std::move(*value));
    }

    // Every member whose key is not among `known`.
    ExtraKeys extras(std::span<const std::string_view> known) const;

private:
    template <class T>
    static std::expected<T, std::string> as(const ordered_json& value, std::string_view key) {
        auto converted = app::detail::json_as<T>(nlohmann::json(value));
        if (!converted) return std::unexpected("field `" + std::string(key) + "`: " + converted.error());
        return std::move(*converted);
    }

    const ordered_json& object_;
};

// "invalid type: <what the value is>, expected <expected>".
std::string wrong_type(const ordered_json& value, std::string_view expected);

}  // namespace tarnwick::projects::detail
