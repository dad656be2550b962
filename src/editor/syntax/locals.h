// The scope analysis behind occurrences and locals: every identifier of a document in document
// order, and, where the grammar has locals rules, whether it defines a name, in which scope, and
// which definition each use resolves to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/syntax/context.h"

namespace tarnwick::editor::syntax {

enum class IdentifierRole : std::uint8_t { definition, reference, name };
std::string_view role_name(IdentifierRole role);

struct ByteRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct LocalEntry {
    std::string name;
    std::string_view kind;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // For a definition its own range; for a resolved reference the definition's.
    std::optional<ByteRange> definition;
    // The scope that holds that definition.
    std::optional<ByteRange> scope;
    IdentifierRole role = IdentifierRole::name;
};

// A pattern holds its bindings this many levels deep at most.
inline constexpr std::uint32_t kMaxPatternLevels = 4096;

std::vector<LocalEntry> analyse_locals(const SyntaxContext& context);

}  // namespace tarnwick::editor::syntax
