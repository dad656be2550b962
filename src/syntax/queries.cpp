/*
 * Answers what lies at a byte position or range of a parsed document. Each query asks the runtime
 * for the smallest node spanning the bytes, takes the path from the root down to it, and then
 * reads that path from its inner end outward. Statement and declaration lookups judge a node by
 * the kind of its parent, using a table chosen by grammar name, while the expression lookup judges
 * the node's own kind. Nodes are turned into plain descriptions of kind, field, range and flags,
 * so an answer holds no pointers into the tree. The JSON writers at the end work on those
 * descriptions alone.
 */
#include "syntax/queries.h"

#include <array>

#include "core/json_text.h"
#include "core/utf8.h"
#include "syntax/structure.h"
#include "syntax/walk.h"

namespace tarnwick::editor::syntax {
namespace {

using namespace std::string_view_literals;

template <std::size_t N>
using StatementKindArray = std::array<std::string_view, N>;

constexpr StatementKindArray<2> kStatementCBlocks{"compound_statement"sv, "case_statement"sv};
constexpr StatementKindArray<2> kStatementCDeclarations{"field_declaration_list"sv, "enumerator_list"sv};
constexpr StatementKindArray<3> kStatementCppDeclarations{"field_declaration_list"sv, "declaration_list"sv,
                                                          "enumerator_list"sv};
constexpr StatementKindArray<6> kStatementGoBlocks{"statement_list"sv, "block"sv,     "expression_case"sv,
                                                   "default_case"sv,   "type_case"sv, "communication_case"sv};
constexpr StatementKindArray<1> kStatementGoDeclarations{"field_declaration_list"sv};
constexpr StatementKindArray<4> kStatementJsBlocks{"statement_block"sv, "switch_case"sv, "switch_default"sv,
                                                   "class_static_block"sv};
constexpr StatementKindArray<4> kStatementJsDeclarations{"class_body"sv, "interface_body"sv, "object_type"sv,
                                                         "enum_body"sv};
constexpr StatementKindArray<2> kStatementLuaBlocks{"block"sv, "chunk"sv};
constexpr StatementKindArray<1> kStatementBlock{"block"sv};
constexpr StatementKindArray<3> kStatementRustDeclarations{"declaration_list"sv, "field_declaration_list"sv,
                                                           "enum_variant_list"sv};
constexpr StatementKindArray<3> kStatementJavaBlocks{"block"sv, "constructor_body"sv,
                                                     "switch_block_statement_group"sv};
constexpr StatementKindArray<5> kStatementJavaDeclarations{
    "class_body"sv, "interface_body"sv, "enum_body"sv, "enum_body_declarations"sv, "annotation_type_body"sv};
constexpr StatementKindArray<9> kStatementRubyBlocks{
    "body_statement"sv, "then"sv,   "else"sv,   "do"sv,  "block_body"sv,
    "begin"sv,          "ensure"sv, "rescue"sv, "when"sv};
constexpr StatementKindArray<3> kStatementRubyClasses{"class"sv, "module"sv, "singleton_class"sv};
constexpr StatementKindArray<6> kStatementBashBlocks{"compound_statement"sv, "do_group"sv,  "else_clause"sv,
                                                     "elif_clause"sv,        "case_item"sv, "subshell"sv};
constexpr StatementKindArray<1> kStatementPythonClasses{"class_definition"sv};
constexpr StatementKindArray<5> kStatementDefaultBlocks{
    "block"sv, "statement_block"sv, "compound_statement"sv, "statement_list"sv, "statements"sv};
constexpr StatementKindArray<5> kStatementDefaultDeclarations{
    "class_body"sv, "declaration_list"sv, "field_declaration_list"sv, "enum_body"sv, "interface_body"sv};

// The name is compared exactly, so each member of a family such as javascript, typescript and tsx
// needs a row of its own even where the lists are shared.
struct StatementRow {
    std::string_view grammar;
    StatementKinds kinds;
};

// Each row gives, in order, the statement blocks, the declaration containers and the class-like
// parents. Python and Ruby have no container kind of their own: a class body there is an ordinary
// block, so its members are recognised by the class two levels up, through the third list.
const std::array kStatementRows{
    StatementRow{"c", {kStatementCBlocks, kStatementCDeclarations, {}}},
    StatementRow{"cpp", {kStatementCBlocks, kStatementCppDeclarations, {}}},
    StatementRow{"go", {kStatementGoBlocks, kStatementGoDeclarations, {}}},
    StatementRow{"javascript", {kStatementJsBlocks, kStatementJsDeclarations, {}}},
    StatementRow{"typescript", {kStatementJsBlocks, kStatementJsDeclarations, {}}},
    StatementRow{"tsx", {kStatementJsBlocks, kStatementJsDeclarations, {}}},
    StatementRow{"lua", {kStatementLuaBlocks, {}, {}}},
    StatementRow{"rust", {kStatementBlock, kStatementRustDeclarations, {}}},
    StatementRow{"java", {kStatementJavaBlocks, kStatementJavaDeclarations, {}}},
    StatementRow{"ruby", {kStatementRubyBlocks, {}, kStatementRubyClasses}},
    StatementRow{"bash", {kStatementBashBlocks, {}, {}}},
    StatementRow{"python", {kStatementBlock, {}, kStatementPythonClasses}},
};
// Without class-like parents, a grammar that falls back to this row finds declarations only
// directly under a listed container or under the root.
const StatementKinds kStatementDefaultRow{kStatementDefaultBlocks, kStatementDefaultDeclarations, {}};

// The ranges of nested nodes: starts walk one way and ends the other, each near the last.
class NodeRanges {
public:
    explicit NodeRanges(const LineIndex& index) : starts_(index), ends_(index) {}
    // Both positions resume from the previous answer, so one object is meant for a run of nodes
    // taken in nesting order.
    SyntaxRange of(TSNode node) {
        const auto [start_line, start_col] = starts_.at(ts_node_start_byte(node));
        const auto [end_line, end_col] = ends_.at(ts_node_end_byte(node));
        return {{start_line, start_col}, {end_line, end_col}};
    }

private:
    // Kept apart because, going outward, starts move back while ends move forward; a single walker
    // would cross the whole node twice for each range.
    NearbyPositions starts_;
    NearbyPositions ends_;
};

// Declared ahead because the public overload below calls it before its definition, which sits in
// the reopened unnamed namespace.
SyntaxNodeInfo node_info(NodeRanges& ranges, TSNode node, std::optional<TSNode> parent);

// Extras such as comments may stand anywhere in a tree, so they count neither as statements nor as
// declarations.
bool plain_named(TSNode node) { return ts_node_is_named(node) && !ts_node_is_extra(node); }

// The nearest named sibling that is not an extra (a comment), before or after.
std::optional<TSNode> neighbour(TSNode node, bool before) {
    for (auto at = node;;) {
        at = before ? ts_node_prev_named_sibling(at) : ts_node_next_named_sibling(at);
        if (ts_node_is_null(at)) return std::nullopt;
        if (!ts_node_is_extra(at)) return at;
    }
}

// The start of the character before `at`.
std::size_t char_before(std::string_view text, std::size_t at) {
    // Needs `at` above zero, since the first step is taken before any test. Continuation bytes
    // have the form 10xxxxxx and are stepped over: from offset 2 in a text that starts with the
    // bytes C3 A9 it passes A9 and stops at 0.
    do --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    return at;
}

bool space_at(std::string_view text, std::size_t at) {
    // A byte that does not decode counts as text rather than space, so the scans below stop on it.
    const auto unit = app::decode_utf8(text.substr(at));
    return unit.valid && app::is_unicode_whitespace(unit.code_point);
}

// In trailing white space, the line's last character; in leading white space, its first.
std::uint32_t statement_position(std::string_view text, std::uint32_t byte) {
    // An offset past the end is treated as the end of the text.
    std::size_t p = std::min<std::size_t>(byte, text.size());
    // Looks forward first, without leaving the line. In "  ab  " offset 0 moves to 2, the a, and
    // an offset already on a visible character stays where it is.
    for (std::size_t at = p; at < text.size() && text[at] != '\n';) {
        if (!space_at(text, at)) return static_cast<std::uint32_t>(at);
        // The lower bound of one byte keeps the scan moving whatever length the decoder reports.
        at += std::max<std::size_t>(1, app::decode_utf8(text.substr(at)).length);
    }
    // Reached only when nothing but white space follows on the line. In "  ab  " offset 5 walks
    // back over the space at 4 and stops at 3, the b.
    for (std::size_t at = p; at > 0 && text[at - 1] != '\n';) {
        at = char_before(text, at);
        if (!space_at(text, at)) return static_cast<std::uint32_t>(at);
    }
    // The line is blank, so the position stays as asked.
    return static_cast<std::uint32_t>(p);
}

std::optional<std::string> parent_kind_of(const std::vector<TSNode>& path, std::size_t at) {
    // Index 0 is the root, the one entry of a path without a parent.
    if (at == 0) return std::nullopt;
    return std::string(ts_node_type(path[at - 1]));
}

std::optional<TSNode> parent_in(const std::vector<TSNode>& path, std::size_t at) {
    if (at == 0) return std::nullopt;
    return path[at - 1];
}

void append_bool(std::string& out, std::string_view key, bool value) {
    // The comma comes first, so this can only follow a member already written to the object.
    out += ",\"";
    out += key;
    out += value ? "\":true" : "\":false";
}

// Writes no comma of its own, unlike append_bool; the caller separates the members. An absent node
// still gets its key, with null as the value.
void append_optional_node(std::string& out, std::string_view key, const std::optional<SyntaxNodeInfo>& node) {
    out += '"';
    out += key;
    out += "\":";
    if (node)
        append_json(out, *node);
    else
        out += "null";
}

std::string_view literal_name(LiteralClass literal) {
    switch (literal) {
        case LiteralClass::string:
            return "string";
        case LiteralClass::number:
            return "number";
        case LiteralClass::comment:
            return "comment";
    }
    return "string";
}

bool expression_kind(const SyntaxGrammar& grammar, std::string_view kind) {
    // The grammar's own lists come first; the names and endings below catch the compound forms
    // that grammars tend to spell alike.
    if (has_kind(grammar.string_kinds, kind) || has_kind(grammar.number_kinds, kind) ||
        has_kind(grammar.comment_kinds, kind) || has_kind(grammar.identifier_kinds, kind))
        return true;
    for (const auto name : {"call"sv, "unary"sv, "binary"sv, "attribute"sv, "subscript"sv})
        if (kind == name) return true;
    // The test is on the ending, so "binary_expression" and "boolean_operator" pass while
    // "expression_statement" does not.
    return kind.ends_with("expression"sv) || kind.ends_with("_operator"sv);
}

}  // namespace

const StatementKinds& statement_kinds(std::string_view grammar) {
    // A linear search over a dozen short names; the reference returned is to a table that lives as
    // long as the program.
    for (const auto& row : kStatementRows)
        if (row.grammar == grammar) return row.kinds;
    return kStatementDefaultRow;
}

std::optional<std::string> node_field_name(TSNode parent, TSNode node) {
    // A field name belongs to the link between parent and child, not to the child, so it is read
    // from a cursor standing on that child. The walk passes the earlier siblings one by one, and a
    // node that is not a direct child of `parent` gives none.
    TreeCursor cursor(parent);
    if (!ts_tree_cursor_goto_first_child(cursor.get())) return std::nullopt;
    while (!ts_node_eq(cursor.node(), node))
        if (!ts_tree_cursor_goto_next_sibling(cursor.get())) return std::nullopt;
    const char* field = ts_tree_cursor_current_field_name(cursor.get());
    if (field == nullptr) return std::nullopt;
    return std::string(field);
}

SyntaxNodeInfo node_info(const SyntaxContext& context, TSNode node, std::optional<TSNode> parent) {
    // A fresh pair of walkers for each call; code that describes a whole chain of nodes shares one
    // NodeRanges instead, as node_at_range does.
    NodeRanges ranges(context.index);
    return node_info(ranges, node, parent);
}

namespace {

SyntaxNodeInfo node_info(NodeRanges& ranges, TSNode node, std::optional<TSNode> parent) {
    SyntaxNodeInfo info;
    info.kind = ts_node_type(node);
    if (parent) info.field = node_field_name(*parent, node);
    info.range = ranges.of(node);
    info.named = ts_node_is_named(node);
    // `error` marks the node itself as an error node, `missing` a token the parser supplied to
    // recover, and `has_error` a syntax error anywhere inside it. A well-formed function around
    // one bad line therefore has only the last flag set.
    info.error = ts_node_is_error(node);
    info.missing = ts_node_is_missing(node);
    info.has_error = ts_node_has_error(node);
    return info;
}

}  // namespace

std::optional<NodeAt> node_at_range(const SyntaxContext& context, std::uint32_t from, std::uint32_t to) {
    if (to < from) return std::nullopt;
    const auto root = context.root();
    const auto at = ts_node_descendant_for_byte_range(root, from, to);
    if (ts_node_is_null(at)) return std::nullopt;
    // Down from the root: a parent link costs a search from the root each time.
    const auto path = path_from_root(root, at);
    // The path holds at least the root, so this cannot wrap below zero.
    const std::size_t last = path.size() - 1;
    NodeAt out;
    out.kind = ts_node_type(at);
    out.range = range_of(context.index, at);
    out.named = ts_node_is_named(at);
    out.parent_kind = parent_kind_of(path, last);
    if (last > 0) out.field = node_field_name(path[last - 1], at);
    out.ancestors.reserve(last);
    NodeRanges ranges(context.index);
    // Counts from the parent down to the root: with `last` at 3 it visits 2, 1 and 0, and at the
    // root itself it visits nothing. That order also suits the shared walkers.
    for (std::size_t i = last; i-- > 0;)
        out.ancestors.push_back(node_info(ranges, path[i], parent_in(path, i)));
    return out;
}

// Finds the innermost statement and the innermost declaration independently, so the two may be the
// same node, and either may be absent. The position is first moved off surrounding white space, so
// a cursor in a line's indentation answers for the code on that line.
StatementContext statement_context(const SyntaxContext& context, std::uint32_t byte) {
    StatementContext out;
    const std::string_view text = context.text;
    const auto p = statement_position(text, byte);
    // Spans the whole character rather than an empty range, which at a border between two nodes
    // would not say which is meant. At the end of the text there is no character and the width is
    // 0.
    const std::uint32_t width =
        p < text.size()
            ? static_cast<std::uint32_t>(std::max<std::size_t>(1, app::decode_utf8(text.substr(p)).length))
            : 0;
    const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), std::size_t{p} + width));
    const auto root = context.root();
    const auto start = ts_node_descendant_for_byte_range(root, p, end);
    if (ts_node_is_null(start)) return out;
    const auto path = path_from_root(root, start);
    const auto& kinds = statement_kinds(context.grammar->name);

    std::optional<std::size_t> statement;
    // From the innermost node outward, leaving out the root. A direct child of the root counts
    // whatever the root's kind is. For the path translation_unit, function_definition,
    // compound_statement, return_statement, "return", the unnamed keyword is passed over and
    // return_statement is taken, because its parent is a listed block.
    for (std::size_t i = path.size() - 1; i > 0 && !statement; --i)
        if (plain_named(path[i]) && (i == 1 || has_kind(kinds.statement_blocks, ts_node_type(path[i - 1]))))
            statement = i;

    std::optional<std::size_t> declaration;
    // The same walk with the container lists. In the C path above, neither return_statement nor
    // compound_statement lies in a container, so the search ends at function_definition with `i`
    // at 1.
    for (std::size_t i = path.size() - 1; i > 0 && !declaration; --i) {
        if (!plain_named(path[i])) continue;
        const std::string_view parent = ts_node_type(path[i - 1]);
        if (i == 1 || has_kind(kinds.declaration_containers, parent))
            declaration = i;
        else if (i >= 2 && has_kind(kinds.class_like_parents, ts_node_type(path[i - 2])) &&
                 (has_kind(kinds.statement_blocks, parent) || parent == "block"sv))
            declaration = i;
    }

    auto describe = [&](std::optional<TSNode> node,
                        std::optional<TSNode> parent) -> std::optional<SyntaxNodeInfo> {
        if (!node) return std::nullopt;
        return node_info(context, *node, parent);
    };
    if (statement) {
        const auto i = *statement;
        out.statement = describe(path[i], path[i - 1]);
        // Siblings hang under the same parent, so path[i - 1] also serves for their field lookup.
        out.prev_statement = describe(neighbour(path[i], true), path[i - 1]);
        out.next_statement = describe(neighbour(path[i], false), path[i - 1]);
        // For a top-level statement the block is the root, which has no parent to pass on.
        out.block = describe(path[i - 1], parent_in(path, i - 1));
    }
    if (declaration) {
        const auto i = *declaration;
        out.declaration = describe(path[i], path[i - 1]);
        out.prev_declaration = describe(neighbour(path[i], true), path[i - 1]);
        out.next_declaration = describe(neighbour(path[i], false), path[i - 1]);
    }
    return out;
}

