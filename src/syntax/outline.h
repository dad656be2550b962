// The outline of a document (its named declarations as a tree, by the grammar's outline rules) and,
// flattened, the symbols the editor index keeps per file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "syntax/context.h"
#include "syntax/symbol.h"

namespace tarnwick::editor::syntax {

struct OutlineSymbol {
    std::string name;
    SymbolKind kind = SymbolKind::function;
    // The whole declaration, and the node that gave its name.
    SyntaxRange range;
    SyntaxRange selection_range;
    std::vector<OutlineSymbol> children;
};
// [{name, kind, range, selectionRange, children}], written as text (a JSON value per symbol costs
// more than the walk).
std::string outline_json(const std::vector<OutlineSymbol>& symbols);

// Symbols nested deeper below the top level than this are not collected.
inline constexpr std::uint32_t kMaxOutlineDepth = 128;

// Appends the symbols found below `node`; `depth` counts the symbols it lies in.
void outline_walk(const SyntaxContext& context, TSNode node, std::optional<SymbolKind> enclosing,
                  std::uint32_t depth, std::vector<OutlineSymbol>& out);
// The outline of the whole tree; empty for a grammar without outline rules.
std::vector<OutlineSymbol> document_outline(const SyntaxContext& context);
// The outline flattened with each symbol's container; impl blocks name the container of their
// members, and keys and sections are left out.
std::vector<Symbol> outline_index_symbols(const SyntaxContext& context);
// The symbols of a file's text, parsed afresh; empty when anything fails.
std::vector<Symbol> file_symbols(const SyntaxGrammar& grammar, std::string_view text);

}  // namespace tarnwick::editor::syntax
