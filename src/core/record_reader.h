// Reading one JSON record member by member: typed members by their exact names, required or
// optional, the members a record does not know kept in the record's order, and each fault worded as
// that kind of record words it (command arguments, the stores), since the pages and the tests read
// those texts.
//
// Values are described in one of two vocabularies: the shell's (`string "yes"`, `integer `-1``,
// expected `u32`, as for command arguments) and the stores' (`a string`, `an integer`).
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::app {

// ---- Describing a value of the wrong type ------------------------------------------------------

// The shell's words for a value, e.g. `string "yes"` or `integer `-1``.
std::string describe_json(const nlohmann::json& value);
std::string describe_json(const nlohmann::ordered_json& value);
// "invalid type: <the shell's words>, expected <expected>".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
std::string invalid_type(const nlohmann::ordered_json& value, std::string_view expected);

// The stores' words for a value's type, e.g. "a string" or "an integer".
std::string stored_type_name(const nlohmann::json& value);
std::string stored_type_name(const nlohmann::ordered_json& value);
// "invalid type: <the stores' words>, expected <expected>".
std::string stored_invalid_type(const nlohmann::json& value, std::string_view expected);
std::string stored_invalid_type(const nlohmann::ordered_json& value, std::string_view expected);

// ---- Values in the shell's words ----------------------------------------------------------------

// Turns one JSON value into T, or answers why it cannot in the shell's words. Areas may add
// specialisations for their own argument records.
template <class T>
struct ArgDecoder {
    static Expected<T, std::string> decode(const nlohmann::json& value, std::string_view /*label*/) {
        try {
            return value.get<T>();
        } catch (const nlohmann::json::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
    }
};

template <>
struct ArgDecoder<bool> {
    static Expected<bool, std::string> decode(const nlohmann::json& value, std::string_view) {
        if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
        return value.get<bool>();
    }
};

template <>
struct ArgDecoder<std::string> {
    static Expected<std::string, std::string> decode(const nlohmann::json& value, std::string_view) {
        if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
        return value.get<std::string>();
    }
};

template <>
struct ArgDecoder<nlohmann::json> {
    static Expected<nlohmann::json, std::string> decode(const nlohmann::json& value, std::string_view) {
        return value;
    }
};

template <class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct ArgDecoder<T> {
    static std::string type_name() {
        return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
    }
    static Expected<T, std::string> decode(const nlohmann::json& value, std::string_view) {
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
    static Expected<T, std::string> decode(const nlohmann::json& value, std::string_view) {
        if (!value.is_number()) return std::unexpected(invalid_type(value, sizeof(T) == 4 ? "f32" : "f64"));
        return value.get<T>();
    }
};

// T decoded, a failure as the shell's text: an area's decoder may answer the application error, whose
// message is that text.
template <class T>
Expected<T, std::string> decode_arg(const nlohmann::json& value, std::string_view label) {
    auto decoded = ArgDecoder<T>::decode(value, label);
    if constexpr (std::same_as<typename decltype(decoded)::error_type, std::string>) {
        return decoded;
    } else {
        if (!decoded) return std::unexpected(decoded.error().message());
        return std::move(*decoded);
    }
}

template <class T>
struct ArgDecoder<std::map<std::string, T, std::less<>>> {
    static Expected<std::map<std::string, T, std::less<>>, std::string> decode(const nlohmann::json& value,
                                                                               std::string_view label) {
        if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
        std::map<std::string, T, std::less<>> entries;
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto decoded = decode_arg<T>(it.value(), label);
            if (!decoded) return std::unexpected(std::move(decoded).error());
            entries.emplace_hint(entries.end(), it.key(), std::move(*decoded));
        }
        return entries;
    }
};

template <class T>
struct ArgDecoder<std::vector<T>> {
    static Expected<std::vector<T>, std::string> decode(const nlohmann::json& value, std::string_view label) {
        if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
        std::vector<T> items;
        items.reserve(value.size());
        for (const auto& item : value) {
            auto decoded = decode_arg<T>(item, label);
            if (!decoded) return std::unexpected(std::move(decoded).error());
            items.push_back(std::move(*decoded));
        }
        return items;
    }
};

// Null is none.
template <class T>
struct ArgDecoder<std::optional<T>> {
    static Expected<std::optional<T>, std::string> decode(const nlohmann::json& value,
                                                          std::string_view label) {
        if (value.is_null()) return std::optional<T>{};
        auto decoded = decode_arg<T>(value, label);
        if (!decoded) return std::unexpected(std::move(decoded).error());
        return std::optional<T>(std::move(*decoded));
    }
};

// ---- Values in the stores' words ----------------------------------------------------------------

namespace detail {
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// The types stored_value reads.
template <class T>
struct stored_readable : std::bool_constant<std::is_same_v<T, nlohmann::json> ||
                                            std::is_same_v<T, std::string> || std::is_arithmetic_v<T>> {};
template <class T>
struct stored_readable<std::vector<T>> : stored_readable<T> {};
}  // namespace detail

// The value as T, or what is wrong with it in the stores' words.
template <class T>
Expected<T, std::string> stored_value(const nlohmann::json& value) {
    auto wrong = [&](std::string_view expected) {
        return std::unexpected(stored_invalid_type(value, expected));
    };
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return wrong("a string");
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return wrong("a boolean");
        return value.get<bool>();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) return wrong("a number");
        return value.get<T>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!value.is_number_integer()) return wrong("an integer");
        if (value.is_number_unsigned()) {
            auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return std::unexpected("integer " + std::to_string(v) + " is out of range");
            return static_cast<T>(v);
        }
        auto v = value.get<std::int64_t>();
        if (!std::in_range<T>(v)) return std::unexpected("integer " + std::to_string(v) + " is out of range");
        return static_cast<T>(v);
    } else if constexpr (detail::is_vector<T>::value) {
        if (!value.is_array()) return wrong("an array");
        T out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto item = stored_value<typename T::value_type>(value[i]);
            if (!item) return std::unexpected("item " + std::to_string(i) + ": " + item.error());
            out.push_back(std::move(*item));
        }
        return out;
    } else {
        static_assert(sizeof(T) == 0, "no stored reading for this type");
    }
}

