// A role's instruction document from the maker's tool: `quorrel skills --for <role> -d <root>`, no
// input, in a process group of its own. A role is served when the tool ends with 0 (its output may
// be empty). The tool gets at most ten seconds: a hung one would otherwise hold the claim, and the
// lease it just wrote, for good; past the limit its group is killed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::leases {

namespace fs = std::filesystem;

inline constexpr std::chrono::seconds kRoleDocumentLimit{10};

// One instruction document a claim gathers: the role's key, "<key>.md", the tool's output byte for
// byte and its text digest.
struct RoleDocument {
    std::string role;
    std::string name;
    std::string content;
    std::string digest;
    bool operator==(const RoleDocument&) const = default;
};

// The document, or none when the tool is not on the PATH, could not start, did not end within the
// limit (logged) or ended with another code (logged with its standard error).
std::optional<std::string> fetch_role_document(const fs::path& governance_root, std::string_view role,
                                               std::chrono::milliseconds limit = kRoleDocumentLimit);

}  // namespace tarnwick::leases
