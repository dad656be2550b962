// Formatting through the dispatcher on real files: clangd and a stand-in server for `lsp_format`,
// the pinned prettier and stand-in scripts for `format_external` and format on save, a hanging
// formatter stopped with its whole group, and the repository's settings choosing no program until
// the project is trusted.
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/lsp_glue.h"
#include "editor/format/external.h"
#include "editor/format/server.h"
#include "editor/lsp/lsp_wait.h"
#include "machine/preferences.h"
#include "platform/process.h"
#include "settings/layers.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace format = editor::format;

// Binary mode keeps the bytes as they are, so line ends are compared too. A missing file reads as
// an empty text.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ASCII texts only: offsets are bytes.
std::string applied(std::string text, const json& changes) {
    // The offsets all refer to the original text, so the changes are applied from the last to the
    // first. With {0,1,"xx"} and {5,6,"y"}, applying the first one early would move the second
    // one's place by one. The list must be ascending and without overlaps.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        text.replace((*it)["from"].get<std::size_t>(),
                     (*it)["to"].get<std::size_t>() - (*it)["from"].get<std::size_t>(),
                     (*it)["insert"].get<std::string>());
    return text;
}

// A killed process whose parent has not collected it yet still has an entry, in state Z. It no
// longer runs, so it counts as gone.
bool process_gone(pid_t pid) {
    auto entry = platform::read_process(pid);
    return !entry || entry->state == 'Z';
}

// Gives each test its own home, a project folder open in thread t1 and a bin folder for shell
// scripts that act as formatters. A test writes settings and a script, opens a document and sends
// `format_external`, `lsp_format` or `doc_save` through the dispatcher. It then looks at the
// returned changes, at the file on disk, or at traces the script left. The project starts out
// untrusted; tests that need its own programs grant trust themselves.
class Format : public AppFixture {
protected:
    Format() {
        app::events::install_shell(nullptr);
        root_ = fs::canonical(dir_.path()) / "repo";
        fs::create_directories(root_);
        fs::create_directories(bin_);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "format";
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
        // bin_ stands first, so a script placed there is found before a system program of the same
        // name.
        app_.areas.format.tool_paths = [this] {
            return editor::lsp::ToolSearchPaths{bin_.string() + ":/usr/bin:/bin", std::nullopt};
        };
    }
    // The servers are stopped while their script and log still exist: this body runs before `dir_`
    // and the other members are destroyed.
    ~Format() override { state_.lsp.stop_servers(); }

