// The shape rules the manifest's records are read by: a record from a table (keys met in byte
// order, unknown keys refused or dropped, the missing one named after all were read) or from an
// array of its values in declared order, and the closed name sets. One set of texts: "missing field
// `id`", "unknown field `x`, expected one of `a`, `b`", "invalid type: map, expected a string", …
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plugins/manifest.h"

namespace tarnwick::plugins::shape {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);
// "invalid type: <value as found>, expected <expected>".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

struct Field {
    std::string_view key;
    bool required;
    // Reads the value into the record being built; the fault text otherwise.
    std::function<std::optional<std::string>(const nlohmann::json&)> read;
};

struct Record {
    std::string_view name;  // "CommandDecl"
    std::span<const Field> fields;
    bool drops_unknown = false;
};

// Reads a table or an array of the values; the first fault.
std::optional<std::string> read_record(const nlohmann::json& value, const Record& record);

// A member of a closed set, by its exact name (a table of one key naming it, holding null, also).
std::optional<std::size_t> read_name(const nlohmann::json& value, std::span<const std::string_view> names,
                                     std::string& fault);

// A list whose entries are read by `read` (an entry or its fault text); "a sequence" when it is no
// array.
template <class T, class Reader>
std::optional<std::string> read_list(const nlohmann::json& value, std::vector<T>& into, Reader read) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> out;
    for (const auto& item : value) {
        auto got = read(item);
        if (!got) return std::move(got).error();
        out.push_back(std::move(*got));
    }
    into = std::move(out);
    return std::nullopt;
}

std::optional<std::string> read_text(const nlohmann::json& value, std::string& into);
std::optional<std::string> read_path(const nlohmann::json& value, fs::path& into);
std::optional<std::string> read_texts(const nlohmann::json& value, std::vector<std::string>& into);

}  // namespace tarnwick::plugins::shape
