// What the workbench does with a server's own messages, one handler and one record at a time:
// configuration sections, progress, user messages, refreshes, refused edits, published and pulled
// diagnostics, the event payloads, and failures as editor errors.
#include <gtest/gtest.h>

#include "editor/lsp/errors.h"
#include "editor/lsp/handlers.h"
#include "editor/lsp/lsp_range.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {
namespace {

using nlohmann::json;

using testing::lsp_range;

// Drives the language-server handlers with hand-made records and messages, without a server
// process. The first tests call plain functions through tables of cases, one row per rule. The
// LspHandler tests share one server record of generation 1: a ServerHandler changes that record
// and emits events into a sink, and take() returns and empties what the sink gathered. A check
// therefore sees just the events since the take() before it, so the order of calls within a test
// matters. Handlers built with generation 0 play the connection before a restart.
TEST(LspConfiguration, SectionsResolveByNameThenByWalkThenFromTheRoot) {
    // The names clangd and python occur both at the top and under "settings", with different
    // contents, so each expected result shows which level was used.
    const json value =
        json::parse(R"({"clangd": {"own": 1}, "settings": {"clangd": {"root": 2}, "python": {"lint": true},
        "nothing": null, "": {"empty": 3}}, "python": {"x": 0}, "a.b": 5, "plain": {"": 9}})");
    const json root = value["settings"];
    struct Case {
        std::string what;
        json item;
        json expected;
    };
    // The server's own name is looked up under "settings" first, so "clangd" gives {"root": 2} and
    // not {"own": 1}. Other sections are walked from the top: "python.x" finds 0 there.
    // "python.lint" fails at the top, starts again under "settings" and finds true. "plain."
    // splits into "plain" and an empty name, which gives 9, while "python." finds no empty member
    // at either level and gives null.
    const std::vector<Case> cases = {
        {"an empty item", json::object(), value},
        {"an empty section", {{"section", ""}}, value},
        {"a section that is a number", {{"section", 4}}, value},
        {"not an object", 3, value},
        {"the server's name", {{"section", "clangd"}}, root["clangd"]},
        {"a walk from the value", {{"section", "python.x"}}, 0},
        {"a walk from the root", {{"section", "python.lint"}}, true},
        {"settings and a member of the root", {{"section", "settings.python"}}, root["python"]},
        {"a path in neither", {{"section", "java.home"}}, nullptr},
        {"a member that is null", {{"section", "settings.nothing"}}, nullptr},
        {"a trailing dot", {{"section", "plain."}}, 9},
        {"a trailing dot that falls back", {{"section", "python."}}, nullptr},
        {"a dot inside a member's name is a separator", {{"section", "a.b"}}, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_configuration({{"items", json::array({c.item})}}, "clangd", value),
                  json::array({c.expected}))
            << c.what;
    // The server's own name falls back to the whole value when the root lacks it.
    const json without = json::parse(R"({"clangd": {"own": 1}, "settings": {}})");
    // The answer is the whole value with both of its members, not the {"own": 1} that a walk from
    // the top would have found.
    EXPECT_EQ(resolve_configuration({{"items", {{{"section", "clangd"}}}}}, "clangd", without),
              json::array({without}));
    // Items that are absent or not an array give an empty array, not an error.
    EXPECT_EQ(resolve_configuration(json::object(), "clangd", value), json::array());
    EXPECT_EQ(resolve_configuration({{"items", json::object()}}, "clangd", value), json::array());
    // Sections that resolve to nothing still take their place as null, so the answer has one entry
    // per item and a server can match them by position.
    EXPECT_EQ(resolve_configuration({{"items", {{{"section", "x"}}, {{"section", "y"}}, {{"section", "z"}}}}},
                                    "clangd", value),
              json::array({nullptr, nullptr, nullptr}));
}

