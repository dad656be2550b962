/*
 * Checks how paths, documents and settings are matched to roots and servers: the root that holds a
 * path, the C-family documents of one server, the filters on file operations, glob patterns,
 * linters and custom dictionaries. Most tests walk a table of cases, and SCOPED_TRACE puts the
 * case at hand into any failure message. Roots reach the code through a callback that takes the
 * thread's id. The file operation filters carry glob patterns, so the glob table further down is
 * the place to look up a pattern rule.
 */
#include <gtest/gtest.h>

#include "editor/lsp/glob.h"
#include "editor/lsp/scope.h"
#include "editor/lsp/server.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {
namespace {

using nlohmann::json;

TEST(LspScope, ThreadRootForPath) {
    testing::TempDir dir;
    const fs::path work = dir.path() / "work", app = work / "app", alias = work / "alias";
    for (const auto& folder : {app / "src", work / "lib", dir.path() / "elsewhere"})
        fs::create_directories(folder);
    // `alias` and `app` are now two names for one folder, which is how the cases below get roots
    // that differ as text but not on disk.
    fs::create_directory_symlink(app, alias);
    const fs::path in_app = app / "src" / "main.cpp", in_lib = work / "lib" / "util.cpp";
    testing::write_file(in_app, "int main() {}\n");
    testing::write_file(in_lib, "\n");

    struct Case {
        std::string name;
        std::vector<fs::path> roots;
        fs::path path;
        std::optional<fs::path> root;
    };
    // Depth decides first, then the later position in the list, and the root comes back spelled as
    // it was given. The trailing slash in the repeated root matters: fs::path treats `app/` and
    // `app` as unequal, so the result shows which entry was returned. `work/ap` is a text prefix
    // of `work/app` but not a parent folder, so it holds nothing.
    const std::vector<Case> cases = {
        {"the deepest root holds it", {work, app}, in_app, app},
        {"whatever the order", {app, work}, in_app, app},
        {"only the outer root holds it", {work, app}, in_lib, work},
        {"no root holds it", {work, app}, dir.path() / "elsewhere" / "x.cpp", std::nullopt},
        {"a file that does not exist yet", {work, app}, app / "new" / "file.cpp", app},
        {"whole components only", {work / "ap"}, in_app, std::nullopt},
        {"the same root twice: the later, as given",
         {app, fs::path(app.string() + "/")},
         in_app,
         fs::path(app.string() + "/")},
        {"a folder and a link to it: the later", {app, alias}, in_app, alias},
        {"a link and its folder: the later", {alias, app}, in_app, app},
        {"a path through the link", {work / "lib", app}, alias / "src" / "main.cpp", app},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only `t1` has roots. Asking for `t2` must give nullopt in each case, which shows that
        // the thread's id is passed on to the provider.
        ThreadRootsProvider provider = [&](const std::string& thread) {
            return thread == "t1" ? c.roots : std::vector<fs::path>{};
        };
        EXPECT_EQ(thread_root_for_path(provider, "t1", c.path), c.root);
        EXPECT_EQ(thread_root_for_path(provider, "t2", c.path), std::nullopt);
    }
}

TEST(LspScope, CFamilyDocumentsOfOneServer) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "repo";
    fs::create_directories(root / "src");
    // Both servers share the thread and the name and differ in root and number, so matching by
    // name alone would mix up their documents.
    auto clangd =
        std::make_shared<LanguageServer>(ServerKey{"t1", root, "clangd"}, 1, LanguageServerConfig{});
    // Another server of the same name (another root) is not this one.
    auto other =
        std::make_shared<LanguageServer>(ServerKey{"t1", root / "src", "clangd"}, 2, LanguageServerConfig{});
    const fs::path outside = dir.path() / "outside" / "b.c";
    // The language id decides, not the file's extension: `c`, `cpp`, `objective-c` and
    // `objective-cpp` are taken, while `python` and a capital `C` are not.
    const std::vector<LspDocument> documents = {
        {"t1", root, root / "src" / "a.c", "c", {clangd}},
        {"t1", root, root / "src" / "b.cpp", "cpp", {other}},
        {"t1", root, root / "src" / "c.py", "python", {clangd}},
        {"t1", root / "src", root / "src" / "d.mm", "objective-cpp", {other, clangd}},
        {"t1", dir.path() / "outside", outside, "c", {clangd}},
        {"t1", root, root / "src" / "e.m", "objective-c", {clangd}},
        {"t1", root, root / "src" / "f.h", "C", {clangd}},
    };
    ThreadRootsProvider roots = [&](const std::string&) { return std::vector<fs::path>{root}; };
    using Pair = std::pair<fs::path, fs::path>;
    // The second half of each pair is looked up again from the thread's roots: `d.mm` was opened
    // under `repo/src` but is paired with `repo`. No root holds `b.c`, so it keeps the root stored
    // in its document. The pairs follow the order of the documents.
    EXPECT_EQ(c_family_documents(documents, *clangd, roots),
              (std::vector<Pair>{{root / "src" / "a.c", root},
                                 {root / "src" / "d.mm", root},
                                 {outside, dir.path() / "outside"},
                                 {root / "src" / "e.m", root}}));
    // `d.mm` lists both servers and so appears in both results.
    EXPECT_EQ(c_family_documents(documents, *other, roots),
              (std::vector<Pair>{{root / "src" / "b.cpp", root}, {root / "src" / "d.mm", root}}));
}

