// The line parsers of each tool's output, from lines the tools print.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "buildproject/parse.h"

namespace tarnwick::buildproject {

// Checks how lines of tool output become build messages, first through the small helpers for
// escapes, paths, places and numbers, then through whole runs of lines for each tool. The parser
// keeps state between lines because a message can go on over several, so parse_all feeds one
// parser in order and finally takes the message still open. Expected messages are compared whole,
// and this printer makes a mismatch readable, with "-" or 0 for absent fields. GoogleTest finds it
// by argument-dependent lookup, so it must stay in the namespace of the message type.
void PrintTo(const RawBuildMessage& m, std::ostream* os) {
    *os << "{" << m.text << " @ " << m.file.value_or("-") << ":" << m.line.value_or(0) << ":"
        << m.column.value_or(0) << " sev " << static_cast<int>(m.severity) << " unit "
        << static_cast<int>(m.unit) << "}";
}

namespace {

// The unit defaults to characters; the TypeScript and Go cases pass their own. The base field
// stays unset, so a case that expects one must add it.
RawBuildMessage located(std::string text, Severity severity, std::string file, std::uint32_t line,
                        std::optional<std::uint32_t> column, ColumnUnit unit = ColumnUnit::characters) {
    return RawBuildMessage{.text = std::move(text),
                           .file = std::move(file),
                           .line = line,
                           .column = column,
                           .severity = severity,
                           .unit = unit};
}

// Every message the lines give, the pending one at the end included.
std::vector<RawBuildMessage> parse_all(OutputParser format, const std::vector<std::string>& lines) {
    // A new parser for each call keeps an open message from one case out of the next.
    CompileParser parser(format);
    std::vector<RawBuildMessage> out;
    for (const auto& line : lines) {
        auto outcome = parser.parse_output_line(line);
        out.insert(out.end(), outcome.messages.begin(), outcome.messages.end());
    }
    // A message that may still go on is held back until a later line closes it, so without this
    // step one on the last line would be lost.
    if (auto pending = parser.take_pending()) out.push_back(*pending);
    return out;
}

TEST(LineParsers, StripAnsi) {
    EXPECT_EQ(strip_ansi("\x1b[31merror\x1b[0m"), "error");
    // An escape not followed by "[" takes just one more character with it: "(" goes and "b" stays.
    EXPECT_EQ(strip_ansi("a\x1b(b"), "ab");
    EXPECT_EQ(strip_ansi("end\x1b"), "end");
    // A colour sequence cut off before its final letter is dropped to the end of the text.
    EXPECT_EQ(strip_ansi("\x1b[1;31"), "");
    EXPECT_EQ(strip_ansi("plain"), "plain");
}

TEST(LineParsers, FileUris) {
    EXPECT_EQ(file_uri_to_path("file:///home/u/App.kt"), "/home/u/App.kt");
    // An incomplete percent escape is kept as it stands.
    EXPECT_EQ(file_uri_to_path("file:///a%2"), "/a%2");
    EXPECT_EQ(file_uri_to_path("file:///C:/My%20Files/App.kt"), "/C:/My Files/App.kt");
    // The flag drops the slash before a drive letter; without it "/C:/" is kept.
    EXPECT_EQ(file_uri_to_path("file:///C:/My%20Files/App.kt", true), "C:/My Files/App.kt");
    EXPECT_EQ(file_uri_to_path("file:/"), "file:/");
    EXPECT_EQ(file_uri_to_path("file://"), "");
    EXPECT_EQ(file_uri_to_path("src/a.kt"), "src/a.kt");
}

TEST(LineParsers, Locations) {
    // The colon after the drive letter is not followed by a number, so it does not end the path.
    // The rest keeps its leading colon.
    auto windows = parse_location("C:\\src\\a.c:12:5: error: x");
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->path, "C:\\src\\a.c");
    EXPECT_EQ(windows->line, 12u);
    EXPECT_EQ(windows->column, 5u);
    EXPECT_EQ(windows->rest, ": error: x");
    // After 10 comes text rather than a number, so the column is absent and the text stays in the
    // rest.
    auto go = parse_location("main.go:10: undefined: y");
    ASSERT_TRUE(go);
    EXPECT_EQ(go->line, 10u);
    EXPECT_EQ(go->column, std::nullopt);
    EXPECT_EQ(go->rest, ": undefined: y");
    EXPECT_FALSE(parse_location(":12: x"));
    // The line number is beyond the 32-bit range, so the whole place is refused rather than
    // wrapped.
    EXPECT_FALSE(parse_location("a.c:99999999999: x"));
    EXPECT_FALSE(parse_location("no place here"));
}

TEST(LineParsers, LocatedLinesNumbersAndPaths) {
    EXPECT_EQ(parse_located_line("/src/App.kt: (12, 5): Unresolved reference: foo", Severity::error),
              located("Unresolved reference: foo", Severity::error, "/src/App.kt", 12, 5));
    EXPECT_EQ(
        parse_located_line("file:///C:/src/App.kt:12:5 Unresolved reference: foo", Severity::warning, true),
        located("Unresolved reference: foo", Severity::warning, "C:/src/App.kt", 12, 5));
    // A line number that cannot be read refuses the whole line, while a bad column, as in the next
    // case, only leaves the column out.
    EXPECT_FALSE(parse_located_line("build/x: (a, 5): m", Severity::error));
    EXPECT_EQ(parse_located_line("x: (12, b): m", Severity::error),
              located("m", Severity::error, "x", 12, std::nullopt));
    // "Makefile" does not look like a file path, so a make error with a line number gives no
    // message.
    EXPECT_FALSE(parse_located_line("Makefile:3: *** missing separator", Severity::error));
    EXPECT_FALSE(looks_like_file_path("my file.c"));
    EXPECT_TRUE(looks_like_file_path("src\\a.c"));
    // The dot must be in the last part of the path; one in a folder name does not count.
    EXPECT_FALSE(looks_like_file_path("a.d/Makefile"));
    // Trimming covers the no-break space as well, and a plus sign is accepted.
    EXPECT_EQ(parse_u32_trimmed(" +42\u00a0"), 42u);
    // This is one more than the largest 32-bit value, 4294967295.
    EXPECT_EQ(parse_u32_trimmed("4294967296"), std::nullopt);
    EXPECT_EQ(parse_u32_trimmed("-1"), std::nullopt);
    EXPECT_TRUE(message_key_eq({"/a", 1, 2, "x"}, {"/a", 1, 2, "x"}));
    // An absent column is a value of its own and does not match a present one.
    EXPECT_FALSE(message_key_eq({"/a", 1, std::nullopt, "x"}, {"/a", 1, 2, "x"}));
}

TEST(LineParsers, ProgressLabels) {
    // The task's outcome and, below, the crate's version are left out of the label. The match is
    // case-sensitive, so "compiling" gives none.
    EXPECT_EQ(progress_label("> Task :app:compileJava UP-TO-DATE"), "Running :app:compileJava");
    EXPECT_EQ(progress_label("   Compiling serde v1.0.0"), "Compiling serde");
    EXPECT_EQ(progress_label("compiling x"), std::nullopt);
}

TEST(LineParsers, MavenMessagesWithContinuations) {
    // The second line loses its tag and indent and joins the text after a newline; the INFO line
    // closes the message and adds nothing.
    EXPECT_EQ(parse_all(OutputParser::maven, {"[ERROR] /src/A.java:[12,5] cannot find symbol",
                                              "[ERROR]   symbol:   variable x", "[INFO] BUILD FAILURE"}),
              std::vector{located("cannot find symbol\nsymbol:   variable x", Severity::error, "/src/A.java",
                                  12, 5)});
    EXPECT_EQ(parse_all(OutputParser::maven, {"[WARNING] /src/A.java:[7] unchecked call"}),
              std::vector{located("unchecked call", Severity::warning, "/src/A.java", 7, std::nullopt)});
    // A path with a space is not taken as a file, so no message comes out.
    EXPECT_TRUE(parse_all(OutputParser::maven, {"[ERROR] /my src/A.java:[7] x"}).empty());
    EXPECT_EQ(parse_all(OutputParser::maven, {"[ERROR] e: file:///p/A.kt:10:5 Unresolved reference: y"}),
              std::vector{located("Unresolved reference: y", Severity::error, "/p/A.kt", 10, 5)});
    EXPECT_EQ(parse_all(OutputParser::maven, {"[WARNING] /p/B.kt: (3, 9): Variable 'v' is never used"}),
              std::vector{located("Variable 'v' is never used", Severity::warning, "/p/B.kt", 3, 9)});
}

TEST(LineParsers, GradleJavacCaretAndKotlin) {
    // The caret gives the column: 16 spaces before it make column 17, counted from 1. Neither the
    // source line nor the caret is added to the text.
    EXPECT_EQ(parse_all(OutputParser::gradle, {"C:\\p\\A.java:3: error: ';' expected", "        int x = 1",
                                               std::string(16, ' ') + "^", "1 error"}),
              std::vector{located("';' expected", Severity::error, "C:\\p\\A.java", 3, 17)});
    // A caret while nothing is expected is an ordinary line: indented, it continues the message.
    EXPECT_EQ(parse_all(OutputParser::gradle, {"e: /p/A.kt:10:5 Unresolved reference", "  ^"}),
              std::vector{located("Unresolved reference\n^", Severity::error, "/p/A.kt", 10, 5)});
    // A task line ends the open message instead of joining it.
    EXPECT_EQ(parse_all(OutputParser::gradle, {"w: /p/A.kt:1:2 Deprecated", "> Task :compileJava"}),
              std::vector{located("Deprecated", Severity::warning, "/p/A.kt", 1, 2)});
    // In state 2 an empty line is the javac source line.
    EXPECT_EQ(parse_all(OutputParser::gradle, {"/p/A.java:4: warning: [unchecked] x", "", "    ^"}),
              std::vector{located("[unchecked] x", Severity::warning, "/p/A.java", 4, 5)});
}

TEST(LineParsers, TypeScriptBothFormsAndGo) {
    // Both output forms must give this same message, with the TS code left out of the text and the
    // column counted in UTF-16 units.
    const auto expected =
        located("Type 'x' is not assignable", Severity::error, "src/a.ts", 3, 7, ColumnUnit::utf16);
    EXPECT_EQ(
        parse_all(OutputParser::typescript, {"src/a.ts(3,7): error TS2322: Type 'x' is not assignable"}),
        std::vector{expected});
    EXPECT_EQ(
        parse_all(OutputParser::typescript, {"src/a.ts:3:7 - error TS2322: Type 'x' is not assignable"}),
        std::vector{expected});
    // The form in brackets needs a column as well as a line.
    EXPECT_TRUE(parse_all(OutputParser::typescript, {"src/a.ts(3): error TS1: x"}).empty());
    // Go columns are expected in bytes, and the last case shows that a file without the .go ending
    // is ignored.
    EXPECT_EQ(parse_all(OutputParser::go, {"./main.go:12:5: undefined: x"}),
              std::vector{located("undefined: x", Severity::error, "./main.go", 12, 5, ColumnUnit::bytes)});
    EXPECT_TRUE(parse_all(OutputParser::go, {"./notes.txt:12:5: undefined: x"}).empty());
}

TEST(LineParsers, JsonTextsAreRecognisedAsTheJsonReaderReadsThem) {
    // The library's own reader decides each expected result, so valid and broken texts can share
    // one list. Among the broken ones are a cut-off UTF-8 sequence, a raw control character and a
    // bad hex digit.
    for (std::string_view text :
         {R"({"a":[1,-2.5e+3,true,false,null,"x\u00e9\n"],"b":{}})", "[]", " 0 ", "\"\xC3\xA9\"", "{", "[1,]",
          "{\"a\"}", "{\"a\":1,}", "01", "1.", "-", "tru", "\"\x01\"", "\"\\x\"", "\"\xC3\"", "[1] 2",
          "{'a':1}", "\"\\u12G4\""}) {
        EXPECT_EQ(is_json_text(text, 64), nlohmann::json::accept(text)) << text;
    }
    // The second argument limits nesting: three arrays fit into 3, while a fourth is refused
    // although the text is valid JSON.
    EXPECT_TRUE(is_json_text("[[[]]]", 3));
    EXPECT_FALSE(is_json_text("[[[[]]]]", 3));
}

TEST(LineParsers, CargoJsonMessages) {
    // One parser serves the whole test, because the last check depends on the lines before it.
    CompileParser parser(OutputParser::cargo);
    auto artifact = parser.parse_output_line(R"({"reason":"compiler-artifact","target":{}})");
    // The display is present but empty here, unlike the nullopt that a plain line gives.
    EXPECT_EQ(artifact.display, "");
    EXPECT_TRUE(artifact.messages.empty());
    // The first span is not primary, so the place must come from the second. The trailing newlines
    // of the rendered text are trimmed for display.
    auto warning = parser.parse_output_line(
        R"({"reason":"compiler-message","manifest_path":"/w/c/Cargo.toml","message":{"level":"warning","message":"unused variable: `x`","rendered":"warning: unused variable\n\n","spans":[{"is_primary":false,"file_name":"src/other.rs","line_start":1},{"is_primary":true,"file_name":"src/main.rs","line_start":2,"column_start":9}]}})");
    EXPECT_EQ(warning.display, "warning: unused variable");
    ASSERT_EQ(warning.messages.size(), 1u);
    auto expected = located("unused variable: `x`", Severity::warning, "src/main.rs", 2, 9);
    // The base is the folder of the manifest, since the span's file name is relative:
    // "/w/c/Cargo.toml" gives "/w/c".
    expected.base = "/w/c";
    EXPECT_EQ(warning.messages[0], expected);
    // The closing summary is displayed but gives no message, so it does not add to the errors it
    // sums up.
    auto aborting = parser.parse_output_line(
        R"({"reason":"compiler-message","message":{"level":"error","message":"aborting due to 1 previous error","rendered":"error: aborting","spans":[]}})");
    EXPECT_EQ(aborting.display, "error: aborting");
    EXPECT_TRUE(aborting.messages.empty());
    // An error without spans is still kept, only without a file.
    auto loose = parser.parse_output_line(
        R"({"reason":"compiler-message","message":{"level":"error","message":"linking failed","spans":[]}})");
    ASSERT_EQ(loose.messages.size(), 1u);
    EXPECT_EQ(loose.messages[0].file, std::nullopt);
    auto plain = parser.parse_output_line("   Compiling demo v0.1.0 (/w/c)");
    EXPECT_EQ(plain.display, std::nullopt);
    EXPECT_EQ(plain.progress, "Compiling demo");
    // A line that opens like JSON but cannot be read is treated as plain, and it leaves last_line
    // at the line before it.
    EXPECT_EQ(parser.parse_output_line("{not json").display, std::nullopt);
    EXPECT_EQ(parser.last_line(), "   Compiling demo v0.1.0 (/w/c)");
}

}  // namespace
}  // namespace tarnwick::buildproject
