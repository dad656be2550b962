// The language servers in the assembled program: the documents opened, edited and moved through the
// dispatcher reach the stand-in server, the repository's settings start no program of its own until
// the project is trusted, and the lsp_* commands answer as the page expects.
#include <sys/stat.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/lsp_glue.h"
#include "editor/lsp/lsp_wait.h"
#include "editor/lsp/uri.h"
#include "support/json_lines.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Keeps what goes to the windows.
class LspEventSink final : public app::events::EventSink {
public:
    // Parses the payload on arrival, so malformed JSON fails where it is sent. The lock is needed
    // because servers can report while the test is reading.
    app::Status emit(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), json::parse(payload));
        return {};
    }
    // The target window is dropped: the tests ask which events were sent, not to whom.
    app::Status emit_to(std::string_view, std::string_view event, std::string_view payload) override {
        return emit(event, payload);
    }
    // Channel messages are accepted and not kept, so a test can't find them through `named`.
    app::Status send_channel(std::string_view, std::uint64_t, std::uint64_t, std::string_view,
                             bool) override {
        return {};
    }
    // Returns copies in order of arrival, so the caller can go on using them after the lock is
    // released while new events come in.
    std::vector<json> named(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (auto& [event, payload] : events_)
            if (event == name) out.push_back(payload);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, json>> events_;
};

class LspCommands : public AppFixture {
protected:
    LspCommands() {
        app::events::install_shell(&sink_);
        // Resolved, so that the root is spelled the same way in settings, arguments and expected
        // messages even when the temporary folder is reached through a link.
        root_ = fs::canonical(dir_.path()) / "repo";
        fs::create_directories(root_ / ".tarnwick");
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "lsp";
        // Both paths of the root are the repository itself, so no separate worktree has to be
        // created.
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
    }
    ~LspCommands() override {
        // The servers stop while the sink is still installed. The sink is then taken out before it
        // is destroyed with the other members, so no later event can reach a dead object.
        state_.lsp.stop_servers();
        app::events::install_shell(nullptr);
    }