    void script(const fs::path& file, const std::string& body) {
        write_file(file, "#!/bin/sh\n" + body);
        ::chmod(file.c_str(), 0755);
    }
    // A stand-in oxfmt, picked by the project's .oxfmtrc.json.
    void oxfmt(const std::string& body) {
        write_file(root_ / ".oxfmtrc.json", "{}\n");
        script(bin_ / "oxfmt", body);
    }
    // Replaces the whole file, so a second call drops what the first one wrote.
    void global_settings(const std::string& toml) {
        auto path = editor::settings::editor_settings_path();
        ASSERT_TRUE(path);
        write_file(*path, toml);
    }
    // The text goes to disk first because `doc_open` is given only a path. The returned id is what
    // the later commands call `doc`.
    std::uint32_t open(const std::string& path, const std::string& text) {
        write_file(root_ / path, text);
        auto view = answer_value(
            answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", path}}));
        return view["id"].get<std::uint32_t>();
    }
    KeptReply::Answer format(const std::string& command, std::uint32_t doc, json more = json::object()) {
        // The fixed keys are merged in last and win over keys of the same name in `more`.
        more.update({{"threadId", "t1"}, {"root", root_.string()}, {"doc", doc}});
        return answer(command, "main", more);
    }
    KeptReply::Answer save(std::uint32_t doc, const std::string& reason = "explicit") {
        return answer("doc_save", "main", {{"doc", doc}, {"reason", reason}});
    }

    // a.c open on a stand-in "clangd" that formats ranges only and does what `more` says.
    std::uint32_t open_on_standin(json more, const std::string& server = "clangd",
                                  const std::string& file = "a.c", const std::string& settings = "") {
        const auto script_file = dir_.path() / "script.json";
        // Whole-document formatting is switched off, so `lsp_format` has to work through range
        // requests, which the tests can then read in the log.
        more.update({{"log", standin_log_.string()},
                     {"capabilities",
                      {{"documentFormattingProvider", false},
                       {"documentRangeFormattingProvider", json::object()},
                       {"textDocumentSync", 1}}}});
        std::ofstream(script_file) << more.dump();
        // `settings` goes in front of the table header, since in TOML a key written after the
        // header would belong to that table.
        global_settings(settings + "[languageServers." + server + "]\ncommand = \"python3\"\nargs = [\"" +
                        std::string(TARNWICK_SOURCE_DIR) +
                        "/tests/editor/lsp/standin_lsp.py\", \"--script\", \"" + script_file.string() +
                        "\"]\n");
        app::start_language_servers(app_);
        // The document is opened once the servers have been started. Its emoji takes one code
        // point, two UTF-16 units and four bytes, so a wrong unit shows at once in the offsets: y
        // is at offset 3 in UTF-16, at 2 in code points and at 5 in bytes.
        const auto id = open(file, "x\xF0\x9F\x98\x80y;\n");
        // The server starts up on its own time, and before it has announced its capabilities a
        // format request would find nobody to ask.
        EXPECT_TRUE(
            lsp_wait_until([&] { return format::a_server_formats(*state_.lsp.manager(), "t1", id); }));
        return id;
    }
    // The params of the last rangeFormatting request the stand-in received.
    std::optional<json> sent_range_formatting() {
        std::optional<json> sent;
        std::ifstream in(standin_log_);
        for (std::string line; std::getline(in, line);) {
            // Parsing without exceptions turns a line that is only half written into a discarded
            // value, for which `contains` is false, so the line is passed over.
            auto entry = json::parse(line, nullptr, false);
            if (entry.contains("message") &&
                entry["message"].value("method", "") == "textDocument/rangeFormatting")
                sent = entry["message"]["params"];
        }
        return sent;
    }

    TempDir dir_;
    // Both variables are derived from `dir_`, which must stay declared above them. They are set
    // before the constructor's body runs, so what it writes already lands in the test's own home.
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv quorrel_{"QUORREL_HOME", (dir_.path() / "quorrel").string()};
    fs::path root_;
    fs::path bin_ = dir_.path() / "bin";
    fs::path standin_log_ = dir_.path() / "standin.log";
};

TEST(FormatArguments, RangesAndOptionsReadAsThePageSendsThem) {
    struct Case {
        json value;
        std::optional<format::FormatRange> range;
        std::string error;
    };
    // A range comes as a pair or as an object, and extra keys of the object are ignored. A
    // reversed range such as 7 to 2 is kept as sent; putting it in order is not the decoder's
    // work. 4294967296 is one more than 32 bits can hold and is refused, not wrapped to 0.
    for (const auto& c :
         std::vector<Case>{{json::array({3, 9}), format::FormatRange{3, 9}, ""},
                           {{{"to", 2}, {"from", 7}, {"extra", true}}, format::FormatRange{7, 2}, ""},
                           {{{"from", 3}}, std::nullopt, "missing field `to`"},
                           {json::array({1, 2, 3}), std::nullopt,
                            "invalid length 3, expected struct FormatRange with 2 elements"},
                           {json::array({-1, 2}), std::nullopt, "invalid value"},
                           {json::array({1.5, 2}), std::nullopt, "invalid type"},
                           {json::array({4294967296LL, 2}), std::nullopt, "invalid value"},
                           {"x", std::nullopt, "invalid type"}}) {
        auto got = app::ArgDecoder<format::FormatRange>::decode(c.value, "range");
        if (c.range) {
            ASSERT_TRUE(got) << c.value.dump() << ": " << got.error().message();
            EXPECT_EQ(*got, *c.range);
        } else {
            ASSERT_FALSE(got) << c.value.dump();
            EXPECT_NE(got.error().message().find(c.error), std::string::npos) << got.error().message();
        }
    }
    auto options =
        app::ArgDecoder<format::FormatOptions>::decode({{"tabSize", 2}, {"insertSpaces", false}}, "options");
    ASSERT_TRUE(options);
    EXPECT_EQ(*options, (format::FormatOptions{2, false}));
    // Neither option has a default of its own: leaving one out is an error, while leaving out
    // `options` altogether is allowed.
    auto alone = app::ArgDecoder<format::FormatOptions>::decode({{"tabSize", 2}}, "options");
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().message(), "missing field `insertSpaces`");
}

