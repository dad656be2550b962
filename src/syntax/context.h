// What a syntax feature works on: a document's text, its line index, its grammar and its tree.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "syntax/grammars.h"
#include "syntax/line_index.h"
#include "syntax/runtime.h"

namespace tarnwick::editor::syntax {

// Not movable: the index borrows the text.
struct SyntaxContext {
    explicit SyntaxContext(std::string document_text) : text(std::move(document_text)) {}
    SyntaxContext(const SyntaxContext&) = delete;
    SyntaxContext& operator=(const SyntaxContext&) = delete;
    const std::string text;
    LineIndex index;
    const SyntaxGrammar* grammar = nullptr;
    Tree tree;

    TSNode root() const { return ts_tree_root_node(tree.get()); }
};

// The context over a text and its tree.
std::unique_ptr<SyntaxContext> syntax_context(const SyntaxGrammar& grammar, std::string text, Tree tree);
// The text parsed afresh with the grammar; null when the language is refused or gives no tree.
std::unique_ptr<SyntaxContext> parse_syntax_context(const SyntaxGrammar& grammar, std::string text);

// The position of a byte of the context's text.
inline SyntaxPosition position_of(const LineIndex& index, std::uint32_t byte) {
    const auto [line, col] = byte_to_line_col(index, byte);
    return {line, col};
}
inline SyntaxRange range_of(const LineIndex& index, TSNode node) {
    return {position_of(index, ts_node_start_byte(node)), position_of(index, ts_node_end_byte(node))};
}
inline std::string_view node_text(std::string_view text, TSNode node) {
    const auto start = std::min<std::size_t>(ts_node_start_byte(node), text.size());
    const auto end = std::min<std::size_t>(ts_node_end_byte(node), text.size());
    return text.substr(start, end > start ? end - start : 0);
}

}  // namespace tarnwick::editor::syntax
