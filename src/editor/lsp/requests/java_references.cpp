/*
 * Reads the Java server's usages from JSON into structs and writes a struct back as JSON. A list
 * is read element by element; each element may be an object with named members or an array in the
 * order access, location, kind. Both shapes go through the same two enum readers, which look a
 * name up in a table and cast its index to the enum. Failures travel up as text and become an
 * editor error in the reader of one reference; the first one ends the whole read.
 */
#include "editor/lsp/requests/java_references.h"
#include "core/expected.h"

#include <array>

#include "core/record_reader.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

namespace {

// The order is that of ReferenceKind, because an index here is cast to the enum and back: "field"
// at index 2 is ReferenceKind::field. A new enumerator needs its name at the same place.
constexpr std::array<std::string_view, 4> kKindNames{"getter", "setter", "field", "unknown"};
// Same order as ReferenceAccess. The wire name "readWrite" at index 2 stands for the enumerator
// read_write.
constexpr std::array<std::string_view, 4> kAccessNames{"read", "write", "readWrite", "unknown"};

// A name, or an object whose one member is that name with a null value.
Expected<std::size_t, std::string> read_variant(const json& value,
                                                const std::array<std::string_view, 4>& names) {
    std::string name;
    if (value.is_string()) {
        name = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        name = value.begin().key();
    } else {
        return std::unexpected(app::invalid_type(value, "string or map"));
    }
    // The comparison is exact, so "Getter" is an unknown variant. The index returned is below 4,
    // which keeps the callers' casts inside their enums.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::unexpected("unknown variant `" + name + "`, expected one of `" + std::string(names[0]) +
                           "`, `" + std::string(names[1]) + "`, `" + std::string(names[2]) + "`, `" +
                           std::string(names[3]) + "`");
}

Expected<std::optional<ReferenceAccess>, std::string> read_access(const json& value) {
    // Null is a successful read of "no access", not an error; the string "unknown" is different
    // and gives ReferenceAccess::unknown.
    if (value.is_null()) return std::optional<ReferenceAccess>{};
    auto index = read_variant(value, kAccessNames);
    if (!index) return std::unexpected(index.error());
    return std::optional(static_cast<ReferenceAccess>(*index));
}

Expected<ReferenceKind, std::string> read_kind(const json& value) {
    auto index = read_variant(value, kKindNames);
    if (!index) return std::unexpected(index.error());
    return static_cast<ReferenceKind>(*index);
}

}  // namespace

nlohmann::ordered_json to_json(const JavaReference& reference) {
    nlohmann::ordered_json out;
    out["access"] = reference.access
                        ? nlohmann::ordered_json(kAccessNames[static_cast<std::size_t>(*reference.access)])
                        : nlohmann::ordered_json(nullptr);
    // Going through text turns the plain json value into an ordered one. Its members come out in
    // name order, since that is how the plain json holds them.
    out["location"] = nlohmann::ordered_json::parse(reference.location.dump());
    out["kind"] = kKindNames[static_cast<std::size_t>(reference.kind)];
    return out;
}

Result<JavaReference> read_java_reference(const json& value) {
    JavaReference out;
    // The required members are looked up before any value is read, so an object without `location`
    // reports that even when its `kind` is bad too.
    if (value.is_object()) {
        auto location = value.find("location");
        if (location == value.end())
            return std::unexpected(errors::editor_value_invalid(std::string("missing field `location`")));
        auto kind = value.find("kind");
        if (kind == value.end())
            return std::unexpected(errors::editor_value_invalid(std::string("missing field `kind`")));
        // A missing `access` leaves the optional empty, the same result as an explicit null.
        if (auto access = value.find("access"); access != value.end()) {
            auto read = read_access(*access);
            if (!read) return std::unexpected(errors::editor_value_invalid(read.error()));
            out.access = *read;
        }
        auto read = read_kind(*kind);
        if (!read) return std::unexpected(errors::editor_value_invalid(read.error()));
        out.kind = *read;
        out.location = *location;
        return out;
    }
    if (value.is_array()) {
        auto length = [](std::size_t n) {
            return "invalid length " + std::to_string(n) + ", expected struct JavaReference with 3 elements";
        };
        if (value.size() > 3)
            return std::unexpected(errors::editor_value_invalid(
                "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array"));
        if (value.size() < 2) return std::unexpected(errors::editor_value_invalid(length(1)));
        // Elements are read from left to right between the length checks: a two-element array with
        // a bad access reports the access, and only with a good one the missing third element.
        auto access = read_access(value[0]);
        if (!access) return std::unexpected(errors::editor_value_invalid(access.error()));
        if (value.size() < 3) return std::unexpected(errors::editor_value_invalid(length(2)));
        auto kind = read_kind(value[2]);
        if (!kind) return std::unexpected(errors::editor_value_invalid(kind.error()));
        return JavaReference{*access, value[1], *kind};
    }
    return std::unexpected(errors::editor_value_invalid(app::invalid_type(value, "struct JavaReference")));
}

// All or nothing: one bad element drops the references read before it, while an empty array gives
// an empty list.
Result<std::vector<JavaReference>> read_java_references(const json& value) {
    if (!value.is_array())
        return std::unexpected(errors::editor_value_invalid(app::invalid_type(value, "a sequence")));
    std::vector<JavaReference> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto reference = read_java_reference(element);
        if (!reference) return std::unexpected(std::move(reference).error());
        out.push_back(std::move(*reference));
    }
    return out;
}

}  // namespace tarnwick::editor::lsp