TEST(LspFailures, EachFailureBecomesItsEditorError) {
    struct Case {
        AppError failure;
        std::string kind, message;
        json data;
    };
    // The same code -32800 leads to three kinds, told apart by the message: a time-out, a closed
    // connection, or a plain cancellation. The codes -32801 and -32802 count as cancelled too,
    // while -32601 becomes a protocol error that names the server. The data differs as well: a
    // read-only document is given by number, but a document not found or failing otherwise by the
    // path text "DocId#7".
    const std::vector<Case> cases = {
        {document_failure("gone", DocumentFailure::not_found),
         "editorNotFound",
         "gone",
         {{"path", "DocId#7"}}},
        {document_failure(doc_not_open_text(7), DocumentFailure::not_found),
         "editorNotFound",
         "DocId#7 is not open",
         {{"path", "DocId#7"}}},
        {document_failure("locked", DocumentFailure::read_only), "editorReadOnly", "locked", {{"doc", 7}}},
        {document_failure("disk", DocumentFailure::other), "editorIo", "disk", {{"path", "DocId#7"}}},
        {server_unavailable("not running", 3), "editorUnavailable", "not running", {{"server", 3}}},
        {server_answer_failure(rpc_error(-32800, "textDocument/hover timed out"), 3), "editorTimedOut",
         "textDocument/hover timed out", json::object()},
        {server_answer_failure(rpc_error(-32800, std::string(kConnectionClosed)), 3),
         "editorUnavailable",
         std::string(kConnectionClosed),
         {{"server", 3}}},
        {server_answer_failure(rpc_error(-32800, "cancelled by the server"), 3), "editorCancelled",
         "cancelled by the server", json::object()},
        {server_answer_failure(rpc_error(-32802, "modified"), 3), "editorCancelled", "modified",
         json::object()},
        {server_answer_failure(rpc_error(-32801, "content modified"), 3), "editorCancelled",
         "content modified", json::object()},
        {server_answer_failure(rpc_error(-32601, "method not found: x"), 3),
         "editorProtocol",
         "method not found: x",
         {{"server", 3}}},
        {protocol_failure("unreadable answer", 3), "editorProtocol", "unreadable answer", {{"server", 3}}},
        {cancelled_failure(), "editorCancelled", "the request was cancelled", json::object()},
    };
    for (const auto& c : cases) {
        // The second argument is the document's id, which is where the 7 in the expected data
        // comes from; the 3 is the server's id and travels inside the failure.
        const AppError error = language_server_error(c.failure, 7);
        EXPECT_EQ(error.kind_name(), c.kind) << c.message;
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.data(), c.data) << c.message;
    }
    const AppError stale = language_server_error(out_of_sync_failure(7), 7);
    EXPECT_EQ(stale.kind_name(), "editorOutOfSync");
    EXPECT_EQ(stale.message(), "DocId#7 changed while the answer was computed; ask again");
    EXPECT_EQ(stale.data()["doc"], 7);
}

TEST(LspDiagnosticRecords, ProtocolDiagnosticsReadAsStored) {
    // Lays the extra members over a smallest valid diagnostic, so each case varies one thing. A
    // member already there would be replaced, since update() overwrites equal keys.
    auto read = [](json extra) {
        json value = {{"range", lsp_range(1, 2, 3, 4)}, {"message", "m"}};
        value.update(extra);
        return read_protocol_diagnostic(value);
    };
    // A severity outside the known numbers, such as 7, and one left out both read as error, so
    // such a diagnostic is kept at the highest level and not dropped.
    EXPECT_EQ(read({{"severity", 4}})->severity, DiagnosticSeverity::hint);
    EXPECT_EQ(read({{"severity", 7}})->severity, DiagnosticSeverity::error);
    EXPECT_EQ(read(json::object())->severity, DiagnosticSeverity::error);
    // Codes are stored as text. An integer becomes its decimal digits with the sign, so 404 and
    // "404" can't be told apart afterwards.
    EXPECT_EQ(read({{"code", 404}})->code, "404");
    EXPECT_EQ(read({{"code", -7}})->code, "-7");
    EXPECT_EQ(read({{"code", "E1"}})->code, "E1");
    // Tags keep the order in which they were sent, and the unknown 5 is skipped without refusing
    // the diagnostic.
    EXPECT_EQ(read({{"tags", {2, 5, 1}}})->tags,
              (std::vector<DiagnosticTag>{DiagnosticTag::deprecated, DiagnosticTag::unnecessary}));
    // A missing message makes the diagnostic unreadable, and so does a code that is neither an
    // integer nor text, such as 1.5 below.
    EXPECT_FALSE(read_protocol_diagnostic({{"range", lsp_range(0, 0, 0, 0)}}));
    EXPECT_FALSE(read({{"code", 1.5}}));
    // One unreadable item fails the whole list. The first item here is good, yet nothing of it is
    // returned.
    EXPECT_FALSE(read_protocol_diagnostics(
        json::array({{{"range", lsp_range(0, 0, 0, 1)}, {"message", "a"}}, {{"message", "b"}}})));

    // The page's form: members in order, code, source and tags only when there are some.
    auto plain = diagnostic_json(*read(json::object()));
    // Comparing the dumped text pins the order of the members as well as their values. A plain
    // nlohmann::json object would sort its keys and put message before range.
    EXPECT_EQ(plain.dump(), R"({"range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}},)"
                            R"("severity":"error","message":"m"})");
    // The stored form shows through here: severity 2 is written as "warning", code 9 as the text
    // "9" and tag 1 by its name.
    auto full = diagnostic_json(*read({{"severity", 2}, {"code", 9}, {"source", "cc"}, {"tags", {1}}}));
    EXPECT_EQ(full.dump(),
              R"({"range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}},)"
              R"("severity":"warning","message":"m","code":"9","source":"cc","tags":["unnecessary"]})");
}

