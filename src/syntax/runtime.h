// The parts of the tree-sitter runtime the editor holds: parsers set to a language whose ABI it
// can load, trees owned by one holder each, and a parse of one whole text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <tree_sitter/api.h>

namespace tarnwick::editor::syntax {

// The grammar ABI versions the runtime reads.
inline constexpr std::uint32_t kMinGrammarAbi = 13;
inline constexpr std::uint32_t kMaxGrammarAbi = 15;

struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using Tree = std::unique_ptr<TSTree, TreeDeleter>;
struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
using Parser = std::unique_ptr<TSParser, ParserDeleter>;
struct QueryDeleter {
    void operator()(TSQuery* query) const { ts_query_delete(query); }
};
using Query = std::unique_ptr<TSQuery, QueryDeleter>;
struct QueryCursorDeleter {
    void operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }
};
using QueryCursor = std::unique_ptr<TSQueryCursor, QueryCursorDeleter>;

bool grammar_abi_accepted(std::uint32_t abi);
// A parser for the language; none when its ABI lies outside 13 to 15 or the runtime refuses it.
std::optional<Parser> parser_for(const TSLanguage* language);
// The whole text as one UTF-8 block; `old`, edited to match the text, lets unchanged parts be kept.
Tree parse_text(TSParser& parser, std::string_view text, const TSTree* old = nullptr);
// A fresh parser, the parse, and the parser dropped; none when the language is refused.
std::optional<Tree> parse_whole_text(const TSLanguage* language, std::string_view text,
                                     const TSTree* old = nullptr);
Tree copy_tree(const TSTree& tree);

}  // namespace tarnwick::editor::syntax
