// The one rule set every settings record is read and written by: the type words read through the
// shell's argument decoders, records in object or positional array form, enumerations as a string or
// a single-key map, and the writer's JSON (keys in byte order, whole floats as `13.0`, a float that
// is not finite as null). The records and enumerations themselves are generated from their tables
// (tools/settings_gen.py).
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/record_reader.h"

namespace tarnwick::editor::settings {

using Json = nlohmann::json;
// A value read, or why it does not read as its type (settingsValueInvalid, its message the reason).
template <class T>
using Read = Result<T>;
template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

// ---- Messages ----------------------------------------------------------------------------------

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string variant_list(std::span<const std::string_view> names);
// "unknown variant `x`, expected <the list>".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// ---- Reading -------------------------------------------------------------------------------------

// A value that does not read as its type, the reason in the shell's words.
inline AppError value_fault(std::string reason) { return errors::settings_value_invalid(std::move(reason)); }

// A value by its type word: text, boolean, u8 to u64, f64, optional, list of, map text →, JSON value,
// and every generated record and enumeration (each has its decoder).
template <class T>
Read<T> read_value(const Json& value) {
    auto decoded = app::ArgDecoder<T>::decode(value, {});
    if constexpr (std::same_as<typename decltype(decoded)::error_type, std::string>) {
        if (!decoded) return std::unexpected(value_fault(std::move(decoded).error()));
        return std::move(*decoded);
    } else {
        return decoded;
    }
}

// Moves a read value into its field, or hands the failure on.
template <class T>
Read<void> take(T& field, Read<T>&& read) {
    if (!read) return std::unexpected(std::move(read).error());
    field = std::move(*read);
    return {};
}

// A record read over `out` (its default record): keys in byte order, a key that names no field
// skipped unread, the array form by position; `field(index, value)` reads one field into `out`. An
// array longer than the record has its fields read before its length is refused.
template <class Record, class Field>
Read<Record> read_record(const Json& value, const app::RecordReader::Shape& shape, Record out,
                         Field&& field) {
    if (value.is_array() && value.size() > shape.names.size()) {
        const Json fields(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(shape.names.size()));
        auto read = read_record(fields, shape, std::move(out), field);
        if (!read) return read;
        return std::unexpected(value_fault("invalid length " + std::to_string(value.size()) +
                                           ", expected fewer elements in array"));
    }
    // The reader words its own faults as text, a field's by its message.
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    auto done = in.each(
        shape,
        [&](std::size_t index, const Json& member, const app::RecordPlace&) {
            return field(out, index, member);
        },
        [](const std::string&, const Json&) {});
    if (!done) return std::unexpected(value_fault(std::move(done).error()));
    return out;
}

// An enumeration: a string naming a value, or an object of one key naming it and holding null.
// `names` are the values in declaration order; the answer is the position of the one named.
Read<std::size_t> read_enum_value(const Json& value, std::span<const std::string_view> names);
// A record's tag (`op`, `kind`): only a string naming one of `names`.
Read<std::size_t> read_variant_identifier(const Json& value, std::span<const std::string_view> names);
// The position of `text` among `names`, or names.size().
std::size_t position_of(std::string_view text, std::span<const std::string_view> names);

// The value of enumeration E named exactly `text`, or nothing.
template <class E>
std::optional<E> enum_from_text(std::string_view text, std::span<const std::string_view> names) {
    const std::size_t index = position_of(text, names);
    if (index == names.size()) return std::nullopt;
    return static_cast<E>(index);
}
// An enumeration E read by read_enum_value.
template <class E>
Read<E> read_enum(const Json& value, std::span<const std::string_view> names) {
    auto index = read_enum_value(value, names);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<E>(*index);
}

// Walks a JSON object's entries for a key step: each step keeps the entry's value pending.
struct ObjectCursor {
    explicit ObjectCursor(const Json& object);
    // The next entry's key, or nothing after the last; its value becomes `pending`.
    std::optional<std::string_view> next();
    const Json* pending = nullptr;

private:
    Json::const_iterator at_;
    Json::const_iterator end_;
};

// ---- Writing -------------------------------------------------------------------------------------

inline Json write_value(const std::string& value) { return value; }
inline Json write_value(bool value) { return value; }
inline Json write_value(std::uint8_t value) { return value; }
inline Json write_value(std::uint16_t value) { return value; }
inline Json write_value(std::uint32_t value) { return value; }
inline Json write_value(std::uint64_t value) { return value; }
inline Json write_value(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }
inline Json write_value(const Json& value) { return value; }
template <class T>
Json write_value(const std::optional<T>& value);
template <class T>
Json write_value(const std::vector<T>& value);
template <class T>
Json write_value(const TextMap<T>& value);

template <class T>
Json write_value(const std::optional<T>& value) {
    return value ? write_value(*value) : Json(nullptr);
}
template <class T>
Json write_value(const std::vector<T>& value) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(write_value(item));
    return out;
}
template <class T>
Json write_value(const TextMap<T>& value) {
    Json out = Json::object();
    for (const auto& [key, item] : value) out[key] = write_value(item);
    return out;
}

// The JSON text of a written value (a whole float as `13.0`).
std::string settings_json_text(const Json& value);

}  // namespace tarnwick::editor::settings
