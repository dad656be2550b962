/*
 * Builds a tree of named declarations in one walk over the syntax tree and can flatten it into a
 * symbol list. At a named node the first fitting outline rule gives a name and a kind; a node
 * without a usable name adds nothing, and what lies below it goes to the nearest symbol above. A
 * stack of levels tracks which list is being filled. Flattening replaces the nesting by a
 * container name and relies on the " for " that naming puts between the fields of an impl.
 */
#include "syntax/outline.h"

#include <array>

#include "core/json_text.h"
#include "core/utf8.h"
#include "syntax/walk.h"

namespace tarnwick::editor::syntax {
namespace {

using namespace std::string_view_literals;

// Kinds at which the descent through declarators stops. qualified_identifier is among them, so
// `A::run` is kept whole.
constexpr std::array kDeclaratorNames{"identifier"sv,      "operator_name"sv,    "type_identifier"sv,
                                      "destructor_name"sv, "field_identifier"sv, "qualified_identifier"sv};

TSNode field_child(TSNode node, std::string_view field) {
    return ts_node_child_by_field_name(node, field.data(), static_cast<std::uint32_t>(field.size()));
}

// Without a required field the kind alone decides. Otherwise the field must be present and, if
// kinds are listed, hold one of them.
bool rule_holds(const OutlineRule& rule, TSNode node) {
    if (rule.required_field.empty()) return true;
    const auto child = field_child(node, rule.required_field);
    if (ts_node_is_null(child)) return false;
    return rule.allowed_kinds.empty() || has_kind(rule.allowed_kinds, ts_node_type(child));
}

const OutlineRule* rule_for(const SyntaxGrammar& grammar, TSNode node) {
    const std::string_view kind = ts_node_type(node);
    // The first match wins, so a rule with a required field has to stand before a plain rule for
    // the same kind.
    for (const auto& rule : grammar.outline_rules)
        if (rule.kind == kind && rule_holds(rule, node)) return &rule;
    return nullptr;
}

// `node` becomes the selection range; `raw` is the text before normalise_name trims it.
struct Named {
    TSNode node;
    std::string raw;
};

std::optional<Named> name_of(std::string_view text, const OutlineRule& rule, TSNode node) {
    switch (rule.source) {
        case NameSource::fields: {
            std::optional<Named> named;
            // Absent fields are skipped. With the fields trait and type, an impl of Display for
            // Point is named "Display for Point" and selects the trait's node; without a trait it
            // is just "Point".
            for (const auto field : rule.fields) {
                const auto child = field_child(node, field);
                if (ts_node_is_null(child)) continue;
                if (!named) {
                    named = Named{child, std::string(node_text(text, child))};
                } else {
                    named->raw += " for ";
                    named->raw += node_text(text, child);
                }
            }
            return named;
        }
        case NameSource::first_named_child: {
            const auto child = ts_node_named_child(node, 0);
            if (ts_node_is_null(child)) return std::nullopt;
            return Named{child, std::string(node_text(text, child))};
        }
        // Cuts at the first brace or line break, whichever comes first; with neither, the whole
        // text is kept.
        case NameSource::header: {
            const auto whole = node_text(text, node);
            return Named{node, std::string(whole.substr(0, whole.find_first_of("{\n"sv)))};
        }
        // Follows nested declarator fields inwards: `int *f(void)` in C leads through
        // pointer_declarator and function_declarator to the identifier `f`. A chain that ends
        // before a listed kind gives no name.
        case NameSource::declarator: {
            for (auto at = node;;) {
                at = field_child(at, "declarator"sv);
                if (ts_node_is_null(at)) return std::nullopt;
                if (has_kind(kDeclaratorNames, ts_node_type(at)))
                    return Named{at, std::string(node_text(text, at))};
            }
        }
    }
    return std::nullopt;
}

// The first line, trimmed; a key loses its quotes.
std::string normalise_name(std::string_view raw, SymbolKind kind) {
    raw = raw.substr(0, raw.find('\n'));
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    raw = app::trim_unicode_space(raw);
    if (kind == SymbolKind::key) {
        const auto first = raw.find_first_not_of("\"'"sv);
        raw = first == std::string_view::npos ? std::string_view() : raw.substr(first);
        // `"id"` becomes id. A key made of quotes alone ends up empty, since npos + 1 wraps to 0,
        // and then gets no symbol.
        raw = raw.substr(0, raw.find_last_not_of("\"'"sv) + 1);
    }
    return std::string(raw);
}

// A function inside a type is its method.
SymbolKind kind_inside(SymbolKind kind, std::optional<SymbolKind> enclosing) {
    // Only the directly enclosing symbol counts, so a function nested in a method stays a
    // function.
    if (kind != SymbolKind::function || !enclosing) return kind;
    switch (*enclosing) {
        case SymbolKind::class_:
        case SymbolKind::struct_:
        case SymbolKind::enum_:
        case SymbolKind::interface:
        case SymbolKind::impl:
            return SymbolKind::method;
        default:
            return kind;
    }
}

// What the walk below one node collects into.
struct Level {
    // The kind of the nearest symbol above, after kind_inside has adjusted it.
    std::optional<SymbolKind> enclosing;
    std::uint32_t depth;
    // Only the level whose list this is appends to it, and only once every level inside an
    // element of it is gone, so the pointer outlives every move of that list's elements.
    std::vector<OutlineSymbol>* out;
};

}  // namespace

std::string outline_json(const std::vector<OutlineSymbol>& symbols) {
    std::string out;
    // Symbols nest at most kMaxOutlineDepth + 1 deep, so the writer may call itself per level.
    auto write = [&out](const auto& self, const std::vector<OutlineSymbol>& list) -> void {
        out += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& symbol = list[i];
            if (i > 0) out += ',';
            out += R"({"name":)";
            app::append_json_string(out, symbol.name);
            out += R"(,"kind":")";
            // The enum value is the index, so the name table has to keep the enum's order.
            out += kSymbolKindNames[static_cast<std::size_t>(symbol.kind)];
            out += R"(","range":)";
            append_json(out, symbol.range);
            out += R"(,"selectionRange":)";
            append_json(out, symbol.selection_range);
            out += R"(,"children":)";
            self(self, symbol.children);
            out += '}';
        }
        out += ']';
    };
    write(write, symbols);
    return out;
}

