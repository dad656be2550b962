// One symbol of an indexed file as the editor index stores it: name, kind, enclosing entry and the
// outline's {line, col} range. Written as a compact object in member order; read back from an
// object (members in any order, others skipped, none twice) or from an array of the four values.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "syntax/line_index.h"

namespace tarnwick::editor::syntax {

enum class SymbolKind : std::uint8_t {
    module_,
    namespace_,
    class_,
    struct_,
    enum_,
    enum_member,
    interface,
    function,
    method,
    field,
    variable,
    constant,
    type,
    impl,
    key,
    section
};
inline constexpr std::array<std::string_view, 16> kSymbolKindNames{
    "module", "namespace", "class",    "struct",   "enum", "enumMember", "interface", "function",
    "method", "field",     "variable", "constant", "type", "impl",       "key",       "section"};

using Pos = SyntaxPosition;
using Range = SyntaxRange;

struct Symbol {
    std::string name;
    SymbolKind kind = SymbolKind::module_;
    std::optional<std::string> container;
    Range range;
    bool operator==(const Symbol&) const = default;
};

// {name, kind, container (null when none), range {start {line, col}, end {line, col}}}
nlohmann::ordered_json to_json(const Symbol& symbol);

// One stored symbol; the error names what was expected ("missing field `name`", "invalid length 3,
// expected struct Symbol with 4 elements", "unknown variant `Class`, expected one of …").
Result<Symbol> read_symbol(const nlohmann::json& value);
// The text of a file record's "symbols" array: every symbol in order, or the first failure (a member
// named twice anywhere fails the list).
Result<std::vector<Symbol>> read_symbol_list(std::string_view array_text);

}  // namespace tarnwick::editor::syntax