std::optional<ExpressionAt> expression_at(const SyntaxContext& context, std::uint32_t from,
                                          std::uint32_t to) {
    if (to < from) return std::nullopt;
    const auto root = context.root();
    const auto at = ts_node_descendant_for_byte_range(root, from, to);
    if (ts_node_is_null(at)) return std::nullopt;
    const auto& grammar = *context.grammar;
    const auto path = path_from_root(root, at);
    // The innermost node that passes wins, so a selection on a token climbs through punctuation
    // and other kinds only as far as the first expression around it.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const std::string_view kind = ts_node_type(*it);
        if (!expression_kind(grammar, kind)) continue;
        ExpressionAt out{std::string(kind), range_of(context.index, *it), std::nullopt};
        // Only kinds the grammar lists as string, number or comment get a literal class; for a
        // call or an identifier it stays empty.
        if (has_kind(grammar.string_kinds, kind))
            out.literal = LiteralClass::string;
        else if (has_kind(grammar.number_kinds, kind))
            out.literal = LiteralClass::number;
        else if (has_kind(grammar.comment_kinds, kind))
            out.literal = LiteralClass::comment;
        return out;
    }
    // Nothing up to the root is an expression, as may happen on a keyword or a brace of a
    // declaration.
    return std::nullopt;
}

