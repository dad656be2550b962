// The Java server's usages answer: each reference with where it stands, what kind of member
// access it is and whether it reads or writes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::editor::lsp {

enum class ReferenceKind : std::uint8_t { getter, setter, field, unknown };
enum class ReferenceAccess : std::uint8_t { read, write, read_write, unknown };

struct JavaReference {
    std::optional<ReferenceAccess> access;
    nlohmann::json location;  // kept as the server sent it
    ReferenceKind kind = ReferenceKind::unknown;
};
// {access (null when none), location, kind}.
nlohmann::ordered_json to_json(const JavaReference& reference);
Result<JavaReference> read_java_reference(const nlohmann::json& value);
Result<std::vector<JavaReference>> read_java_references(const nlohmann::json& value);

}  // namespace tarnwick::editor::lsp