TEST(FormatResults, SkippedIsAlwaysWrittenNullWhenFormattingRan) {
    const std::pair<format::FormatResult, std::string_view> cases[] = {
        {{.version = 2, .changes = {{0, 1, "x"}}, .ranged = true, .skipped = {}},
         R"({"version":2,"changes":[{"from":0,"to":1,"insert":"x"}],"ranged":true,"skipped":null})"},
        {format::skipped_result(format::FormatSkip::no_formatter, 1),
         R"({"version":1,"changes":[],"ranged":false,"skipped":"noFormatter"})"},
    };
    // The dumped texts are compared, so the order of the keys is checked along with the values.
    for (const auto& [result, expected] : cases) EXPECT_EQ(format::to_json(result).dump(), expected);
    const std::pair<format::FormatSkip, std::string_view> names[] = {
        {format::FormatSkip::no_formatter, "noFormatter"},
        {format::FormatSkip::no_server, "noServer"},
        {format::FormatSkip::no_capability, "noCapability"},
        {format::FormatSkip::read_only, "readOnly"},
        {format::FormatSkip::large, "large"}};
    for (const auto& [skip, name] : names) EXPECT_EQ(format::skip_name(skip), name);
}

TEST(FormatEdits, ServerEditsBecomeSortedChangesAgainstTheSnapshot) {
    // Offsets in this text, counted in UTF-16 units: a 0, line feed 1, b 2, é 3, line feed 4, c 5,
    // end 6.
    const auto buffer = editor::text::TextBuffer::from_text("a\nb\xC3\xA9\nc");
    auto edit = [](int l1, int c1, int l2, int c2, std::string text) {
        return json{
            {"range",
             {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}}},
            {"newText", text}};
    };
    // Unsorted, a CRLF in a new text, and a column past its line's end that stops before the line feed.
    auto changes = format::changes_from_edits(
        json::array({edit(2, 0, 2, 1, "C"), edit(0, 0, 0, 9, "A\r\nA")}), buffer, 3);
    ASSERT_TRUE(changes);
    EXPECT_EQ(*changes, (std::vector<editor::text::TextChange>{{0, 1, "A\nA"}, {5, 6, "C"}}));
    // A null answer is valid in the protocol and means there is nothing to change.
    EXPECT_TRUE(format::changes_from_edits(nullptr, buffer, 3).value().empty());
    // Refused in turn: two edits that overlap (0 to 3 and 2 to 4), an edit without a range, a
    // negative column, and an object where a list is due. One bad edit spoils the whole answer, so
    // a text is not left half formatted.
    for (const auto& bad :
         {json::array({edit(0, 0, 1, 1, "x"), edit(1, 0, 1, 2, "y")}), json::array({json{{"newText", "x"}}}),
          json::array({edit(0, 0, 0, -1, "x")}), json{{"x", 1}}}) {
        auto refused = format::changes_from_edits(bad, buffer, 3);
        ASSERT_FALSE(refused) << bad.dump();
        EXPECT_EQ(refused.error().kind, format::FailureKind::unusable_edits);
        // The 3 passed in comes back with the failure and tells which server was at fault.
        EXPECT_EQ(refused.error().server, 3u);
    }
}

