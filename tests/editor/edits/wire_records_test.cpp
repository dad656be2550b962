// The records code actions, commands and workspace edits travel in: what each reader accepts and
// the words of each refusal, and how the listing shapes the servers' answers.
#include <gtest/gtest.h>

#include "core/wire.h"
#include "editor/edits/wire.h"
#include "editor/edits/workspace_edit.h"
#include "editor/lsp/requests/code_actions.h"

namespace tarnwick::editor::edits {
namespace {

using nlohmann::json;

// Gives "read" for a value that was accepted, so a case that should have been refused fails with a
// readable mismatch rather than by asking a successful result for its error.
std::string refusal_of(const Result<WorkspaceEdit>& read) {
    return read ? std::string("read") : read.error().message();
}

TEST(WorkspaceEditWire, ReadersWordEachRefusal) {
    // A valid range that writes its start as an array and its end as an object, so the cases using
    // it can only be refused for their text member, and both forms of a position pass on the way.
    const json range = {{"start", {0, 1}}, {"end", {{"line", 0}, {"character", 2}}}};
    // Wraps one edit in an otherwise valid file entry, so the refusal must come from the edit
    // itself: files(7) becomes {"files":[{"path":"/r/a.txt","edits":[7]}]}.
    auto files = [&](json edit) { return json{{"files", {{{"path", "/r/a.txt"}, {"edits", {edit}}}}}}; };
    // Puts the value under test where the start line belongs and keeps everything around it valid.
    auto with_line = [&](json line) {
        return files(
            {{"range", {{"start", {{"line", line}, {"character", 0}}}, {"end", {0, 0}}}}, {"newText", ""}});
    };
    struct Case {
        json value;
        std::string refusal;
    };
    // A braced list becomes a JSON object only when each element is a pair led by a string, and an
    // array otherwise; json::array is spelled out where that rule or an empty list would give
    // something else. The line cases separate wrong type from wrong value: 1.0 is refused as a
    // floating point although it is whole, while -1 and 4294967296, one past the largest u32, are
    // integers out of range. The misspelled "newtext" is not reported itself; it surfaces as the
    // missing `newText`.
    const std::vector<Case> cases = {
        {json::array(), "invalid length 0, expected struct WorkspaceEdit with 1 element"},
        {json::array({json::array(), 1}), "invalid length 2, expected fewer elements in array"},
        {nullptr, "invalid type: null, expected struct WorkspaceEdit"},
        {"x", "invalid type: string \"x\", expected struct WorkspaceEdit"},
        {json::object(), "missing field `files`"},
        {{{"files", json::object()}}, "invalid type: map, expected a sequence"},
        {{{"files", {{{"path", 3}, {"edits", json::array()}}}}},
         "invalid type: integer `3`, expected a string"},
        {{{"files", {{{"path", "/a"}}}}}, "missing field `edits`"},
        {files({{"range", range}, {"newtext", "x"}}), "missing field `newText`"},
        {files({{"range", range}, {"newText", true}}), "invalid type: boolean `true`, expected a string"},
        {with_line(1.0), "invalid type: floating point `1.0`, expected u32"},
        {with_line(-1), "invalid value: integer `-1`, expected u32"},
        {with_line(4294967296LL), "invalid value: integer `4294967296`, expected u32"},
        {with_line("1"), "invalid type: string \"1\", expected u32"},
        {files({{"range", {{"start", {0}}, {"end", {0, 0}}}}, {"newText", ""}}),
         "invalid length 1, expected struct WirePos with 2 elements"},
        {files({{"range", {{"start", {0, 1, 2}}, {"end", {0, 0}}}}, {"newText", ""}}),
         "invalid length 3, expected fewer elements in array"},
        {files({{"range", 5}, {"newText", ""}}), "invalid type: integer `5`, expected struct WireRange"},
        {files({{"range", {{"start", {0, 0}}}}, {"newText", ""}}), "missing field `end`"},
        {files(7), "invalid type: integer `7`, expected struct WireEdit"},
        {{{"files", {"p"}}}, "invalid type: string \"p\", expected struct FileEdit"},
    };
    // The cases have no names, so a failure prints the JSON that caused it, and the loop goes on
    // to the rest.
    for (const auto& c : cases)
        EXPECT_EQ(refusal_of(read_workspace_edit(c.value)), c.refusal) << c.value.dump();

    // Object and array forms agree; unknown members are passed over; the largest line reads.
    auto read = read_workspace_edit(
        {{"files", json::array({json::array(
                       {"/r/a.txt",
                        {{{"range", {{"start", {{"line", 3}, {"character", 0}}}, {"end", {4294967295LL, 0}}}},
                          {"newText", "x"},
                          {"oldText", "y"},
                          {"other", {1, 2}}}}})})},
         {"more", true}});
    // Must stop the test here, since the lines below look inside the result.
    ASSERT_TRUE(read) << read.error().message();
    const auto& edit = read->files.at(0).edits.at(0);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(edit.range.start, (WirePos{3, 0}));
    EXPECT_EQ(edit.range.end.line, 4294967295u);
    EXPECT_EQ(edit.old_text, "y");
    // An empty list of files is a valid edit, unlike a missing one.
    EXPECT_TRUE(read_workspace_edit({{"files", json::array()}}));
    // What was read from arrays is written as objects, and the unknown "other" and "more" are
    // gone. Comparing text rather than JSON values also pins the order of the members.
    EXPECT_EQ(app::to_wire(to_json(*read)),
              R"({"files":[{"path":"/r/a.txt","edits":[{"range":{"start":{"line":3,"character":0},)"
              R"("end":{"line":4294967295,"character":0}},"newText":"x","oldText":"y"}]}]})");
}

TEST(CommandWire, CommandsAndFormsReadAndWriteTheirMembers) {
    // Arguments may be left out, in either form, and are then written as an empty list.
    auto command = lsp::read_command({{"title", "T"}, {"command", "c"}});
    ASSERT_TRUE(command);
    EXPECT_EQ(app::to_wire(to_json(*command)), R"({"title":"T","command":"c","arguments":[]})");
    EXPECT_TRUE(lsp::read_command(json::array({"T", "c"})));
    // The count in the message includes the optional arguments, though two elements are enough to
    // read.
    EXPECT_EQ(lsp::read_command(json::array({"T"})).error().message(),
              "invalid length 1, expected struct Command with 3 elements");
    // An explicit null is not the same as leaving the arguments out.
    EXPECT_EQ(lsp::read_command({{"title", "T"}, {"command", "c"}, {"arguments", nullptr}}).error().message(),
              "invalid type: null, expected a sequence");
    EXPECT_EQ(lsp::read_command("c").error().message(),
              "invalid type: string \"c\", expected struct Command");
    EXPECT_EQ(lsp::read_form_field({{"id", "a"}, {"description", "d"}}).error().message(),
              "missing field `required`");
    // Here null is accepted as the default, and the error that was not given is written as null
    // too.
    auto field =
        lsp::read_form_field({{"id", "a"}, {"description", "d"}, {"required", true}, {"default", nullptr}});
    ASSERT_TRUE(field);
    EXPECT_EQ(app::to_wire(to_json(*field)),
              R"({"id":"a","description":"d","required":true,"default":null,"error":null})");
    EXPECT_EQ(lsp::read_form_answer({{"id", "a"}}).error().message(), "missing field `value`");
}

TEST(IndentationWire, ReadsTheFormattingValuesAndNamesTheSettingsOfTheServersThatNeedThem) {
    auto read = lsp::read_indentation(json{{"tabSize", 2}, {"insertSpaces", true}});
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (lsp::Indentation{2, true}));
    // The array form takes the tab size first, then whether to insert spaces.
    EXPECT_EQ(lsp::read_indentation(json::array({8, false})).value(), (lsp::Indentation{8, false}));
    // A tab size of zero is refused like a negative one, and neither member has a default.
    for (const json& bad : {json{{"tabSize", 0}, {"insertSpaces", true}}, json{{"tabSize", 2}},
                            json{{"tabSize", -1}, {"insertSpaces", true}}, json("2")})
        EXPECT_FALSE(lsp::read_indentation(bad)) << bad.dump();

