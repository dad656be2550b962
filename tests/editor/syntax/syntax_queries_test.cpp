// The structural commands through the dispatcher on open documents: the answers on the cached tree,
// syntax_support without a parse, region folds without a grammar, the empty answers, a closed
// document's error, a query for a version the text has moved past, the outline and folds kept by
// version, the spell check on the same tree, and trees far deeper than any call stack.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/temp_home.h"
#include "syntax/tree_cache.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

// Each test gets a temporary directory with one thread, "t1", whose only root is the `repo` folder
// in it. Documents are written there, opened through the dispatcher and then queried by id. The
// cache of trees is read from state_ directly, so a test can check whether a command parsed as
// well as what it answered.
class SyntaxQueries : public AppFixture {
protected:
    SyntaxQueries() {
        // fs::canonical needs a path that exists, so it resolves the temporary directory first,
        // and `repo` is appended and created afterwards.
        root_ = fs::canonical(dir_.path()) / "repo";
        fs::create_directories(root_);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "structure";
        // open() sends this same thread id and root string with each doc_open, so the two places
        // have to agree.
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
    }

    // The file is written before doc_open names it by its path under the root. The returned id is
    // what the other commands take as "doc", and a document opened this way starts at version 0.
    std::uint32_t open(std::string_view path, std::string_view text) {
        write_file(root_ / path, std::string(text));
        const auto opened =
            answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", path}});
        EXPECT_TRUE(opened.ok) << opened.json_text;
        return answer_value(opened)["id"];
    }
    // `more` is taken by value so that the id can be added without changing the caller's object.
    // nlohmann::json keeps members sorted by key, so once an answer is parsed its written order is
    // lost; tests that care about the order use text_of.
    nlohmann::json ask(std::string_view command, std::uint32_t doc,
                       nlohmann::json more = nlohmann::json::object()) {
        more["doc"] = doc;
        const auto got = answer(std::string(command), "main", more);
        EXPECT_TRUE(got.ok) << command << ": " << got.json_text;
        return answer_value(got);
    }
    // The answer as written, members in their order.
    std::string text_of(std::string_view command, std::uint32_t doc,
                        nlohmann::json more = nlohmann::json::object()) {
        more["doc"] = doc;
        const auto got = answer(std::string(command), "main", more);
        EXPECT_TRUE(got.ok) << command << ": " << got.json_text;
        return got.json_text;
    }
    // Counts the trees held for all documents together. Comparing it before and after a command
    // shows whether that command left a new tree behind.
    std::size_t cached_trees() { return state_.documents.syntax().trees.entries().size(); }

    // dir_ has to stay above the two environment members: members are initialised in the order
    // they are declared, and both of them build their value from dir_.path().
    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv quorrel_{"QUORREL_HOME", (dir_.path() / "quorrel").string()};
    fs::path root_;
};

TEST_F(SyntaxQueries, SupportIsToldWithoutParsing) {
    const auto rust = open("main.rs", "fn main() {}\n");
    const auto notes = open("notes.md", "# notes\n");
    const auto page = open("index.html", "<p></p>\n");
    EXPECT_EQ(text_of("syntax_support", rust),
              R"({"grammar":"rust","folding":true,"outline":true,"selection":true,"locals":true})");
    EXPECT_EQ(text_of("syntax_support", notes),
              R"({"folding":true,"outline":false,"selection":false,"locals":false})");
    EXPECT_EQ(text_of("syntax_support", page),
              R"({"grammar":"html","folding":true,"outline":false,"selection":true,"locals":false})");
    // Three answers so far and still no tree, so the flags came from the grammar alone. The two
    // queries below are both empty but for different reasons: the notes have no grammar to parse
    // with, while the page is parsed and has no outline. The count therefore goes to one, not two.
    EXPECT_EQ(cached_trees(), 0u);
    EXPECT_EQ(ask("syntax_errors", notes), nlohmann::json::array());
    EXPECT_EQ(ask("doc_outline", page), nlohmann::json::array());
    EXPECT_EQ(cached_trees(), 1u);
}