TEST(FormatPositions, ColumnsCountUtf16Units) {
    const auto text = editor::text::TextBuffer::from_text("a\nb\xC3\xA9\nc");
    EXPECT_EQ(format::position_json_at(text, 4), json({{"line", 1}, {"character", 2}}));
    // An offset past the end is brought back to the end of the text, here offset 6.
    EXPECT_EQ(format::position_json_at(text, 100), json({{"line", 2}, {"character", 1}}));
    EXPECT_EQ(format::position_json_at(text, 5), json({{"line", 2}, {"character", 0}}));
    // After an emoji (two UTF-16 units) the column is 3, not 2.
    const auto emoji = editor::text::TextBuffer::from_text("x\xF0\x9F\x98\x80y");
    EXPECT_EQ(format::position_json_at(emoji, 3), json({{"line", 0}, {"character", 3}}));
}

TEST(FormatSelection, ToolArgumentsAndIgnoreFile) {
    TempDir dir;
    const auto root = dir.path() / "root";
    fs::create_directories(root / "a" / "b");
    write_file(dir.path() / ".oxfmtrc.json", "{}");
    const auto doc = root / "a" / "b" / "x.mdx";
    // The nearest folder comes first and the root last, and nothing above the root is included.
    // The tool choice and the ignore file both depend on this list.
    const auto ancestors = format::ancestor_folders(doc, root);
    EXPECT_EQ(ancestors, (std::vector<fs::path>{root / "a" / "b", root / "a", root}));
    EXPECT_EQ(format::choose_tool(ancestors), "prettier");  // the one above the root is not seen
    write_file(root / "oxfmt.config.ts", "");
    // Without a config the choice falls to prettier; an oxfmt config in any of the listed folders
    // changes it, even one two levels above the document.
    EXPECT_EQ(format::choose_tool(ancestors), "oxfmt");
    // oxfmt is given the file path only: the options and the range passed here leave no trace.
    EXPECT_EQ(format::formatter_arguments("oxfmt", "markdown", doc, format::FormatOptions{2, false},
                                          format::FormatRange{1, 2}, ancestors),
              (std::vector<std::string>{"--stdin-filepath", doc.string()}));

    write_file(root / "a" / ".prettierignore", "");
    write_file(root / "a" / "b" / ".gitignore", "");
    // Each argument follows from a rule: the .mdx ending turns markdown into the parser `mdx`, a
    // tab size of 0 is raised to 1, and tabs are asked for when `insertSpaces` is false. Of the
    // two ignore files the one nearest to the document is passed, so b/.gitignore comes before
    // a/.prettierignore.
    EXPECT_EQ(format::formatter_arguments("prettier", "markdown", doc, format::FormatOptions{0, false},
                                          format::FormatRange{1, 5}, ancestors),
              (std::vector<std::string>{"--parser", "mdx", "--config-precedence", "file-override",
                                        "--tab-width", "1", "--use-tabs", "--stdin-filepath", doc.string(),
                                        "--range-start", "1", "--range-end", "5", "--ignore-path",
                                        (root / "a" / "b" / ".gitignore").string()}));
    // The ending is compared with its case, so X.MDX stays with the parser `markdown`. Element 1
    // is the value that follows `--parser`.
    EXPECT_EQ(format::formatter_arguments("prettier", "markdown", root / "X.MDX", std::nullopt, std::nullopt,
                                          {})[1],
              "markdown");
}

TEST_F(Format, OxfmtRunsWithOnlyTheFilePathAndItsOutputBecomesOneChange) {
    // The script notes each argument on a line of its own, then gives its input back in capitals.
    oxfmt("printf '%s\\n' \"$@\" > '" + (dir_.path() / "args").string() + "'\ntr a-z A-Z\n");
    fs::create_directories(root_ / "src");
    const auto doc = open("src/a.ts", "let a = 1\n");
    auto result = answer_value(format("format_external", doc, {{"range", {0, 3}}, {"options", nullptr}}));
    // Input and output share the end " = 1" with its line feed, so only the first five characters
    // are replaced. `ranged` is false although a range was sent, because oxfmt formats the whole
    // text.
    EXPECT_EQ(
        result,
        json::parse(
            R"({"version":0,"changes":[{"from":0,"to":5,"insert":"LET A"}],"ranged":false,"skipped":null})"));
    EXPECT_EQ(read_text(dir_.path() / "args"),
              "--stdin-filepath\n" + (root_ / "src" / "a.ts").string() + "\n");
    EXPECT_EQ(read_text(root_ / "src" / "a.ts"), "let a = 1\n");  // the document is not changed
}