    // The one tab size fills both indentSize and tabSize, and convertTabsToSpaces follows the
    // insert-spaces flag.
    const json format = {{"indentSize", 3}, {"tabSize", 3}, {"convertTabsToSpaces", false}};
    const json languages = {{"typescript", {{"format", format}}}, {"javascript", {{"format", format}}}};
    const lsp::Indentation tabs{3, false};
    EXPECT_EQ(lsp::indentation_settings("typescript-language-server", tabs), languages);
    // The same settings as above, nested one level deeper under the server's own name.
    EXPECT_EQ(lsp::indentation_settings("vtsls", tabs), (json{{"vtsls", languages}}));
    // The others are given it with each formatting request, or take it from the file.
    for (const char* name : {"clangd", "gopls", "pyright", "angular-language-server"})
        EXPECT_FALSE(lsp::indentation_settings(name, tabs)) << name;
}

TEST(CodeActionListing, ServersAnswersAreShapedAndKindsJoined) {
    EXPECT_TRUE(lsp::is_source_kind("source"));
    EXPECT_TRUE(lsp::is_source_kind("source.organizeImports"));
    // The kind must be "source" itself or continue with a dot; sharing the first letters is not
    // enough.
    EXPECT_FALSE(lsp::is_source_kind("sourcery"));
    // A bare command has a string under "command". It is wrapped whole into an action that borrows
    // its title, so both shapes of answer end up alike.
    EXPECT_EQ(lsp::normalize_code_action({{"title", "Run"}, {"command", "x.run"}}, 4),
              (json{{"title", "Run"}, {"command", {{"title", "Run"}, {"command", "x.run"}}}, {"server", 4}}));
    // A "server" member sent by the server is replaced by the number the caller passes.
    EXPECT_EQ(lsp::normalize_code_action({{"title", "Fix"}, {"server", 1}}, 2),
              (json{{"title", "Fix"}, {"server", 2}}));
    // A value that is not an object comes back as it is, without a server number.
    EXPECT_EQ(lsp::normalize_code_action(3, 2), json(3));

    auto handle = [](json capabilities) {
        return lsp::ServerHandle{"s", {}, std::move(capabilities), nullptr, 1};
    };
    // The 3 is skipped because it is not a string, and "refactor", advertised by both servers, is
    // listed once.
    const auto kinds = lsp::advertised_code_action_kinds(
        {handle({{"codeActionProvider", {{"codeActionKinds", {"quickfix", "refactor", 3}}}}}),
         handle({{"codeActionProvider", {{"codeActionKinds", {"refactor", "source"}}}}})});
    EXPECT_EQ(kinds, (std::vector<std::string>{"quickfix", "refactor", "source"}));
    // One server that supports actions without naming its kinds leaves no list at all, not the
    // partial list of the other.
    EXPECT_FALSE(lsp::advertised_code_action_kinds(
        {handle({{"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}}}),
         handle({{"codeActionProvider", true}})}));

    // Four different position numbers, so that a swapped line or character shows in the result.
    lsp::StoredDiagnostic diagnostic{1,
                                     2,
                                     3,
                                     4,
                                     lsp::DiagnosticSeverity::warning,
                                     "m",
                                     "E1",
                                     std::nullopt,
                                     {lsp::DiagnosticTag::deprecated}};
    // The unset member is left out rather than written as null; warning and deprecated both become
    // 2, in their separate numberings.
    EXPECT_EQ(lsp::diagnostic_to_lsp(diagnostic),
              (json{{"range",
                     {{"start", {{"line", 1}, {"character", 2}}}, {"end", {{"line", 3}, {"character", 4}}}}},
                    {"severity", 2},
                    {"message", "m"},
                    {"code", "E1"},
                    {"tags", {2}}}));
}

TEST(WorkspaceEditFiles, PathsGroupAndStayInsideTheRoots) {
    // The first and third paths are spellings of one file and share a group, with their edits in
    // the order given. The second keeps its group although it has no edits.
    const auto groups = group_file_edits({{"/w/./a.ts", {{{{0, 0}, {0, 0}}, "1", std::nullopt}}},
                                          {"/w//b.ts", {}},
                                          {"/w/a.ts/", {{{{0, 1}, {0, 1}}, "2", std::nullopt}}}});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].path, "/w/a.ts");
    EXPECT_EQ(groups[0].edits.size(), 2u);
    EXPECT_EQ(groups[0].edits[1].new_text, "2");
    // A relative path loses its doubled slash but keeps its leading "./".
    EXPECT_EQ(normalized_edit_path("./src//a.ts"), "./src/a.ts");

    const std::vector<fs::path> roots = {"/work/app"};
    EXPECT_FALSE(path_outside_roots("/work/app/src/new.ts", roots));
    // This would resolve to /work/app/lib/a.ts, inside the root, yet a path that climbs with ".."
    // counts as outside.
    EXPECT_TRUE(path_outside_roots("/work/app/src/../lib/a.ts", roots));
    EXPECT_TRUE(path_outside_roots("src/a.ts", roots));
    // Roots are compared by whole path components; as plain text "/work/app" would also begin this
    // path.
    EXPECT_TRUE(path_outside_roots("/work/app-old/a.ts", roots));
    // With no roots, even an absolute path has nothing to be inside of.
    EXPECT_TRUE(path_outside_roots("/work/app/a.ts", {}));
    // The check collects the offending paths instead of stopping at the first, and the path inside
    // the root is not named.
    auto refused = check_inside_roots({"/work/app/a", "/x/b", "/y/c"}, roots);
    ASSERT_FALSE(refused);
    EXPECT_EQ(::tarnwick::app_error_to_json_value(refused.error())["message"],
              "the edit reaches /x/b, /y/c, outside the roots of the thread; nothing was written");
}

}  // namespace
}  // namespace tarnwick::editor::edits