    // The stand-in as the program the repository's settings name: it marks that it ran.
    void write_repository_server(const json& capabilities, json more = json::object()) {
        const fs::path script = dir_.path() / "script.json";
        // The log and the capabilities are merged in last and win over entries of the same name in
        // `more`, which carries the server's scripted behaviour.
        more.update({{"log", log_.string()}, {"capabilities", capabilities}});
        std::ofstream(script) << more.dump();
        fs::create_directories(root_ / "tools");
        // The marker is touched before Python starts, so it shows that the repository's program
        // was run even if the server itself fails afterwards. With `exec` the server takes the
        // shell's place, which leaves no extra process between it and the app.
        write_file(root_ / "tools" / "x", "#!/bin/sh\ntouch '" + marker_.string() + "'\nexec python3 '" +
                                              std::string(TARNWICK_SOURCE_DIR) +
                                              "/tests/editor/lsp/standin_lsp.py' --script '" +
                                              script.string() + "'\n");
        ::chmod((root_ / "tools" / "x").c_str(), 0755);
        // The server is named `mine` and serves `ini` files, which is why the tests open files
        // with that ending. The command is relative to the repository, the kind of choice that
        // needs trust.
        write_file(root_ / ".tarnwick" / "settings.json",
                   json({{"languageServers", {{"mine", {{"command", "./tools/x"}, {"languages", {"ini"}}}}}}})
                       .dump());
    }
    json open(const std::string& path) {
        // Each file starts with the same two lines, and the tests that compare document text build
        // on them.
        write_file(root_ / path, "[a]\nb = 1\n");
        return answer_value(
            answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", path}}));
    }
    std::vector<json> received(const std::string& method) {
        std::vector<json> out;
        // Reads the whole log again on each call and takes only complete lines, since the server
        // may be in the middle of writing one. Counts therefore cover the entire test, restarts
        // included.
        for (auto& entry : testing::whole_json_lines(log_)) {
            // Entries without a message and messages without a method, such as responses, are
            // passed over.
            if (entry.contains("message") && entry["message"].value("method", "") == method)
                out.push_back(entry["message"]);
        }
        return out;
    }
    json servers() { return answer_value(answer("lsp_servers", "main", {{"threadId", "t1"}})); }
    // Waits until the opened documents have been handed on. It needs the manager, so it may only
    // be called after the servers have been started.
    void settle() { state_.lsp.manager()->wait_for_documents(); }

    // Must be declared first: the environment, the log and the marker below all take their paths
    // from it.
    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv quorrel_{"QUORREL_HOME", (dir_.path() / "quorrel").string()};
    LspEventSink sink_;
    fs::path root_;
    fs::path log_ = dir_.path() / "standin.log";
    fs::path marker_ = dir_.path() / "ran";
};

TEST_F(LspCommands, BeforeTheStartEveryCommandSaysSo) {
    // The arguments are well formed, so the missing start is the one thing left to complain about.
    // The ids need not exist, because the start is checked before they are looked up.
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"lsp_servers", {{"threadId", "t1"}}},
             {"lsp_restart", {{"server", 7}}},
             {"lsp_resend", {{"server", 7}}},
             {"lsp_diagnostics", {{"threadId", "t1"}, {"doc", 7}}},
             {"lsp_resend_diagnostics", {{"threadId", "t1"}}},
             {"lsp_refresh", {{"threadId", "t1"}, {"docs", json::array()}}},
             {"lsp_will_rename_files",
              {{"threadId", "t1"}, {"root", root_.string()}, {"from", "a"}, {"to", "b"}}}}) {
        auto error = answer_error(answer(command, "main", args));
        EXPECT_EQ(error["kind"], "notImplemented") << command;
        EXPECT_EQ(error["message"], "not implemented yet: the language servers have not been started")
            << command;
    }
    // The path checks of a rename come first.
    auto error =
        answer_error(answer("lsp_will_rename_files", "main",
                            {{"threadId", "t1"}, {"root", root_.string()}, {"from", "a"}, {"to", "../b"}}));
    // `../b` leads out of the root and is refused as such even though no server has been started.
    EXPECT_EQ(error["kind"], "editorOutsideRoots");
    EXPECT_EQ(error["message"], "../b leaves the root " + root_.string());
}