TEST_F(SyntaxQueries, FoldsJoinRegionsAndBlocks) {
    const auto rust = open("lib.rs",
                           "// #region api\n"
                           "fn a() {\n"
                           "    1;\n"
                           "}\n"
                           "// #endregion\n"
                           "/* a\n"
                           "   b */\n");
    EXPECT_EQ(text_of("doc_folding", rust),
              R"([{"startLine":0,"endLine":4,"kind":"region"},{"startLine":1,"endLine":2},)"
              R"({"startLine":5,"endLine":6,"kind":"comment"}])");
    // Without a grammar, the markers alone.
    const auto text = open("plain.txt", "a\nb\n// #region Imports\nc\n\n\n\n\n// #endregion\n");
    EXPECT_EQ(text_of("doc_folding", text), R"([{"startLine":2,"endLine":8,"kind":"region"}])");
    // Folding, selection and outline of one version parse it once.
    ask("doc_selection_ranges", rust, {{"offsets", {0}}});
    ask("doc_outline", rust);
    // The entry gives grammar, document and version. It is the only one, so three commands on the
    // Rust file shared a single parse and the plain text file added nothing.
    EXPECT_EQ(state_.documents.syntax().trees.entries(),
              (std::vector<editor::syntax::CachedTree>{{"rust", rust, 0}}));
}

TEST_F(SyntaxQueries, EveryCommandAnswersFromTheTree) {
    const std::string text = "fn main() {\n    let total = 1;\n    let a = total + total\n}\n";
    const auto rust = open("main.rs", text);
    // One chain comes back per offset, in the order asked. Offset 5 lies inside `main`, so its
    // chain starts at 3 to 7, and both chains end with the whole text.
    const auto chains = ask("doc_selection_ranges", rust, {{"offsets", {5, 40}}});
    ASSERT_EQ(chains.size(), 2u);
    for (const auto& chain : chains)
        EXPECT_EQ(chain.back().dump(), R"({"from":0,"to":)" + std::to_string(text.size()) + "}");
    EXPECT_EQ(chains[0][0].dump(), R"({"from":3,"to":7})");
    EXPECT_EQ(text_of("syntax_errors", rust),
              R"([{"range":{"start":{"line":2,"col":25},"end":{"line":2,"col":25}},)"
              R"("message":"missing `;`","missing":true,"expected":";"}])");
    EXPECT_EQ(text_of("doc_occurrences", rust, {{"offset", text.find("total +")}}),
              R"([{"from":20,"to":25},{"from":51,"to":56}])");
    // The let declaration around the offset is not counted as a structural range, so just the
    // block and the function are left.
    const auto ranges = ask("syntax_structural_ranges", rust, {{"offset", text.find("total +")}});
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0]["kind"], "block");
    EXPECT_EQ(ranges[1]["kind"], "function_item");
    const auto outline = ask("doc_outline", rust);
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0]["name"], "main");
    EXPECT_EQ(outline[0]["kind"], "function");
    const auto json = open("data.json", "{\"a\": 1 2}\n");
    EXPECT_EQ(ask("syntax_errors", json)[0]["message"], "unexpected syntax");
    // No grammar: empty answers, one chain list for any number of offsets.
    const auto notes = open("notes.md", "words\n");
    // Two offsets still give one empty array, not two empty chains, so a caller cannot count on
    // one chain per offset when there is no grammar.
    EXPECT_EQ(ask("doc_selection_ranges", notes, {{"offsets", {1, 2}}}), nlohmann::json::array());
    EXPECT_EQ(ask("syntax_structural_ranges", notes, {{"offset", 1}}), nlohmann::json::array());
    EXPECT_EQ(ask("doc_occurrences", notes, {{"offset", 1}}), nlohmann::json::array());
}

TEST_F(SyntaxQueries, TheSpellCheckReadsTheDocumentsTree) {
    // The check of a source file takes the tree the other queries share, at the text's version,
    // rather than a parse of its own: the tree of a large file takes seconds on a busy machine.
    const auto rust = open("main.rs", "// a wrod\nfn main() {}\n");
    // Each call sends a new spell_check, so the second one sees the text after the edit. The words
    // come back in document order, which puts the inserted `anothr` ahead of `wrod`.
    const auto check = [&] {
        std::vector<std::string> words;
        for (const auto& typo :
             ask("spell_check", rust, {{"scope", nlohmann::json::object()}, {"request", 9}}))
            words.push_back(typo["word"]);
        return words;
    };
    EXPECT_EQ(check(), std::vector<std::string>{"wrod"});
    EXPECT_EQ(state_.documents.syntax().trees.entries(),
              (std::vector<editor::syntax::CachedTree>{{"rust", rust, 0}}));
    ASSERT_TRUE(
        answer("doc_edit", "main",
               {{"doc", rust},
                {"baseVersion", 0},
                {"changes", nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "// anothr\n"}}})}})
            .ok);
    EXPECT_EQ(check(), (std::vector<std::string>{"anothr", "wrod"}));
    // The tree for version 1 has taken the place of the one for version 0; the cache does not hold
    // both.
    EXPECT_EQ(state_.documents.syntax().trees.entries(),
              (std::vector<editor::syntax::CachedTree>{{"rust", rust, 1}}));
}