TEST(LspScope, FileOperationFilters) {
    struct Case {
        std::string name;
        json filters;
        std::string path;
        bool is_folder;
        bool matches;
    };
    // nlohmann turns a list of pairs that start with text into an object, so this is one filter
    // and not an array. The rows wrap it in json::array to get the list that the matcher takes.
    const json ts = {{"pattern", {{"glob", "**/*.ts"}}}};
    // One matching filter is enough. Optional fields with an unusable value are ignored (`scheme`
    // 7, `matches` "both"), but without a usable glob the filter takes nothing. `ignoreCase`
    // counts only as the boolean true, not as the text "true".
    const std::vector<Case> cases = {
        {"no filters take everything", json::array(), "/w/a.rs", false, true},
        {"a glob across folders", json::array({ts}), "/w/a/b.ts", false, true},
        {"backslashes are read as slashes", json::array({ts}), "C:\\work\\a\\b.ts", false, true},
        {"an asterisk crosses slashes", json::parse(R"([{"pattern":{"glob":"*.ts"}}])"), "C:/work/a/b.ts",
         false, true},
        {"another extension", json::array({ts}), "/w/a/b.tsx", false, false},
        {"scheme untitled", json::parse(R"([{"scheme":"untitled","pattern":{"glob":"**"}}])"), "/w/a", false,
         false},
        {"scheme file", json::parse(R"([{"scheme":"file","pattern":{"glob":"**"}}])"), "/w/a", false, true},
        {"a scheme that is not text is ignored", json::parse(R"([{"scheme":7,"pattern":{"glob":"**"}}])"),
         "/w/a", false, true},
        {"no pattern", json::parse(R"([{"scheme":"file"}])"), "/w/a", false, false},
        {"a glob that is not text", json::parse(R"([{"pattern":{"glob":5}}])"), "/w/a", false, false},
        {"folders only, a file", json::parse(R"([{"pattern":{"glob":"**","matches":"folder"}}])"), "/w/a",
         false, false},
        {"folders only, a folder", json::parse(R"([{"pattern":{"glob":"**","matches":"folder"}}])"), "/w/a",
         true, true},
        {"files only, a folder", json::parse(R"([{"pattern":{"glob":"**","matches":"file"}}])"), "/w/a", true,
         false},
        {"another kind is ignored", json::parse(R"([{"pattern":{"glob":"**","matches":"both"}}])"), "/w/a",
         true, true},
        {"case ignored", json::parse(R"([{"pattern":{"glob":"**/*.TS","options":{"ignoreCase":true}}}])"),
         "C:/work/a.ts", false, true},
        {"case matters", json::parse(R"([{"pattern":{"glob":"**/*.TS"}}])"), "C:/work/a.ts", false, false},
        {"ignoreCase must be true itself",
         json::parse(R"([{"pattern":{"glob":"**/*.TS","options":{"ignoreCase":"true"}}}])"), "C:/work/a.ts",
         false, false},
        {"a broken glob takes nothing, the next filter decides",
         json::parse(R"([{"pattern":{"glob":"[a"}},{"pattern":{"glob":"/w/*"}}])"), "/w/a", false, true},
        {"a broken glob alone", json::parse(R"([{"pattern":{"glob":"{a,b"}}])"), "{a,b", false, false},
        {"bytes that are not UTF-8", json::parse(R"([{"pattern":{"glob":"/w/?.txt"}}])"), "/w/\xff.txt",
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // get_ref throws when the value is not an array, so each row's filters must be one, even
        // when empty.
        const auto& filters = c.filters.get_ref<const json::array_t&>();
        EXPECT_EQ(file_operation_filters_match(filters, fs::path(c.path), c.is_folder), c.matches);
    }
}

TEST(LspScope, GlobSyntax) {
    struct Case {
        std::string pattern;
        std::string text;
        bool matches;
        bool ignore_case = false;
    };
    const std::vector<Case> cases = {
        {"**", "", true},
        {"**", "a/b/c", true},
        {"**/*.ts", "a.ts", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "ab", false},
        {"a/**", "a/x/y", true},
        {"?", "/", true},
        {"?", "é", true},
        {"?", "ab", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},
        {"[^a]", "a", false},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"a\\b", "a\\b", true},
        {"a\\b", "ab", false},
        {"{src,lib}/**/*.{ts,tsx}", "src/a/b.tsx", true},
        {"{src,lib}/**/*.{ts,tsx}", "lib/x.ts", true},
        {"{src,lib}/**/*.{ts,tsx}", "test/x.ts", false},
        {"{a,{b,c}}", "c", true},
        {"{,x}y", "y", true},
        {"{,x}y", "xy", true},
        {"a,b}", "a,b}", true},
        {"*.TS", "a.ts", true, true},
        {"ÄB*", "äbc", true, true},
        {"[A-C]", "b", true, true},
        {"*.TS", "a.ts", false},
        {"*a*a*a*a*a*a*a*a*a*a*b", std::string(300, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " ~ " + c.text);
        auto glob = Glob::compile(c.pattern, c.ignore_case);
        // Stops here if the pattern was refused, since the next line reads through the optional.
        ASSERT_TRUE(glob.has_value());
        EXPECT_EQ(glob->matches(c.text), c.matches);
    }
    // Refused at compile time: a class or brace left open, a range that runs backwards, and
    // patterns one past the length and depth limits. The braces in the last one are balanced, so
    // it is not refused for being unclosed.
    for (const std::string& broken : std::vector<std::string>{
             "[ab", "{a,b", "[b-a]", "a{b{c}", std::string(Glob::kMaxPatternChars + 1, 'a'),
             std::string(Glob::kMaxBraceDepth + 1, '{') + std::string(Glob::kMaxBraceDepth + 1, '}')})
        EXPECT_FALSE(Glob::compile(broken, false).has_value()) << broken.substr(0, 40);
}

// A minimal type to fill the template parameter of server_linters.
struct EditorContext {
    int id = 0;
};

TEST(LspScope, OneLinterPerServerName) {
    auto context = std::make_shared<EditorContext>(EditorContext{7});
    // The second `clangd` is dropped and the first keeps its place. `Clangd` stays, since names
    // are compared with case.
    auto linters = server_linters<EditorContext>({"clangd", "pyright", "clangd", "Clangd"}, context);
    ASSERT_EQ(linters.size(), 3u);
    std::vector<std::string> labels;
    for (const auto& linter : linters) {
        labels.push_back(linter.name + " " + linter.label);
        // Comparing shared pointers compares addresses, so the linters must share this one object;
        // an equal copy would fail.
        EXPECT_EQ(linter.context, context);
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"clangd lsp:clangd", "pyright lsp:pyright", "Clangd lsp:Clangd"}));
}

