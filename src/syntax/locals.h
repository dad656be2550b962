// The scope analysis behind occurrences and locals: every identifier of a document in document
// order, and, where the grammar has locals rules, whether it defines a name, in which scope, and
// which definition each use resolves to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/context.h"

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

// The entry under a byte offset: the first that holds it, else the first that ends at it.
const LocalEntry* entry_at(const std::vector<LocalEntry>& entries, std::uint32_t byte);

struct LocalsAnswer {
    std::optional<std::string> name;
    std::optional<SyntaxRange> definition;
    std::optional<SyntaxRange> scope;
    std::vector<SyntaxRange> references;
};
// The identifier at the byte, its binding and the uses of that binding.
LocalsAnswer locals_at(const SyntaxContext& context, std::uint32_t byte);
// The uses of the selected entry's binding (a definition itself not among them); for an unresolved
// name, every unresolved use of the same text.
std::vector<SyntaxRange> identifier_references(const std::vector<LocalEntry>& entries,
                                               const LocalEntry& selected, const SyntaxContext& context);
// {name?, definition?, scope?, references}
std::string locals_json(const LocalsAnswer& answer);

struct IdentifierOccurrence {
    std::string kind;
    SyntaxRange range;
    IdentifierRole role = IdentifierRole::name;
    // The scope of the binding it defines or resolves to; none for a name bound nowhere in the file.
    std::optional<SyntaxRange> scope;
};
// Every occurrence of exactly that name, in document order.
std::vector<IdentifierOccurrence> identifiers_named(const SyntaxContext& context, std::string_view name);
// [{range, kind, role, scope?}]
std::string identifiers_json(const std::vector<IdentifierOccurrence>& occurrences);

}  // namespace tarnwick::editor::syntax
