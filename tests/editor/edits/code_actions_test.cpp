// Code actions and server commands through the dispatcher: Debian's clangd for a fix-it applied in
// place, a tweak whose edit the server asks us to apply and which comes back as a workspace edit,
// and an action refused once the document moved on; a stand-in "gopls" for interactive forms and
// for commands run at the same time; stand-in TypeScript servers for the indentation a document's
// actions are asked in.
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/lsp_glue.h"
#include "editor/lsp/lsp_wait.h"
#include "editor/lsp/requests/code_actions.h"
#include "editor/lsp/uri.h"
#include "settings/layers.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace lsp = editor::lsp;

// Builds a range on a single line, with zero-based line and character and an exclusive end, as the
// language server protocol counts them. For instance range(2, 11, 17) covers `c + 41` in the third
// line of kMain, while equal `from` and `to` make an empty range, a bare cursor.
json range(std::uint32_t line, std::uint32_t from, std::uint32_t to) {
    return {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}};
}

// The constructor leaves the language servers stopped: a test first writes whatever settings it
// needs, then calls start_language_servers, and only then opens documents, because open() waits
// for a server to attach.
class CodeActions : public AppFixture {
protected:
    CodeActions() {
        app::events::install_shell(nullptr);
        fs::create_directories(root_);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "actions";
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
    }
    // Runs before the members are destroyed, so the servers stop while the temporary directory and
    // the redirected environment still exist.
    ~CodeActions() override { state_.lsp.stop_servers(); }

