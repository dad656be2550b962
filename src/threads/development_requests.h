// The request records of the development commands that reach the back end as one JSON value (the
// phone sends the whole body as one record), and the answer of a wrap written as JSON text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "threads/development_ops.h"

namespace tarnwick::threads {

// A record's fields by position, read from an object (by key; keys it does not name are skipped) or
// from an array of exactly its values in field order. A missing or null optional field is null
// here; a missing required one, an array of another length or any other value is refused with
// the reader's message ("struct <Name> with N elements" for the array form).
struct RequestShape {
    std::string_view name;
    std::span<const std::string_view> fields;
    std::span<const bool> required;
};
std::expected<std::vector<nlohmann::json>, std::string> read_request_fields(const nlohmann::json& value,
                                                                            const RequestShape& shape);

// {projectId, name, description, artifact?, task?}.
struct DevelopmentCreate {
    std::string project_id;
    std::string name;
    std::string description;
    std::optional<std::string> artifact;
    std::optional<std::uint64_t> task;
};
std::expected<DevelopmentCreate, std::string> read_development_create(const nlohmann::json& value);
NewDevelopment to_new_development(DevelopmentCreate request);

// {"development": ..., "thread": ...} as compact text; a path that is not valid text fails.
std::expected<std::string, std::string> write_wrapped_thread(const WrappedThread& wrapped);

}  // namespace tarnwick::threads