TEST(LspDiagnosticRecords, TheMergeKeepsThePushedFirstAndEachOnce) {
    // Makes a diagnostic on a single line whose other fields keep their defaults, so two of them
    // differ by line, message or source alone.
    auto d = [](std::uint32_t line, std::string message, std::optional<std::string> source = std::nullopt) {
        StoredDiagnostic out;
        out.start_line = out.end_line = line;
        out.message = std::move(message);
        out.source = std::move(source);
        return out;
    };
    auto combined = combine_diagnostics({d(1, "a"), d(2, "b")}, {d(2, "b", "other"), d(3, "c"), d(3, "c")});
    ASSERT_EQ(combined.size(), 3u);
    EXPECT_EQ(combined[0].message, "a");
    EXPECT_EQ(combined[1].message, "b");
    EXPECT_EQ(combined[1].source, std::nullopt);
    EXPECT_EQ(combined[2].message, "c");

    // The last argument of store() tells a pulled list (true) from a pushed one (false). The two
    // are kept apart and merged for each result, so replacing one leaves the other alone.
    DiagnosticsStore store;
    auto first = store.store("t", "/p", 1, "lsp:one", {d(1, "a"), d(2, "b")}, false).combined;
    EXPECT_EQ(first.items.size(), 2u);
    // An item without a source of its own is given the name of the list it came in; the item
    // marked "own" below keeps its source.
    EXPECT_EQ(first.items[0].source, "lsp:one");
    // Pushed a and b with pulled b and new make three, since b is in both lists.
    EXPECT_EQ(
        store.store("t", "/p", 1, "lsp:one", {d(2, "b"), d(4, "new", "own")}, true).combined.items.size(),
        3u);
    // An empty push keeps what was pulled.
    auto after = store.store("t", "/p", 1, "lsp:one", {}, false).combined;
    ASSERT_EQ(after.items.size(), 2u);
    EXPECT_EQ(after.items[1].source, "own");
    EXPECT_TRUE(store.latest_report("t", "/p", 1));
    // With the pushed list already empty, an empty pull leaves nothing, and the path then no
    // longer appears among the thread's diagnostics.
    EXPECT_EQ(store.store("t", "/p", 1, "lsp:one", {}, true).combined.items.size(), 0u);
    EXPECT_TRUE(store.of_thread("t").empty());
}

