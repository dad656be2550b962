// doc_highlights through the dispatcher: an open document's unsaved text is coloured by its
// language's highlight query, edits re-colour it from the edited tree, and a language without a
// highlighter or a document that is not open answer as they should.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "editor/documents/syntax.h"
#include "support/highlight_delta.h"
#include "support/temp_home.h"
#include "syntax/highlight.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

// Sends doc_open, doc_edit and doc_highlights requests to the app and compares the answers with a
// parse of the same text done outside it. The fixture sets up one thread over one temporary root,
// and its helpers build requests from a path inside that root. A test opens a document, applies
// edits that name the version they were made on, and asks for colours again. Answers hold runs as
// flat triples of start, end and kind, in UTF-16 units.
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
    KeptReply::Answer highlights_since(std::string_view path, std::uint32_t base) {
        auto with = args(path);
        with["baseVersion"] = base;
        return answer("doc_highlights", "main", with);
    }
    // ASSERT_TRUE needs a function returning void. A failed edit ends this helper but not the test
    // that called it.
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
        // Highlighters of its own keep this result independent of what the app has built; the
        // version is passed in because a bare text has none.
        editor::syntax::Highlighters highlighters;
        auto got = editor::syntax::highlight_text(highlighters, grammar, text);
        EXPECT_TRUE(got.has_value());
        return {{"version", version}, {"kinds", got->kinds}, {"data", got->data}};
    }

    // home_ and quorrel_ read dir_.path() while being built, so dir_ has to be declared before
    // them.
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
    // The emoji is two units and the space one, so fn moves from 0..2 to 3..5; in bytes it would
    // start at 5.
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

TEST_F(DocHighlights, AskedWithTheVersionItHoldsTheCallerGetsWhatChanged) {
    std::string text = "// \xF0\x9F\x99\x82 wide\n";
    for (int i = 0; i < 200; ++i)
        text += "fn f" + std::to_string(i) + "(x: u32) -> u32 { x.len() + \"s\\n\" }\n";
    const auto doc = open("held.rs", text);
    const auto whole = answer_value(highlights("held.rs"));
    ASSERT_EQ(whole, fresh("rust", text, 0));
    // From here on held changes only by applying deltas, so a run that goes wrong in one step
    // still shows in later comparisons.
    auto held = whole["data"].get<std::vector<std::uint32_t>>();
    // Counts UTF-16 units by lead bytes: continuation bytes (10xxxxxx) add nothing, a lead of 0xF0
    // or more starts a four-byte character and adds two, the rest add one.
    const auto units_of = [](std::string_view piece) {
        std::uint32_t out = 0;
        for (const unsigned char b : piece)
            if ((b & 0xC0) != 0x80) out += b >= 0xF0 ? 2 : 1;
        return out;
    };
    // Finds the shortest prefix that holds the given units. In the first line unit 6 gives byte 8:
    // three ASCII bytes, four of the emoji and one space make 3 + 2 + 1 units. A lead byte counts
    // in full once the prefix reaches it, so the offset has to follow an ASCII character, as those
    // below do.
    const auto byte_at = [&](const std::string& in, std::uint32_t units) {
        std::size_t byte = 0;
        while (byte < in.size() && units_of(std::string_view(in).substr(0, byte)) < units) ++byte;
        return byte;
    };
    // Edits in UTF-16 units of the page's text; the emoji on the first line counts two.
    struct Case {
        const char* what;
        std::uint32_t from, to;
        std::string insert;
    };
    // The edits build on each other, so an offset refers to the text as the earlier cases left it.
    // The last one shifts nearly the whole file by three units.
    const Case cases[] = {
        {"a letter in a name", 2000, 2000, "q"},
        {"a string opened", 1500, 1500, "\""},
        {"the string closed", 1520, 1520, "\""},
        {"a name deleted", 3000, 3004, ""},
        {"a wide character typed", 6, 6, "\xC3\xA9\xF0\x9F\x99\x82"},
    };
    std::uint32_t version = 0;
    for (const auto& c : cases) {
        edit(doc, version, c.from, c.to, c.insert);
        // The same edit on our copy, in its bytes.
        const auto from = byte_at(text, c.from), to = byte_at(text, c.to);
        text.replace(from, to - from, c.insert);
        const auto inserted = units_of(c.insert);
        // Asked with the version from before the edit, the one held belongs to. Raising version
        // comes after, so the checks below expect version as the new number and version - 1 as the
        // base.
        const auto got = answer_value(highlights_since("held.rs", version));
        ++version;
        ASSERT_EQ(got["version"], version) << c.what;
        ASSERT_EQ(got["baseVersion"], version - 1) << c.what;
        const auto ranges = got["ranges"].get<std::vector<std::uint32_t>>();
        const auto data = got["data"].get<std::vector<std::uint32_t>>();
        // A keystroke's answer is its own line's runs, not the file's.
        EXPECT_LT(data.size() * 20, held.size()) << c.what;
        // The edit is given in units, the measure of the runs, so the last case inserts 3 and not
        // its 6 bytes.
        const std::vector<testing::Utf16Edit> edits{{c.from, c.to, inserted}};
        held = testing::applied_delta(held, edits, ranges, data);
        EXPECT_EQ(held, fresh("rust", text, version)["data"].get<std::vector<std::uint32_t>>()) << c.what;
    }
    // The version held is the current one: nothing changed; one never answered: the whole.
    EXPECT_EQ(highlights_since("held.rs", version).json_text,
              "{\"version\":" + std::to_string(version) + R"(,"kinds":)" +
                  nlohmann::json(editor::syntax::kHighlightKindNames).dump() +
                  R"(,"data":[],"baseVersion":)" + std::to_string(version) + R"(,"ranges":[]})");
    // The document is at version 5 here and 999 was never reached, so there is nothing to take a
    // difference from. Equality with fresh() also shows that baseVersion and ranges are absent.
    EXPECT_EQ(answer_value(highlights_since("held.rs", 999)), fresh("rust", text, version));
    // A language without a highlighter answers its whole, empty answer.
    open("a.py", "print(1)\n");
    EXPECT_EQ(highlights_since("a.py", 0).json_text, R"({"version":0,"kinds":[],"data":[]})");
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
    // This path lands beside repo, outside the thread's root. It is not open either, so the check
    // fixes which of the two errors is reported.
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
    // The opening text is 17 characters long, so the parentheses fill 17 to 100,016 and the 1
    // stands at 100,017.
    const auto one = 17 + 100'000;
    // Ends are exclusive, so let, at 9 to 11, is the run 9, 12 with kind 0. The bound i + 2 keeps
    // a partial triple from being read.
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
    // Null inside a value means an open document without a grammar, while an id that is not open
    // gives an error. A caller has to test has_value() before it looks at the pointer.
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, nullptr);
    auto missing = editor::documents::prepare_document_syntax(state_.documents, 999);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(app_error_to_json_value(missing.error())["kind"], "editorNotFound");
    EXPECT_EQ(app_error_to_json_value(missing.error())["message"], "document 999 is not open");
}

}  // namespace
}  // namespace tarnwick::testing