// ---- Where an object stands in the text it came from --------------------------------------------

// The keys a text names twice in one object: the object's JSON pointer and the key.
using RepeatedKeys = std::set<std::pair<std::string, std::string>, std::less<>>;

// A value's place: its JSON pointer, and the repeated keys of the text it came from (none for a value
// that was not read from text, which holds every key once).
struct RecordPlace {
    const RepeatedKeys* repeated = nullptr;
    std::string pointer;

    RecordPlace member(std::string_view key) const;
    RecordPlace item(std::size_t index) const;
    bool repeats(std::string_view key) const;
};

// ---- The reader ---------------------------------------------------------------------------------

// How one kind of record words a fault of a member `k`.
enum class RecordWords {
    // Command arguments (the context names the command): "invalid args `k` for command `c`: <fault>",
    // missing "…: command c missing required key k"; values in the shell's words.
    arguments,
    // "field `k`: <fault>", missing "missing field `k`"; values in the stores' words.
    field_then_fault,
    // "<fault> at field `k`", missing "missing field `k`"; values in the shell's words.
    fault_then_field,
    // "<fault>", missing "missing field `k`"; values in the shell's words.
    fault_alone,
    // A stored file's record (the context names the file): "<file>: field `k`: <fault>", missing
    // "<file>: field `k`: missing"; values in the stores' words.
    stored_file,
};

// A member reader's fault as this reader's text: an area's reader may answer the application error,
// whose message is that text.
inline std::string fault_text(std::string text) { return text; }
inline std::string fault_text(const AppError& error) { return error.message(); }

template <class Json>
class BasicRecordReader {
public:
    // Reads `record`, which must outlive the reader. `context` names the command or the file where
    // the words ask for one; `label` is the calling window, for values that are channels.
    BasicRecordReader(const Json& record, RecordWords words, std::string context = {}, std::string label = {},
                      RecordPlace place = {})
        : record_(&record),
          words_(words),
          context_(std::move(context)),
          label_(std::move(label)),
          place_(std::move(place)) {}

    const Json& record() const { return *record_; }
    RecordWords words() const { return words_; }
    const RecordPlace& place() const { return place_; }

    // The member named exactly `name`; nullptr when it is absent or the record is no object.
    const Json* find(std::string_view name) const {
        if (!record_->is_object()) return nullptr;
        auto it = record_->find(name);
        return it == record_->end() ? nullptr : &*it;
    }
    bool has(std::string_view name) const { return find(name) != nullptr; }

    // The member `name`; missing or of the wrong type is a fault.
    template <class T>
    Expected<T, std::string> required(std::string_view name) const {
        const Json* member = nullptr;
        if (auto found = lookup(name, member); !found) return std::unexpected(std::move(found).error());
        if (member == nullptr) return std::unexpected(missing(name));
        return value_as<T>(*member, name);
    }

    // The member `name`, or nothing when it is absent or null.
    template <class T>
    Expected<std::optional<T>, std::string> optional(std::string_view name) const {
        const Json* member = nullptr;
        if (auto found = lookup(name, member); !found) return std::unexpected(std::move(found).error());
        if (member == nullptr || member->is_null()) return std::optional<T>{};
        auto value = value_as<T>(*member, name);
        if (!value) return std::unexpected(std::move(value).error());
        return std::optional<T>(std::move(*value));
    }

    // The member `name`, or `fallback` when it is absent (null is a value of the wrong type).
    template <class T>
    Expected<T, std::string> or_default(std::string_view name, T fallback = T{}) const {
        const Json* member = nullptr;
        if (auto found = lookup(name, member); !found) return std::unexpected(std::move(found).error());
        if (member == nullptr) return fallback;
        return value_as<T>(*member, name);
    }

    // `value` as T, a fault framed as one of member `name`.
    template <class T>
    Expected<T, std::string> value_as(const Json& value, std::string_view name) const {
        auto converted = convert<T>(value);
        if (!converted) return std::unexpected(fault(name, converted.error()));
        return converted;
    }

