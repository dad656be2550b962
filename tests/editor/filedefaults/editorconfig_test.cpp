// .editorconfig resolution on real trees: the section-name dialect, the parser's rules, the reading
// of the properties, the upward search with `root = true`, the stamp that decides a re-read, links
// out of a thread's roots, and the answers of Debian's `editorconfig` program on the same tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "filedefaults/editorconfig.h"
#include "platform/process.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

namespace ec = editor::filedefaults;
using ec::EditorConfigProperties;
using ec::EndOfLine;
using ec::IndentStyle;

// A name that does not compile also comes back as false, so the rows for "[ab" and "{a,b" in the
// table cannot tell "no glob" from "no match". The direct checks on compile after the loop settle
// that.
bool section_matches(std::string_view section, std::string_view relative) {
    auto glob = ec::SectionGlob::compile(section);
    return glob && glob->matches(relative);
}

TEST(EditorConfigGlobs, SectionNamesMatchInTheirDialect) {
    struct Case {
        std::string section, path;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"*.{js,ts}", "a.js", true},
        {"*.{js,ts}", "src/b.ts", true},
        {"*.{js,ts}", "a.jsx", false},
        {"lib/*.js", "lib/a.js", true},
        {"lib/*.js", "lib/x/a.js", false},
        {"lib/*.js", "src/lib/a.js", false},
        {"/lib/*.js", "lib/a.js", true},
        {"/lib/*.js", "src/lib/a.js", false},
        {"file{1..3}.txt", "file2.txt", true},
        {"file{1..3}.txt", "file3.txt", true},
        {"file{1..3}.txt", "file4.txt", false},
        {"file{3..1}.txt", "file2.txt", true},
        {"file{3..1}.txt", "file4.txt", false},
        {"f{-2..2}", "f-1", true},
        {"f{0..1001}", "f5", false},
        {"f{0..1001}", "f0..1001", true},
        {"*.MD", "readme.md", false},
        {"*.MD", "readme.MD", true},
        {"{,a}", "a", true},
        {"{,a}", "", false},
        {"x{,a}", "x", false},
        {"{a,{b,c}}.txt", "c.txt", true},
        {"*", "a/b/c.txt", true},
        {"a/*", "a/b/c", false},
        {"a/**", "a/b/c", true},
        {"a/**/c", "a/c", true},
        {"a/**/c", "a/b/d/c", true},
        {"**.txt", "deep/down/x.txt", true},
        {"?.c", "a.c", true},
        {"?.c", "ab.c", false},
        {"[ab].c", "b.c", true},
        {"[!ab].c", "c.c", true},
        {"[!ab].c", "a.c", false},
        {"[a-c]x", "bx", true},
        {"\\*.c", "*.c", true},
        {"\\*.c", "a.c", false},
        {"a\\{b", "a{b", true},
        {"[ab", "a", false},
        {"{a,b", "a", false},
        {"*.c", "d.e/f.c", true},
        {"é?.txt", "éü.txt", true},
        {"a+b(c).txt", "a+b(c).txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(section_matches(c.section, c.path), c.matches) << c.section << " " << c.path;
    // Names that do not compile give no glob at all.
    EXPECT_FALSE(ec::SectionGlob::compile("[ab"));
    EXPECT_FALSE(ec::SectionGlob::compile("{a,b"));
    // Just {1..3} and {+2..-1} are numeric ranges here. A sign is accepted and reversed ends are
    // written out in ascending order, so {+2..-1} becomes {-1,0,1,2}. Letters, a missing end and
    // an unclosed brace leave the text as it was.
    EXPECT_EQ(ec::expand_numeric_ranges("x{1..3}y{a..b}{+2..-1}{..3}{4"), "x{1,2,3}y{a..b}{-1,0,1,2}{..3}{4");
    // A name whose ranges would write out too much compiles to nothing.
    std::string wide;
    // Written out, one {0..1000} is 1,001 numbers and their commas, about 3,900 characters. Twenty
    // of them come to about 78,000 and are refused, while the two compiled below, about 7,800, are
    // still accepted.
    for (int i = 0; i < 20; ++i) wide += "{0..1000}";
    EXPECT_EQ(ec::expand_numeric_ranges(wide), std::nullopt);
    EXPECT_FALSE(ec::SectionGlob::compile(wide));
    // The six digits can be split in just one way, 999 and 999, since neither range goes past
    // 1000. Both groups therefore have to take part in the match.
    EXPECT_TRUE(ec::SectionGlob::compile("{0..1000}{0..1000}")->matches("999999"));
}

TEST(EditorConfigParsing, LinesSectionsAndThePreamble) {
    // The text mixes CRLF and LF endings on purpose. The indent_size before the first section
    // belongs to no section and is dropped. The last property is wrapped in a no-break space and
    // an ideographic space, so trimming has to know more than ASCII blanks.
    const auto parsed = ec::parse_editorconfig(
        "; comment\r\n# another\r\nroot = TRUE\r\nindent_size = 9\n[*.py]\r\n"
        "Indent_Size: 2\n  tab_width = 4 # four  \nno separator here\nroot = false\n[  spaced  ]\n\xC2\xA0x "
        "= y\xE3\x80\x80\n[]\n");
    EXPECT_TRUE(parsed.root) << "the preamble sets root; a root line inside a section does not unset it";
    // The three are [*.py], [  spaced  ] and []. The line without a separator neither opens a
    // section nor ends the current one, as the root line after it still lands in [*.py].
    ASSERT_EQ(parsed.sections.size(), 3u) << "[] is long enough to open a section";
    using Props = std::vector<std::pair<std::string, std::string>>;
    // Keys are lowercased, ":" separates as well as "=", and a "#" after a value is part of it,
    // hence "4 # four". Properties keep their order in the file, and root inside a section is
    // stored as an ordinary property.
    EXPECT_EQ(parsed.sections[0].properties,
              (Props{{"indent_size", "2"}, {"tab_width", "4 # four"}, {"root", "false"}}));
    EXPECT_EQ(parsed.sections[1].properties, (Props{{"x", "y"}}));
    // The blanks inside the brackets are trimmed before the name is compiled.
    EXPECT_TRUE(parsed.sections[1].glob->matches("spaced"));
    // The empty name still compiles to a glob, which is why it can be dereferenced here.
    EXPECT_FALSE(parsed.sections[2].glob->matches("spaced"));

    // A byte-order mark stays in the first line, so its root line is not recognised.
    EXPECT_FALSE(ec::parse_editorconfig("\xEF\xBB\xBFroot = true\n").root);
    // The value has to be "true" in some letter case; other words for yes do not count.
    EXPECT_FALSE(ec::parse_editorconfig("root = yes\n").root);
}

TEST(EditorConfigProperties, TheRulesOfEachProperty) {
    // An empty want means that nothing in the map was understood, which read_properties reports as
    // no record rather than as a record with no fields set.
    struct Case {
        std::string name;
        ec::PropertyMap map;
        std::optional<EditorConfigProperties> want;
    };
    // The two widths fill each other in. indent_size 4 alone also gives tab_width 4, and tab_width
    // gives indent_size when the style or the size is "tab". In the "signed" row "+2" is read as 2
    // but "-2" is rejected, so the tab_width of 2 is derived from indent_size. The limits that
    // refuse 0 and 300 for a size do not apply to max_line_length, where 0 and 100000 are both
    // valid.
    const std::vector<Case> cases = {
        {"indent_size alone",
         {{"indent_size", "4"}},
         EditorConfigProperties{.indent_size = 4, .tab_width = 4}},
        {"tab alone", {{"indent_style", "tab"}}, EditorConfigProperties{.indent_style = IndentStyle::tab}},
        {"tab with a width",
         {{"indent_style", "tab"}, {"tab_width", "8"}},
         EditorConfigProperties{.indent_style = IndentStyle::tab, .indent_size = 8, .tab_width = 8}},
        {"indent_size tab without a width", {{"indent_size", "tab"}}, std::nullopt},
        {"indent_size tab with a width",
         {{"indent_size", "tab"}, {"tab_width", "3"}},
         EditorConfigProperties{.indent_size = 3, .tab_width = 3}},
        {"zero", {{"indent_size", "0"}}, std::nullopt},
        {"too large", {{"indent_size", "300"}}, std::nullopt},
        {"signed",
         {{"indent_size", "+2"}, {"tab_width", "-2"}},
         EditorConfigProperties{.indent_size = 2, .tab_width = 2}},
        {"letter case of values",
         {{"indent_style", "TAB"}, {"end_of_line", "CRLF"}, {"charset", "UTF-8"}},
         EditorConfigProperties{
             .indent_style = IndentStyle::tab, .end_of_line = EndOfLine::crlf, .charset = "utf-8"}},
        {"unknown values",
         {{"indent_style", "tabs"}, {"end_of_line", "lfcr"}, {"charset", "ascii"}},
         std::nullopt},
        {"line length off", {{"max_line_length", "off"}}, std::nullopt},
        {"line length zero", {{"max_line_length", "0"}}, EditorConfigProperties{.max_line_length = 0}},
        {"line length large",
         {{"max_line_length", "100000"}},
         EditorConfigProperties{.max_line_length = 100000}},
        {"flags",
         {{"trim_trailing_whitespace", "TRUE"}, {"insert_final_newline", "false"}},
         EditorConfigProperties{.trim_trailing_whitespace = true, .insert_final_newline = false}},
        {"flag of another word", {{"insert_final_newline", "yes"}}, std::nullopt},
        {"unset", {{"indent_size", "unset"}, {"charset", "Unset"}}, std::nullopt},
        {"only unknown keys", {{"quote_type", "single"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ec::read_properties(c.map), c.want) << c.name;

    // Unset properties are written as null instead of being left out, and a length of 0 stays a
    // number, so the two can be told apart. The comparison is on the dumped text, which makes the
    // order of the keys part of the expectation.
    EXPECT_EQ(
        ec::to_json(EditorConfigProperties{.indent_style = IndentStyle::space, .max_line_length = 0}).dump(),
        R"({"indentStyle":"space","indentSize":null,"tabWidth":null,"endOfLine":null,"charset":null,)"
        R"("trimTrailingWhitespace":null,"insertFinalNewline":null,"maxLineLength":0})");
}

// gtest builds a new fixture for each test, so each starts with an empty tree and an empty cache.
class EditorConfigTree : public ::testing::Test {
protected:
    // Resolving the temporary path first means the only links in the paths under test are the ones
    // a test makes itself.
    EditorConfigTree() : top_(fs::canonical(dir_.path()) / "top") { fs::create_directories(top_); }
    void put(const std::string& relative, std::string_view text) { write_file(top_ / relative, text); }
    // The file asked about need not exist: the tests create only the .editorconfig files and
    // resolve bare names. Calls within a test share cache_, so an earlier call can decide whether
    // a later one reads the disk. The default scope has no roots.
    std::optional<EditorConfigProperties> resolve(const std::string& relative,
                                                  const ec::EditorConfigScope& scope = {}) {
        return ec::resolve_editorconfig(cache_, top_ / relative, scope);
    }

    // dir_ has to be declared before top_, because members are initialised in this order and top_
    // is computed from dir_.path().
    TempDir dir_;
    fs::path top_;
    ec::EditorConfigCache cache_;
};

TEST_F(EditorConfigTree, InnerFilesOverrideOuterOnesAndRootStopsTheSearch) {
    put(".editorconfig", "root = true\n[*]\nindent_size = 4\ncharset = latin1\n[*.py]\nindent_size = 8\n");
    put("a/.editorconfig", "[*]\nindent_size = unset\n[*.py]\ntrim_trailing_whitespace = true\n");
    put("a/b/.editorconfig", "root = true\n[*.py]\nindent_style = space\n");
    put("c/.editorconfig", "[*.md]\nquote_type = double\n[*.none]\nindent_size = 2\n");

    // Both sections match x.py and the later one wins, 8 over 4, while charset stays from [*].
    // tab_width follows the final size, not the 4 it replaced.
    EXPECT_EQ(resolve("x.py"),
              (EditorConfigProperties{.indent_size = 8, .tab_width = 8, .charset = "latin1"}));
    // The inner unset takes the outer size away, and a later section of the outer file does not win.
    EXPECT_EQ(resolve("a/x.py"),
              (EditorConfigProperties{.charset = "latin1", .trim_trailing_whitespace = true}));
    // root = true in a/b cuts off both a/ and the top file, so neither the charset nor the trim
    // flag arrives here.
    EXPECT_EQ(resolve("a/b/x.py"), (EditorConfigProperties{.indent_style = IndentStyle::space}));
    EXPECT_EQ(resolve("a/b/x.txt"), std::nullopt) << "no section of the files up to the root matches";
    // The section in c/ matches but holds only an unknown key. That does not end the search or
    // hide the outer values.
    EXPECT_EQ(resolve("c/readme.md"),
              (EditorConfigProperties{.indent_size = 4, .tab_width = 4, .charset = "latin1"}));
    // A folder named .editorconfig is no file.
    fs::create_directories(top_ / "d" / ".editorconfig");
    // The search passes over the folder and goes on to the file above, so d/ answers just as the
    // top does.
    EXPECT_EQ(resolve("d/x.py"), resolve("x.py"));
}

TEST_F(EditorConfigTree, AMatchThatGivesNothingUnderstoodIsNone) {
    put(".editorconfig", "root = true\n[*.md]\nquote_type = double\n");
    EXPECT_EQ(resolve("readme.md"), std::nullopt);
}

TEST_F(EditorConfigTree, TheStampDecidesARead) {
    put(".editorconfig", "root = true\n[*]\nindent_size = 2\n");
    EXPECT_EQ(resolve("x.c")->indent_size, 2u);
    EXPECT_EQ(resolve("y.c")->indent_size, 2u);
    EXPECT_EQ(cache_.file_reads(), 1u) << "the second file is answered from the cached parse";

    // Edited in place with the same size and modification time: the cached parse stays.
    const fs::path file = top_ / ".editorconfig";
    // The times are taken before the edit so that they can be put back to the nanosecond; the new
    // text differs in one digit and has the same length.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    put(".editorconfig", "root = true\n[*]\nindent_size = 3\n");
    // utimensat expects the access time first and the modification time second. It cannot restore
    // the change time, so the unchanged answer below also shows that the stamp leaves that time
    // out.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(resolve("x.c")->indent_size, 2u);
    EXPECT_EQ(cache_.file_reads(), 1u);

    // Replaced by another file of the same size and time: another inode, read again.
    put("replacement", "root = true\n[*]\nindent_size = 5\n");
    ASSERT_EQ(::utimensat(AT_FDCWD, (top_ / "replacement").c_str(), times, 0), 0);
    // A rename keeps the inode of the moved file. Size and modification time equal those of the
    // cached stamp, so the inode alone has to cause the new read.
    fs::rename(top_ / "replacement", file);
    EXPECT_EQ(resolve("x.c")->indent_size, 5u);

    // A change of size is seen, and so is the file going and coming back.
    put(".editorconfig", "root = true\n[*]\nindent_size = 16\n");
    EXPECT_EQ(resolve("x.c")->indent_size, 16u);
    fs::remove(file);
    put("sub/.editorconfig", "root = true\n[*]\ncharset = utf-8\n");
    // sub has its own root = true, so this answer does not depend on the file just removed.
    EXPECT_EQ(resolve("sub/x.c")->charset, "utf-8");
    // With no root left in top_, the search continues above the temporary folder. The expectation
    // needs those folders to hold no .editorconfig with a matching section.
    EXPECT_EQ(resolve("x.c"), std::nullopt)
        << "nothing above is read once the file is gone (the search runs on)";
}

// Four readers share one cache_ through resolve while this thread replaces the file, so the
// cache's own locking is exercised along with the reads.
TEST_F(EditorConfigTree, ReadersSeeOneWholeFileOrTheOtherWhileItIsRewritten) {
    const std::string two = "root = true\n[*]\nindent_size = 2\n";
    const std::string eight = "root = true\n[*]\nindent_size = 8\ntab_width = 8\nend_of_line = cr\n";
    put(".editorconfig", two);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                const auto got = resolve("src/x.c");
                // An empty answer would mean a reader found no file between two versions; a size
                // other than 2 or 8 would mean it saw something that neither version says. Readers
                // only count, and the main thread does the check.
                if (!got || (got->indent_size != 2u && got->indent_size != 8u)) ++wrong;
            }
        });
    // Each version goes in whole by a rename, as editors save.
    for (int i = 0; i < 200; ++i) {
        // Even rounds write eight and odd rounds write two. The last round is 199, so two is what
        // remains on disk.
        put("next", i % 2 ? two : eight);
        // On POSIX a rename over an existing name is atomic, so there is no moment without a
        // .editorconfig. Writing to "next" first keeps a half-written text out of the readers'
        // sight.
        fs::rename(top_ / "next", top_ / ".editorconfig");
    }
    stop = true;
    // The threads hold references to stop, wrong and the fixture, so they have to be joined before
    // the test body ends, and before wrong is compared.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(resolve("src/x.c")->indent_size, 2u) << "the last version written";
}

TEST_F(EditorConfigTree, AFileCompilesPatternsOnlyWithinItsBudget) {
    std::string text = "root = true\n";
    // Each of these names writes out to about 3,900 characters and is acceptable alone. A thousand
    // of them ask for about 3.9 million, which is past what one file may use.
    for (int i = 0; i < 1000; ++i) text += "[x{0..1000}]\nindent_size = 2\n";
    text += "[*.c]\nindent_size = 3\n";
    put(".editorconfig", text);
    const auto parsed = ec::parse_editorconfig(text);
    EXPECT_TRUE(parsed.sections.front().glob);
    // The last name is as simple as "*.c", so it fails on what the earlier ones used up and not on
    // its own size. The section stays in the list with an empty glob.
    EXPECT_FALSE(parsed.sections.back().glob) << "sections past the file's budget never match";
    // x5 is answered by the sections compiled before the budget ran out; a.c could only match the
    // last one and so gets nothing.
    EXPECT_EQ(resolve("x5")->indent_size, 2u);
    EXPECT_EQ(resolve("a.c"), std::nullopt);
}

TEST_F(EditorConfigTree, UnreadableOrNotUtf8CountsAsMissing) {
    put(".editorconfig", "root = true\n[*]\nindent_size = 2\n");
    // The bytes FF and FE cannot occur in UTF-8. The whole file is then skipped, not just its
    // charset line, and the search goes on to the outer file.
    put("a/.editorconfig", "[*]\ncharset = \xFF\xFE\n");
    EXPECT_EQ(resolve("a/x.c"), (EditorConfigProperties{.indent_size = 2, .tab_width = 2}));
    put("b/.editorconfig", std::string(ec::EditorConfigCache::kMaxFileBytes + 1, '#'));
    EXPECT_EQ(resolve("b/x.c"), (EditorConfigProperties{.indent_size = 2, .tab_width = 2}));
}

TEST_F(EditorConfigTree, ALinkOutOfTheRootsIsNotFollowedForAFileInThem) {
    const fs::path root = top_ / "repo";
    const fs::path home = top_ / "home";
    put("outside/settings", "[*]\nindent_size = 7\n");
    put("home/dotfiles/editorconfig", "[*]\nindent_size = 6\n");
    put("repo/kept/editorconfig", "[*]\nindent_size = 5\n");
    put(".editorconfig", "root = true\n[*]\ncharset = utf-8\n");
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    fs::create_directories(root / "c");
    fs::create_symlink(top_ / "outside" / "settings", root / "a" / ".editorconfig");
    fs::create_symlink(home / "dotfiles" / "editorconfig", root / "b" / ".editorconfig");
    // A relative link target is resolved from the folder of the link, so this one leads from
    // repo/c to repo/kept/editorconfig, inside the root.
    fs::create_symlink("../kept/editorconfig", root / "c" / ".editorconfig");
    // home is a separate allowance: it lies beside repo, not within it, so the link in b is
    // accepted only because home is named here.
    const ec::EditorConfigScope scope{.roots = {root}, .home = home};

    // A refused link counts as a missing file, so the search moves on to the top file, which is
    // above the root and still read. The same path is resolved again below without a scope and
    // gives 7, so the refusal must not stick in the shared cache.
    EXPECT_EQ(resolve("repo/a/x.c", scope), (EditorConfigProperties{.charset = "utf-8"}));
    EXPECT_EQ(resolve("repo/b/x.c", scope)->indent_size, 6u) << "a link into home is read";
    EXPECT_EQ(resolve("repo/c/x.c", scope)->indent_size, 5u) << "a link inside the root is read";
    // Outside the roots, or with no roots given, links are followed.
    EXPECT_EQ(resolve("repo/a/x.c")->indent_size, 7u);
    fs::create_directories(top_ / "elsewhere");
    fs::create_symlink(top_ / "outside" / "settings", top_ / "elsewhere" / ".editorconfig");
    EXPECT_EQ(resolve("elsewhere/x.c", scope)->indent_size, 7u);
}

// Debian's `editorconfig` program's lines for each file, as records read literally: its own
// derivations (tab_width from indent_size) are in what it prints.
std::map<std::string, std::optional<EditorConfigProperties>> cli_answers(const std::vector<fs::path>& files) {
    platform::SpawnOptions options;
    options.argv = {"editorconfig"};
    for (const auto& file : files) options.argv.push_back(file.string());
    auto run = platform::run_and_capture(options);
    EXPECT_TRUE(run && run->status.success())
        << "the editorconfig program must be installed (scripts/packages.txt)";
    std::map<std::string, ec::PropertyMap> raw;
    std::string current;
    if (run) {
        std::size_t start = 0;
        // Cuts the output into lines; a last line without a newline runs to the end of the text.
        while (start < run->out.size()) {
            auto end = run->out.find('\n', start);
            if (end == std::string::npos) end = run->out.size();
            const std::string line = run->out.substr(start, end - start);
            start = end + 1;
            // The size test also keeps front() and back() away from an empty line.
            if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
                current = line.substr(1, line.size() - 2);
                // Creates the entry even if no property follows. A file without properties then
                // has an empty answer instead of looking as if the program had skipped it.
                raw[current];
            } else if (auto eq = line.find('='); eq != std::string::npos) {
                // The split is at the first "=", so later ones stay in the value.
                raw[current][line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
    }
    // low also chooses the upper limit: with 1 the range is 1 to 256, and with 0 there is no upper
    // limit, as max_line_length needs. Words such as "tab", "unset" or "off" contain non-digits
    // and give no value, so "300" is refused as a size but kept as a line length.
    auto number = [](const ec::PropertyMap& m, const char* key,
                     std::uint32_t low) -> std::optional<std::uint32_t> {
        auto it = m.find(key);
        if (it == m.end() || it->second.empty() ||
            it->second.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const auto n = std::stoul(it->second);
        return n >= low && (low == 0 || n <= 256) ? std::optional<std::uint32_t>(n) : std::nullopt;
    };
    // A missing key reads as an empty string, which equals none of the words compared below and so
    // leaves the field unset.
    auto text = [](const ec::PropertyMap& m, const char* key) {
        auto it = m.find(key);
        return it == m.end() ? std::string() : it->second;
    };
    std::map<std::string, std::optional<EditorConfigProperties>> out;
    for (const auto& [file, m] : raw) {
        EditorConfigProperties p;
        if (text(m, "indent_style") == "space") p.indent_style = IndentStyle::space;
        if (text(m, "indent_style") == "tab") p.indent_style = IndentStyle::tab;
        p.indent_size = number(m, "indent_size", 1);
        p.tab_width = number(m, "tab_width", 1);
        const auto eol = text(m, "end_of_line");
        if (eol == "lf") p.end_of_line = EndOfLine::lf;
        if (eol == "crlf") p.end_of_line = EndOfLine::crlf;
        if (eol == "cr") p.end_of_line = EndOfLine::cr;
        const auto charset = text(m, "charset");
        if (charset == "utf-8" || charset == "latin1" || charset == "utf-16le" || charset == "utf-16be" ||
            charset == "utf-8-bom")
            p.charset = charset;
        auto flag = [&](const char* key) -> std::optional<bool> {
            if (text(m, key) == "true") return true;
            if (text(m, key) == "false") return false;
            return std::nullopt;
        };
        p.trim_trailing_whitespace = flag("trim_trailing_whitespace");
        p.insert_final_newline = flag("insert_final_newline");
        p.max_line_length = number(m, "max_line_length", 0);
        // A record with nothing set becomes no record, the form resolve uses, so that the two
        // sides can be compared directly.
        out[file] = p == EditorConfigProperties{} ? std::nullopt : std::optional(p);
    }
    return out;
}

TEST_F(EditorConfigTree, AnswersAsTheEditorconfigProgramGivesThem) {
    put(".editorconfig",
        "root = true\n"
        "[*]\nindent_style = space\nindent_size = 4\nend_of_line = lf\n"
        "[*.{js,ts}]\nindent_size = 2\n"
        "[file{1..3}.txt]\nmax_line_length = 80\n"
        "[lib/*.js]\ntrim_trailing_whitespace = true\n"
        "[*.MD]\ncharset = utf-16le\n"
        "[{,x}.md]\ncharset = latin1\n"
        "[{single}]\ninsert_final_newline = true\n"
        "[f{0..1001}]\ncharset = utf-8\n");
    put("mid/.editorconfig", "[*.txt]\nindent_size = unset\n[*.c]\nindent_style = tab\n");
    // root = true here drops the space style and the size of 4 from above. a.h then asks for size
    // "tab" with no width and keeps just crlf, while a.go has a width of 8 and gets 8 for both
    // sizes.
    put("mid/inner/.editorconfig",
        "root = true\n[*]\nend_of_line = crlf\n[*.c]\nindent_style = tab\n[*.h]\nindent_size = tab\n"
        "[*.go]\nindent_size = tab\ntab_width = 8\n");
    put("mid/inner/deep/.editorconfig", "[*.py]\nindent_size = 3\nmax_line_length = off\n");

    // The outer optional says whether a difference is expected at all, and the inner one is the
    // answer itself. An expected answer of "no record" can thus be told from "must agree with the
    // program".
    struct Row {
        std::string file;
        // Set where the rules built here differ from the program's: the answer they give instead.
        std::optional<std::optional<EditorConfigProperties>> differs = std::nullopt;
    };
    // This is what [*] gives alone, with tab_width derived from the size. Rows that expect it say
    // that no other section matched.
    const EditorConfigProperties four{
        .indent_style = IndentStyle::space, .indent_size = 4, .tab_width = 4, .end_of_line = EndOfLine::lf};
    const std::vector<Row> rows = {
        {"x.js"},
        {"src/b.ts"},
        {"lib/a.js"},
        {"lib/x/a.js"},
        {"src/lib/a.js"},
        {"file2.txt"},
        {"file4.txt"},
        {"file02.txt"},
        {"readme.md"},
        {"readme.MD"},
        {"x.md"},
        {"mid/a.txt"},
        {"mid/a.c"},
        {"mid/inner/a.c"},
        {"mid/inner/a.h"},
        {"mid/inner/a.go"},
        {"mid/inner/a.txt"},
        {"mid/inner/deep/x.py"},
        // An empty alternative is dropped: {,x}.md does not match ".md".
        {".md", four},
        // {single} is an alternative of one: it matches "single", not the name with its braces.
        {"single",
         EditorConfigProperties{four.indent_style, 4, 4, EndOfLine::lf, std::nullopt, std::nullopt, true}},
        {"{single}", four},
        // A range more than 1,000 wide stays as written.
        {"f5", four},
    };
    std::vector<fs::path> files;
    for (const auto& row : rows) files.push_back(top_ / row.file);
    const auto cli = cli_answers(files);
    for (const auto& row : rows) {
        const auto ours = resolve(row.file);
        // The lookup uses the same absolute path string that was passed as an argument, so it
        // relies on the program printing that path back unchanged.
        auto it = cli.find((top_ / row.file).string());
        ASSERT_NE(it, cli.end()) << row.file << ": the program gave no answer";
        if (!row.differs) {
            EXPECT_EQ(ours, it->second) << row.file;
        } else {
            EXPECT_EQ(ours, *row.differs) << row.file;
            // Keeps the list of differences honest: a row fails once the program gives the same
            // answer, and its differs entry then has to go.
            EXPECT_NE(ours, it->second) << row.file << ": listed as differing, but the program agrees";
        }
    }
}

}  // namespace
}  // namespace tarnwick::testing