void append_json(std::string& out, const SyntaxNodeInfo& node) {
    out += R"({"kind":)";
    app::append_json_string(out, node.kind);
    out += R"(,"range":)";
    append_json(out, node.range);
    append_bool(out, "named", node.named);
    // The field is left out when there is none, not written as null.
    if (node.field) {
        out += R"(,"field":)";
        app::append_json_string(out, *node.field);
    }
    append_bool(out, "error", node.error);
    append_bool(out, "missing", node.missing);
    append_bool(out, "hasError", node.has_error);
    out += '}';
}

std::string node_at_json(const std::optional<NodeAt>& node) {
    // No node gives the bare JSON value null, so the result is valid JSON in either case.
    if (!node) return "null";
    std::string out = R"({"kind":)";
    app::append_json_string(out, node->kind);
    out += R"(,"range":)";
    append_json(out, node->range);
    append_bool(out, "named", node->named);
    if (node->parent_kind) {
        out += R"(,"parentKind":)";
        app::append_json_string(out, *node->parent_kind);
    }
    if (node->field) {
        out += R"(,"field":)";
        app::append_json_string(out, *node->field);
    }
    // Present even at the root, where the array is empty.
    out += R"(,"ancestors":[)";
    for (std::size_t i = 0; i < node->ancestors.size(); ++i) {
        if (i > 0) out += ',';
        append_json(out, node->ancestors[i]);
    }
    out += "]}";
    return out;
}