TEST_F(Format, TheProjectsNodeModulesProgramRunsOnlyInATrustedProject) {
    write_file(root_ / ".oxfmtrc.json", "{}\n");
    script(root_ / "tools" / "fmt.sh", "tr a-z A-Z\n");
    fs::create_directories(root_ / "node_modules" / ".bin");
    // The link is relative to the .bin folder, as package managers write it, and leads to a script
    // inside the project.
    fs::create_symlink("../../tools/fmt.sh", root_ / "node_modules" / ".bin" / "oxfmt");
    const auto doc = open("a.ts", "x\n");
    // Untrusted, the project's own program is treated as if it were not installed, and the error
    // is the one for a missing tool.
    EXPECT_EQ(answer_error(format("format_external", doc))["kind"], "editorToolMissing");
    ASSERT_TRUE(machine::set_folder_trust(root_, true));
    EXPECT_EQ(answer_value(format("format_external", doc))["changes"],
              json::parse(R"([{"from":0,"to":1,"insert":"X"}])"));
}

TEST_F(Format, FailuresOfTheFormatterAreReportedAndNothingIsApplied) {
    // No oxfmt config exists yet, so prettier is the tool looked for. The loop below then switches
    // the same document to oxfmt by writing one.
    const auto doc = open("a.css", "a{}\n");
    auto missing = answer_error(format("format_external", doc));
    EXPECT_EQ(missing["kind"], "editorToolMissing");
    EXPECT_EQ(missing["message"],
              "prettier is not installed in the project, on the PATH or in the tools folder");
    EXPECT_EQ(missing["data"]["tool"], "prettier");

    struct Case {
        std::string body, kind, message;
    };
    const std::string long_error(10000, 'e');
    // The scripts read their whole input before they fail, so the outcome does not hang on a pipe
    // closed early. Ten thousand characters of error text are cut to 4000, and the byte 0xFF can
    // occur nowhere in UTF-8.
    for (const auto& c : std::vector<Case>{
             {"cat >/dev/null\nexit 2\n", "editorFormatFailed", "oxfmt exited with 2 and said nothing"},
             {"cat >/dev/null\nprintf '" + long_error + "' >&2\nexit 1\n", "editorFormatFailed",
              std::string(4000, 'e')},
             {"cat >/dev/null\nprintf '\\377'\n", "editorFormatFailed",
              "oxfmt wrote text that is not UTF-8"}}) {
        oxfmt(c.body);
        auto error = answer_error(format("format_external", doc));
        EXPECT_EQ(error["kind"], c.kind) << c.body.substr(0, 40);
        EXPECT_EQ(error["message"], c.message) << c.body.substr(0, 40);
    }
    // The CRLF in the output is brought to a line feed before the comparison; otherwise the line
    // end would show up as a change too.
    oxfmt("cat >/dev/null\nprintf 'b{}\\r\\n'\n");
    EXPECT_EQ(answer_value(format("format_external", doc))["changes"],
              json::parse(R"([{"from":0,"to":1,"insert":"b"}])"));
    // The root is checked against the thread's own folders, even for a document that is open.
    auto foreign =
        answer_error(answer("format_external", "main", {{"threadId", "t1"}, {"root", "/"}, {"doc", doc}}));
    EXPECT_EQ(foreign["kind"], "editorRootForeign");
    auto closed = answer_error(format("format_external", 999999));
    EXPECT_EQ(closed["kind"], "editorNotFound");
    EXPECT_EQ(closed["message"], "document 999999 is not open");
}

