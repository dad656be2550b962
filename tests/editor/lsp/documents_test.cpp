// The manager with real servers: the stand-in (standin_lsp.py) for what reaches a server and in
// which order, Debian's gopls and clangd for the files of a real project.
#include <signal.h>

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "code_languages/embedded.h"
#include "editor/lsp/lsp_wait.h"
#include "editor/lsp/manager.h"
#include "editor/lsp/requests/assist.h"
#include "editor/lsp/requests/requests.h"
#include "editor/lsp/standin_manager.h"
#include "editor/lsp/uri.h"
#include "settings/language_tools.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Adds nothing to its base. It gives these tests a suite name of their own and serves as the base
// of the fixture for real servers.
class LspDocuments : public StandinManager {};

TEST_F(LspDocuments, HandshakeThenSettingsThenWhatWaitedDuringTheStart) {
    // The answer to `initialize` is held back for one second, which leaves time to open and edit
    // the document while the server is still starting.
    use_standins(
        {{"slow", {{"delays", {{"initialize", 1.0}}}, {"capabilities", {{"textDocumentSync", 2}}}}}});
    // The settings are in place before the document is opened, so they are known when the server
    // starts.
    set_settings({{"languageServers", {{"slow", {{"settings", {{"a", 1}}}}}}}});
    auto id = open(root_ / "one.sl", "abc");
    edit(id, 0, 1, "X");  // while the server still starts
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("slow", "textDocument/didChange").size() == 1; }));
    // The settings must arrive before the first document, so that the server treats it under the
    // right configuration. What happened during the start follows in the order it was made.
    EXPECT_EQ(methods("slow"), (std::vector<std::string>{"initialized", "workspace/didChangeConfiguration",
                                                         "textDocument/didOpen", "textDocument/didChange"}));
    EXPECT_EQ(received("slow", "workspace/didChangeConfiguration")[0]["params"],
              json::parse(R"({"settings": {"a": 1}})"));
    // Made before anyone knew how the server wants changes: the whole text, which every server takes.
    auto change = received("slow", "textDocument/didChange")[0]["params"];
    // The opening was version 1 and the edit made version 2. The queued change keeps that number
    // although it is sent later.
    EXPECT_EQ(change["textDocument"]["version"], 2);
    EXPECT_EQ(change["contentChanges"], json::parse(R"([{"text": "Xbc"}])"));
    EXPECT_EQ(status_of("slow"), "ready");
}

TEST_F(LspDocuments, NoSettingsNoConfigurationPush) {
    use_standins({{"plain", json::object()}});
    open(root_ / "one.sl", "abc");
    // The document is opened after the point where the settings would be pushed, so once it has
    // arrived, a missing push is final.
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("plain", "textDocument/didOpen").size() == 1; }));
    EXPECT_EQ(methods("plain"), (std::vector<std::string>{"initialized", "textDocument/didOpen"}));
}

TEST_F(LspDocuments, EachChangeToAReadyServerCarriesTheVersionItMade) {
    use_standins({{"plain", {{"capabilities", {{"textDocumentSync", 2}}}}}});
    auto id = open(root_ / "one.sl", "abc");
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("plain", "textDocument/didOpen").size() == 1; }));
    // An edit made before the server is ready would be sent in the form used during the start, so
    // the test waits for readiness first.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return status_of("plain") == "ready"; }));
    edit(id, 0, 1, "X");
    edit(id, 1, 2, "Y");
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("plain", "textDocument/didChange").size() == 2; }));
    const auto changes = received("plain", "textDocument/didChange");
    // The opening carries version 1, and the edits carry 2 and 3. Each message has the version its
    // own edit produced, not the latest one at the time of sending.
    EXPECT_EQ(received("plain", "textDocument/didOpen")[0]["params"]["textDocument"]["version"], 1);
    EXPECT_EQ(changes[0]["params"]["textDocument"]["version"], 2);
    EXPECT_EQ(changes[1]["params"]["textDocument"]["version"], 3);
}