TEST_F(LspCommands, TheRepositoryProgramRunsOnlyOnceTheProjectIsTrusted) {
    write_repository_server(json::object());
    app::start_language_servers(app_);
    open("a.ini");
    settle();
    // The warning comes from background work, so it is awaited and not expected as soon as the
    // document is open.
    ASSERT_TRUE(lsp_wait_until([&] { return !sink_.named("language_server_warning").empty(); }));
    auto warning = sink_.named("language_server_warning")[0];
    EXPECT_EQ(warning["name"], "mine");
    EXPECT_NE(warning["message"].get<std::string>().find("languageServers.mine.command"), std::string::npos)
        << warning.dump();
    auto list = servers();
    // A server that was held back is still listed, so that the page can show why it isn't running.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["status"], "missing");
    EXPECT_EQ(list[0]["message"], "Set the command of `mine` in Settings \u203a Language Servers");
    // Held back by the trust mark, not by a missing program: the page offers to trust the project.
    EXPECT_EQ(list[0].value("untrusted", false), true) << list.dump();
    // The real proof: the status could say `missing` although the program had run, but the marker
    // would then exist.
    EXPECT_FALSE(fs::exists(marker_));

    // A relative path is refused naming the argument; the repository itself is trusted.
    auto refused = answer("project_trust_set", "main", {{"path", "repo"}, {"trusted", true}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.json_text.find("`path`"), std::string::npos) << refused.json_text;
    ASSERT_TRUE(answer("project_trust_set", "main", {{"path", root_.string()}, {"trusted", true}}).ok);
    // Opening another document makes the server start with the trust now given.
    open("b.ini");
    settle();
    // Two opened documents are expected, so `a.ini`, opened before the trust was given, must reach
    // the server along with `b.ini`.
    ASSERT_TRUE(
        lsp_wait_until([&] { return fs::exists(marker_) && received("textDocument/didOpen").size() == 2; }));
    EXPECT_TRUE(lsp_wait_until([&] { return servers()[0]["status"] == "ready"; }));
    // The held-back entry has turned into the running one; a second entry would show the same
    // server twice.
    EXPECT_EQ(servers().size(), 1u);
    EXPECT_FALSE(servers()[0].contains("untrusted"));
}

TEST_F(LspCommands, TrustingTheProjectLetsARestartRunTheRepositoryProgram) {
    write_repository_server(json::object());
    app::start_language_servers(app_);
    open("a.ini");
    settle();
    ASSERT_TRUE(lsp_wait_until([&] { return !servers().empty() && servers()[0]["status"] == "missing"; }));
    // Taken while the server is held back. The restart below uses this id, so the entry must keep
    // it after the project is trusted.
    const auto server = servers()[0]["id"];
    // Trusted while no other document opens: Restart takes the repository's command at once.
    ASSERT_TRUE(answer("project_trust_set", "main", {{"path", root_.string()}, {"trusted", true}}).ok);
    // Without a new document, trust alone is not what the test relies on: the restart has to read
    // the command again and not reuse the empty one.
    ASSERT_TRUE(answer("lsp_restart", "main", {{"server", server}}).ok);
    EXPECT_TRUE(lsp_wait_until([&] { return fs::exists(marker_); }));
    EXPECT_TRUE(lsp_wait_until([&] { return servers()[0]["status"] == "ready"; })) << servers().dump();
}

TEST_F(LspCommands, TheSettingsViewNamesWhatAnUntrustedRepositoryMayNotChoose) {
    // The user's own settings give a shell but no language server, so the two withheld keys fall
    // back differently.
    write_file(dir_.path() / "quorrel" / "ui-state" / "editor" / "settings.toml",
               "[terminal]\nshellPath = \"/bin/bash\"\n");
    write_file(root_ / ".tarnwick" / "settings.toml",
               "[terminal]\nshellPath = \"./x.sh\"\n\n[languageServers.x]\ncommand = \"./x.sh\"\n");
    auto view = [&] { return answer_value(answer("editor_settings_get", "main", {{"threadId", "t1"}})); };
    auto untrusted = view();
    // While untrusted, the shell comes from the user's settings. The server's command has no value
    // there to fall back on and is empty.
    EXPECT_EQ(untrusted["settings"]["terminal"]["shellPath"], "/bin/bash");
    EXPECT_EQ(untrusted["settings"]["languageServers"]["x"]["command"], "");
    // The withheld keys are given as full dotted names in a fixed order, which this comparison
    // depends on.
    EXPECT_EQ(untrusted["withheld"], json({"languageServers.x.command", "terminal.shellPath"}));
    ASSERT_TRUE(answer("project_trust_set", "main", {{"path", root_.string()}, {"trusted", true}}).ok);
    auto trusted = view();
    // With trust the repository's value takes precedence over the user's, and nothing is withheld
    // any more.
    EXPECT_EQ(trusted["settings"]["terminal"]["shellPath"], "./x.sh");
    EXPECT_EQ(trusted["settings"]["languageServers"]["x"]["command"], "./x.sh");
    EXPECT_EQ(trusted["withheld"], json::array());
}

TEST_F(LspCommands, DiagnosticsAreReadPulledAndSentAgain) {
    ASSERT_TRUE(answer("project_trust_set", "main", {{"path", root_.string()}, {"trusted", true}}).ok);
    const json range = {{"start", {{"line", 0}, {"character", 1}}}, {"end", {{"line", 0}, {"character", 2}}}};
    // Has a numeric code and no source, to show what is filled in: the code 7 is answered as the
    // string "7" and the source becomes `lsp:mine`.
    const json pushed = {{"range", range}, {"severity", 2}, {"message", "pushed"}, {"code", 7}};
    // Has its own source, which must be kept, and the tag 1, which is answered as `unnecessary`.
    const json pulled = {
        {"range", range}, {"severity", 1}, {"message", "pulled"}, {"source", "own"}, {"tags", {1}}};
    // The server offers diagnostics in both ways: it pushes one when a document opens and answers
    // a pull request with the other. The same range in both shows that they are joined and not
    // taken for duplicates.
    write_repository_server(
        {{"diagnosticProvider", json::object()}},
        {{"on",
          {{"textDocument/didOpen",
            {{{"method", "textDocument/publishDiagnostics"},
              {"params", {{"uri", "$uri"}, {"diagnostics", {pushed}}}}}}}}},
         {"answers", {{"textDocument/diagnostic", {{"kind", "full"}, {"items", {pulled}}}}}}});
    app::start_language_servers(app_);
    const auto id = open("a.ini")["id"];
    settle();
    auto read = [&] { return answer("lsp_diagnostics", "main", {{"threadId", "t1"}, {"doc", id}}); };
    // The pushed and the pulled item arrive separately, so the test polls until both are there.
    ASSERT_TRUE(lsp_wait_until([&] {
        auto got = read();
        return got.ok && json::parse(got.json_text).size() == 2;
    })) << read().json_text;
    // Compares the raw text, so the order of the keys and the absence of empty fields are pinned
    // too. Severity 2 is read as `warning` and 1 as `error`, and the pushed item comes first.
    EXPECT_EQ(
        read().json_text,
        R"([{"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"severity":"warning",)"
        R"("message":"pushed","code":"7","source":"lsp:mine"},)"
        R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"severity":"error",)"
        R"("message":"pulled","source":"own","tags":["unnecessary"]}])");

    // Counted beforehand, because opening the document has already caused pulls. The exact
    // comparison below needs no wait, so the refresh must have asked the server by the time it
    // answers.
    const auto pulls = received("textDocument/diagnostic").size();
    ASSERT_TRUE(answer("lsp_refresh", "main", {{"threadId", "t1"}, {"docs", {id}}}).ok);
    EXPECT_EQ(received("textDocument/diagnostic").size(), pulls + 1);
    // The resend must add exactly one event, and that event carries both items instead of one
    // event for each.
    const auto sent = sink_.named("diagnostics").size();
    ASSERT_TRUE(answer("lsp_resend_diagnostics", "main", {{"threadId", "t1"}}).ok);
    ASSERT_EQ(sink_.named("diagnostics").size(), sent + 1);
    EXPECT_EQ(sink_.named("diagnostics").back()["items"].size(), 2u);

    // An id that is not open in the thread is an error and not an empty list, so the page can tell
    // "no problems" from "no such document".
    auto foreign = answer_error(answer("lsp_diagnostics", "main", {{"threadId", "t1"}, {"doc", 999999}}));
    EXPECT_EQ(foreign["kind"], "editorNotFound");
    EXPECT_EQ(foreign["message"], "DocId#999999 is not open in thread 't1'");
    EXPECT_EQ(foreign["data"]["path"], "t1");
    EXPECT_EQ(
        answer_error(answer("lsp_refresh", "main", {{"threadId", "nobody"}, {"docs", {id}}}))["message"],
        "thread 'nobody' is not open");
    EXPECT_EQ(answer_error(answer("lsp_resend_diagnostics", "main", {{"threadId", "nobody"}}))["kind"],
              "editorNotFound");
}