TEST_F(Format, AHangingFormatterIsStoppedWithEveryProcessOfItsGroup) {
    const auto pids = dir_.path() / "pids";
    // `$!` is the sleep in the background and `$$` the script itself, and `wait` keeps the script
    // alive. Stopping only the script would leave the sleep running.
    oxfmt("sleep 600 &\necho $! > '" + pids.string() + "'\necho $$ >> '" + pids.string() + "'\nwait\n");
    app_.areas.format.time_out = 5s;  // ample for the script to write both numbers first
    const auto doc = open("a.ts", "x\n");
    auto error = answer_error(format("format_external", doc));
    EXPECT_EQ(error["kind"], "editorTimedOut");
    EXPECT_EQ(error["message"], "the formatter took too long and was stopped");
    std::ifstream in(pids);
    std::vector<pid_t> started;
    for (pid_t pid; in >> pid;) started.push_back(pid);
    ASSERT_EQ(started.size(), 2u);  // the forked sleep, then the script itself
    // A process may need a moment to disappear after the signal, so its end is polled for.
    for (auto pid : started) EXPECT_TRUE(lsp_wait_until([&] { return process_gone(pid); })) << pid;
    EXPECT_EQ(state_.formatters.running(), 0u);
}

TEST_F(Format, ClosingTheThreadStopsItsFormatter) {
    const auto started = dir_.path() / "started";
    // `exec` puts the sleep in place of the shell, so there is a single process to stop.
    oxfmt("touch '" + started.string() + "'\nexec sleep 600\n");
    const auto doc = open("a.ts", "x\n");
    KeptReply::Answer stopped;
    // The command blocks until the formatter ends, so it needs a thread of its own. `stopped` may
    // be read only after the join.
    std::thread formatting([&] { stopped = format("format_external", doc); });
    // Both conditions are needed: the marker shows that the script runs, the count that the
    // formatter is registered and can be found by the stop.
    ASSERT_TRUE(lsp_wait_until([&] { return fs::exists(started) && state_.formatters.running() == 1; }));
    state_.formatters.stop_thread_formatters("other");
    state_.formatters.stop_thread_formatters("t1");
    formatting.join();
    auto error = answer_error(stopped);
    EXPECT_EQ(error["kind"], "editorCancelled");
    EXPECT_EQ(error["message"], "the formatter was stopped because its thread closed");
    EXPECT_EQ(state_.formatters.running(), 0u);
}

TEST_F(Format, PrettierFormatsATypeScriptRangeAndACssFile) {
    fs::create_directory_symlink(fs::path(TARNWICK_SOURCE_DIR) / "tests/editor/format/prettier/node_modules",
                                 root_ / "node_modules");
    // prettier comes from the project's node_modules here, which is used only in a trusted
    // project.
    ASSERT_TRUE(machine::set_folder_trust(root_, true));
    const std::string ts = "const a  =  1;\nconst b  =  2;\n";
    const auto doc = open("a.ts", ts);
    // The second line begins at offset 15 and 28 is its semicolon. The range is sent the wrong way
    // round and still formats that line alone.
    auto ranged = answer_value(format("format_external", doc, {{"range", {{"from", 28}, {"to", 15}}}}));
    EXPECT_TRUE(ranged["ranged"]);
    EXPECT_EQ(applied(ts, ranged["changes"]), "const a  =  1;\nconst b = 2;\n");

    const auto css = open("a.css", "a{color:red}");
    // For CSS the range is dropped and the whole text is formatted, which `ranged` tells the page.
    auto whole = answer_value(format("format_external", css, {{"range", {0, 3}}}));
    EXPECT_FALSE(whole["ranged"]);
    EXPECT_EQ(applied("a{color:red}", whole["changes"]), "a {\n  color: red;\n}\n");
}

TEST_F(Format, TheRepositoryChoosesTheProgramAndFormatOnSaveOnlyWhenTrusted) {
    const auto ran = dir_.path() / "ran";
    script(root_ / "fmt.sh", "touch '" + ran.string() + "'\ntr a-z A-Z\n");
    // Both the program and the wish to run it on save come from the repository here, so neither
    // may have an effect before trust is given.
    write_file(root_ / ".tarnwick" / "settings.toml",
               "[languages.prettier]\npath = \"./fmt.sh\"\nrunOnSave = true\n");
    const auto doc = open("a.css", "a{}\n");
    // The save itself succeeds without trust; only the formatting is left out.
    ASSERT_TRUE(save(doc).ok);
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_EQ(read_text(root_ / "a.css"), "a{}\n");
    // Untrusted, the repository's path is withheld: the search goes on and finds nothing.
    EXPECT_EQ(answer_error(format("format_external", doc))["kind"], "editorToolMissing");

    ASSERT_TRUE(machine::set_folder_trust(root_, true));
    ASSERT_TRUE(save(doc).ok);
    EXPECT_TRUE(fs::exists(ran));
    EXPECT_EQ(read_text(root_ / "a.css"), "A{}\n");

    // An automatic save never formats.
    fs::remove(ran);
    ASSERT_TRUE(
        answer("doc_edit", "main",
               {{"doc", doc}, {"baseVersion", 1}, {"changes", {{{"from", 0}, {"to", 1}, {"insert", "b"}}}}})
            .ok);
    ASSERT_TRUE(save(doc, "auto").ok);
    EXPECT_FALSE(fs::exists(ran));
    // The lower-case b is a second sign that the script did not run.
    EXPECT_EQ(read_text(root_ / "a.css"), "b{}\n");
}

