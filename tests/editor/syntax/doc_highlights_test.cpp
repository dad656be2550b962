// doc_highlights through the dispatcher: an open document's unsaved text is coloured by its
// language's highlight query, edits re-colour it from the edited tree, and a language without a
// highlighter or a document that is not open answer as they should.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "editor/documents/syntax.h"
#include "editor/syntax/highlight.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

class DocHighlights : public AppFixture {
protected:
    DocHighlights() {
        root_ = fs::canonical(dir_.path()) / "repo";
        fs::create_directories(root_);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "colours";
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
    }

    nlohmann::json args(std::string_view path) {
        return {{"threadId", "t1"}, {"root", root_.string()}, {"path", path}};
    }
    std::uint32_t open(std::string_view path, std::string_view text) {
        write_file(root_ / path, std::string(text));
        return answer_value(answer("doc_open", "main", args(path)))["id"];
    }
    KeptReply::Answer highlights(std::string_view path) {
        return answer("doc_highlights", "main", args(path));
    }
    void edit(std::uint32_t doc, std::uint32_t base, std::uint32_t from, std::uint32_t to,
              std::string_view insert) {
        ASSERT_TRUE(answer("doc_edit", "main",
                           {{"doc", doc},
                            {"baseVersion", base},
                            {"changes", {{{"from", from}, {"to", to}, {"insert", insert}}}}})
                        .ok);
    }
    // The answer a fresh parse of the text gives.
    nlohmann::json fresh(std::string_view grammar, std::string_view text, std::uint32_t version) {
        editor::syntax::Highlighters highlighters;
        auto got = editor::syntax::highlight_text(highlighters, grammar, text);
        EXPECT_TRUE(got.has_value());
        return {{"version", version}, {"kinds", got->kinds}, {"data", got->data}};
    }

    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv quorrel_{"QUORREL_HOME", (dir_.path() / "quorrel").string()};
    fs::path root_;
};

TEST_F(DocHighlights, TheUnsavedTextIsColouredNotTheFile) {
    const auto doc = open("main.rs", "fn main() {}\n");
    EXPECT_EQ(answer_value(highlights("main.rs")), fresh("rust", "fn main() {}\n", 0));
    // "😀 " before it: every offset after the emoji counts it as two units.
    edit(doc, 0, 0, 0, "\xF0\x9F\x98\x80 ");
    const auto got = answer_value(highlights("main.rs"));
    EXPECT_EQ(got["version"], 1);
    EXPECT_EQ(got["data"][0], 3);
    EXPECT_EQ(got["data"][1], 5);
    EXPECT_EQ(got["data"][2], 0);  // fn: keyword
    EXPECT_EQ(got, fresh("rust", "\xF0\x9F\x98\x80 fn main() {}\n", 1));
    EXPECT_EQ(read_file(root_ / "main.rs"), "fn main() {}\n");
}

TEST_F(DocHighlights, EditsRecolourAsAFreshParseWould) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "fn f" + std::to_string(i) + "(x: u32) -> u32 { x.len() + \"s\\n\" }\n";
    const auto doc = open("big.rs", text);
    ASSERT_EQ(answer_value(highlights("big.rs")), fresh("rust", text, 0));
    // Three keystrokes, each coloured in turn; then a paste that opens a block comment.
    std::uint32_t version = 0;
    for (const auto* typed : {"l", "e", "t"}) {
        edit(doc, version, 10, 10, typed);
        text.insert(10 + version, typed);
        ++version;
        ASSERT_EQ(answer_value(highlights("big.rs")), fresh("rust", text, version));
    }
    edit(doc, version, 40, 40, "/* ");
    text.insert(40, "/* ");
    ++version;
    EXPECT_EQ(answer_value(highlights("big.rs")), fresh("rust", text, version));
}

TEST_F(DocHighlights, OtherLanguagesAnswerEmptyAndAClosedFileFails) {
    open("a.py", "print(1)\n");
    EXPECT_EQ(highlights("a.py").json_text, R"({"version":0,"kinds":[],"data":[]})");
    open("a.graphql", "query { a }\n");
    EXPECT_EQ(highlights("a.graphql").json_text, R"({"version":0,"kinds":[],"data":[]})");
    write_file(root_ / "b.rs", "fn b() {}\n");
    const auto error = answer_error(highlights("b.rs"));
    EXPECT_EQ(error["kind"], "editorNotFound");
    EXPECT_EQ(error["message"], "b.rs is not open in thread 't1'");
    EXPECT_EQ(answer_error(highlights("../b.rs"))["kind"], "editorOutsideRoots");
}

TEST_F(DocHighlights, DeepNestingIsColouredWithoutOverflow) {
    std::string text = "fn f() { let x = ";
    text += std::string(100'000, '(') + "1" + std::string(100'000, ')') + "; }\n";
    open("deep.rs", text);
    const auto got = answer_value(highlights("deep.rs"));
    ASSERT_EQ(got["kinds"].size(), 24u);
    // fn and let are coloured as keywords; the 1 lies deeper than colouring goes.
    const auto& data = got["data"];
    bool let = false;
    const auto one = 17 + 100'000;
    for (std::size_t i = 0; i + 2 < data.size(); i += 3) {
        if (data[i] == 9 && data[i + 1] == 12 && data[i + 2] == 0) let = true;
        EXPECT_FALSE(data[i] <= one && one < data[i + 1]) << i;
    }
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 2);
    EXPECT_EQ(data[2], 0);
    EXPECT_TRUE(let);
}

TEST_F(DocHighlights, TheSyntaxPreambleGivesTheDocumentsTree) {
    const auto doc = open("lib.rs", "fn a() {}\n");
    auto context = editor::documents::prepare_document_syntax(state_.documents, doc);
    ASSERT_TRUE(context.has_value());
    ASSERT_NE(*context, nullptr);
    EXPECT_EQ((*context)->grammar->name, "rust");
    EXPECT_EQ((*context)->index.line_starts.size(), 2u);
    EXPECT_STREQ(ts_node_type(ts_tree_root_node((*context)->tree.get())), "source_file");
    open("notes.txt", "plain\n");
    const auto plain = answer_value(answer("doc_open", "main", args("notes.txt")))["id"].get<std::uint32_t>();
    auto none = editor::documents::prepare_document_syntax(state_.documents, plain);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, nullptr);
    auto missing = editor::documents::prepare_document_syntax(state_.documents, 999);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(app_error_to_json_value(missing.error())["kind"], "editorNotFound");
    EXPECT_EQ(app_error_to_json_value(missing.error())["message"], "document 999 is not open");
}

}  // namespace
}  // namespace tarnwick::testing