TEST_F(LspDocuments, SyncKindsAndSaveVariants) {
    // One row gives a server's declared `textDocumentSync` and what that server must then receive.
    // All rows are served by the same document and the same edit.
    struct Case {
        std::string what;
        json sync;
        json change;  // the contentChanges sent, or null for no didChange
        json save;    // the didSave params but the document, or null for no didSave
    };
    // Both forms describe one edit that turns `abc` into `Xbc`: the first as the full new text,
    // the second as the replaced range.
    const json whole = json::parse(R"([{"text": "Xbc"}])");
    const json edits = json::parse(
        R"([{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}}, "text": "X"}])");
    // In the protocol 0 means no changes, 1 the full text and 2 ranges. A server that declares
    // nothing gets the full text, while one that declares an object without `change` gets no
    // changes. A save is sent only when declared, and its text only with `includeText`.
    const std::vector<Case> cases = {
        {"none", 0, nullptr, nullptr},
        {"full by number", 1, whole, nullptr},
        {"incremental by number", 2, edits, nullptr},
        {"absent", nullptr, whole, nullptr},
        {"an object without change", json::parse(R"({"openClose": true, "save": true})"), nullptr,
         json::object()},
        {"full with the saved text", json::parse(R"({"change": 1, "save": {"includeText": true}})"), whole,
         json{{"text", "Xbc"}}},
        {"incremental, save without text", json::parse(R"({"change": 2, "save": {}})"), edits,
         json::object()},
        {"save false", json::parse(R"({"change": 2, "save": false})"), edits, nullptr},
    };
    std::vector<std::pair<std::string, json>> servers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        json capabilities = json::object();
        // For the absent case the key is left out altogether, which is not the same as sending it
        // with a null value.
        if (!cases[i].sync.is_null()) capabilities["textDocumentSync"] = cases[i].sync;
        // The name is made from the row's index, so the checks below find the server of row 3 as
        // `s3`.
        servers.emplace_back("s" + std::to_string(i), json{{"capabilities", capabilities}});
    }
    use_standins(servers);
    auto id = open(root_ / "one.sl", "abc");
    // Every server has to be ready, or the edit would reach some of them in the form used during
    // the start, whatever they declared.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return all_ready(cases.size()); }));
    edit(id, 0, 1, "X");
    manager_->document_saved(id, "Xbc");
    close(id);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "s" + std::to_string(i);
        // The close is the last message of the sequence. Once it is in, a change or save that has
        // not arrived will not come, so the checks for absence are reliable. Servers that take no
        // changes still hear of the close.
        ASSERT_TRUE(testing::lsp_wait_until([&] {
            return received(name, "textDocument/didClose").size() == 1;
        })) << cases[i].what;
        const auto uri = path_to_file_uri(root_ / "one.sl");
        auto changes = received(name, "textDocument/didChange");
        if (cases[i].change.is_null()) {
            EXPECT_TRUE(changes.empty()) << cases[i].what;
        } else {
            ASSERT_EQ(changes.size(), 1u) << cases[i].what;
            EXPECT_EQ(changes[0]["params"]["contentChanges"], cases[i].change) << cases[i].what;
        }
        // A save goes out as a message of its own, so a server can want changes without saves, or
        // saves without changes.
        auto saves = received(name, "textDocument/didSave");
        if (cases[i].save.is_null()) {
            EXPECT_TRUE(saves.empty()) << cases[i].what;
        } else {
            ASSERT_EQ(saves.size(), 1u) << cases[i].what;
            // The row holds only what the declaration adds to the message. The document's URI is
            // the same for all rows and is put in here.
            json expected = cases[i].save;
            expected["textDocument"] = {{"uri", uri}};
            EXPECT_EQ(saves[0]["params"], expected) << cases[i].what;
        }
    }
}

TEST_F(LspDocuments, FallbackOnlyWhenTheFirstProgramIsMissing) {
    // The language is built by hand because it needs one server whose program does not exist and
    // one marked as the fallback.
    languages::LanguageConfig language;
    language.id = "sl";
    language.extensions = {"sl"};
    languages::LanguageServerConfig first;
    first.name = "first";
    first.command = "no-such-language-server";
    languages::LanguageServerConfig fallback;
    fallback.name = "fallback";
    fallback.command = "python3";
    fallback.args = standin_args("fallback", json::object());
    fallback.fallback = true;
    language.language_servers = {first, fallback};
    make_manager(std::make_shared<languages::LanguageRegistry>(std::vector{language}));
    open(root_ / "one.sl", "abc");
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("fallback", "textDocument/didOpen").size() == 1; }));
    // The first server stays in the list as missing, beside the fallback that took over its work.
    EXPECT_EQ(status_of("first"), "missing");

    // With the first one's program found, the fallback is not started.
    set_settings({{"languageServers",
                   {{"first", {{"command", "python3"}, {"args", standin_args("first", json::object())}}}}}});
    // A second root is needed, because the fallback already runs for the first one and could not
    // show there that it was not started.
    fs::create_directories(dir_.path() / "other");
    {
        // The roots are shared with the manager's threads, so they are replaced under the lock.
        std::lock_guard lock(mutex_);
        roots_ = {dir_.path() / "other"};
    }
    open(dir_.path() / "other" / "two.sl", "abc");
    // Two openings are expected: `one.sl`, which the first server takes on once its program can be
    // found, and `two.sl` from the new root.
    ASSERT_TRUE(testing::lsp_wait_until([&] {
        return received("first", "textDocument/didOpen").size() == 2;
    })) << servers().dump();
    manager_->wait_for_documents();
    auto list = servers();
    // The single entry is the fallback started earlier for the first root. A second one would mean
    // that it was started for the new root too.
    EXPECT_EQ(std::ranges::count_if(list, [](const json& s) { return s["name"] == "fallback"; }), 1);
}