TEST(LspEvents, PayloadsCarryExactlyTheirMembers) {
    struct Case {
        LspEvent event;
        std::string name;
        json payload;
    };
    StoredDiagnostic item;
    item.message = "m";
    // An optional message that isn't set leaves its member out, but an empty one is still written
    // as "", as is an empty installTool. The server id 4294967295 is the largest 32-bit unsigned
    // value and would turn negative if it passed through a signed 32-bit number. A refresh carries
    // no thread, and the 1 given to DocumentDiagnostics doesn't reach the page.
    const std::vector<Case> cases = {
        {DocumentDiagnostics{"t", "/p/a.c", 1, "lsp:clangd", {}},
         "diagnostics",
         {{"threadId", "t"}, {"path", "/p/a.c"}, {"source", "lsp:clangd"}, {"items", json::array()}}},
        {DocumentDiagnostics{"t", "/p/a.c", 1, "lsp:clangd", {item}},
         "diagnostics",
         {{"threadId", "t"},
          {"path", "/p/a.c"},
          {"source", "lsp:clangd"},
          {"items",
           json::array({{{"range", lsp_range(0, 0, 0, 0)}, {"severity", "error"}, {"message", "m"}}})}}},
        {ServerStatusInfo{"t", 2, "clangd", ServerStatus::busy, std::nullopt},
         "language_server",
         {{"threadId", "t"}, {"server", 2}, {"name", "clangd"}, {"status", "busy"}}},
        {ServerStatusInfo{"t", 2, "clangd", ServerStatus::missing, ""},
         "language_server",
         {{"threadId", "t"}, {"server", 2}, {"name", "clangd"}, {"status", "missing"}, {"message", ""}}},
        {LanguageServerRemoved{"t", 4294967295u},
         "language_server_removed",
         {{"threadId", "t"}, {"server", 4294967295u}}},
        {LspRefresh{3, RefreshKind::code_lens}, "lsp_refresh", {{"server", 3}, {"kind", "codeLens"}}},
        {LanguageServerWarning{"t", 3, "pylsp", "held back", ""},
         "language_server_warning",
         {{"threadId", "t"},
          {"server", 3},
          {"name", "pylsp"},
          {"message", "held back"},
          {"installTool", ""}}},
        {LspMessage{"t", 3, ServerMessageKind::warning, "careful"},
         "lsp_message",
         {{"threadId", "t"}, {"server", 3}, {"kind", "warning"}, {"message", "careful"}}},
    };
    // Whole objects are compared, so a member too many fails just as a missing one does.
    for (const auto& c : cases) {
        EXPECT_EQ(lsp_event_name(c.event), c.name);
        EXPECT_EQ(lsp_event_payload(c.event), c.payload) << c.name;
    }
}

// One server record behind a handler of its current generation, with the events it emits.
class LspHandler : public ::testing::Test {
protected:
    LspHandler() {
        // The sink captures the fixture and parses each payload at once, so text that isn't JSON
        // throws here. It shares mutex_ with take().
        events_->sink = [this](std::string_view name,
                               std::string_view payload) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex_);
            emitted_.emplace_back(std::string(name), json::parse(payload));
            return {};
        };
        LanguageServerConfig definition;
        definition.name = "clangd";
        definition.settings = json::parse(R"({"settings": {"clangd": {"fallbackFlags": ["-x"]}}})");
        server_ = std::make_shared<LanguageServer>(ServerKey{"t", "/work/proj", "clangd"}, 9, definition);
        // No handshake runs in these tests, so the state it would leave is set by hand. The
        // generation has to equal the 1 given to the handlers, or they would be taken for handlers
        // of an older connection and change nothing.
        server_->generation = 1;
        server_->initialized = true;
        server_->status = ServerStatus::ready;
    }
    // Emptying the list while the lock is held means that no event can be returned twice or lost
    // between reading and clearing.
    std::vector<std::pair<std::string, json>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(emitted_, {});
    }
    std::mutex mutex_;
    std::vector<std::pair<std::string, json>> emitted_;
    std::shared_ptr<ManagerEvents> events_ = std::make_shared<ManagerEvents>();
    std::shared_ptr<LanguageServer> server_;
};