    // Writes the file, opens it through the dispatcher, and waits until exactly one server is
    // attached. Later helpers count on that single handle. A timeout is recorded with EXPECT,
    // since ASSERT can't be used in a function that returns a value, so the id comes back even
    // then.
    std::uint32_t open(const std::string& path, const std::string& text) {
        write_file(root_ / path, text);
        auto view = answer_value(
            answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", path}}));
        const auto id = view["id"].get<std::uint32_t>();
        EXPECT_TRUE(lsp_wait_until(
            [&] {
                auto servers = lsp::document_servers(*state_.lsp.manager(), id);
                return servers && servers->handles.size() == 1;
            },
            120s));
        return id;
    }
    // Reads the open document and not the file on disk, so an edit that was never saved shows up
    // here. A document without a view gives an empty string.
    std::string text_of(std::uint32_t doc) {
        auto view = state_.documents.find_store_for_document(doc)->document_view(doc);
        return view ? view->text : std::string();
    }
    // Call only after open() has returned for this document: at(0) throws when no server is
    // attached.
    std::uint32_t server_of(std::uint32_t doc) {
        return lsp::document_servers(*state_.lsp.manager(), doc)->handles.at(0).id;
    }
    // The first action whose command is `command`, asked until one is listed.
    json action_named(std::uint32_t doc, const json& where, const std::string& command) {
        json found;
        std::string last;
        EXPECT_TRUE(lsp_wait_until(
            [&] {
                // Asks afresh on each round, because a server still parsing the file may answer
                // with an error or a list without the wanted action. Both count as "not yet", and
                // the last reply is kept for the failure message.
                auto got = answer("lsp_code_action_query", "main", {{"doc", doc}, {"range", where}});
                last = got.json_text;
                if (!got.ok) return false;
                const json list = json::parse(got.json_text);
                // In the protocol a listed entry may also be a bare command, whose `command` is a
                // string; the is_object test passes over those.
                for (const auto& action : list["actions"])
                    if (action.contains("command") && action["command"].is_object() &&
                        action["command"].value("command", "") == command) {
                        found = action;
                        return true;
                    }
                return false;
            },
            120s))
            << last;
        // Still null after a timeout, which is why callers check is_object() before they use it.
        return found;
    }
    // A Go file served by the stand-in "gopls" with `script`.
    std::uint32_t open_on_gopls(json script) {
        script["log"] = gopls_log_.string();
        const auto file = dir_.path() / "gopls.json";
        std::ofstream(file) << script.dump();
        auto path = editor::settings::editor_settings_path();
        EXPECT_TRUE(path);
        write_file(*path, "[languageServers.gopls]\ncommand = \"python3\"\nargs = [\"" +
                              std::string(TARNWICK_SOURCE_DIR) +
                              "/tests/editor/lsp/standin_lsp.py\", \"--script\", \"" + file.string() +
                              "\"]\n");
        app::start_language_servers(app_);
        return open("main.go", "package main\n");
    }
    std::vector<json> gopls_requests(const std::string& method) {
        std::vector<json> out;
        std::ifstream in(gopls_log_);
        for (std::string line; std::getline(in, line);) {
            // Parsing without exceptions turns a half-written last line into a discarded value,
            // for which contains() is false, so the log can be read while the server is still
            // writing to it. Entries keep the log's order, so back() on the result is the latest
            // request.
            auto entry = json::parse(line, nullptr, false);
            if (entry.contains("message") && entry["message"].value("method", "") == method)
                out.push_back(entry["message"]);
        }
        return out;
    }

    // Declared first because the initialisers below build their paths from it; being destroyed
    // last, it also outlives the variables that point into it.
    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv quorrel_{"QUORREL_HOME", (dir_.path() / "quorrel").string()};
    ScopedEnv cache_{"XDG_CACHE_HOME", (dir_.path() / "cache").string()};
    // canonical() needs a path that exists, so it is applied to the temporary directory and "repo"
    // is appended before the constructor creates it. With symbolic links resolved, the path can be
    // compared as text with those in returned edits.
    fs::path root_ = fs::canonical(dir_.path()) / "repo";
    fs::path gopls_log_ = dir_.path() / "gopls.log";
};

// Line 9 lacks its semicolon (clangd reports it at the start of line 10); line 2 holds an expression clangd
// can extract to a variable.
constexpr std::string_view kMain =
    "int f(bool c) {\n"
    "  if (c) {\n"
    "    return c + 41;\n"
    "  } else {\n"
    "    return 2;\n"
    "  }\n"
    "}\n"
    "\n"
    "int main() {\n"
    "  int x = 1\n"
    "  return f(x);\n"
    "}\n";

// The three steps share one document and depend on their order: the tweak must leave the text
// alone, the typed line makes the first fix stale, and the last fix works on the shifted text.
TEST_F(CodeActions, ClangdFixesInPlaceAndHandsATweakBackAsAWorkspaceEdit) {
    app::start_language_servers(app_);
    const auto doc = open("main.cpp", std::string(kMain));

    // The tweak's edit was asked for through workspace/applyEdit, refused, and comes back.
    json extract = action_named(doc, range(2, 11, 17), "clangd.applyTweak");
    ASSERT_TRUE(extract.is_object());
    auto edit =
        answer_value(answer("lsp_execute_command", "main", {{"doc", doc}, {"command", extract["command"]}}));
    ASSERT_EQ(edit["files"].size(), 1u) << edit.dump();
    EXPECT_EQ(edit["files"][0]["path"], (root_ / "main.cpp").string());
    EXPECT_FALSE(edit["files"][0]["edits"].empty());
    EXPECT_EQ(text_of(doc), kMain) << "nothing applied yet";

    // Listed, then typed into: the action no longer fits and nothing changes.
    json fix = action_named(doc, {{"start", {9, 0}}, {"end", {10, 8}}}, "clangd.applyFix");
    ASSERT_TRUE(fix.is_object());
    // A listed action carries the id of the server that offered it and the document version it was
    // listed at. The version doubles below as the base of the edit.
    EXPECT_EQ(fix["server"], server_of(doc));
    const auto version = fix[std::string(lsp::kActionVersionMember)].get<std::uint32_t>();
    // Inserting one line at offset 0 both raises the document's version and moves all of kMain
    // down by one line, so the positions in the action already listed would now be off by one.
    ASSERT_TRUE(answer("doc_edit", "main",
                       {{"doc", doc},
                        {"baseVersion", version},
                        {"changes", {{{"from", 0}, {"to", 0}, {"insert", "// x\n"}}}}})
                    .ok);
    const std::string typed = "// x\n" + std::string(kMain);
    auto refused = answer_error(answer("lsp_apply_code_action", "main", {{"doc", doc}, {"action", fix}}));
    EXPECT_EQ(refused["kind"], "editorOutOfSync");
    EXPECT_EQ(text_of(doc), typed);

    // Listed again once clangd has looked at the new text: the fix lands in the open document and
    // nothing comes back.
    ASSERT_TRUE(lsp_wait_until(
        [&] {
            auto stored = state_.lsp.manager()->document_diagnostics("t1", doc);
            return stored && std::ranges::any_of(*stored, [](const auto& d) { return d.start_line == 11; });
        },
        120s));
    // The same span as before, one line further down: 9 to 10 has become 10 to 11.
    fix = action_named(doc, {{"start", {10, 0}}, {"end", {11, 8}}}, "clangd.applyFix");
    auto applied = answer("lsp_apply_code_action", "main", {{"doc", doc}, {"action", fix}});
    ASSERT_TRUE(applied.ok) << applied.json_text;
    // A null answer means there is no workspace edit left for the caller to apply, in contrast to
    // the tweak above; the change is looked for in the document itself.
    EXPECT_EQ(applied.json_text, "null");
    EXPECT_NE(text_of(doc).find("  int x = 1;\n"), std::string::npos) << text_of(doc);
}

TEST_F(CodeActions, GoplsFormsReadTheirFieldsAndRefuseWhatTheyCannotShow) {
    const json field = {{"id", "name"},
                        {"description", "New name"},
                        {"required", true},
                        {"type", {{"kind", "string"}}},
                        {"default", "x"}};
    // "command" is listed second among the kinds, so support for resolving commands has to be
    // found by searching the list and not by looking at its first entry.
    const json capabilities = {
        {"executeCommandProvider", {{"commands", {"gopls.doit"}}}},
        {"experimental", {{"interactiveResolveProvider", {{"kinds", {"other", "command"}}}}}}};
    // Differs from `field` only in its kind, so the refusal of "badtype" can come from nothing
    // else.
    json other_kind = field;
    other_kind["type"]["kind"] = "number";
    const auto doc = open_on_gopls(
        {{"capabilities", capabilities},
         {"answers_by_arg0",
          {{"command/resolve",
            {{"good",
              {{"command", "gopls.doit2"},
               {"title", "ignored"},
               {"arguments", {"good", 1}},
               {"formFields", {field}},
               {"formAnswers", {{{"id", "name"}, {"value", "y"}}}}}},
             {"badtype",
              {{"command", "gopls.doit"},
               {"arguments", json::array()},
               {"formFields", {field, field, other_kind}},
               {"formAnswers", json::array()}}},
             {"noanswers",
              {{"command", "gopls.doit"}, {"arguments", json::array()}, {"formFields", json::array()}}}}}}}});
    const auto server = server_of(doc);
    // Left out, `answers` is sent as null, as for a form that is being asked for the first time.
    auto ask = [&](const std::string& which, json answers = nullptr) {
        return answer("lsp_resolve_command", "main",
                      {{"doc", doc},
                       {"server", server},
                       {"command", {{"title", "Do it"}, {"command", "gopls.doit"}, {"arguments", {which}}}},
                       {"answers", answers}});
    };
    auto form = answer_value(ask("good"));
    // The result mixes both sides: the title stays the caller's "Do it" although the reply says
    // "ignored", while the command name and arguments are the server's. A field loses its `type`,
    // and gains a null `error` because the reply gave none.
    EXPECT_EQ(form,
              (json{{"command", {{"title", "Do it"}, {"command", "gopls.doit2"}, {"arguments", {"good", 1}}}},
                    {"formFields",
                     {{{"id", "name"},
                       {"description", "New name"},
                       {"required", true},
                       {"default", "x"},
                       {"error", nullptr}}}},
                    {"formAnswers", {{{"id", "name"}, {"value", "y"}}}}}));
    // Null answers reach the server as an empty array, never as null; answers that were given, as
    // in the next request, are passed on unchanged.
    EXPECT_EQ(gopls_requests("command/resolve").back()["params"]["formAnswers"], json::array());
    answer_value(ask("good", {{{"id", "name"}, {"value", "z"}}}));
    EXPECT_EQ(gopls_requests("command/resolve").back()["params"]["formAnswers"],
              (json{{{"id", "name"}, {"value", "z"}}}));
    // Two string fields come before the number field, so one unsupported field anywhere is enough
    // to refuse the whole form.
    EXPECT_EQ(answer_error(ask("badtype"))["message"], "unsupported command input type");
    // This reply has an empty list of fields, which is accepted, but no `formAnswers` at all. The
    // missing member is reported as null, whereas the empty array in "good"'s request is a proper
    // sequence.
    EXPECT_EQ(answer_error(ask("noanswers"))["message"],
              "invalid command form (answers): invalid type: null, expected a sequence");
    // An id other than that of the server attached to the document; the error names the command
    // and not the id.
    auto unknown = answer_error(answer(
        "lsp_resolve_command", "main",
        {{"doc", doc}, {"server", server + 7}, {"command", {{"title", "t"}, {"command", "gopls.doit"}}}}));
    EXPECT_EQ(unknown["message"], "no language server provides command `gopls.doit`");
}

TEST_F(CodeActions, CommandsRunAtOnceEachGetTheirOwnEdits) {
    const auto doc = open_on_gopls(
        {{"capabilities", {{"executeCommandProvider", {{"commands", {"gopls.apply"}}}}}},
         {"delays", {{"workspace/executeCommand", 0.3}}},
         {"before_answer",
          {{"workspace/executeCommand",
            {{{"id", 0}, {"method", "workspace/applyEdit"}, {"params", {{"edit", "$arg0"}}}}}}}}});
    // A workspace edit that names its own file: for "a.go" it inserts "// a.go" and a newline at
    // the very start. Neither file is ever created, as the edits are only handed back.
    auto edit_of = [&](const std::string& file) {
        return json{{"changes",
                     {{lsp::path_to_file_uri(root_ / file),
                       {{{"range", range(0, 0, 0)}, {"newText", "// " + file + "\n"}}}}}}};
    };
    auto run = [&](const std::string& file) {
        return answer(
            "lsp_execute_command", "main",
            {{"doc", doc},
             {"command", {{"title", "Apply"}, {"command", "gopls.apply"}, {"arguments", {edit_of(file)}}}}});
    };
    auto first = std::async(std::launch::async, run, "a.go");
    auto second = std::async(std::launch::async, run, "b.go");
    // The pairs hold pointers because a future can't be copied out of an initializer list.
    for (auto [future, file] : {std::pair{&first, "a.go"}, std::pair{&second, "b.go"}}) {
        auto got = answer_value(future->get());
        // Exactly one file for each command: two would mean that both edits were collected into
        // one answer, none that the edit went to the other.
        ASSERT_EQ(got["files"].size(), 1u) << got.dump();
        EXPECT_EQ(got["files"][0]["path"], (root_ / file).string());
        EXPECT_EQ(got["files"][0]["edits"][0]["newText"], std::string("// ") + file + "\n");
    }
    EXPECT_EQ(gopls_requests("workspace/executeCommand").size(), 2u);
}

// The TypeScript servers indent a refactoring's edits from their settings, one value for every file:
// each action of a document is asked after the settings were given its indentation, as Reformat
// sends it, and only when they held another. typescript-language-server applies them to the file
// only when a hover or the like asks, so one is asked first.
struct IndentedServer {
    std::string server;
    // A JSON pointer into the `settings` of workspace/didChangeConfiguration.
    std::string settings;  // where the indentation sits in its settings
    bool hovers;
};

class IndentedActions : public CodeActions, public ::testing::WithParamInterface<IndentedServer> {};

TEST_P(IndentedActions, EachDocumentsIndentationIsGivenBeforeItsActions) {
    const auto& c = GetParam();
    {
        const auto log = dir_.path() / (c.server + ".log");
        const json script = {
            {"log", log.string()},
            {"capabilities",
             {{"codeActionProvider", true},
              {"hoverProvider", true},
              {"executeCommandProvider", {{"commands", {"_typescript.applyRefactoring"}}}}}},
            {"answers", {{"textDocument/codeAction", json::array()}, {"textDocument/hover", nullptr}}},
            {"delays", {{"textDocument/codeAction", 0.05}}}};
        const auto file = dir_.path() / (c.server + ".json");
        std::ofstream(file) << script.dump();
        const std::string standin = "command = \"python3\"\nargs = [\"" + std::string(TARNWICK_SOURCE_DIR) +
                                    "/tests/editor/lsp/standin_lsp.py\", \"--script\", \"" + file.string() +
                                    "\"]\n";
        auto path = editor::settings::editor_settings_path();
        ASSERT_TRUE(path);
        // To get typescript-language-server, vtsls is given a path that can't be started; to get
        // vtsls its own entry is enough. Either way open() expects a single server.
        write_file(*path, c.server == "vtsls" ? "[languageServers.vtsls]\n" + standin
                                              : "[languageServers.vtsls]\ncommand = \"/nonexistent/vtsls\"\n"
                                                "[languageServers.typescript-language-server]\n" +
                                                    standin);
        app::start_language_servers(app_);
        const auto two = open("two.ts", "export function f() {\n  return 1;\n}\n");
        const auto tabs = open("tabs.ts", "export function g() {\n\treturn 1;\n}\n");
        const json two_spaces = {{"tabSize", 2}, {"insertSpaces", true}};
        const json tab = {{"tabSize", 4}, {"insertSpaces", false}};
        auto list = [&](std::uint32_t doc, const json& indent) {
            return answer("lsp_code_action_query", "main",
                          {{"doc", doc}, {"range", range(0, 0, 0)}, {"indent", indent}});
        };
        const json command = {
            {"title", "Extract"}, {"command", "_typescript.applyRefactoring"}, {"arguments", json::array()}};
        // The messages of interest in the order the server read them: the indentation its settings
        // were given, and each action asked with its file.
        struct Seen {
            std::string method;
            std::string file;  // the document's, for an action or a hover
            json indent;       // the settings' indentation, for a change of them
        };
        // Reads the whole log again on every call. As the log only grows, an earlier result is a
        // prefix of a later one, which the index comparison near the end relies on.
        auto seen = [&] {
            std::vector<Seen> out;
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);) {
                auto entry = json::parse(line, nullptr, false);
                if (!entry.contains("message") || !entry["message"].contains("method")) continue;
                const auto& m = entry["message"];
                const std::string method = m["method"];
                const json::json_pointer at(c.settings);
                // Changes of settings that don't hold the indentation at the expected place are
                // left out, so the expected list needs no entry for them.
                if (method == "workspace/didChangeConfiguration" && m["params"]["settings"].contains(at)) {
                    const auto& format = m["params"]["settings"].at(at);
                    EXPECT_EQ(format["indentSize"], format["tabSize"]);
                    // Translated back into the names the requests use, so it can be compared
                    // directly with `two_spaces` and `tab`.
                    out.push_back({method,
                                   "",
                                   {{"tabSize", format["indentSize"]},
                                    {"insertSpaces", format["convertTabsToSpaces"]}}});
                } else if (method == "textDocument/codeAction" || method == "textDocument/hover") {
                    const std::string uri = m["params"]["textDocument"]["uri"];
                    // Keeps what follows the last slash, so a URI ending in "/repo/two.ts" becomes
                    // "two.ts".
                    out.push_back({method, uri.substr(uri.rfind('/') + 1), nullptr});
                } else if (method == "workspace/executeCommand" &&
                           m["params"]["command"] == "_typescript.applyRefactoring") {
                    out.push_back({method, "", nullptr});
                }
            }
            return out;
        };
        auto methods = [&] {
            std::vector<std::string> out;
            for (const auto& s : seen()) out.push_back(s.method + (s.file.empty() ? "" : " " + s.file));
            return out;
        };
        const std::string config = "workspace/didChangeConfiguration";
        const std::string hover = "textDocument/hover";
        const std::string action = "textDocument/codeAction";