TEST_F(LspDocuments, TheListingSaysWhichProvidersTheServerOffers) {
    // The capabilities cover each form a provider can take: true, an object of options, false and
    // null. One more is nested below `experimental`.
    use_standins({{"srv",
                   {{"capabilities",
                     {{"textDocumentSync", 2},
                      {"hoverProvider", true},
                      {"renameProvider", {{"prepareProvider", true}}},
                      {"referencesProvider", false},
                      {"inlayHintProvider", nullptr},
                      {"experimental", {{"fooProvider", true}}}}}}}});
    open(root_ / "one.sl", "abc");
    ASSERT_TRUE(testing::lsp_wait_until([&] { return all_ready(1); })) << servers().dump();
    // Offered means a top-level provider that is true or an object. False and null count as not
    // offered, the nested one is not looked for, and `textDocumentSync` is not a provider.
    EXPECT_EQ(servers()[0]["offers"], json::parse(R"(["hoverProvider", "renameProvider"])"));
}

TEST_F(LspDocuments, AServerThatNeverRanIsRemovedWhenSwitchedOff) {
    languages::LanguageConfig language;
    language.id = "sl";
    language.extensions = {"sl"};
    languages::LanguageServerConfig absent;
    absent.name = "absent";
    absent.command = "no-such-language-server";
    absent.install_hint = "install it";
    language.language_servers = {absent};
    make_manager(std::make_shared<languages::LanguageRegistry>(std::vector{language}));
    open(root_ / "one.sl", "abc");
    manager_->wait_for_documents();
    ASSERT_EQ(status_of("absent"), "missing");
    // The definition's install hint becomes the message shown for the missing server.
    EXPECT_EQ(servers()[0]["message"], "install it");
    // A server that never answered `initialize` has said nothing of what it offers.
    EXPECT_FALSE(servers()[0].contains("offers"));
    // There is no process to stop, yet the entry must leave the list and the removal must be
    // announced, just as for a server that ran.
    set_settings({{"languageServers", {{"absent", {{"enabled", false}}}}}});
    EXPECT_EQ(servers(), json::array());
    EXPECT_EQ(events("language_server_removed").size(), 1u);
}

TEST_F(LspDocuments, SettingsChangesPushRestartOrRemove) {
    use_standins({{"srv", json::object()}});
    auto id = open(root_ / "one.sl", "abc");
    ASSERT_TRUE(testing::lsp_wait_until([&] { return received("srv", "textDocument/didOpen").size() == 1; }));
    // The id is remembered to show that a restart keeps it.
    const auto first_id = servers()[0]["id"];

    // Only the settings differ, so the running process is told of them and stays alive; the start
    // count below is still 1.
    set_settings({{"languageServers", {{"srv", {{"settings", {{"x", 1}}}}}}}});
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] { return received("srv", "workspace/didChangeConfiguration").size() == 1; }));
    EXPECT_EQ(starts("srv"), 1u);

    // Other arguments: the same server (same id) started again, the document given to it anew.
    set_settings({{"languageServers", {{"srv", {{"settings", {{"x", 1}}}, {"args", more_args("srv")}}}}}});
    // Arguments are fixed when a process starts, so changing them needs a new one. The new process
    // knows no documents and has to be given the open one again.
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] { return starts("srv") == 2 && received("srv", "textDocument/didOpen").size() == 2; }));
    EXPECT_EQ(servers()[0]["id"], first_id);
    EXPECT_EQ(status_of("srv"), "ready");

    set_settings({{"languageServers", {{"srv", {{"enabled", false}}}}}});
    EXPECT_EQ(servers(), json::array());
    auto removed = events("language_server_removed");
    ASSERT_EQ(removed.size(), 1u);
    // The removal is announced under the same id that the server had before its restart.
    EXPECT_EQ(removed[0], json({{"threadId", "t1"}, {"server", first_id}}));
    // The first shutdown belongs to the restart and the second to switching the server off: both
    // end the process in the orderly way.
    EXPECT_TRUE(testing::lsp_wait_until([&] { return received("srv", "shutdown").size() == 2; }));
    // The document is held by no server any more; an edit reaches nobody.
    EXPECT_EQ(manager_->change_need(id), ChangeNeed::nothing);
}