TEST(LspScope, CustomDictionaries) {
    const fs::path home = "/home/ana", root = "/work/repo";
    // Only `~/` at the start means the home folder; `~user/x` and a bare `~` are ordinary names
    // under the root. Spaces and tabs around an entry are removed, and entries left empty are
    // skipped.
    const std::vector<std::string> entries = {"~/words.txt",           "  team.dic\t",   "   ",     "",
                                              "/usr/share/dict/extra", "docs/terms.txt", "~user/x", "~"};
    struct Case {
        std::string name;
        std::optional<fs::path> home, root;
        std::vector<fs::path> paths;
    };
    // An entry that needs the missing folder is left out, not placed elsewhere: without a home,
    // `~/words.txt` disappears. Without a root the absolute `/usr/share/dict/extra` goes as well,
    // so only the home entry is left.
    const std::vector<Case> cases = {
        {"home and root",
         home,
         root,
         {home / "words.txt", root / "team.dic", "/usr/share/dict/extra", root / "docs/terms.txt",
          root / "~user/x", root / "~"}},
        {"no home folder",
         std::nullopt,
         root,
         {root / "team.dic", "/usr/share/dict/extra", root / "docs/terms.txt", root / "~user/x", root / "~"}},
        {"a thread without roots", home, std::nullopt, {home / "words.txt"}},
        {"neither", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_custom_dictionaries(entries, c.home, c.root), c.paths);
    }
}

}  // namespace
}  // namespace tarnwick::editor::lsp