        // Asked twice with the same indentation: the second must cause no further change of
        // settings.
        ASSERT_TRUE(list(two, two_spaces).ok);
        ASSERT_TRUE(list(two, two_spaces).ok);
        ASSERT_TRUE(list(tabs, tab).ok);
        // The settings now hold the tabs of the other document, so running a command for two.ts
        // has to bring its two spaces back first.
        ASSERT_TRUE(answer("lsp_execute_command", "main",
                           {{"doc", two}, {"command", command}, {"indent", two_spaces}})
                        .ok);
        // A document asked without its indentation changes nothing.
        ASSERT_TRUE(answer("lsp_code_action_query", "main", {{"doc", tabs}, {"range", range(0, 0, 0)}}).ok);
        std::vector<std::string> expected;
        auto add = [&](std::vector<std::string> more) {
            expected.insert(expected.end(), more.begin(), more.end());
        };
        add({config});
        if (c.hovers) add({hover + " two.ts"});
        // Two actions in a row with no settings between them, then the change made for tabs.ts.
        add({action + " two.ts", action + " two.ts", config});
        if (c.hovers) add({hover + " tabs.ts"});
        add({action + " tabs.ts", config});
        if (c.hovers) add({hover + " two.ts"});
        // The last action for tabs.ts follows with no change in front, although the settings still
        // hold two spaces, because that request named no indentation.
        add({"workspace/executeCommand", action + " tabs.ts"});
        EXPECT_EQ(methods(), expected);
        const auto first = seen();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.front().indent, two_spaces);

        // Asked at once for both documents, each still sees its own.
        std::vector<std::future<KeptReply::Answer>> runs;
        // Even rounds ask for two.ts and odd ones for tabs.ts, four each, so requests that want
        // different settings compete for the same server.
        for (int i = 0; i < 8; ++i)
            runs.push_back(
                std::async(std::launch::async, list, i % 2 ? tabs : two, i % 2 ? tab : two_spaces));
        for (auto& run : runs) EXPECT_TRUE(run.get().ok);
        json told;
        std::size_t actions = 0;
        const auto all = seen();
        // Replays the log from its beginning, so that `told` holds the indentation in force when
        // the concurrent part starts. The settings are left at two spaces, and a first request for
        // two.ts would need no new change.
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto& s = all[i];
            if (s.method == config) told = s.indent;
            // Actions from the first part are skipped only after `told` is updated. Its last one,
            // for tabs.ts without an indentation, ran under two spaces and would fail the check
            // below.
            if (s.method != action || i < first.size()) continue;
            ++actions;
            EXPECT_EQ(told, s.file == "two.ts" ? two_spaces : tab) << s.file;
        }
        // Guards against a loop that checked nothing: all eight concurrent requests must have
        // reached the server.
        EXPECT_EQ(actions, 8u);
    }
}

INSTANTIATE_TEST_SUITE_P(TypeScript, IndentedActions,
                         ::testing::Values(IndentedServer{"vtsls", "/vtsls/typescript/format", false},
                                           IndentedServer{"typescript-language-server", "/typescript/format",
                                                          true}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the server's own name, with its hyphens, can't serve.
                             // `hovers` is enough to tell the two apart.
                             return info.param.hovers ? std::string("TypescriptLanguageServer")
                                                      : std::string("Vtsls");
                         });

}  // namespace
}  // namespace tarnwick::testing