TEST_F(LspDocuments, ARestartAfterACrashGetsTheDocumentsAgain) {
    use_standins({{"fragile", {{"exit_on", "textDocument/didOpen"}}}});
    open(root_ / "one.sl", "abc");
    // The counts are lower bounds, because further crashes and restarts may happen between two
    // looks at the log.
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] { return starts("fragile") >= 2 && received("fragile", "textDocument/didOpen").size() >= 2; }));
    auto opens = received("fragile", "textDocument/didOpen");
    // The second process gets the same URI, version and text as the first: a crash does not change
    // the document.
    EXPECT_EQ(opens[0]["params"], opens[1]["params"]);
}

TEST_F(LspDocuments, MovedDocumentClosesTheOldNameAndOpensTheNew) {
    use_standins({{"srv", {{"capabilities", {{"textDocumentSync", 2}}}}}});
    auto id = open(root_ / "old.sl", "abc");
    ASSERT_TRUE(testing::lsp_wait_until([&] { return received("srv", "textDocument/didOpen").size() == 1; }));
    // The move gives the new path together with a version and the text, because the protocol has
    // no rename for an open document and the new name has to be opened from scratch.
    manager_->document_moved(id, root_ / "new.sl", 1, "abc");
    ASSERT_TRUE(testing::lsp_wait_until([&] { return received("srv", "textDocument/didOpen").size() == 2; }));
    // The old name is closed before the new one is opened, so the server never holds the same
    // document under two names.
    EXPECT_EQ(methods("srv"), (std::vector<std::string>{"initialized", "textDocument/didOpen",
                                                        "textDocument/didClose", "textDocument/didOpen"}));
    EXPECT_EQ(received("srv", "textDocument/didClose")[0]["params"]["textDocument"]["uri"],
              path_to_file_uri(root_ / "old.sl"));
    EXPECT_EQ(received("srv", "textDocument/didOpen")[1]["params"]["textDocument"]["uri"],
              path_to_file_uri(root_ / "new.sl"));
    // The edit and the close use the same `id` as before the move. The checks below show that both
    // are sent under the new name.
    edit(id, 0, 1, "X");
    close(id);
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("srv", "textDocument/didClose").size() == 2; }));
    EXPECT_EQ(received("srv", "textDocument/didChange")[0]["params"]["textDocument"]["uri"],
              path_to_file_uri(root_ / "new.sl"));
    EXPECT_EQ(received("srv", "textDocument/didClose")[1]["params"]["textDocument"]["uri"],
              path_to_file_uri(root_ / "new.sl"));
}

TEST_F(LspDocuments, AWaitForAVersionEndsOnceTheServersWereToldOfIt) {
    use_standins({{"srv", {{"capabilities", {{"textDocumentSync", 2}}}}}});
    auto id = open(root_ / "one.sl", "abc");
    ASSERT_TRUE(testing::lsp_wait_until([&] { return received("srv", "textDocument/didOpen").size() == 1; }));
    // The last argument is asked whether the caller has given up. This one never does, so only the
    // version or the limit can end the wait.
    const auto never = [] { return false; };
    // Version 1 went out with the opening, so the wait succeeds at once, even with a limit of
    // zero.
    EXPECT_TRUE(manager_->wait_until_told(id, 1, 0ms, never));
    // The wait blocks its thread, so it runs on another one while this thread makes the edit it
    // waits for. The long limit keeps it from running out by itself.
    auto told = std::async(std::launch::async, [&] { return manager_->wait_until_told(id, 2, 60s, never); });
    // Nothing made version 2 yet: the wait holds.
    EXPECT_EQ(told.wait_for(50ms), std::future_status::timeout);
    edit(id, 0, 1, "X");
    // The edit raises the version from 1 to 2, and the waiting thread returns true once the
    // servers have been told.
    EXPECT_TRUE(told.get());
    // A version that does not come: the limit, or the caller giving up, ends the wait.
    EXPECT_FALSE(manager_->wait_until_told(id, 3, 30ms, never));
    // The limit is a minute, but the caller gives up at the first question, so this returns false
    // without using the limit up.
    EXPECT_FALSE(manager_->wait_until_told(id, 3, 60s, [] { return true; }));
    // A document no longer given to the servers has nothing to wait for.
    close(id);
    // The closing has to be carried out first; until then the document still counts as given to
    // the servers.
    manager_->wait_for_documents();
    EXPECT_TRUE(manager_->wait_until_told(id, 3, 60s, never));
}

