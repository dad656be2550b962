/*
 * Builds heap-held contexts from a text and a tree, parsing the text first when the caller has no
 * tree.
 */
#include "syntax/context.h"

namespace tarnwick::editor::syntax {

std::unique_ptr<SyntaxContext> syntax_context(const SyntaxGrammar& grammar, std::string text, Tree tree) {
    auto context = std::make_unique<SyntaxContext>(std::move(text));
    // Built from the context's own string, because the parameter is already moved from.
    context->index = build_line_index(context->text);
    context->grammar = &grammar;
    context->tree = std::move(tree);
    return context;
}

std::unique_ptr<SyntaxContext> parse_syntax_context(const SyntaxGrammar& grammar, std::string text) {
    auto tree = parse_whole_text(grammar.language(), text);
    if (!tree) return nullptr;
    return syntax_context(grammar, std::move(text), std::move(*tree));
}

}  // namespace tarnwick::editor::syntax