TEST_F(LspCommands, EditsMovesAndRestartReachTheServer) {
    ASSERT_TRUE(answer("project_trust_set", "main", {{"path", root_.string()}, {"trusted", true}}).ok);
    // In the language server protocol 2 stands for incremental sync, so the edit is sent as a
    // change to the open document.
    write_repository_server({{"textDocumentSync", 2}});
    app::start_language_servers(app_);
    auto doc = open("a.ini");
    const auto id = doc["id"];
    // The edit is based on the version the open returned, and it inserts four characters at the
    // very start of the text.
    ASSERT_TRUE(answer("doc_edit", "main",
                       {{"threadId", "t1"},
                        {"doc", id},
                        {"baseVersion", doc["version"]},
                        {"changes", {{{"from", 0}, {"to", 0}, {"insert", "; x\n"}}}}})
                    .ok);
    ASSERT_TRUE(lsp_wait_until([&] { return received("textDocument/didChange").size() == 1; }));
    ASSERT_TRUE(answer("fs_rename", "main",
                       {{"threadId", "t1"}, {"root", root_.string()}, {"path", "a.ini"}, {"name", "c.ini"}})
                    .ok);
    // For the server a rename is a close under the old address followed by an open under the new
    // one, which brings the count of opens to two.
    ASSERT_TRUE(lsp_wait_until([&] { return received("textDocument/didOpen").size() == 2; }));
    EXPECT_EQ(received("textDocument/didClose")[0]["params"]["textDocument"]["uri"],
              editor::lsp::path_to_file_uri(root_ / "a.ini"));
    auto reopened = received("textDocument/didOpen")[1]["params"]["textDocument"];
    EXPECT_EQ(reopened["uri"], editor::lsp::path_to_file_uri(root_ / "c.ini"));
    // The edit was never saved, yet the reopened text has it: `; x` stands before the two lines
    // written to disk. The text must therefore come from the open document and not from the file.
    EXPECT_EQ(reopened["text"], "; x\n[a]\nb = 1\n");

    const auto server = servers()[0]["id"];
    ASSERT_TRUE(answer("lsp_restart", "main", {{"server", server}}).ok);
    // The new server process knows no documents, so the open one is sent again, making the third
    // open. It goes out under its new name.
    ASSERT_TRUE(lsp_wait_until([&] { return received("textDocument/didOpen").size() == 3; }));
    EXPECT_EQ(received("textDocument/didOpen")[2]["params"]["textDocument"]["uri"],
              editor::lsp::path_to_file_uri(root_ / "c.ini"));
    // Sent again: closed first, as the server still holds it.
    ASSERT_TRUE(answer("lsp_resend", "main", {{"server", server}}).ok);
    // The fourth open, after one each for the first open, the rename and the restart.
    ASSERT_TRUE(lsp_wait_until([&] { return received("textDocument/didOpen").size() == 4; }));
    EXPECT_EQ(received("textDocument/didClose").back()["params"]["textDocument"]["uri"],
              editor::lsp::path_to_file_uri(root_ / "c.ini"));
    // An unknown server id is reported by number, in the same kind of error as an unknown
    // document.
    auto missing = answer_error(answer("lsp_restart", "main", {{"server", 999999}}));
    EXPECT_EQ(missing["kind"], "editorNotFound");
    EXPECT_EQ(missing["message"], "there is no language server ServerId#999999");
    EXPECT_EQ(answer_error(answer("lsp_servers", "main", {{"threadId", "nobody"}}))["message"],
              "thread 'nobody' is not open");
    // No server asked to hear of renames: nothing to change.
    EXPECT_EQ(answer_value(answer(
                  "lsp_will_rename_files", "main",
                  {{"threadId", "t1"}, {"root", root_.string()}, {"from", "./c.ini"}, {"to", "d.ini"}})),
              json(nullptr));
}