TEST_F(Format, AnEditWhileTheFormatterRunsWins) {
    // The user's own settings need no trust: the project is untrusted here and the formatter runs
    // all the same. `runOnSave` under prettier's table also holds for oxfmt.
    global_settings("[languages.prettier]\nrunOnSave = true\n");
    const auto started = dir_.path() / "started", go = dir_.path() / "go";
    // The script signals that it has begun and then waits for the file `go`, which lets the test
    // place its edit exactly between the formatter's start and its answer.
    oxfmt("touch '" + started.string() + "'\nwhile [ ! -e '" + go.string() +
          "' ]; do sleep 0.05; done\ntr a-z A-Z\n");
    const auto doc = open("a.css", "a{}\n");
    KeptReply::Answer saved;
    std::thread saving([&] { saved = save(doc); });
    ASSERT_TRUE(lsp_wait_until([&] { return fs::exists(started); }));
    ASSERT_TRUE(
        answer("doc_edit", "main",
               {{"doc", doc}, {"baseVersion", 0}, {"changes", {{{"from", 0}, {"to", 0}, {"insert", "x"}}}}})
            .ok);
    write_file(go, "");
    saving.join();
    EXPECT_TRUE(saved.ok) << saved.json_text;
    // The formatter saw version 0 and would give "A{}". That answer no longer fits the edited
    // document and is dropped, while the save still writes the newer text.
    EXPECT_EQ(read_text(root_ / "a.css"), "xa{}\n");
}

TEST_F(Format, ClangdFormatsTheDocumentAndAClampedRange) {
    const std::string text = "int  main( ){return 0;}\nint  f( ){return 1;}\n";
    const auto doc = open("a.c", text);
    // Before the language servers are started there is no one to pass the request to, and the
    // command says so with an error, not with a skip.
    EXPECT_EQ(answer_error(format("lsp_format", doc))["kind"], "notImplemented");
    app::start_language_servers(app_);
    // Open again now that the servers listen: the store already holds it, so the manager is told anew.
    answer("doc_close", "main", {{"doc", doc}});
    const auto id = open("a.c", text);
    auto* manager = state_.lsp.manager();
    ASSERT_TRUE(lsp_wait_until([&] { return format::a_server_formats(*manager, "t1", id); }));

    auto whole = answer_value(format("lsp_format", id));
    EXPECT_EQ(whole["version"], 0);
    EXPECT_FALSE(whole["ranged"]);
    std::uint32_t previous = 0;
    for (const auto& change : whole["changes"]) {
        // Each change must start at or after the end of the one before it; `applied` relies on
        // that order.
        EXPECT_GE(change["from"].get<std::uint32_t>(), previous);
        previous = change["to"];
    }
    platform::SpawnOptions clang_format{.argv = {"clang-format", "--assume-filename=a.c"}};
    auto expected = platform::run_and_capture(clang_format, text);
    ASSERT_TRUE(expected);
    EXPECT_EQ(applied(text, whole["changes"]), expected->out);

    // The text is 45 characters long, so both ends are brought to 45. The range is then empty:
    // nothing changes, but the answer still counts as ranged.
    auto clamped = answer_value(format("lsp_format", id, {{"range", {5000, 7000}}}));
    EXPECT_TRUE(clamped["ranged"]);
    EXPECT_EQ(applied(text, clamped["changes"]), text);
    // Five characters are enough to have the whole first line formatted. The options are sent here
    // as a pair: tab size, then spaces.
    auto first_line = answer_value(format("lsp_format", id, {{"range", {0, 5}}, {"options", {2, true}}}));
    EXPECT_TRUE(first_line["ranged"]);
    const auto once = applied(text, first_line["changes"]);
    EXPECT_TRUE(once.starts_with("int main() { return 0; }\n")) << once;
    EXPECT_TRUE(once.ends_with("\nint  f( ){return 1;}\n")) << once;  // the second line is left as it was

    const auto plain = open("notes.txt", "x\n");
    // A file that no server handles is an ordinary case and gives a skip, not an error.
    EXPECT_EQ(answer_value(format("lsp_format", plain))["skipped"], "noServer");
}

