// The structural questions about an open document, answered from its syntax tree: what the syntax
// layer offers it, its syntax errors, the structure and selection ranges around offsets, its folds,
// the occurrences of a name, its outline, the node, statement and expression at a position, and
// the binding and the occurrences of a name from the scope analysis.
#pragma once

#include <array>

#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/documents/commands.h"

namespace tarnwick::editor::documents {

// {doc}: {grammar?, folding, outline, selection, locals}, from the grammar alone (nothing is parsed).
void syntax_support(app::CommandCall call, Context& ctx);
// The outline, folds, errors and locals take an optional `version`, the one the asker's text is at:
// when the document has moved past it (before the parse or after it) the call is refused unanswered.
// {doc, version?}: [{range, message, missing, expected?}]
void syntax_errors(app::CommandCall call, Context& ctx);
// {doc, offset}: [{kind, range}], innermost first.
void syntax_structural_ranges(app::CommandCall call, Context& ctx);
// {doc, offsets}: one chain of {from, to} per offset, each ending with the whole document.
void doc_selection_ranges(app::CommandCall call, Context& ctx);
// {doc, version?}: [{startLine, endLine, kind?}]; region markers fold without a grammar too.
void doc_folding(app::CommandCall call, Context& ctx);
// {doc, offset}: [{from, to}]
void doc_occurrences(app::CommandCall call, Context& ctx);
// {doc, version?}: [{name, kind, range, selectionRange, children}]
void doc_outline(app::CommandCall call, Context& ctx);
// {doc, from, to}: {kind, range, named, parentKind?, field?, ancestors} or null.
void syntax_node_at(app::CommandCall call, Context& ctx);
// {doc, offset}: {statement, prevStatement, nextStatement, block, declaration, prevDeclaration,
// nextDeclaration}, each a node or null.
void syntax_statement_at(app::CommandCall call, Context& ctx);
// {doc, from, to}: {kind, range, literal?} or null.
void syntax_expression_at(app::CommandCall call, Context& ctx);
// {doc, offset, version?}: {name?, definition?, scope?, references}
void syntax_locals(app::CommandCall call, Context& ctx);
// {doc, name}: [{range, kind, role}]
void syntax_identifiers(app::CommandCall call, Context& ctx);

inline constexpr auto kSyntaxQueryCommands = std::to_array<app::CommandRow<Context>>({
    {"syntax_support", app::CommandMode::asynchronous, &syntax_support},
    {"syntax_errors", app::CommandMode::asynchronous, &syntax_errors},
    {"syntax_structural_ranges", app::CommandMode::asynchronous, &syntax_structural_ranges},
    {"doc_selection_ranges", app::CommandMode::asynchronous, &doc_selection_ranges},
    {"doc_folding", app::CommandMode::asynchronous, &doc_folding},
    {"doc_occurrences", app::CommandMode::asynchronous, &doc_occurrences},
    {"doc_outline", app::CommandMode::asynchronous, &doc_outline},
    {"syntax_node_at", app::CommandMode::asynchronous, &syntax_node_at},
    {"syntax_statement_at", app::CommandMode::asynchronous, &syntax_statement_at},
    {"syntax_expression_at", app::CommandMode::asynchronous, &syntax_expression_at},
    {"syntax_locals", app::CommandMode::asynchronous, &syntax_locals},
    {"syntax_identifiers", app::CommandMode::asynchronous, &syntax_identifiers},
});

}  // namespace tarnwick::editor::documents
