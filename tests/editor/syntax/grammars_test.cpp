// The linked grammars: each loads under the ABI guard, every highlight query compiles against its
// pinned grammar, the node kinds the syntax features look for exist in their grammar, and a
// document's grammar comes from its language id before its extension.
#include <gtest/gtest.h>

#include <cstring>

#include "syntax/grammars.h"
#include "syntax/highlight.h"
#include "syntax/linked.h"
#include "syntax/runtime.h"

namespace tarnwick::editor::syntax {
namespace {

// Checks the grammar tables against the tree-sitter library itself. Two tables are walked:
// linked_grammars(), and the smaller syntax_grammars(), whose entries carry lists of node kinds
// and rules. The names in those lists are looked up in the loaded language, where an unknown one
// comes back as 0, and highlight queries are compiled, so a grammar update that renames a node
// they use fails here. The size of both tables is fixed as a number, so adding a grammar means
// changing it.
TEST(SyntaxGrammars, EveryLinkedGrammarLoadsAndParses) {
    ASSERT_EQ(linked_grammars().size(), 23u);
    for (const auto& grammar : linked_grammars()) {
        SCOPED_TRACE(std::string(grammar.name));
        const auto* language = grammar.language();
        EXPECT_TRUE(grammar_abi_accepted(ts_language_abi_version(language)));
        // The text need not be valid in a grammar: tree-sitter answers a syntax error with a tree
        // holding error nodes, so a root is expected from each of them.
        auto tree = parse_whole_text(language, "x\n");
        ASSERT_TRUE(tree.has_value());
        EXPECT_FALSE(ts_node_is_null(ts_tree_root_node(tree->get())));
    }
    EXPECT_EQ(linked_grammar("graphql"), nullptr);
}

// A language is refused on its ABI alone, before anything else of it is read.
TEST(SyntaxGrammars, ALanguageOutsideTheAbiRangeIsRefused) {
    // Takes the place of a TSLanguage, whose first field is the 32-bit ABI version. The zeroed
    // words after it make the object 256 bytes, so a read just behind the version still stays
    // inside it.
    struct FakeLanguage {
        std::uint32_t abi_version;
        std::uint32_t rest[63];
    };
    for (const std::uint32_t abi : {12u, 16u}) {
        FakeLanguage fake{};
        fake.abi_version = abi;
        const auto* language = reinterpret_cast<const TSLanguage*>(&fake);
        EXPECT_FALSE(parser_for(language).has_value()) << abi;
        Parser parser(ts_parser_new());
        EXPECT_FALSE(ts_parser_set_language(parser.get(), language)) << abi;
    }
    EXPECT_TRUE(grammar_abi_accepted(13));
    EXPECT_TRUE(grammar_abi_accepted(15));
}

TEST(SyntaxGrammars, EveryHighlightQueryCompilesAgainstItsGrammar) {
    // What each package publishes, used or not, and what the program uses.
    for (const auto& grammar : linked_grammars()) {
        if (grammar.published_highlights.empty()) continue;
        SCOPED_TRACE(std::string(grammar.name));
        // ts_query_new returns null on failure and fills in offset and error, which the message
        // prints. The length is passed because a string_view need not end in a null byte.
        std::uint32_t offset = 0;
        TSQueryError error = TSQueryErrorNone;
        Query query(ts_query_new(grammar.language(), grammar.published_highlights.data(),
                                 static_cast<std::uint32_t>(grammar.published_highlights.size()), &offset,
                                 &error));
        EXPECT_TRUE(query) << "error " << error << " at byte " << offset;
    }
    for (const auto name : {"rust", "zig", "elixir", "hcl", "nix", "make", "gdscript"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(has_highlighter(name));
        EXPECT_FALSE(highlight_query_text(name).empty());
        // linked_grammar() returns null for an unlinked name and the result is used unchecked, so
        // the names in this list have to be linked.
        auto built = build_highlighter(name, linked_grammar(name)->language());
        ASSERT_TRUE(built.has_value()) << built.error().message();
        // A query with no patterns compiles too; the lower bound catches a text that has lost its
        // rules.
        EXPECT_GT(ts_query_pattern_count((*built)->query.get()), 20u);
    }
    // An entry is not enough by itself: graphql has one but no linked grammar, so get() answers
    // null, as it does for python, which has no entry.
    EXPECT_TRUE(has_highlighter("graphql"));
    EXPECT_FALSE(has_highlighter("python"));
    Highlighters highlighters;
    EXPECT_EQ(highlighters.get("graphql"), nullptr);
    EXPECT_EQ(highlighters.get("python"), nullptr);
    EXPECT_NE(highlighters.get("rust"), nullptr);
    // The same pointer twice means that the second call hands out the highlighter built before.
    EXPECT_EQ(highlighters.get("rust"), highlighters.get("rust"));
}

TEST(SyntaxGrammars, TheFeatureKindsAreNodesOfTheirGrammar) {
    ASSERT_EQ(syntax_grammars().size(), 17u);
    for (const auto& grammar : syntax_grammars()) {
        SCOPED_TRACE(std::string(grammar.name));
        const auto* language = grammar.language();
        // The last argument, true, asks for named nodes, so a kind that exists just as a literal
        // token would not count.
        for (const auto list : {grammar.block_kinds, grammar.comment_kinds, grammar.string_kinds,
                                grammar.number_kinds, grammar.identifier_kinds})
            for (const auto kind : list)
                EXPECT_NE(ts_language_symbol_for_name(language, kind.data(),
                                                      static_cast<std::uint32_t>(kind.size()), true),
                          0)
                    << kind;
    }
    EXPECT_EQ(grammar_by_name("tsx")->block_kinds.size(), 13u);
    // Names are matched by exact case, unlike extensions, where main.RS finds rust.
    EXPECT_EQ(grammar_by_name("Rust"), nullptr);
}

// The outline's and the scope analysis's kinds and fields, so a misspelt one cannot silently match
// nothing.
TEST(SyntaxGrammars, TheRuleKindsAndFieldsAreOfTheirGrammar) {
    for (const auto& grammar : syntax_grammars()) {
        SCOPED_TRACE(std::string(grammar.name));
        const auto* language = grammar.language();
        auto expect_kind = [&](std::string_view kind) {
            EXPECT_NE(ts_language_symbol_for_name(language, kind.data(),
                                                  static_cast<std::uint32_t>(kind.size()), true),
                      0)
                << kind;
        };
        // An empty field name belongs to a rule that asks for no field, so it is passed over and
        // not looked up.
        auto expect_field = [&](std::string_view field) {
            if (field.empty()) return;
            EXPECT_NE(ts_language_field_id_for_name(language, field.data(),
                                                    static_cast<std::uint32_t>(field.size())),
                      0)
                << field;
        };
        // Holds in both directions: html must have no outline rules and the other grammars must
        // have some.
        EXPECT_EQ(grammar.outline_rules.empty(), grammar.name == "html");
        for (const auto& rule : grammar.outline_rules) {
            expect_kind(rule.kind);
            expect_field(rule.required_field);
            for (const auto kind : rule.allowed_kinds) expect_kind(kind);
            for (const auto field : rule.fields) expect_field(field);
        }
        if (grammar.locals_rules == nullptr) continue;
        const auto& locals = *grammar.locals_rules;
        for (const auto list : {locals.scope_kinds, locals.pattern_kinds, locals.name_kinds})
            for (const auto kind : list) expect_kind(kind);
        for (const auto& rule : locals.definitions) {
            expect_kind(rule.kind);
            expect_field(rule.field);
        }
    }
    std::vector<std::string_view> with_locals;
    for (const auto& grammar : syntax_grammars())
        if (grammar.locals_rules) with_locals.push_back(grammar.name);
    // The vectors are compared in order, so moving one of these grammars past another in the table
    // fails this as well.
    EXPECT_EQ(with_locals,
              (std::vector<std::string_view>{"rust", "python", "javascript", "typescript", "tsx", "go"}));
}

TEST(SyntaxGrammars, TheLanguageIdComesBeforeTheExtension) {
    struct Case {
        std::string_view id;
        std::optional<std::filesystem::path> path;
        std::string_view grammar;  // empty: none
    };
    // With no path the id alone decides, aliases included. An id without a grammar, such as
    // plaintext, falls back to the extension in either case, so a.HPP gives cpp; a known id wins,
    // so rust with x.py stays rust. Makefile and .bashrc have no extension. zig is linked and
    // highlighted above, yet neither its id nor .zig finds a grammar here.
    const Case cases[] = {
        {"typescriptreact", std::nullopt, "tsx"},
        {"shellscript", std::nullopt, "bash"},
        {"zsh", std::nullopt, "bash"},
        {"c++", std::nullopt, "cpp"},
        {"json5", std::nullopt, "json"},
        {"yml", std::nullopt, "yaml"},
        {"plaintext", "/r/main.RS", "rust"},
        {"rust", "/r/x.py", "rust"},
        {"plaintext", "/r/archive.", ""},
        {"plaintext", "/r/Makefile", ""},
        {"plaintext", "/r/.bashrc", ""},
        {"plaintext", "/r/a.HPP", "cpp"},
        {"plaintext", "/r/b.toml", "toml"},
        {"plaintext", "/r/c.java", "java"},
        {"plaintext", std::nullopt, ""},
        {"zig", "/r/a.zig", ""},
    };
    for (const auto& c : cases) {
        const auto* grammar = grammar_for_language_id(c.id, c.path);
        EXPECT_EQ(grammar ? grammar->name : std::string_view(), c.grammar)
            << c.id << " " << (c.path ? c.path->string() : "");
    }
}

}  // namespace
}  // namespace tarnwick::editor::syntax