TEST_F(LspCommands, TheFeatureCommandsReadTheirArgumentsThenWaitForTheStart) {
    const json pos = {{"line", 0}, {"character", 0}};
    // Each entry is valid for its command, so the error about the missing start shows that its
    // arguments were read without complaint. Some use a second accepted form: a position as the
    // array `[0, 0]`, or a direction as an object with a null value.
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"lsp_hover", {{"doc", 1}, {"pos", pos}}},
             {"lsp_document_highlights", {{"doc", 1}, {"pos", pos}}},
             {"lsp_completion", {{"doc", 1}, {"pos", pos}, {"trigger", "."}}},
             {"lsp_resolve_completion", {{"doc", 1}, {"item", {{"label", "x"}}}}},
             {"lsp_inline_completion", {{"request", 3}, {"doc", 1}, {"pos", pos}, {"automatic", nullptr}}},
             {"lsp_signature_help", {{"doc", 1}, {"pos", json::array({0, 0})}}},
             {"lsp_goto", {{"doc", 1}, {"pos", pos}, {"kind", "typeDefinition"}}},
             {"lsp_implementations", {{"doc", 1}, {"positions", json::array()}}},
             {"lsp_workspace_symbols", {{"threadId", "t1"}, {"query", ""}}},
             {"lsp_semantic_tokens", {{"doc", 1}}},
             {"lsp_document_links", {{"doc", 1}}},
             {"lsp_inlay_hints", {{"doc", 1}, {"range", {{"start", pos}, {"end", pos}}}}},
             {"lsp_code_lens", {{"doc", 1}}},
             {"lsp_call_hierarchy", {{"doc", 1}, {"pos", pos}, {"direction", {{"outgoing", nullptr}}}}},
             {"lsp_type_hierarchy", {{"doc", 1}, {"pos", pos}, {"direction", "incoming"}}},
             {"lsp_references", {{"doc", 1}, {"pos", pos}, {"includeDeclaration", false}}},
             {"lsp_prepare_rename", {{"doc", 1}, {"pos", pos}}},
             {"lsp_rename", {{"request", nullptr}, {"doc", 1}, {"pos", pos}, {"newName", ""}}},
             {"lsp_virtual_document", {{"threadId", "t1"}, {"uri", "jdt://contents/a/B.class"}}},
             {"lsp_resolve_class_file", {{"threadId", "t1"}, {"path", "/x/B.class"}}}}) {
        auto error = answer_error(answer(command, "main", args));
        EXPECT_EQ(error["kind"], "notImplemented") << command;
        EXPECT_EQ(error["message"], "not implemented yet: the language servers have not been started")
            << command;
    }
    // The servers are still not started here, yet the bad argument is what gets reported.
    // Arguments are thus checked before the state of the servers.
    for (const auto& c : std::vector<RefusedArgs>{
             {"lsp_hover",
              {{"request", "1"}, {"doc", 1}, {"pos", pos}},
              "request",
              "invalid type: string \"1\", expected u32"},
             {"lsp_hover", {{"doc", 1}, {"pos", {{"line", 0}}}}, "pos", "missing field `character`"},
             {"lsp_goto",
              {{"doc", 1}, {"pos", pos}, {"kind", "Definition"}},
              "kind",
              "unknown variant `Definition`, expected one of `definition`, `declaration`, `typeDefinition`"},
             {"lsp_implementations",
              {{"doc", 1}, {"positions", {json::array({1})}}},
              "positions",
              "invalid length 1, expected struct Position with 2 elements"},
             {"lsp_call_hierarchy",
              {{"doc", 1}, {"pos", pos}, {"direction", "Incoming"}},
              "direction",
              "unknown variant `Incoming`, expected `incoming` or `outgoing`"},
             {"lsp_references",
              {{"doc", 1}, {"pos", pos}, {"includeDeclaration", 1}},
              "includeDeclaration",
              "invalid type: integer `1`, expected a boolean"},
         })
        expect_refused_args(answer(c.command, "main", c.args), c);
    // With `doc` left out, the error is a plain JSON string naming the key and the command, not an
    // object with a `kind`.
    auto missing = answer("lsp_completion", "main", {{"pos", pos}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.json_text, json("invalid args `doc` for command `lsp_completion`: command "
                                      "lsp_completion missing required key doc")
                                     .dump());
}

