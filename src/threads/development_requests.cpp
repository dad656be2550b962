/*
 * Turns request records into typed values in two stages: read_request_fields lays the raw values
 * out in field order, from an object or an array, and the record's own reader decodes them by
 * position. The first fault ends the reading with a plain text message.
 */
#include "threads/development_requests.h"

#include <array>

#include "core/record_reader.h"
#include "core/try.h"

namespace tarnwick::threads {
namespace {

using nlohmann::json;

std::string element_count(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

template <class T>
std::expected<T, std::string> field_value(const json& value, std::string_view key) {
    auto decoded = app::ArgDecoder<T>::decode(value, key);
    if (!decoded) return std::unexpected(decoded.error());
    return std::move(*decoded);
}

constexpr std::array<std::string_view, 5> kCreateFields{"projectId", "name", "description", "artifact",
                                                        "task"};
// Runs parallel to kCreateFields, and read_development_create picks the values by the same
// positions; a field added or moved must change in all three.
constexpr std::array<bool, 5> kCreateRequired{true, true, true, false, false};

}  // namespace

std::expected<std::vector<json>, std::string> read_request_fields(const json& value,
                                                                  const RequestShape& shape) {
    const std::string expected = "struct " + std::string(shape.name);
    // Default-constructed values are null, so an optional key the object lacks needs no further
    // step.
    std::vector<json> fields(shape.fields.size());
    if (value.is_array()) {
        // The array form leaves nothing out: for DevelopmentCreate, four values are refused with
        // "invalid length 4, expected struct DevelopmentCreate with 5 elements".
        if (value.size() != shape.fields.size())
            return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                                   expected + " with " + element_count(shape.fields.size()));
        // Null stands for an absent optional field; a required one refuses it when its value is read.
        for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = value[i];
        return fields;
    }
    if (!value.is_object()) return std::unexpected(app::invalid_type(value, expected));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto it = value.find(shape.fields[i]);
        // A key present with null passes even when required; decoding it as a string refuses it
        // later.
        if (it != value.end())
            fields[i] = *it;
        else if (shape.required[i])
            return std::unexpected("missing field `" + std::string(shape.fields[i]) + "`");
    }
    return fields;
}

std::expected<DevelopmentCreate, std::string> read_development_create(const json& value) {
    auto fields = TRY(read_request_fields(value, {"DevelopmentCreate", kCreateFields, kCreateRequired}));
    DevelopmentCreate request;
    request.project_id = TRY(field_value<std::string>(fields[0], "projectId"));
    request.name = TRY(field_value<std::string>(fields[1], "name"));
    request.description = TRY(field_value<std::string>(fields[2], "description"));
    request.artifact = TRY(field_value<std::optional<std::string>>(fields[3], "artifact"));
    request.task = TRY(field_value<std::optional<std::uint64_t>>(fields[4], "task"));
    return request;
}

NewDevelopment to_new_development(DevelopmentCreate request) {
    return {std::move(request.project_id), std::move(request.name), std::move(request.description),
            std::move(request.artifact), request.task};
}

std::expected<std::string, std::string> write_wrapped_thread(const WrappedThread& wrapped) {
    try {
        // dump throws on bytes that are not valid UTF-8, and the catch turns that into the error
        // text.
        return to_json(wrapped).dump();
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    }
}

}  // namespace tarnwick::threads