TEST_F(LspHandler, ProgressMakesTheServerBusyUntilEveryTokenEnded) {
    ServerHandler handler(events_, server_, 1);
    auto progress = [&](json token, std::string kind) {
        handler.on_notification("$/progress", {{"token", token}, {"value", {{"kind", kind}}}});
    };
    progress(5, "begin");
    // The progress has no title, so the busy event has no message member.
    EXPECT_EQ(take(), (std::vector<std::pair<std::string, json>>{
                          {"language_server",
                           {{"threadId", "t"}, {"server", 9}, {"name", "clangd"}, {"status", "busy"}}}}));
    // A second begin changes no status and so sends no event. The report for "7", which was never
    // begun, doesn't count as a running progress, or the server would stay busy after "other"
    // ends. Ending "5" still leaves "other" running.
    progress("other", "begin");
    progress("7", "report");
    progress("5", "end");  // the integer 5 and the string "5" name one progress
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(server_->status, ServerStatus::busy);
    progress("other", "end");
    auto ended = take();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].second["status"], "ready");
    // These two notifications carry no token and no params, yet they make the server busy and
    // ready again just as a begin and an end do.
    handler.on_notification("angular/projectLoadingStart", nullptr);
    EXPECT_EQ(server_->status, ServerStatus::busy);
    handler.on_notification("angular/projectLoadingFinish", nullptr);
    EXPECT_EQ(server_->status, ServerStatus::ready);
    // Drops the events of the two loading notifications, so that the check below sees only what
    // the old handler might send.
    take();
    // A handler of the connection before a restart changes nothing.
    ServerHandler old(events_, server_, 0);
    old.on_notification("$/progress", {{"token", 1}, {"value", {{"kind", "begin"}}}});
    old.on_notification("window/showMessage", {{"type", 1}, {"message", "old"}});
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(server_->status, ServerStatus::ready);
}

TEST_F(LspHandler, ABusyServerNamesItsOldestTitledProgressAndHowLongItRan) {
    const auto t0 = std::chrono::steady_clock::now();
    using std::chrono::seconds;
    // Times are offsets from one t0, so the running times come out exact without waiting. The
    // returned flag says whether the change is to be told now. The report's fields are begin, end,
    // title and message, in that order.
    auto update = [&](std::string token, ProgressReport report, std::chrono::steady_clock::duration at) {
        return update_progress(*server_, 1, token, report, t0 + at);
    };
    // shown_message() is called with the record's mutex held, while update_progress() above is
    // called without it.
    auto shown = [&](std::chrono::steady_clock::duration at) {
        std::lock_guard lock(server_->mutex);
        return shown_message(*server_, t0 + at).value_or("(none)");
    };
    // As gopls on a module its Go cannot load: a progress begun and never ended.
    EXPECT_TRUE(update("load", {true, false, "Error loading workspace", "go.mod:3: invalid go version"}, {}));
    EXPECT_FALSE(update("later", {true, false, std::nullopt, std::nullopt}, seconds(1)));  // names nothing
    // Only the larger units are shown and the rest is cut off, not rounded: 125 s is 2 min with 5
    // s dropped, and 3 h 5 min 9 s loses its 9 s.
    const std::vector<std::pair<std::chrono::steady_clock::duration, std::string>> times = {
        {seconds(0), "0 s"},
        {seconds(59), "59 s"},
        {seconds(125), "2 min"},
        {seconds(3 * 3600 + 5 * 60 + 9), "3 h 5 min"},
    };
    for (const auto& [at, ran] : times)
        EXPECT_EQ(shown(at),
                  "Error loading workspace, running for " + ran + ": go.mod:3: invalid go version");
    // What it says now is kept at once, and told at most once a second.
    EXPECT_FALSE(update("load", {false, false, std::nullopt, "still"}, std::chrono::milliseconds(500)));
    EXPECT_EQ(shown(seconds(1)), "Error loading workspace, running for 1 s: still");
    EXPECT_TRUE(update("load", {false, false, std::nullopt, "again"}, seconds(2)));
    EXPECT_FALSE(update("load", {false, false, std::nullopt, "again"}, seconds(9)));  // nothing new
    // Ended, the one left names nothing; a message of the record's own wins.
    EXPECT_TRUE(update("load", {false, true, std::nullopt, std::nullopt}, seconds(10)));
    EXPECT_EQ(server_->status, ServerStatus::busy);
    EXPECT_EQ(shown(seconds(10)), "(none)");
    // "later" began earlier but has no title, so it is passed over for "Indexing". Without a
    // message the text ends after the running time, with no colon.
    EXPECT_TRUE(update("other", {true, false, "Indexing", std::nullopt}, seconds(11)));
    EXPECT_EQ(shown(seconds(12)), "Indexing, running for 1 s");
    server_->message = "its own";
    EXPECT_EQ(shown(seconds(12)), "its own");
    // The handler takes the title and message from the protocol's value (begun before the others'
    // made-up times, it is the oldest).
    server_->message.reset();
    ServerHandler handler(events_, server_, 1);
    take();
    handler.on_notification(
        "$/progress",
        {{"token", 1}, {"value", {{"kind", "begin"}, {"title", "Loading"}, {"message", "go.mod"}}}});
    auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second["message"], "Loading, running for 0 s: go.mod");
}