TEST_F(SyntaxQueries, ADocumentThatIsNotOpenIsAnError) {
    for (const auto* command :
         {"syntax_support", "syntax_errors", "syntax_structural_ranges", "doc_selection_ranges",
          "doc_folding", "doc_occurrences", "doc_outline", "syntax_node_at", "syntax_statement_at",
          "syntax_expression_at", "syntax_locals", "syntax_identifiers"}) {
        SCOPED_TRACE(command);
        // One set of arguments covers what the different commands ask for, so the error can be put
        // down to the document alone. Nothing is opened in this test, so no document has the id
        // 99.
        const auto got =
            answer(command, "main",
                   {{"doc", 99}, {"offset", 0}, {"offsets", {0}}, {"from", 0}, {"to", 0}, {"name", "a"}});
        ASSERT_FALSE(got.ok);
        const auto error = answer_error(got);
        EXPECT_EQ(error["kind"], "editorNotFound");
        EXPECT_EQ(error["message"], "document 99 is not open");
    }
    // An id of the wrong type is refused as well.
    EXPECT_FALSE(answer("doc_folding", "main", {{"doc", "seven"}}).ok);
}

TEST_F(SyntaxQueries, AQueryForAVersionTheTextHasMovedPastIsRefusedAndAnAnswerIsKeptByVersion) {
    const auto rust = open("main.rs", "fn main() {\n    let a = 1;\n    a\n}\n");
    const auto version = ask("doc_snapshot", rust)["version"].get<std::uint32_t>();
    ASSERT_TRUE(answer("doc_edit", "main",
                       {{"doc", rust},
                        {"baseVersion", version},
                        {"changes", {{{"from", 0}, {"to", 0}, {"insert", "// x\n"}}}}})
                    .ok);
    for (const auto* command : {"doc_outline", "doc_folding", "syntax_errors", "syntax_locals"}) {
        SCOPED_TRACE(command);
        // Taken anew on each round, because the accepted queries at the end of the round before
        // may have added a tree.
        const auto trees = cached_trees();
        const auto stale = answer(command, "main", {{"doc", rust}, {"offset", 25}, {"version", version}});
        ASSERT_FALSE(stale.ok);
        EXPECT_NE(stale.json_text.find("moved past version " + std::to_string(version)), std::string::npos)
            << stale.json_text;
        // Nothing was parsed for it (the first one finds no tree at all).
        EXPECT_EQ(cached_trees(), trees);
        // At the version the text is at, and without one, the answer is the same.
        EXPECT_EQ(text_of(command, rust, {{"offset", 25}, {"version", version + 1}}),
                  text_of(command, rust, {{"offset", 25}}));
    }
    EXPECT_EQ(ask("doc_outline", rust, {{"version", version + 1}})[0]["selectionRange"]["start"]["line"], 1);
    EXPECT_EQ(ask("syntax_locals", rust, {{"offset", 25}, {"version", version + 1}})["name"], "a");
    // The outline and the folds are kept for the version they were made at, one of each.
    EXPECT_EQ(state_.documents.syntax().answers.size(), 2u);
    ASSERT_TRUE(answer("doc_edit", "main",
                       {{"doc", rust},
                        {"baseVersion", version + 1},
                        {"changes", {{{"from", 0}, {"to", 0}, {"insert", "// y\n"}}}}})
                    .ok);
    EXPECT_EQ(ask("doc_outline", rust)[0]["selectionRange"]["start"]["line"], 2);
    EXPECT_EQ(ask("doc_folding", rust)[0]["startLine"], 2);
    // Still two after a second edit and two new answers, so the newer outline and folds replaced
    // the older ones instead of piling up. The errors and locals asked for in the loop are not
    // among the kept answers.
    EXPECT_EQ(state_.documents.syntax().answers.size(), 2u);
}

TEST_F(SyntaxQueries, ALargeDocumentFoldsNothingButKeepsItsFlags) {
    // The region markers are there on purpose. They need no grammar and would fold in a small
    // text, so the empty answer shows that size switches off region folds along with the tree.
    // Each pass of the loop adds 18 characters and the last one takes the text past 5,242,880.
    std::string text = "// #region\n";
    while (text.size() <= 5'242'880) text += "fn f() {\n    1;\n}\n";
    text += "// #endregion\n";
    const auto big = open("big.rs", text);
    EXPECT_EQ(ask("doc_folding", big), nlohmann::json::array());
    EXPECT_EQ(ask("syntax_errors", big), nlohmann::json::array());
    EXPECT_EQ(ask("doc_outline", big), nlohmann::json::array());
    EXPECT_EQ(ask("doc_selection_ranges", big, {{"offsets", {3}}}), nlohmann::json::array());
    // The grammar is still named, because this answer needs no tree.
    EXPECT_EQ(ask("syntax_support", big)["grammar"], "rust");
    EXPECT_EQ(cached_trees(), 0u);
}

