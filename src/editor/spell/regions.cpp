// The ranges of a source file worth a spell check, from its syntax tree: comments and string
// literals whole (their insides, escapes and interpolations, are not walked), the places where
// locals are defined, and the names of the outline's declarations.
#include <algorithm>

#include "editor/spell/check.h"
#include "syntax/context.h"
#include "syntax/locals.h"
#include "syntax/outline.h"
#include "syntax/walk.h"

namespace tarnwick::editor::spell {

namespace {

using syntax::OutlineSymbol;
using syntax::SymbolKind;

// Walks the outline depth first with a stack of its own, a parent before its children, so deep
// nesting does not grow the call stack. Each Pending is a list and the position of the next symbol
// in it.
void add_outline_names(const syntax::LineIndex& index, const std::vector<OutlineSymbol>& symbols,
                       std::vector<SpellRange>& out) {
    struct Pending {
        const std::vector<OutlineSymbol>* list;
        std::size_t next;
    };
    std::vector<Pending> stack{{&symbols, 0}};
    while (!stack.empty()) {
        auto& pending = stack.back();
        if (pending.next == pending.list->size()) {
            stack.pop_back();
            continue;
        }
        // `next` is advanced before children are pushed, because the push may move the stack's
        // storage and leave `pending` dangling. `symbol` stays valid, as it refers to the outline
        // and not to the stack.
        const OutlineSymbol& symbol = (*pending.list)[pending.next++];
        // Symbols of these kinds add no name of their own, but their children are still visited
        // below.
        if (symbol.kind != SymbolKind::impl && symbol.kind != SymbolKind::key &&
            symbol.kind != SymbolKind::section) {
            const auto& range = symbol.selection_range;
            const auto start = syntax::line_col_to_byte(index, range.start.line, range.start.col);
            const auto end = syntax::line_col_to_byte(index, range.end.line, range.end.col);
            if (start < end) out.push_back({start, end, RangeClass::code});
        }
        if (!symbol.children.empty()) stack.push_back({&symbol.children, 0});
    }
}

}  // namespace

std::vector<SpellRange> syntax_ranges(std::string_view language,
                                      const std::optional<std::filesystem::path>& path,
                                      std::string_view text) {
    const syntax::SyntaxGrammar* grammar = syntax::grammar_for_language_id(language, path);
    // Both tests come before the text is copied and parsed, so an oversized text costs nothing.
    if (!grammar || text.size() > kMaxSyntaxSpellBytes) return {};
    const auto context = syntax::parse_syntax_context(*grammar, std::string(text));
    if (!context) return {};
    return syntax_ranges(*context);
}

std::vector<SpellRange> syntax_ranges(const syntax::SyntaxContext& context) {
    const syntax::SyntaxGrammar* grammar = context.grammar;
    // The limit is tested here too, since this overload is also called directly with a tree that
    // was parsed elsewhere.
    if (!grammar || context.text.size() > kMaxSyntaxSpellBytes) return {};
    std::vector<SpellRange> out;
    // The visitor's answer says whether to enter the node's children. Returning false at a literal
    // or comment keeps nodes inside it from adding overlapping ranges. A kind listed as both
    // counts as a literal.
    syntax::walk_tree(context.root(), [&](TSNode node, TSTreeCursor&) {
        const std::string_view kind = ts_node_type(node);
        const bool literal = syntax::has_kind(grammar->string_kinds, kind);
        // Numbers are entered like any other node: they hold nothing to check.
        const bool comment = !literal && !syntax::has_kind(grammar->number_kinds, kind) &&
                             syntax::has_kind(grammar->comment_kinds, kind);
        if (!literal && !comment) return true;
        out.push_back({ts_node_start_byte(node), ts_node_end_byte(node),
                       literal ? RangeClass::literal : RangeClass::comment});
        return false;
    });
    // Uses of a local are left out, so a misspelt name is reported where it is defined and not at
    // each place it appears.
    for (const auto& entry : syntax::analyse_locals(context))
        if (entry.role == syntax::IdentifierRole::definition)
            out.push_back({entry.start, entry.end, RangeClass::code});
    if (!grammar->outline_rules.empty())
        add_outline_names(context.index, syntax::document_outline(context), out);
    // The sort must be stable and come before `unique`, which drops only neighbours and keeps the
    // first. A name collected at 10 to 15 both as a local and from the outline ends up once, while
    // ranges 10 to 15 and 10 to 20 both stay, the shorter first.
    std::ranges::stable_sort(out, [](const SpellRange& a, const SpellRange& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    // The first collected of equal ranges stays: comments and literals, then locals, then names.
    const auto repeated = std::ranges::unique(
        out, [](const SpellRange& a, const SpellRange& b) { return a.start == b.start && a.end == b.end; });
    out.erase(repeated.begin(), repeated.end());
    return out;
}

}  // namespace tarnwick::editor::spell