TEST_F(LspHandler, UserMessagesAreSentAsTheirKind) {
    ServerHandler handler(events_, server_, 1);
    struct Case {
        json params;
        std::string kind, message;
    };
    // Types 1 to 4 have their own kinds. A number outside them, a fraction or a missing type
    // becomes log, and a message that is missing or isn't text becomes empty, so a malformed
    // notification is still shown.
    const std::vector<Case> cases = {
        {{{"type", 1}}, "error", ""},
        {{{"type", 2}, {"message", "w"}}, "warning", "w"},
        {{{"type", 3}, {"message", "i"}}, "info", "i"},
        {{{"type", 4}, {"message", "l"}}, "log", "l"},
        {{{"type", -1}, {"message", "n"}}, "log", "n"},
        {{{"type", 1.5}, {"message", "f"}}, "log", "f"},
        {{{"message", 3}}, "log", ""},
    };
    for (const auto& c : cases) {
        handler.on_notification("window/showMessage", c.params);
        auto sent = take();
        ASSERT_EQ(sent.size(), 1u) << c.params.dump();
        EXPECT_EQ(sent[0].first, "lsp_message");
        EXPECT_EQ(sent[0].second,
                  json({{"threadId", "t"}, {"server", 9}, {"kind", c.kind}, {"message", c.message}}))
            << c.params.dump();
    }
    // The server waits for an answer to this one. It gets null, meaning that no action was chosen,
    // and the text is sent to the page like any other message.
    EXPECT_EQ(handler.on_request("window/showMessageRequest", {{"type", 2}, {"message", "pick"}}),
              json(nullptr));
    EXPECT_EQ(take()[0].second["kind"], "warning");
}