    // "invalid type: …, expected <expected>" in this record's vocabulary.
    std::string wrong_type(const Json& value, std::string_view expected) const {
        return shell_words() ? invalid_type(value, expected) : stored_invalid_type(value, expected);
    }

    // A fault of member `name`, and a missing member, in this record's words.
    std::string fault(std::string_view name, std::string_view problem) const;
    std::string missing(std::string_view name) const;

    // The members whose names `known` does not hold, in the record's order.
    template <class Known>
    std::vector<std::pair<std::string, Json>> unknown(const Known& known) const {
        std::vector<std::pair<std::string, Json>> out;
        if (!record_->is_object()) return out;
        for (auto it = record_->begin(); it != record_->end(); ++it) {
            bool listed = false;
            for (const auto& name : known) listed = listed || std::string_view(name) == it.key();
            if (!listed) out.emplace_back(it.key(), it.value());
        }
        return out;
    }

    // The shape of a record that may also come as an array of its members in order.
    struct Shape {
        std::string_view record;                  // "struct <record>" in texts
        std::span<const std::string_view> names;  // the known members, in order
        bool array_form = false;
        std::size_t shortest_array = 0;
        // The settings' wording of an array longer than the names: "invalid length N, expected fewer
        // elements in array".
        bool overlong_fewer_elements = false;
        // The position of a key among `names` (names.size() for none), where a record has a faster
        // lookup than comparing the names in turn.
        std::size_t (*position_of)(std::string_view key) = nullptr;
    };
    // Reads the record member by member in the order they stand: `member(index, value, place)` for a
    // known one (its index in `shape.names`), `unknown(name, value)` for the others of an object. A
    // known member the text names twice is "duplicate field `k`". A member's fault may be text or an
    // application error (its message).
    template <class Member, class Unknown>
    Expected<void, std::string> each(const Shape& shape, Member&& member, Unknown&& unknown) const {
        if (record_->is_object()) {
            for (auto it = record_->begin(); it != record_->end(); ++it) {
                const std::string& key = it.key();
                std::size_t index = 0;
                if (shape.position_of != nullptr) {
                    index = shape.position_of(key);
                } else {
                    while (index < shape.names.size() && shape.names[index] != key) ++index;
                }
                if (index == shape.names.size()) {
                    unknown(key, it.value());
                    continue;
                }
                if (place_.repeats(key)) return std::unexpected("duplicate field `" + key + "`");
                // Without repeated keys to look up, a place needs no pointer (a large record reads free of
                // it).
                auto done = member(index, it.value(), place_.repeated ? place_.member(key) : RecordPlace{});
                if (!done) return std::unexpected(fault_text(std::move(done).error()));
            }
            return {};
        }
        if (shape.array_form && record_->is_array()) {
            const std::size_t size = record_->size();
            if (size > shape.names.size() && shape.overlong_fewer_elements)
                return std::unexpected("invalid length " + std::to_string(size) +
                                       ", expected fewer elements in array");
            if (size > shape.names.size() || size < shape.shortest_array)
                return std::unexpected("invalid length " + std::to_string(size) + ", expected struct " +
                                       std::string(shape.record) + " with " +
                                       std::to_string(shape.names.size()) +
                                       (shape.names.size() == 1 ? " element" : " elements"));
            for (std::size_t i = 0; i < size; ++i) {
                auto done = member(i, (*record_)[i], place_.repeated ? place_.item(i) : RecordPlace{});
                if (!done) return std::unexpected(fault_text(std::move(done).error()));
            }
            return {};
        }
        return std::unexpected(wrong_type(*record_, "struct " + std::string(shape.record)));
    }

private:
    bool shell_words() const {
        return words_ != RecordWords::field_then_fault && words_ != RecordWords::stored_file;
    }

    // Finds the member; only command arguments may be no object (the others check their record).
    Expected<void, std::string> lookup(std::string_view name, const Json*& member) const {
        if (words_ == RecordWords::arguments && !record_->is_object())
            return std::unexpected(fault(name, "the arguments are not a JSON object"));
        member = find(name);
        return {};
    }

    template <class T>
    Expected<T, std::string> convert(const Json& value) const {
        if constexpr (std::same_as<Json, nlohmann::ordered_json> && std::same_as<T, nlohmann::ordered_json>) {
            return value;
        } else if constexpr (std::same_as<Json, nlohmann::json>) {
            return convert_plain<T>(value);
        } else {
            return convert_plain<T>(nlohmann::json(value));
        }
    }

    template <class T>
    Expected<T, std::string> convert_plain(const nlohmann::json& value) const {
        if constexpr (detail::stored_readable<T>::value) {
            if (!shell_words()) return stored_value<T>(value);
        }
        return decode_arg<T>(value, label_);
    }

    const Json* record_;
    RecordWords words_;
    std::string context_;
    std::string label_;
    RecordPlace place_;
};

using RecordReader = BasicRecordReader<nlohmann::json>;
using OrderedRecordReader = BasicRecordReader<nlohmann::ordered_json>;

extern template class BasicRecordReader<nlohmann::json>;
extern template class BasicRecordReader<nlohmann::ordered_json>;

}  // namespace tarnwick::app