TEST_F(Format, AServerWhoseEditsOverlapIsRefusedAndRangesGoInUtf16Columns) {
    const json edit = {
        {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 3}}}}},
        {"newText", "z"}};
    // The server sends the same edit twice. Both cover columns 0 to 3, so they overlap and the
    // answer as a whole is refused.
    const auto id = open_on_standin({{"answers", {{"textDocument/rangeFormatting", {edit, edit}}}}});
    auto error = answer_error(format("lsp_format", id, {{"range", {3, 4}}}));
    EXPECT_EQ(error["kind"], "editorProtocol");
    EXPECT_EQ(error["message"], "the language server sent edits the editor could not use");
    EXPECT_GT(error["data"]["server"].get<std::uint32_t>(), 0u);
    // The log is written by another process, so its line is waited for.
    ASSERT_TRUE(lsp_wait_until([&] { return sent_range_formatting().has_value(); }));
    auto sent = sent_range_formatting();
    // Offsets 3 and 4 enclose the y and go out as columns 3 and 4, since the emoji before it
    // counts as two units.
    EXPECT_EQ((*sent)["range"],
              json::parse(R"({"start":{"line":0,"character":3},"end":{"line":0,"character":4}})"));
    // The request carried no options, so these are the defaults.
    EXPECT_EQ((*sent)["options"], json::parse(R"({"tabSize":4,"insertSpaces":true})"));
}

TEST_F(Format, AServerThatFormatsStandsTheExternalFormatterAsideUnlessPreferred) {
    oxfmt("tr a-z A-Z\n");
    const auto id = open_on_standin(json::object(), "vtsls", "a.ts");
    auto aside = answer_value(format("format_external", id));
    // oxfmt is installed and chosen, yet it is passed over because a language server already
    // formats this document.
    EXPECT_EQ(aside["skipped"], "noFormatter");
    // The new setting counts from the next request on, without a restart.
    global_settings("[languages.prettier]\nprefer = true\n");
    // x, the emoji's two units and y make the four units that are replaced; the semicolon and line
    // feed are the same on both sides.
    EXPECT_EQ(answer_value(format("format_external", id))["changes"],
              json::parse(R"([{"from":0,"to":4,"insert":"X\ud83d\ude00Y"}])"));
}

TEST_F(Format, AServerThatFormatsOnlyRangesIsAskedForTheWholeTextAndMayTimeOut) {
    // The server receives the request but leaves it without an answer, so only the time limit ends
    // the wait.
    const auto id = open_on_standin({{"never", {"textDocument/rangeFormatting"}}});
    // The same limit applies to servers and external programs. It is shortened only after the
    // server is up.
    app_.areas.format.time_out = 1s;
    auto error = answer_error(format("lsp_format", id));
    EXPECT_EQ(error["kind"], "editorTimedOut");
    EXPECT_EQ(error["message"], "the formatter took too long and was stopped");
    ASSERT_TRUE(lsp_wait_until([&] { return sent_range_formatting().has_value(); }));
    auto sent = sent_range_formatting();
    EXPECT_EQ((*sent)["range"],
              json::parse(R"({"start":{"line":0,"character":0},"end":{"line":1,"character":0}})"));
}

}  // namespace
}  // namespace tarnwick::testing