void outline_walk(const SyntaxContext& context, TSNode node, std::optional<SymbolKind> enclosing,
                  std::uint32_t depth, std::vector<OutlineSymbol>& out) {
    const auto& grammar = *context.grammar;
    std::vector<Level> levels;
    bool top = true;
    walk_tree(
        node,
        [&](TSNode at, const TSTreeCursor&) {
            // The first call is for the start node. It is not tried against the rules and only
            // sets up the level for what lies below it.
            if (top) {
                top = false;
                if (depth > kMaxOutlineDepth) return false;
                levels.push_back({enclosing, depth, &out});
                return true;
            }
            const Level level = levels.back();
            // An anonymous node is passed through: its named children count as its parent's.
            const auto* rule = ts_node_is_named(at) ? rule_for(grammar, at) : nullptr;
            std::optional<Named> named;
            if (rule != nullptr) named = name_of(context.text, *rule, at);
            std::string name = named ? normalise_name(named->raw, rule->symbol) : std::string();
            // Repeating the level hands the children to the enclosing symbol. Each path that
            // returns true pushes one level for the leaving callback to pop; a path that returns
            // false pushes none.
            if (name.empty()) {
                levels.push_back(level);
                return true;
            }
            const auto kind = kind_inside(rule->symbol, level.enclosing);
            const auto selection = rule->source == NameSource::header ? at : named->node;
            level.out->push_back(
                {std::move(name), kind, range_of(context.index, at), range_of(context.index, selection), {}});
            // A symbol at depth 128 is still stored, but nothing below it is collected.
            if (level.depth + 1 > kMaxOutlineDepth) return false;
            levels.push_back({kind, level.depth + 1, &level.out->back().children});
            return true;
        },
        [&](TSNode) { levels.pop_back(); });
}

std::vector<OutlineSymbol> document_outline(const SyntaxContext& context) {
    std::vector<OutlineSymbol> out;
    if (context.grammar->outline_rules.empty()) return out;
    outline_walk(context, context.root(), std::nullopt, 0, out);
    return out;
}

// Goes depth first with an explicit stack: a symbol comes before its children, and they come
// before its next sibling.
std::vector<Symbol> outline_index_symbols(const SyntaxContext& context) {
    const auto outline = document_outline(context);
    std::vector<Symbol> out;
    struct Pending {
        // Points into `outline`, which must not change while the stack is in use.
        const std::vector<OutlineSymbol>* list;
        std::size_t next;
        std::optional<std::string> container;
    };
    std::vector<Pending> stack{{&outline, 0, std::nullopt}};
    while (!stack.empty()) {
        auto& pending = stack.back();
        if (pending.next == pending.list->size()) {
            stack.pop_back();
            continue;
        }
        // `next` moves on before the push below, which may reallocate the stack and leave
        // `pending` dangling. `symbol` lies in the outline and stays valid.
        const auto& symbol = (*pending.list)[pending.next++];
        std::optional<std::string> inner;
        if (symbol.kind == SymbolKind::impl) {
            // The members of "Display for Point" belong to Point.
            const auto cut = symbol.name.find(" for ");
            // Here `cut` is 7 and " for " is 5 long, so substr(12) gives Point.
            inner = cut == std::string::npos ? symbol.name : symbol.name.substr(cut + 5);
        } else if (symbol.kind == SymbolKind::key || symbol.kind == SymbolKind::section) {
            // Not a container itself: its children keep the one from outside.
            inner = pending.container;
        } else {
            out.push_back({symbol.name, symbol.kind, pending.container, symbol.selection_range});
            inner = symbol.name;
        }
        if (!symbol.children.empty()) stack.push_back({&symbol.children, 0, std::move(inner)});
    }
    return out;
}

// A failed parse is not reported and looks the same as a file without symbols.
std::vector<Symbol> file_symbols(const SyntaxGrammar& grammar, std::string_view text) {
    const auto context = parse_syntax_context(grammar, std::string(text));
    return context ? outline_index_symbols(*context) : std::vector<Symbol>{};
}

}  // namespace tarnwick::editor::syntax
