// The language features against Debian's clangd on a small C++ project with a compilation database.
#include <gtest/gtest.h>

#include "core/shared_ops.h"
#include "editor/lsp/requests/assist.h"
#include "editor/lsp/requests/navigate.h"
#include "editor/lsp/requests/references.h"
#include "editor/lsp/requests/rename.h"
#include "editor/lsp/standin_manager.h"
#include "editor/text/buffer.h"

namespace tarnwick::editor::lsp {
namespace {

using namespace std::chrono_literals;
using testing::lsp_wait_until;

constexpr std::string_view kHeader =
    "#pragma once\n"
    "struct Point {\n"
    "    int x;\n"
    "    int y;\n"
    "};\n"
    "int length(const Point& p);\n";

// Line 5 declares `p`, line 6 completes after "p.", line 7 calls `length`.
constexpr std::string_view kMain =
    "#include \"point.h\"\n"
    "\n"
    "int length(const Point& p) { return p.x + p.y; }\n"
    "\n"
    "int main() {\n"
    "    Point p{1, 2};\n"
    "    p.x = 3;\n"
    "    return length(p);\n"
    "}\n";

// One C++ file of a project with a compilation database, open in clangd (or `command`).
class ClangdProject : public StandinManager {
protected:
    // Puts the file and its database on disk before the server is set up, then opens the same text
    // as a document and returns once clangd serves it. Other files the source includes have to be
    // written by the caller beforehand. It returns void because the ASSERT macros need that; when
    // one fails within `SetUp`, gtest skips the test body.
    void start(const std::string& main, std::optional<std::string> command = std::nullopt) {
        testing::write_file(root_ / "main.cpp", main);
        json database =
            json::array({{{"directory", root_.string()},
                          {"file", (root_ / "main.cpp").string()},
                          {"arguments", {"c++", "-std=c++17", "-c", (root_ / "main.cpp").string()}}}});
        testing::write_file(root_ / "compile_commands.json", database.dump());
        // Overrides just the command of the builtin `clangd` entry, so the server keeps that name,
        // which the check at the end relies on, even when `clangd-16` runs.
        if (command) settings_ = {{"languageServers", {{"clangd", {{"command", *command}}}}}};
        use_builtin();
        doc_ = open(root_ / "main.cpp", main, "cpp");
        manager_->wait_for_documents();
        // The server is attached some time after the document is opened, so the handle can be
        // taken only once exactly one is listed.
        ASSERT_TRUE(lsp_wait_until(
            [&] {
                auto found = document_servers(*manager_, doc_);
                return found && found->handles.size() == 1;
            },
            120s));
        clangd_ = document_servers(*manager_, doc_)->handles.at(0);
        ASSERT_EQ(clangd_.name, "clangd");
    }
    // Asks until the answer passes `done`: clangd answers empty while it still parses.
    template <class T, class Ask, class Done>
    T until(Ask ask, Done done) {
        // Keeps the latest successful answer, whether or not it passed `done`. After a timeout the
        // caller therefore gets that answer, or an empty `T` if every request failed, and its own
        // checks can show what came back.
        std::optional<T> last;
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT.
        EXPECT_TRUE(lsp_wait_until(
            [&] {
                auto answer = ask();
                // A failed request counts as not ready yet and is asked again, just like an answer
                // that does not pass `done`.
                if (!answer) return false;
                last = std::move(*answer);
                return done(*last);
            },
            120s));
        return last.value_or(T{});
    }