TEST_F(LspCommands, EditorCancelEndsAHoverThatWaits) {
    ASSERT_TRUE(answer("project_trust_set", "main", {{"path", root_.string()}, {"trusted", true}}).ok);
    write_repository_server({{"hoverProvider", true}}, {{"never", {"textDocument/hover"}}});
    app::start_language_servers(app_);
    const auto id = open("a.ini")["id"];
    settle();
    ASSERT_TRUE(lsp_wait_until([&] { return !servers().empty() && servers()[0]["status"] == "ready"; }));
    const json hover_args = {{"request", 77}, {"doc", id}, {"pos", {{"line", 0}, {"character", 1}}}};
    // `call` returns while the command is still running, where `answer` would wait for a reply
    // that never comes. The reply is collected after the cancel.
    auto [known, reply] = call("lsp_hover", "main", hover_args);
    ASSERT_TRUE(known);
    // Cancelling only once the server has received the hover makes sure that a request really is
    // in flight.
    ASSERT_TRUE(lsp_wait_until([&] { return !received("textDocument/hover").empty(); }));
    // The number 77 links the two commands: the cancel names the `request` value the hover was
    // sent with.
    ASSERT_TRUE(answer("editor_cancel", "main", {{"request", 77}}).ok);
    auto error = answer_error(reply->wait());
    EXPECT_EQ(error["kind"], "editorCancelled");
    EXPECT_EQ(error["message"], "the request was cancelled");
    // The cancel must also reach the server, or it would go on working on a hover nobody waits
    // for.
    ASSERT_TRUE(lsp_wait_until([&] { return !received("$/cancelRequest").empty(); }));
}