TEST_F(LspDocuments, WillRenameTakesTheFirstNonEmptyEdit) {
    // An empty list of filters sets no restriction: servers with this declaration are asked about
    // the file. They also declare `didRename`, which matters after the move.
    const json will = {{"workspace",
                        {{"fileOperations",
                          {{"willRename", {{"filters", json::array()}}}, {"didRename", json::object()}}}}}};
    const json edit =
        json::parse(R"({"changes": {"file:///x.sl": [{"range": {"start": {"line": 0, "character": 0},
                                      "end": {"line": 0, "character": 0}}, "newText": "y"}]}})");
    // This server wants to hear about folders only, and it does not declare `didRename`.
    const json folders_only = {
        {"workspace",
         {{"fileOperations",
           {{"willRename",
             {{"filters", json::array({{{"pattern", {{"glob", "**"}, {"matches", "folder"}}}}})}}}}}}}};
    // The servers are asked in this order. One never answers, one answers with an edit that
    // changes nothing, one does not apply to files, and the fourth gives a real edit. The fifth
    // could give one too but comes too late.
    use_standins(
        {{"silent", {{"capabilities", will}, {"never", {"workspace/willRenameFiles"}}}},
         {"empty",
          {{"capabilities", will},
           {"answers", {{"workspace/willRenameFiles", {{"changes", json::object()}}}}}}},
         {"folders", {{"capabilities", folders_only}, {"answers", {{"workspace/willRenameFiles", edit}}}}},
         {"edits", {{"capabilities", will}, {"answers", {{"workspace/willRenameFiles", edit}}}}},
         {"late", {{"capabilities", will}, {"answers", {{"workspace/willRenameFiles", edit}}}}}});
    auto id = open(root_ / "a.sl", "abc");
    // All five have to be ready, since what a server declares is known only after its start.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return all_ready(5); }));
    const auto before = Clock::now();
    auto answer = manager_->will_rename_files("t1", root_, root_ / "a.sl", root_ / "b.sl", false);
    // The bound is one second below the limit, which leaves room for timing differences. It shows
    // that a silent server is waited for and then passed over, without failing the rename.
    EXPECT_GE(Clock::now() - before, 9s);  // the silent one had its 10 s
    ASSERT_TRUE(answer);
    // An answer with an empty `changes` does not count as an edit, so the search goes on past the
    // second server.
    EXPECT_EQ(*answer, edit);
    EXPECT_EQ(received("silent", "workspace/willRenameFiles").size(), 1u);
    EXPECT_EQ(received("empty", "workspace/willRenameFiles").size(), 1u);
    // The move concerns a file, so the filter for folders keeps this server from being asked.
    EXPECT_TRUE(received("folders", "workspace/willRenameFiles").empty());
    EXPECT_EQ(received("edits", "workspace/willRenameFiles")[0]["params"],
              json({{"files",
                     {{{"oldUri", path_to_file_uri(root_ / "a.sl")},
                       {"newUri", path_to_file_uri(root_ / "b.sl")}}}}}));
    // Asking stops at the first real edit. Two servers' edits for one rename could contradict each
    // other.
    EXPECT_TRUE(received("late", "workspace/willRenameFiles").empty());
    // Another thread with the same root asks nobody.
    EXPECT_EQ(manager_->will_rename_files("t2", root_, root_ / "a.sl", root_ / "b.sl", false), std::nullopt);

    // After the move those that declared didRename are told.
    manager_->paths_moved(root_ / "a.sl", root_ / "b.sl", false);
    // The last server is told of the finished move although it was not asked beforehand: the two
    // declarations are treated separately.
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("late", "workspace/didRenameFiles").size() == 1; }));
    EXPECT_TRUE(received("folders", "workspace/didRenameFiles").empty());
    close(id);
}

TEST_F(LspDocuments, RestartReopensOnlyThatRootsDocuments) {
    // The second argument makes `marker` the root marker, so that each folder holding such a file
    // gets its own server.
    use_standins({{"srv", json::object()}}, {"marker"});
    // Both folders get their marker before any document is opened, because the root is looked for
    // at the opening.
    for (auto folder : {"a", "b"}) {
        fs::create_directories(root_ / folder);
        testing::write_file(root_ / folder / "marker", "");
    }
    open(root_ / "a" / "one.sl", "abc");
    open(root_ / "b" / "two.sl", "abc");
    ASSERT_TRUE(testing::lsp_wait_until([&] { return received("srv", "textDocument/didOpen").size() == 2; }));
    auto list = servers();
    ASSERT_EQ(list.size(), 2u);
    // The order of the two servers in the list is not relied upon, so the one for `a` is picked by
    // its root.
    auto a =
        manager_->server_by_id(list[0]["root"] == (root_ / "a").string() ? list[0]["id"] : list[1]["id"]);
    ASSERT_TRUE(a);
    // The server is restarted with its own unchanged definition, so nothing but the restart itself
    // can cause a new opening.
    manager_->restart_server(a, a->definition);
    ASSERT_TRUE(testing::lsp_wait_until([&] { return received("srv", "textDocument/didOpen").size() == 3; }));
    // This wait gives a wrongly repeated opening of the other document time to appear in the log
    // before it is read.
    manager_->wait_for_documents();
    auto opens = received("srv", "textDocument/didOpen");
    // The first two openings are those of the start. The third must be the document below `a`; the
    // one below `b` is still held by its own server.
    EXPECT_EQ(opens[2]["params"]["textDocument"]["uri"], path_to_file_uri(root_ / "a" / "one.sl"));
    // Two starts for the two roots and one for the restart.
    EXPECT_EQ(starts("srv"), 3u);
}