std::string statement_json(const StatementContext& statement) {
    // Points at the members instead of copying them; the pointers are used only while `statement`
    // is alive. The order here is the order of the keys in the output.
    const std::pair<std::string_view, const std::optional<SyntaxNodeInfo>*> slots[] = {
        {"statement", &statement.statement},
        {"prevStatement", &statement.prev_statement},
        {"nextStatement", &statement.next_statement},
        {"block", &statement.block},
        {"declaration", &statement.declaration},
        {"prevDeclaration", &statement.prev_declaration},
        {"nextDeclaration", &statement.next_declaration},
    };
    std::string out = "{";
    for (const auto& [key, node] : slots) {
        // A length above one means that something follows the opening brace, so a separator is
        // due.
        if (out.size() > 1) out += ',';
        append_optional_node(out, key, *node);
    }
    out += '}';
    return out;
}

std::string expression_json(const std::optional<ExpressionAt>& expression) {
    if (!expression) return "null";
    std::string out = R"({"kind":)";
    app::append_json_string(out, expression->kind);
    out += R"(,"range":)";
    append_json(out, expression->range);
    if (expression->literal) {
        out += R"(,"literal":")";
        // Written without escaping, which the fixed words from literal_name do not need.
        out += literal_name(*expression->literal);
        out += '"';
    }
    out += '}';
    return out;
}

}  // namespace tarnwick::editor::syntax