// The page asks about a document as soon as its open answers, while the document may still be queued
// for its servers (here: a server already running, each file asked at once).
TEST_F(LspCommands, ADocumentJustOpenedIsAskedAboutNotCalledNotOpen) {
    ASSERT_TRUE(answer("project_trust_set", "main", {{"path", root_.string()}, {"trusted", true}}).ok);
    write_repository_server({{"hoverProvider", true}},
                            {{"answers", {{"textDocument/hover", {{"contents", "a hover"}}}}}});
    app::start_language_servers(app_);
    open("a.ini");
    settle();
    // With the server ready, a failing hover below can only come from the new document and not
    // from a slow start.
    ASSERT_TRUE(lsp_wait_until([&] { return !servers().empty() && servers()[0]["status"] == "ready"; }));
    const json at = {{"line", 0}, {"character", 1}};
    // There is deliberately no `settle` between the open and the hover. Whether the document is
    // still queued at that moment depends on timing, so forty new files give the race many chances
    // to show.
    for (int i = 0; i < 40; ++i) {
        const auto id = open("b" + std::to_string(i) + ".ini")["id"];
        auto hover = answer("lsp_hover", "main", {{"doc", id}, {"pos", at}});
        // Fatal, so the first file that is refused ends the loop and its number is in the message.
        ASSERT_TRUE(hover.ok) << "file " << i << ": " << hover.json_text;
        EXPECT_EQ(answer_value(hover)["contents"], "a hover") << "file " << i;
    }
    // A document that was never opened is still refused, and at once.
    const auto asked = std::chrono::steady_clock::now();
    auto missing = answer_error(answer("lsp_hover", "main", {{"doc", 999999}, {"pos", at}}));
    EXPECT_EQ(missing["kind"], "editorNotFound");
    EXPECT_EQ(missing["message"], "DocId#999999 is not open");
    // A document still on its way may be waited for, but an id that was never opened must be
    // refused in less than that waiting time.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, editor::lsp::kRegistrationWait);
}

}  // namespace
}  // namespace tarnwick::testing
