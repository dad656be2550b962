/*
 * Checks parsed JSON against a declared shape and gives back the text of the first fault, if there
 * is one. `read_record` matches keys or positions to fields and leaves each value to that field's
 * own reader, which stores it in the record being built. The text, path and list readers here can
 * serve as such readers, and `read_name` picks from a closed set.
 */
#include "plugins/record_shape.h"

#include "core/record_reader.h"

namespace tarnwick::plugins::shape {

using nlohmann::json;

std::string expected_names(std::span<const std::string_view> names) {
    auto ticked = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1) return ticked(names[0]);
    if (names.size() == 2) return ticked(names[0]) + " or " + ticked(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + ticked(names[i]);
    return out;
}

std::string invalid_type(const json& value, std::string_view expected) {
    return app::invalid_type(value, expected);
}

namespace {

std::string element_count(const Record& record) {
    const auto n = record.fields.size();
    return "struct " + std::string(record.name) + " with " + std::to_string(n) +
           (n == 1 ? " element" : " elements");
}

}  // namespace

std::optional<std::string> read_record(const json& value, const Record& record) {
    if (value.is_array()) {
        // The array form cannot leave a value out: optional fields count too, and a surplus is
        // refused even where `drops_unknown` is set. Two values for a three-field record named
        // CommandDecl give "invalid length 2, expected struct CommandDecl with 3 elements".
        if (value.size() < record.fields.size())
            return "invalid length " + std::to_string(value.size()) + ", expected " + element_count(record);
        if (value.size() > record.fields.size())
            return "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array";
        for (std::size_t i = 0; i < record.fields.size(); ++i)
            if (auto fault = record.fields[i].read(value[i])) return fault;
        return std::nullopt;
    }
    if (!value.is_object()) return invalid_type(value, "struct " + std::string(record.name));
    std::vector<std::string_view> keys;
    for (const auto& field : record.fields) keys.push_back(field.key);
    // The tree holds its keys sorted, so the first faulty key in byte order is the one named.
    for (const auto& [key, member] : value.items()) {
        const Field* field = nullptr;
        for (const auto& candidate : record.fields)
            if (candidate.key == key) field = &candidate;
        if (!field) {
            if (record.drops_unknown) continue;
            return "unknown field `" + key + "`, expected " + expected_names(keys);
        }
        // Fields are filled as their keys are met, so after a fault the record may be half filled
        // and must not be used.
        if (auto fault = field->read(member)) return fault;
    }
    // Runs last, so a faulty value is reported ahead of a missing key; among missing keys the
    // first in declared order is named.
    for (const auto& field : record.fields)
        if (field.required && !value.contains(field.key))
            return "missing field `" + std::string(field.key) + "`";
    return std::nullopt;
}

// Gives the index of the name in `names`; `fault` is written only when nothing is returned. With
// the names dark and light, both "light" and {"light": null} give 1.
std::optional<std::size_t> read_name(const json& value, std::span<const std::string_view> names,
                                     std::string& fault) {
    auto unknown = [&](const std::string& name) {
        fault = "unknown variant `" + name + "`, expected " + expected_names(names);
        return std::optional<std::size_t>();
    };
    auto find = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::nullopt;
    };
    if (value.is_string()) {
        const auto name = value.get<std::string>();
        if (auto found = find(name)) return found;
        return unknown(name);
    }
    if (value.is_object()) {
        if (value.size() != 1) {
            fault = "invalid value: map, expected map with a single key";
            return std::nullopt;
        }
        const auto& [name, held] = *value.items().begin();
        const auto found = find(name);
        if (!found) return unknown(name);
        if (!held.is_null()) {
            fault = invalid_type(held, "unit variant");
            return std::nullopt;
        }
        return found;
    }
    fault = invalid_type(value, "string or map");
    return std::nullopt;
}

std::optional<std::string> read_text(const json& value, std::string& into) {
    if (!value.is_string()) return invalid_type(value, "a string");
    into = value.get<std::string>();
    return std::nullopt;
}

std::optional<std::string> read_path(const json& value, fs::path& into) {
    if (!value.is_string()) return invalid_type(value, "path string");
    into = fs::path(value.get<std::string>());
    return std::nullopt;
}

std::optional<std::string> read_texts(const json& value, std::vector<std::string>& into) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    // Built aside, so a fault in a later entry leaves `into` as it was.
    std::vector<std::string> out;
    for (const auto& item : value) {
        std::string text;
        if (auto fault = read_text(item, text)) return fault;
        out.push_back(std::move(text));
    }
    into = std::move(out);
    return std::nullopt;
}

}  // namespace tarnwick::plugins::shape