TEST_F(LspDocuments, AFileGoesToTheServerOfTheDeepestRootThatHoldsIt) {
    use_standins({{"srv", json::object()}}, {"marker"});
    testing::write_file(root_ / "marker", "");
    fs::create_directories(root_ / "nested");
    const auto top = open(root_ / "top.sl", "abc");
    // Opened before the nested folder was a root of its own: the outer root's server takes it.
    const auto early = open(root_ / "nested" / "early.sl", "abc");
    // The early file must be settled with the outer root before the nested marker appears, or it
    // would go to the nested root from the beginning.
    manager_->wait_for_documents();
    // From here on the nested folder counts as a root, but the manager notices this only when a
    // document below it is opened.
    testing::write_file(root_ / "nested" / "marker", "");
    const auto late = open(root_ / "nested" / "late.sl", "abc");
    manager_->wait_for_documents();
    // All roots are collected instead of the first one, so a document held by two servers at once
    // would fail the comparisons.
    auto root_of = [&](DocId id) {
        std::vector<fs::path> roots;
        if (auto registration = manager_->registration(id))
            for (const auto& server : registration->servers) roots.push_back(server->key.root);
        return roots;
    };
    EXPECT_EQ(root_of(top), std::vector<fs::path>{root_});
    EXPECT_EQ(root_of(late), std::vector<fs::path>{root_ / "nested"});
    // The early file was not touched again. Opening its neighbour was enough to move it to the
    // deeper root.
    EXPECT_EQ(root_of(early), std::vector<fs::path>{root_ / "nested"});
    // The outer server heard the file closed, and the requests for it go to the nested root's alone.
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("srv", "textDocument/didClose").size() == 1; }));
    EXPECT_EQ(received("srv", "textDocument/didClose")[0]["params"]["textDocument"]["uri"],
              path_to_file_uri(root_ / "nested" / "early.sl"));
    std::shared_ptr<LanguageServer> outer, nested;
    // The list has one server for each root, and the condition chooses which of the two variables
    // is assigned.
    for (const auto& s : servers())
        (s["root"] == root_.string() ? outer : nested) = manager_->server_by_id(s["id"]);
    ASSERT_TRUE(outer && nested);
    // The nested server may still be starting, so the handles are polled until exactly one is left
    // and it is the nested server's.
    ASSERT_TRUE(testing::lsp_wait_until([&] {
        auto held = document_servers(*manager_, early);
        return held && held->handles.size() == 1 && held->handles[0].id == nested->id;
    }));
    // A server's open documents are changed by other threads, so its mutex has to be held while
    // they are read.
    std::lock_guard lock(outer->mutex);
    EXPECT_EQ(outer->open_documents.size(), 1u);
    EXPECT_TRUE(outer->open_documents.contains(top));
}

TEST_F(LspDocuments, RegistrationRefusesAForeignRootAndSkipsLargeDocuments) {
    use_standins({{"srv", json::object()}});
    // The last two values are the ones varied below: whether the document is large, and a URI of
    // its own in place of the one from its path.
    DocumentInfo info{1, dir_.path() / "x.sl", "abc", 1, "sl", false, std::nullopt};
    // The folder above the root is no root itself. A path is accepted only if the thread lists it,
    // not because it contains one.
    auto refused = manager_->register_document("t1", dir_.path(), info);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), dir_.path().string() + " is not a root of thread 't1'");
    EXPECT_FALSE(manager_->register_document("t1", root_ / ".." / "proj", info));
    // A large document is accepted without an error but not given to any server, so the caller
    // need not treat it as a failure.
    info.large = true;
    EXPECT_TRUE(manager_->register_document("t1", root_, info));
    info.large = false;
    // The same holds for a document whose URI names no file on disk.
    info.uri = "untitled:1";
    EXPECT_TRUE(manager_->register_document("t1", root_, info));
    // None of the four calls left a document behind, and none of them started a server.
    EXPECT_TRUE(manager_->documents().empty());
    EXPECT_EQ(servers(), json::array());
}

