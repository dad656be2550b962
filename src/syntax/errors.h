// What the syntax layer offers a document (decided from its grammar alone, without parsing) and
// where its syntax is broken: the parser's error nodes and the tokens it had to assume.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "syntax/context.h"

namespace tarnwick::editor::syntax {

struct SyntaxSupport {
    std::optional<std::string> grammar;
    // Region markers fold without a grammar.
    bool folding = true;
    bool outline = false;
    bool selection = false;
    bool locals = false;
};
// {grammar (only with one), folding, outline, selection, locals}
nlohmann::ordered_json to_json(const SyntaxSupport& support);
SyntaxSupport syntax_support_of(const SyntaxGrammar* grammar);

struct SyntaxErrorItem {
    std::string message;
    // The kind the parser assumed, for a missing node.
    std::optional<std::string> expected;
    SyntaxRange range;
    bool missing = false;
};
// {range, message, missing, expected (only for a missing node)}
nlohmann::ordered_json to_json(const SyntaxErrorItem& item);

// The error and missing nodes below `node`, in document order; error-free subtrees and the inside of
// an error node are not visited.
void collect_syntax_errors(const SyntaxContext& context, TSNode node, std::vector<SyntaxErrorItem>& out);

}  // namespace tarnwick::editor::syntax