TEST_F(SyntaxQueries, TreesDeeperThanAnyStackAnswer) {
    // A walk that called itself once per level would run out of stack at this depth, so these
    // queries also test that the commands do not recurse with the tree.
    constexpr int kDepth = 200'000;
    // An array 200,000 deep, one bracket a line, left open at the bottom.
    std::string json;
    for (int i = 0; i < kDepth; ++i) json += "[\n";
    json += "1 2\n";
    for (int i = 0; i < kDepth; ++i) json += "]\n";
    const auto deep = open("deep.json", json);
    const auto errors = ask("syntax_errors", deep);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["range"]["start"]["line"], kDepth);
    const auto folds = ask("doc_folding", deep);
    ASSERT_EQ(folds.size(), static_cast<std::size_t>(kDepth));
    EXPECT_EQ(folds[0],
              nlohmann::json::parse(R"({"startLine":0,"endLine":)" + std::to_string(2 * kDepth - 1) + "}"));
    EXPECT_EQ(ask("doc_outline", deep), nlohmann::json::array());
    // Each `[` and its newline take two units, so offset 400,000 is the `1` at the bottom, inside
    // every one of the arrays.
    const auto chain = ask("doc_selection_ranges", deep, {{"offsets", {2 * kDepth}}});
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_GT(chain[0].size(), static_cast<std::size_t>(kDepth));
    // A Python expression 100,000 parentheses deep.
    constexpr int kParens = 100'000;
    std::string python =
        "def f():\n    return " + std::string(kParens, '(') + "1" + std::string(kParens, ')') + "\n";
    const auto nested = open("deep.py", python);
    EXPECT_EQ(ask("syntax_errors", nested), nlohmann::json::array());
    // The parentheses all open and close on one line, so the function is the only fold.
    EXPECT_EQ(text_of("doc_folding", nested), R"([{"startLine":0,"endLine":1}])");
    EXPECT_EQ(ask("doc_outline", nested)[0]["name"], "f");
    // Offset 4 is the name `f`, which is not mentioned anywhere else, so there is nothing to list.
    EXPECT_EQ(ask("doc_occurrences", nested, {{"offset", 4}}), nlohmann::json::array());
}

TEST_F(SyntaxQueries, PositionsAndNamesCountUtf16Units) {
    // The emoji takes two UTF-16 units and four bytes; the offsets below count units.
    const std::string text = "fn main() {\n    let s = \"😀\"; let total = s;\n    total\n}\n";
    const auto rust = open("main.rs", text);
    constexpr std::uint32_t kTotal = 12 + 22;  // "total" on line 1, past the emoji
    const auto node = ask("syntax_node_at", rust, {{"from", kTotal}, {"to", kTotal + 5}});
    EXPECT_EQ(node["kind"], "identifier");
    EXPECT_EQ(node["range"],
              nlohmann::json::parse(R"({"start":{"line":1,"col":22},"end":{"line":1,"col":27}})"));
    EXPECT_EQ(node["field"], "pattern");
    EXPECT_EQ(node["parentKind"], "let_declaration");
    EXPECT_EQ(node["ancestors"].back()["kind"], "source_file");
    // A range whose end comes before its start gives null, not an error.
    EXPECT_EQ(text_of("syntax_node_at", rust, {{"from", 5}, {"to", 4}}), "null");
    const auto statement = ask("syntax_statement_at", rust, {{"offset", kTotal}});
    EXPECT_EQ(statement["statement"]["kind"], "let_declaration");
    // Column 4 is `let s`, the statement before it on the same line. The next statement is a bare
    // identifier because the closing `total` has no semicolon.
    EXPECT_EQ(statement["prevStatement"]["range"]["start"]["col"], 4);
    EXPECT_EQ(statement["nextStatement"]["kind"], "identifier");
    EXPECT_EQ(statement["declaration"]["kind"], "function_item");
    EXPECT_TRUE(statement["prevDeclaration"].is_null());
    // The range covers only the first of the emoji's two units, and the answer is still the whole
    // literal, from quote to quote, 12 to 16.
    EXPECT_EQ(text_of("syntax_expression_at", rust, {{"from", 12 + 13}, {"to", 12 + 14}}),
              R"({"kind":"string_literal","range":{"start":{"line":1,"col":12},"end":{"line":1,"col":16}},)"
              R"("literal":"string"})");
    EXPECT_EQ(text_of("syntax_locals", rust, {{"offset", 12 + 33 + 4}}),
              R"({"name":"total","definition":{"start":{"line":1,"col":22},"end":{"line":1,"col":27}},)"
              R"("scope":{"start":{"line":0,"col":10},"end":{"line":3,"col":1}},)"
              R"("references":[{"start":{"line":2,"col":4},"end":{"line":2,"col":9}}]})");
    const auto names = ask("syntax_identifiers", rust, {{"name", "total"}});
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0]["role"], "definition");
    EXPECT_EQ(names[1]["role"], "reference");
    EXPECT_EQ(text_of("syntax_identifiers", rust, {{"name", ""}}), "[]");
    // A missing or mistyped argument is refused before anything runs.
    EXPECT_FALSE(answer("syntax_node_at", "main", {{"doc", rust}, {"from", 1}}).ok);
    EXPECT_FALSE(answer("syntax_identifiers", "main", {{"doc", rust}, {"name", 3}}).ok);
}