TEST_F(LspDocuments, ARootThatIsNotUtf8IsListedAsMisconfigured) {
    use_standins({{"srv", json::object()}});
    // The byte 0xFF occurs in no valid UTF-8 text. A Linux file name may contain it, but a JSON
    // message may not.
    const fs::path odd = dir_.path() / "odd\xff";
    fs::create_directories(odd);
    {
        std::lock_guard lock(mutex_);
        // The valid root is kept beside the odd one, to show that the failure of one does not hold
        // up the other.
        roots_ = {root_, odd};
    }
    open(root_ / "one.sl", "abc");
    open(odd / "two.sl", "abc");
    manager_->wait_for_documents();
    auto list = servers();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["root"], root_.string());
    // The server for the odd root is listed with the reason instead of being left out, so the user
    // can see why it does not run.
    EXPECT_EQ(list[1]["status"], "misconfigured");
    EXPECT_EQ(list[1]["message"], "path contains invalid UTF-8 characters");
}

// Real servers: two Go modules get a gopls each, a module Debian's Go cannot load says why while
// the one nested in it serves its own files; clangd hears a C file's open, edits and close.
class LspRealServers : public LspDocuments {
protected:
    // Asks the server directly over its connection, so the answer shows the text the server itself
    // holds. The caller has to make sure that pending changes were sent first.
    RpcOutcome outline_of(std::shared_ptr<RpcConnection> connection, const fs::path& file) {
        return request(std::move(connection), "textDocument/documentSymbol",
                       {{"textDocument", {{"uri", path_to_file_uri(file)}}}});
    }
};

TEST_F(LspRealServers, TwoGoModulesStartTwoGopls) {
    // The variables are set before anything is opened, since the servers inherit them when they
    // start. They keep Go's files inside the test's folder, and `GOPROXY=off` stops module
    // downloads, so no network is needed.
    testing::ScopedEnv home("HOME", (dir_.path() / "home").string());
    testing::ScopedEnv xdg_cache("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    testing::ScopedEnv gopath("GOPATH", (dir_.path() / "gopath").string());
    testing::ScopedEnv cache("GOCACHE", (dir_.path() / "gocache").string());
    testing::ScopedEnv proxy("GOPROXY", "off");
    use_builtin();
    // Each folder is a module of its own with a `go.mod`, the file by which the root is found.
    for (auto folder : {"a", "b"}) {
        fs::create_directories(root_ / folder);
        testing::write_file(root_ / folder / "go.mod",
                            std::string("module example.com/") + folder + "\n\ngo 1.19\n");
        testing::write_file(root_ / folder / "main.go", "package main\n\nfunc main() {}\n");
        open(root_ / folder / "main.go", "package main\n\nfunc main() {}\n", "go");
    }
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] {
            // Both have to be ready in the same look at the list. The limit allows for the slow
            // first start of a real server with empty caches.
            auto list = servers();
            return list.size() == 2 && list[0]["status"] == "ready" && list[1]["status"] == "ready";
        },
        120s))
        << servers().dump();
    auto list = servers();
    // The roots are compared as a set, because either server may be listed first.
    std::set<std::string> roots{list[0]["root"], list[1]["root"]};
    EXPECT_EQ(roots, (std::set<std::string>{(root_ / "a").string(), (root_ / "b").string()}));
    EXPECT_EQ(list[0]["name"], "gopls");
    EXPECT_EQ(list[0]["languages"], json::array({"go"}));
    EXPECT_NE(list[0]["id"], list[1]["id"]);
}