    // As members, these are set before `SetUp` runs and so before clangd starts, which keeps the
    // user's own clangd configuration and cache out of the results.
    testing::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    testing::ScopedEnv cache_{"XDG_CACHE_HOME", (dir_.path() / "cache").string()};
    DocId doc_ = 0;
    ServerHandle clangd_;
};

class ClangdFeatures : public ClangdProject {
protected:
    void SetUp() override {
        // The header must exist before `start` opens `main.cpp`, which includes it.
        testing::write_file(root_ / "point.h", std::string(kHeader));
        start(std::string(kMain));
    }
};

TEST_F(ClangdFeatures, HoverIsTheServersOwnAnswer) {
    auto hovered = until<json>(
        [&] {
            // Column 5 of `    Point p{1, 2};` is inside `Point`, which spans columns 4 to 9.
            return hover(*manager_, doc_, {5, 5});
        },
        [](const json& answer) { return answer.is_object(); });
    ASSERT_TRUE(hovered.is_object());
    const json params = text_document_position(root_ / "main.cpp", {5, 5});
    // Sends the same request straight over the server's connection, past the editor's `hover`, so
    // the comparison shows that `hover` passes the answer on unchanged.
    auto direct = request(clangd_.connection, "textDocument/hover", params);
    ASSERT_TRUE(direct);
    EXPECT_EQ(hovered, *direct);
    EXPECT_NE(hovered["contents"]["value"].get<std::string>().find("Point"), std::string::npos)
        << hovered.dump();
}

TEST_F(ClangdFeatures, CompletionAfterADotListsTheMembersAndResolveStaysWithClangd) {
    auto list = until<json>(
        [&] {
            // In `    p.x = 3;` the dot is at column 5, so column 6 is the place right after it,
            // where typing `.` would trigger completion.
            return completion(*manager_, doc_, {6, 6}, ".");
        },
        [](const json& answer) { return !answer["items"].empty(); });
    std::set<std::string> labels;
    for (const auto& item : list["items"]) {
        // Each item carries the id of the server it came from, and resolving must keep that id, so
        // a resolved item still belongs to clangd.
        EXPECT_EQ(item["server"], clangd_.id);
        // clangd may decorate a label for display, so the plain member name is taken from
        // `filterText` when there is one.
        labels.insert(item["filterText"].is_string() ? item["filterText"].get<std::string>()
                                                     : item["label"].get<std::string>());
    }
    EXPECT_TRUE(labels.contains("x")) << list.dump();
    EXPECT_TRUE(labels.contains("y")) << list.dump();
    auto resolved = resolve_completion_item(*manager_, doc_, list["items"][0]);
    ASSERT_TRUE(resolved);
    EXPECT_EQ((*resolved)["server"], clangd_.id);
    EXPECT_EQ((*resolved)["label"], list["items"][0]["label"]);
}

TEST_F(ClangdFeatures, GotoDefinitionCrossesFilesAndHighlightsStayInTheDocument) {
    auto found = until<std::vector<json>>(
        [&] {
            return goto_locations(*manager_, doc_, {5, 5}, GotoKind::definition);
        },
        [](const std::vector<json>& list) { return !list.empty(); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["uri"], path_to_file_uri(root_ / "point.h"));
    EXPECT_EQ(found[0]["range"]["start"]["line"], 1);

    auto highlights = document_highlights(*manager_, doc_, {5, 10});
    ASSERT_TRUE(highlights);
    EXPECT_EQ(highlights->size(), 3u) << json(*highlights).dump();  // declared, assigned, passed
}

TEST_F(ClangdFeatures, IncludesAreLinksToLocalFiles) {
    auto links =
        until<std::vector<DocumentLink>>([&] { return document_links(*manager_, doc_); },
                                         [](const std::vector<DocumentLink>& list) { return !list.empty(); });
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].path, (root_ / "point.h").string());
    // A link leads either to a local path or to a URL; an include has the path, so the URL stays
    // unset.
    EXPECT_EQ(links[0].url, std::nullopt);
    EXPECT_EQ(links[0].range.start.line, 0u);
}

TEST_F(ClangdFeatures, SemanticTokensComeWithClangdsLegend) {
    auto tokens = until<std::optional<SemanticTokens>>(
        [&] { return semantic_tokens(*manager_, doc_); },
        [](const std::optional<SemanticTokens>& t) { return t && !t->data.empty(); });
    ASSERT_TRUE(tokens);
    // A token is five numbers: line, start column, length, type and modifiers. The loop below
    // steps by five on the strength of this.
    EXPECT_EQ(tokens->data.size() % 5, 0u);
    const auto legend = clangd_.capabilities["semanticTokensProvider"]["legend"];
    // The type numbers are indexes into this list, so it must have the same entries in the same
    // order as the legend clangd announced.
    EXPECT_EQ(json(tokens->token_types), legend["tokenTypes"]);
    // The `p` declared on line 5 is a variable in clangd's legend.
    bool seen = false;
    // Line and column are compared as absolute positions, not as the differences from the previous
    // token that the protocol sends. The type is the fourth number, looked up in `token_types`.
    for (std::size_t i = 0; i + 4 < tokens->data.size(); i += 5)
        if (tokens->data[i] == 5 && tokens->data[i + 1] == 10)
            seen = tokens->token_types.at(tokens->data[i + 3]) == "variable";
    EXPECT_TRUE(seen) << semantic_tokens_json(*tokens);
}

TEST_F(ClangdFeatures, WorkspaceSymbolsFindTheStruct) {
    auto symbols = until<std::vector<json>>([&] { return workspace_symbols(*manager_, "t1", "Point"); },
                                            [](const std::vector<json>& list) { return !list.empty(); });
    ASSERT_FALSE(symbols.empty());
    EXPECT_EQ(symbols[0]["name"], "Point");
}

TEST_F(ClangdFeatures, ReferencesIncomingCallsAndARenameCrossTheHeader) {
    const std::string header = path_to_file_uri(root_ / "point.h"),
                      main = path_to_file_uri(root_ / "main.cpp");
    // Reduces locations to the distinct files they lie in, so the check does not depend on how
    // many usages each file has.
    auto uris = [](const std::vector<json>& locations) {
        std::set<std::string> out;
        for (const auto& l : locations) out.insert(l["uri"].get<std::string>());
        return out;
    };
    auto found = until<ReferencesResult>(
        [&] {
            return find_references(*manager_, doc_, {7, 12}, true, false);
        },
        [&](const ReferencesResult& r) { return uris(r.locations).size() == 2; });
    EXPECT_EQ(uris(found.locations), (std::set<std::string>{header, main}));
    EXPECT_EQ(found.incomplete, std::nullopt);

    auto callers = until<std::vector<json>>(
        [&] {
            return call_hierarchy(*manager_, doc_, {2, 5}, HierarchyDirection::incoming);
        },
        [](const std::vector<json>& items) { return !items.empty(); });
    ASSERT_EQ(callers.size(), 1u);
    EXPECT_EQ(callers[0]["name"], "main");
    ASSERT_EQ(callers[0]["fromRanges"].size(), 1u);
    EXPECT_EQ(callers[0]["fromRanges"][0]["start"]["line"], 7);

    auto prepared = prepare_rename(*manager_, doc_, {7, 12});
    ASSERT_TRUE(prepared);
    // The end column is exclusive: 17 minus 11 is the six letters of `length`, although the
    // request pointed at its second letter.
    EXPECT_EQ(*prepared, (Range{{7, 11}, {7, 17}}));
    auto files = rename_symbol(*manager_, doc_, {7, 12}, "size");
    ASSERT_TRUE(files);
    std::map<std::string, std::size_t> edits;
    for (const auto& file : *files) {
        edits[file.path] = file.edits.size();
        for (const auto& edit : file.edits) EXPECT_EQ(edit.new_text, "size");
    }
    EXPECT_EQ(edits, (std::map<std::string, std::size_t>{{(root_ / "main.cpp").string(), 2},
                                                         {(root_ / "point.h").string(), 1}}));
}

// The header on disk has CR LF line breaks and is never opened in the editor.
class ClangdCrlfHeader : public ClangdProject {
protected:
    void SetUp() override {
        // Written before `start`, so clangd reads the CR LF form from disk.
        testing::write_file(root_ / "point.h", app::replace_all(kHeader, "\n", "\r\n"));
        start(std::string(kMain));
    }
};

TEST_F(ClangdCrlfHeader, ARenameOfAnUnopenedCrlfFileKeepsItsLineBreaks) {
    auto files = until<std::vector<FileEdits>>(
        [&] {
            // Repeats the rename request until it covers both files. This only collects edits, so
            // asking again leaves the files as they were.
            return rename_symbol(*manager_, doc_, {7, 12}, "size");
        },
        [](const std::vector<FileEdits>& f) { return f.size() == 2; });
    auto header = std::ranges::find(files, (root_ / "point.h").string(), &FileEdits::path);
    ASSERT_NE(header, files.end());
    ASSERT_EQ(header->edits.size(), 1u);
    // The same line and columns as with plain LF breaks: the carriage returns must not shift a
    // position.
    EXPECT_EQ(header->edits[0].range, (Range{{5, 4}, {5, 10}}));
    // Applied as the editor applies an edit to a file it reads from disk.
    auto buffer = text::TextBuffer::from_text(testing::read_file(root_ / "point.h"));
    std::vector<text::LineEdit> edits;
    for (const auto& edit : header->edits)
        edits.push_back({edit.new_text, edit.range.start.line, edit.range.start.character,
                         edit.range.end.line, edit.range.end.character});
    ASSERT_TRUE(buffer.apply_line_edits(edits));
    EXPECT_EQ(buffer.line_ending(), text::LineEnding::crlf);
    // The expected text is the header with that one name changed and every break still CR LF, so a
    // lost or doubled carriage return fails here.
    EXPECT_EQ(buffer.text_with_line_ending(),
              app::replace_all(app::replace_all(kHeader, "int length(", "int size("), "\n", "\r\n"));
}

// The standard type hierarchy and inlay hints, which clangd 14 offers only in its own older forms.
class Clangd16Features : public ClangdProject {
protected:
    void SetUp() override {
        start(
            "struct Base {};\n"
            "struct Derived : Base {};\n"
            "int area(int width, int height) { return width * height; }\n"
            "int main() { Derived d; return area(2, 3); }\n",
            "clangd-16");
    }
};

TEST_F(Clangd16Features, SupertypesAndParameterNameHints) {
    auto supertypes = until<std::vector<json>>(
        [&] {
            return type_hierarchy(*manager_, doc_, {1, 8}, HierarchyDirection::incoming);
        },
        [](const std::vector<json>& items) { return !items.empty(); });
    ASSERT_EQ(supertypes.size(), 1u);
    EXPECT_EQ(supertypes[0]["name"], "Base");

    auto hints = until<std::vector<json>>(
        [&] {
            return inlay_hints(*manager_, doc_, {{0, 0}, {4, 0}});
        },
        [](const std::vector<json>& list) { return list.size() >= 2; });
    std::vector<std::string> labels;
    for (const auto& hint : hints)
        labels.push_back(hint["label"].is_string() ? hint["label"].get<std::string>() : hint["label"].dump());
    EXPECT_EQ(labels, (std::vector<std::string>{"width:", "height:"}));
}

// Debian's gopls: the code lenses of a module's go.mod.
TEST_F(StandinManager, GoplsGivesTheModulesCodeLenses) {
    // Set before the server is started, so gopls works inside the temporary folder. With `GOPROXY`
    // off the go tool downloads no modules, and the result does not depend on a network.
    testing::ScopedEnv home("HOME", (dir_.path() / "home").string());
    testing::ScopedEnv cache("GOCACHE", (dir_.path() / "gocache").string());
    testing::ScopedEnv path("GOPATH", (dir_.path() / "gopath").string());
    testing::ScopedEnv proxy("GOPROXY", "off");
    const std::string module = "module example.com/lens\n\ngo 1.19\n";
    testing::write_file(root_ / "go.mod", module);
    testing::write_file(root_ / "main.go", "package main\n\nfunc main() {}\n");
    use_builtin();
    const DocId doc = open(root_ / "go.mod", module, "go.mod");
    manager_->wait_for_documents();
    std::vector<json> lenses;
    ASSERT_TRUE(lsp_wait_until(
        [&] {
            // A failed or empty answer is asked for again, as gopls may still be loading the
            // module; `lenses` keeps the last successful one.
            auto got = code_lens(*manager_, doc);
            if (got) lenses = *got;
            return got && !lenses.empty();
        },
        120s));
    for (const auto& lens : lenses) {
        EXPECT_TRUE(lens["command"].is_object()) << lens.dump();
        // The lenses belong to the module as a whole, so each sits on the `module` line, the first
        // of the file.
        EXPECT_EQ(lens["range"]["start"]["line"], 0) << lens.dump();
    }
}

}  // namespace
}  // namespace tarnwick::editor::lsp