TEST_F(SyntaxQueries, WithoutATreeTheQueriesAnswerEmpty) {
    std::string big;
    while (big.size() <= 5'242'880) big += "fn f() {\n    1;\n}\n";
    // Two ways to have no tree, no grammar and too much text, have to give the same answers. The
    // statement query keeps all of its members and sets them to null, while the locals query
    // leaves out everything but an empty list of references.
    for (const auto doc : {open("notes.md", "some words\n"), open("big.rs", big)}) {
        SCOPED_TRACE(doc);
        EXPECT_EQ(text_of("syntax_node_at", doc, {{"from", 1}, {"to", 2}}), "null");
        EXPECT_EQ(text_of("syntax_expression_at", doc, {{"from", 1}, {"to", 2}}), "null");
        EXPECT_EQ(text_of("syntax_statement_at", doc, {{"offset", 1}}),
                  R"({"statement":null,"prevStatement":null,"nextStatement":null,"block":null,)"
                  R"("declaration":null,"prevDeclaration":null,"nextDeclaration":null})");
        EXPECT_EQ(text_of("syntax_locals", doc, {{"offset", 1}}), R"({"references":[]})");
        EXPECT_EQ(text_of("syntax_identifiers", doc, {{"name", "f"}}), "[]");
    }
    EXPECT_EQ(cached_trees(), 0u);
}

TEST_F(SyntaxQueries, AnExpressionFarDeeperThanAnyStackAnswers) {
    constexpr int kParens = 100'000;
    const std::string python =
        "x = " + std::string(kParens, '(') + "1 + y" + std::string(kParens, ')') + "\n";
    const auto deep = open("deep.py", python);
    // Four units for `x = ` and one for each parenthesis bring this to the `1`.
    const std::uint32_t one = 4 + kParens;
    const auto node = ask("syntax_node_at", deep, {{"from", one}, {"to", one + 1}});
    EXPECT_EQ(node["kind"], "integer");
    // Each pair of parentheses is a node of its own, so the ancestors outnumber them, ending at
    // the module.
    EXPECT_GT(node["ancestors"].size(), static_cast<std::size_t>(kParens));
    EXPECT_EQ(node["ancestors"].back()["kind"], "module");
    // An empty range is allowed here. Two units past the `1` is the `+`, and the smallest
    // expression there is the whole `1 + y`.
    EXPECT_EQ(ask("syntax_expression_at", deep, {{"from", one + 2}, {"to", one + 2}})["kind"],
              "binary_operator");
    EXPECT_EQ(ask("syntax_statement_at", deep, {{"offset", one}})["statement"]["kind"],
              "expression_statement");
    EXPECT_EQ(ask("syntax_locals", deep, {{"offset", 0}})["name"], "x");
    EXPECT_EQ(ask("syntax_identifiers", deep, {{"name", "y"}}).size(), 1u);
    const auto chain = ask("doc_selection_ranges", deep, {{"offsets", {one}}});
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_GT(chain[0].size(), static_cast<std::size_t>(kParens));
    EXPECT_EQ(chain[0][0].dump(),
              R"({"from":)" + std::to_string(one) + R"(,"to":)" + std::to_string(one + 1) + "}");
}

}  // namespace
}  // namespace tarnwick::testing
