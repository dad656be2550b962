/*
 * Wraps parser creation, parsing and tree copying in owning handles, and looks up a built-in
 * grammar by name. A whole-text parse goes through parser_for, which refuses unsuitable languages,
 * and then parse_text, which feeds the runtime from memory.
 */
#include "syntax/runtime.h"

#include <algorithm>

#include "syntax/linked.h"

namespace tarnwick::editor::syntax {

bool grammar_abi_accepted(std::uint32_t abi) { return abi >= kMinGrammarAbi && abi <= kMaxGrammarAbi; }

std::optional<Parser> parser_for(const TSLanguage* language) {
    // Checked before a parser is allocated; a null language ends here too.
    if (language == nullptr || !grammar_abi_accepted(ts_language_abi_version(language))) return std::nullopt;
    Parser parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), language)) return std::nullopt;
    return parser;
}

namespace {

struct Block {
    std::string_view text;
};

// Asked for the text at a byte offset: the rest of the text from there, nothing at or past its end.
const char* read_block(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* read) {
    const auto& block = *static_cast<const Block*>(payload);
    if (byte >= block.text.size()) {
        *read = 0;
        return "";
    }
    *read = static_cast<std::uint32_t>(block.text.size() - byte);
    // Hands out the whole remainder without copying: for 10 bytes of text, a request at 4 gets 6.
    return block.text.data() + byte;
}

}  // namespace

Tree parse_text(TSParser& parser, std::string_view text, const TSTree* old) {
    Block block{text};
    // The input only borrows `block`, which must stay alive until the parse returns.
    TSInput input{&block, &read_block, TSInputEncodingUTF8, nullptr};
    return Tree(ts_parser_parse(&parser, old, input));
}

std::optional<Tree> parse_whole_text(const TSLanguage* language, std::string_view text, const TSTree* old) {
    auto parser = parser_for(language);
    if (!parser) return std::nullopt;
    auto tree = parse_text(**parser, text, old);
    if (!tree) return std::nullopt;
    return tree;
}

// The runtime shares the nodes between copies by reference count, so this stays cheap for large
// trees.
Tree copy_tree(const TSTree& tree) { return Tree(ts_tree_copy(&tree)); }

const LinkedGrammar* linked_grammar(std::string_view name) {
    const auto all = linked_grammars();
    auto it = std::ranges::find(all, name, &LinkedGrammar::name);
    return it == all.end() ? nullptr : &*it;
}

}  // namespace tarnwick::editor::syntax