TEST_F(LspHandler, RequestsAreAnsweredAndEditsNeverApplied) {
    ServerHandler handler(events_, server_, 1);
    auto refused = handler.on_request("workspace/applyEdit", {{"edit", {{"changes", json::object()}}}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->dump(), R"({"applied":false,"failureReason":")" + std::string(kEditRefused) + R"("})");
    {
        std::lock_guard lock(server_->edit_previews_mutex);
        // Setting the optional turns on the collecting of edits. From here on they are recorded
        // under this mutex, and the answer gives another reason for not applying them.
        server_->edit_previews.emplace();
    }
    ASSERT_TRUE(handler.on_request("workspace/applyEdit", {{"edit", {{"n", 1}}}}));
    auto previewed = handler.on_request("workspace/applyEdit", {{"edit", {{"n", 2}}}});
    // The server is still told of a failure while previews are collected, and the edits are kept
    // in the order they came.
    EXPECT_EQ((*previewed)["failureReason"], kEditPreviewed);
    EXPECT_EQ(json(*server_->edit_previews), json::parse(R"([{"n": 1}, {"n": 2}])"));

    // "clangd" is this server's own name, so it is looked up under "settings" of the definition
    // given in the fixture.
    EXPECT_EQ(handler.on_request("workspace/configuration", {{"items", {{{"section", "clangd"}}}}}),
              json::parse(R"([{"fallbackFlags": ["-x"]}])"));
    EXPECT_EQ(handler.on_request("workspace/configuration", json::object()), json::array());
    EXPECT_EQ(handler.on_request("workspace/workspaceFolders", nullptr),
              json::array({{{"uri", path_to_file_uri("/work/proj")}, {"name", "proj"}}}));
    EXPECT_EQ(handler.on_request("window/showDocument", {{"uri", "file:///x"}}), json({{"success", false}}));
    // These are answered with null so that the server can go on, but they send no event. The
    // diagnostic refresh is among them, unlike the three refreshes below.
    for (const char* quiet : {"workspace/diagnostic/refresh", "window/workDoneProgress/create",
                              "client/registerCapability", "client/unregisterCapability"})
        EXPECT_EQ(handler.on_request(quiet, json::object()), json(nullptr)) << quiet;
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(handler.on_request("workspace/semanticTokens/refresh", nullptr), json(nullptr));
    EXPECT_EQ(handler.on_request("workspace/inlayHint/refresh", nullptr), json(nullptr));
    EXPECT_EQ(handler.on_request("workspace/codeLens/refresh", nullptr), json(nullptr));
    auto refreshes = take();
    ASSERT_EQ(refreshes.size(), 3u);
    EXPECT_EQ(refreshes[0],
              (std::pair<std::string, json>{"lsp_refresh", {{"server", 9}, {"kind", "semanticTokens"}}}));
    // The kind is the page's name and not the method's: inlayHint in the request becomes
    // inlayHints.
    EXPECT_EQ(refreshes[1].second["kind"], "inlayHints");
    EXPECT_EQ(refreshes[2].second["kind"], "codeLens");
    auto unknown = handler.on_request("workspace/foo", nullptr);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(rpc_display(unknown.error()), "method not found: workspace/foo (-32601)");

    // A root without a last component has no name.
    auto top = std::make_shared<LanguageServer>(ServerKey{"t", "/", "clangd"}, 10, LanguageServerConfig{});
    EXPECT_EQ(ServerHandler(events_, top, 0).on_request("workspace/workspaceFolders", nullptr)->at(0)["name"],
              json(nullptr));
}

TEST_F(LspHandler, PublicationsAreStoredPerPathOrDropped) {
    ServerHandler handler(events_, server_, 1);
    const std::string a = path_to_file_uri("/work/proj/a.c"), b = path_to_file_uri("/work/proj/b.c");
    auto item = [](int line, json severity) {
        return json{{"range", lsp_range(line, 0, line, 1)}, {"message", "m"}, {"severity", severity}};
    };
    handler.on_notification("textDocument/publishDiagnostics",
                            {{"uri", a}, {"diagnostics", json::array({item(0, 1), item(1, 7)})}});
    handler.on_notification("textDocument/publishDiagnostics",
                            {{"uri", b}, {"diagnostics", json::array({item(0, 2)})}});
    // Each publication gives one event for its own path. The unknown severity 7 arrives as error,
    // and the items get the source "lsp:clangd" because they had none.
    auto stored = take();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].second["path"], "/work/proj/a.c");
    EXPECT_EQ(stored[0].second["source"], "lsp:clangd");
    EXPECT_EQ(stored[0].second["items"][1]["severity"], "error");
    EXPECT_EQ(stored[0].second["items"][1]["source"], "lsp:clangd");

    // Not a file, no uri: ignored.
    handler.on_notification("textDocument/publishDiagnostics",
                            {{"uri", "untitled:1"}, {"diagnostics", json::array()}});
    handler.on_notification("textDocument/publishDiagnostics", {{"diagnostics", json::array()}});
    EXPECT_TRUE(take().empty());
    // One malformed item clears that path's list; the other path keeps its own.
    handler.on_notification(
        "textDocument/publishDiagnostics",
        {{"uri", a}, {"diagnostics", json::array({item(0, 1), {{"message", "no range"}}})}});
    // The good first item is lost along with the malformed one. The event with an empty list is
    // still sent, so that the page removes what it showed for this path.
    auto cleared = take();
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].second["items"], json::array());
    ASSERT_EQ(events_->diagnostics.of_thread("t").size(), 1u);
    EXPECT_EQ(events_->diagnostics.of_thread("t")[0].path, "/work/proj/b.c");
    // A publication still in flight from the connection before a restart is dropped.
    ServerHandler(events_, server_, 0)
        .on_notification("textDocument/publishDiagnostics",
                         {{"uri", a}, {"diagnostics", json::array({item(0, 1)})}});
    EXPECT_TRUE(take().empty());

    // Pull reports: only "full" ones count; a malformed item empties the pulled list.
    accept_pull_report(*events_, *server_, "/work/proj/b.c", {{"kind", "unchanged"}, {"resultId", "1"}});
    EXPECT_TRUE(take().empty());
    accept_pull_report(*events_, *server_, "/work/proj/b.c",
                       {{"kind", "full"}, {"items", json::array({item(5, 1), {{"bad", true}}})}});
    auto pulled = take();
    ASSERT_EQ(pulled.size(), 1u);
    EXPECT_EQ(pulled[0].second["items"].size(), 1u);  // the pushed one stays
}

}  // namespace
}  // namespace tarnwick::editor::lsp