TEST_F(LspRealServers, AGoModuleItsGoCannotLoadSaysWhyAndTheModuleNestedInItServesItsFiles) {
    testing::ScopedEnv home("HOME", (dir_.path() / "home").string());
    testing::ScopedEnv xdg_cache("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    use_builtin();
    // A version in the form of Go 1.21 and later, which Debian's Go 1.19 cannot read.
    testing::write_file(root_ / "go.mod", "module example.com/stuck\n\ngo 1.23.0\n");
    const std::string main_go = "package main\n\nfunc main() {}\n";
    testing::write_file(root_ / "main.go", main_go);
    fs::create_directories(root_ / "scratch");
    // The nested module asks for a version this Go can read, so only the outer one fails to load.
    testing::write_file(root_ / "scratch" / "go.mod", "module example.com/scratch\n\ngo 1.19\n");
    // Hovering over a standard library function works only if the module was really loaded, so the
    // answer proves more than a running process.
    const std::string scratch_go =
        "package main\n\nimport \"strings\"\n\nfunc main() { _ = strings.ToLower }\n";
    testing::write_file(root_ / "scratch" / "scratch.go", scratch_go);
    open(root_ / "main.go", main_go, "go");
    const DocId scratch = open(root_ / "scratch" / "scratch.go", scratch_go, "go");
    // Without a match this gives an empty object, not null, so that the callers can read fields
    // with a default while the server is not listed yet.
    auto server_of = [&](const fs::path& root) {
        for (auto& s : servers())
            if (s["root"] == root.string()) return s;
        return json::object();
    };
    // gopls begins a progress "Error loading workspace" with the error and never ends it, and puts the
    // error on go.mod: the server stays busy, its message names the progress and how long it ran.
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] {
            auto stuck = server_of(root_);
            return stuck.value("status", "") == "busy" &&
                   stuck.value("message", "").find("invalid go version") != std::string::npos;
        },
        120s))
        << servers().dump();
    // Only the beginning is compared, because the running time that follows is different in each
    // run.
    EXPECT_TRUE(
        server_of(root_)["message"].get<std::string>().starts_with("Error loading workspace, running for "))
        << servers().dump();
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] {
            // The fixture's table of shown diagnostics is filled by other threads, so it is read
            // under the lock. Its key is the source together with the path, and a count above zero
            // means that the error is on display.
            std::lock_guard lock(mutex_);
            auto shown = shown_diagnostics_.find({"lsp:gopls", (root_ / "go.mod").string()});
            return shown != shown_diagnostics_.end() && shown->second > 0;
        },
        120s));
    // The nested module's file is its own server's alone, and that one answers for it.
    auto registration = manager_->registration(scratch);
    ASSERT_TRUE(registration);
    // The outer module's folder contains this file too, but its server must not be asked about it.
    // Otherwise the failed load could spoil the answers.
    ASSERT_EQ(registration->servers.size(), 1u);
    EXPECT_EQ(registration->servers[0]->key.root, root_ / "scratch");
    json hovered;
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] {
            auto answer = hover(*manager_, scratch, {4, 28});
            if (!answer || !answer->is_object()) return false;
            hovered = *answer;
            return hovered.dump().find("ToLower returns") != std::string::npos;
        },
        120s))
        << hovered.dump();
}

TEST_F(LspRealServers, ClangdHearsOpenIncrementalEditsAndClose) {
    use_builtin();
    // The flag tells clangd to read the file as C, and no compilation database is needed.
    testing::write_file(root_ / "compile_flags.txt", "-xc\n");
    auto id = open(root_ / "main.c", "int alpha(void) { return 1; }\n", "c");
    std::shared_ptr<LanguageServer> clangd;
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] {
            auto list = servers();
            if (list.size() != 1 || list[0]["status"] != "ready") return false;
            // The server is kept for the checks after the wait, which look into its state
            // directly.
            clangd = manager_->server_by_id(list[0]["id"]);
            return true;
        },
        120s))
        << servers().dump();
    {
        // The kind of changes is learned from the server's answer on another thread, so it is read
        // under the server's mutex.
        std::lock_guard lock(clangd->mutex);
        EXPECT_EQ(clangd->sync_kind, SyncKind::incremental);
    }
    // An incremental server needs the edits alone, so a caller does not have to supply the full
    // text.
    EXPECT_EQ(manager_->change_need(id), ChangeNeed::edits);
    // The first edit turns `alpha`, characters 4 to 9, into `beta`, which ends at 8. The second
    // inserts `2` at exactly that place. The name comes out as `beta2` only if both arrive in
    // order and the second is applied to the result of the first.
    edit(id, 4, 9, "beta");
    edit(id, 8, 8, "2");
    // The outline request goes straight to the connection, so the edits have to be sent before it
    // or the old name could come back.
    manager_->wait_for_documents();
    // What clangd now holds: its outline names the edited function.
    auto connection = server_live_connection(*clangd);
    ASSERT_TRUE(connection);
    auto outline = outline_of(connection, root_ / "main.c");
    ASSERT_TRUE(outline) << rpc_display(outline.error());
    ASSERT_TRUE(outline->is_array() && !outline->empty()) << outline->dump();
    EXPECT_EQ((*outline)[0]["name"], "beta2");
    close(id);
    manager_->wait_for_documents();
    {
        // The manager's own record of what this server holds has to be empty as well, or a restart
        // would open the document again.
        std::lock_guard lock(clangd->mutex);
        EXPECT_TRUE(clangd->open_documents.empty());
    }
    // Closed on its side too: its outline of the file now comes from the disk, which has none.
    auto after = outline_of(connection, root_ / "main.c");
    // The file was never written to disk. Whether the server answers with an error, with nothing
    // or with an empty list is left open; only the edited name must be gone.
    EXPECT_FALSE(after && after->is_array() && !after->empty() && (*after)[0]["name"] == "beta2");
}

}  // namespace
}  // namespace tarnwick::editor::lsp
