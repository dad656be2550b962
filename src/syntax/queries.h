// What lies at a position of a document's tree: the node there with its ancestors, the statement
// and declaration that hold it with their neighbours, and the expression, literal or name under a
// selection. The answers are written as compact JSON text: a node query on a tree as deep as the
// text is long lists every ancestor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/context.h"

namespace tarnwick::editor::syntax {

struct SyntaxNodeInfo {
    std::string kind;
    // The field it hangs under in its parent.
    std::optional<std::string> field;
    SyntaxRange range;
    bool named = false;
    bool error = false;
    bool missing = false;
    bool has_error = false;
    friend bool operator==(const SyntaxNodeInfo&, const SyntaxNodeInfo&) = default;
};

struct NodeAt {
    std::string kind;
    SyntaxRange range;
    bool named = false;
    // None at the root.
    std::optional<std::string> parent_kind;
    std::optional<std::string> field;
    // From the parent out to the root.
    std::vector<SyntaxNodeInfo> ancestors;
};

struct StatementContext {
    std::optional<SyntaxNodeInfo> statement;
    std::optional<SyntaxNodeInfo> prev_statement;
    std::optional<SyntaxNodeInfo> next_statement;
    std::optional<SyntaxNodeInfo> block;
    std::optional<SyntaxNodeInfo> declaration;
    std::optional<SyntaxNodeInfo> prev_declaration;
    std::optional<SyntaxNodeInfo> next_declaration;
};

enum class LiteralClass : std::uint8_t { string, number, comment };

struct ExpressionAt {
    std::string kind;
    SyntaxRange range;
    std::optional<LiteralClass> literal;
};

// Per grammar: the nodes whose children are statements, those whose children are declarations,
// and the kinds whose body block holds declarations.
struct StatementKinds {
    KindList statement_blocks;
    KindList declaration_containers;
    KindList class_like_parents;
};
// By grammar name; the javascript family shares one row, grammars without their own the default.
const StatementKinds& statement_kinds(std::string_view grammar);

// The field the node hangs under in its parent (none at the root or without one).
std::optional<std::string> node_field_name(TSNode parent, TSNode node);
SyntaxNodeInfo node_info(const SyntaxContext& context, TSNode node, std::optional<TSNode> parent);

// Byte offsets; none when `to` lies before `from`.
std::optional<NodeAt> node_at_range(const SyntaxContext& context, std::uint32_t from, std::uint32_t to);
StatementContext statement_context(const SyntaxContext& context, std::uint32_t byte);
std::optional<ExpressionAt> expression_at(const SyntaxContext& context, std::uint32_t from, std::uint32_t to);

// The answers' JSON texts; an absent answer is null.
void append_json(std::string& out, const SyntaxNodeInfo& node);
std::string node_at_json(const std::optional<NodeAt>& node);
std::string statement_json(const StatementContext& statement);
std::string expression_json(const std::optional<ExpressionAt>& expression);

}  // namespace tarnwick::editor::syntax
