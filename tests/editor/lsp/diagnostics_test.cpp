// Diagnostics and the servers' own messages end to end: stand-ins driven exactly (pushes and pulls,
// progress, requests, UTF-8 and UTF-32 positions) and Debian's clangd on a C file with an error.
#include <gtest/gtest.h>

#include "editor/lsp/lsp_range.h"
#include "editor/lsp/standin_manager.h"
#include "support/json_lines.h"

namespace tarnwick::editor::lsp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using testing::lsp_range;
// The range covers the first character of the line, so items differ by line and message. Severity
// 1 is the protocol's number for an error.
json item(int line, std::string message) {
    return {{"range", lsp_range(line, 0, line, 1)}, {"severity", 1}, {"message", std::move(message)}};
}
json publish(json items) {
    return {{"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", "$uri"}, {"diagnostics", std::move(items)}}}};
}

class LspServerMessages : public StandinManager {
protected:
    // Waits until the named server is past `starting` and has a live connection. On a timeout the
    // failure is recorded but the test goes on, and the result may be null. Names are expected to
    // be unique within a test, since a later match replaces an earlier one.
    std::shared_ptr<LanguageServer> server(const std::string& name) {
        std::shared_ptr<LanguageServer> found;
        EXPECT_TRUE(testing::lsp_wait_until([&] {
            // The listing is read again at each try, because a server's status and connection
            // change on other threads.
            for (auto& s : servers())
                if (s["name"] == name && s["status"] != "starting") found = manager_->server_by_id(s["id"]);
            return found && server_live_connection(*found);
        })) << servers().dump();
        return found;
    }
    // Makes the stand-in send these messages.
    void send_from(const std::string& name, json messages) {
        // Looking the server up also waits for its start, so callers may send right after opening
        // a document. A failed assertion leaves this helper only, and the calling test carries on.
        auto connection = server_live_connection(*server(name));
        ASSERT_TRUE(connection);
        send_notification(*connection, "standin/send", {{"data", std::move(messages)}});
    }
    // What we answered to the stand-in's request `id`.
    std::optional<json> answer_to(const std::string& name, int id) {
        for (auto& entry : testing::whole_json_lines(dir_.path() / (name + ".log"))) {
            // An answer carries no `method`. Without that check one of our own requests that
            // happens to bear the same id could be taken for the answer.
            if (entry.contains("message") && !entry["message"].contains("method") &&
                entry["message"]["id"] == id)
                return entry["message"];
        }
        // Empty means not answered so far, which lets callers poll with this function.
        return std::nullopt;
    }
    // The diagnostics events of one path, oldest first.
    std::vector<json> diagnostics_of(const fs::path& path) {
        std::vector<json> out;
        for (auto& e : events("diagnostics"))
            if (e["path"] == path.string()) out.push_back(e);
        return out;
    }
    // Every status the server went through, in order. The server listing shows just the current
    // one, so a brief `busy` could be missed there.
    std::vector<std::string> statuses(std::uint32_t id) {
        std::vector<std::string> out;
        for (auto& e : events("language_server"))
            if (e["server"] == id) out.push_back(e["status"]);
        return out;
    }
};

// Incremental changes, and a `diagnosticProvider`, whose presence is what makes the manager pull
// from the server by itself.
const json kPulls = {{"textDocumentSync", 2}, {"diagnosticProvider", {{"interFileDependencies", false}}}};

TEST_F(LspServerMessages, PushedAndPulledCombineAndACloseClearsEachServer) {
    // Server `one` pushes two items and answers a pull with two, of which `old` is in both. The
    // repeated item counts once, so `one` holds 3 items, and with the single item of `two` the
    // document has 4.
    use_standins(
        {{"one",
          {{"capabilities", kPulls},
           {"on", {{"textDocument/didOpen", {publish({item(0, "old"), item(1, "pushed")})}}}},
           {"answers",
            {{"textDocument/diagnostic", {{"kind", "full"}, {"items", {item(0, "old"), item(2, "new")}}}}}}}},
         {"two", {{"on", {{"textDocument/didOpen", {publish({item(4, "theirs")})}}}}}}});
    const fs::path file = root_ / "a.sl";
    auto id = open(file, "abc\n");
    // The wait also asks that no pull is running, so that no late event can disturb the exact
    // event counts taken below.
    ASSERT_TRUE(testing::lsp_wait_until([&] {
        auto list = manager_->document_diagnostics("t1", id);
        return list && list->size() == 4 && manager_->pulls_running() == 0;
    })) << json(events("diagnostics")).dump();
    auto one = server("one");
    auto two = server("two");
    // An event carries the whole list of its source, and earlier ones may hold the pushed items
    // alone. Only the last one shows the combined list.
    json last_of_one;
    for (auto& e : diagnostics_of(file))
        if (e["source"] == "lsp:one") last_of_one = e;
    ASSERT_EQ(last_of_one["items"].size(), 3u) << last_of_one.dump();
    // The pushed items come first, and what the pull adds follows them.
    EXPECT_EQ(last_of_one["items"][0]["message"], "old");
    EXPECT_EQ(last_of_one["items"][1]["message"], "pushed");
    EXPECT_EQ(last_of_one["items"][2]["message"], "new");
    EXPECT_EQ(last_of_one["items"][2]["source"], "lsp:one");
    auto pulls = received("one", "textDocument/diagnostic");
    ASSERT_FALSE(pulls.empty());
    // The pull names the document and nothing else: the whole object is compared, so an extra
    // parameter would fail here.
    EXPECT_EQ(pulls[0]["params"], json({{"textDocument", {{"uri", path_to_file_uri(file)}}}}));
    EXPECT_TRUE(received("two", "textDocument/diagnostic").empty());  // it offers no pulls

    // Sent again on request, one event per server in id order, nothing asked of the servers.
    const auto before = events("diagnostics").size();
    // The events are already there when the call returns, so they are counted without a wait.
    ASSERT_TRUE(manager_->resend_diagnostics("t1"));
    auto all = events("diagnostics");
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before]["source"], "lsp:one");
    EXPECT_EQ(all[before + 1]["source"], "lsp:two");
    // A thread that has no documents here is reported as false, and no event is sent for it.
    EXPECT_FALSE(manager_->resend_diagnostics("nobody"));

    close(id);
    // The closing is carried out in the background, so the events may be counted only after this
    // wait.
    manager_->wait_for_documents();
    all = events("diagnostics");
    // The resend made two events and the close makes two more. Each source gets its own empty
    // list, because an event replaces the items of its own source only.
    ASSERT_EQ(all.size(), before + 4);
    EXPECT_EQ(
        all[before + 2],
        json({{"threadId", "t1"}, {"path", file.string()}, {"source", "lsp:one"}, {"items", json::array()}}));
    EXPECT_EQ(all[before + 3]["source"], "lsp:two");
    EXPECT_EQ(all[before + 3]["items"], json::array());
    // The stored diagnostics must go as well, or a later resend would bring them back. For a
    // closed document the lookup gives no list at all, rather than an empty one.
    EXPECT_TRUE(manager_->events()->diagnostics.of_thread("t1").empty());
    EXPECT_FALSE(manager_->document_diagnostics("t1", id));
    (void)one, (void)two;
}

TEST_F(LspServerMessages, EditsDuringAPullGiveExactlyOneMorePull) {
    // The delay of one second keeps the first pull unanswered while the three edits arrive.
    use_standins(
        {{"slow",
          {{"capabilities", kPulls},
           {"delays", {{"textDocument/diagnostic", 1.0}}},
           {"answers", {{"textDocument/diagnostic", {{"kind", "full"}, {"items", json::array()}}}}}}}});
    auto id = open(root_ / "a.sl", "abc");
    // The first pull has to be at the server before the edits begin. Otherwise it could already
    // cover some of them and the count would prove nothing.
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("slow", "textDocument/diagnostic").size() == 1; }));
    // Each edit replaces one character, so the text goes from `abc` over `xbc` and `xyc` to `xyz`,
    // the text saved further down.
    edit(id, 0, 1, "x");
    edit(id, 1, 2, "y");
    edit(id, 2, 3, "z");
    manager_->wait_for_documents();
    // The pull that follows the edits starts after the first is answered. Waiting until none runs
    // lets both finish before they are counted.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return manager_->pulls_running() == 0; }));
    auto pulls = received("slow", "textDocument/diagnostic");
    // One pull for the opening and one for all three edits together, not one for each edit.
    EXPECT_EQ(pulls.size(), 2u);
    // A save pulls again although nothing changed.
    manager_->document_saved(id, "xyz");
    manager_->wait_for_documents();
    ASSERT_TRUE(
        testing::lsp_wait_until([&] { return received("slow", "textDocument/diagnostic").size() == 3; }));
    // The count is checked again once all is quiet, which shows that the save did not set off a
    // fourth pull.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return manager_->pulls_running() == 0; }));
    EXPECT_EQ(received("slow", "textDocument/diagnostic").size(), 3u);
}

TEST_F(LspServerMessages, ARefreshPullsEveryServerOfTheDocuments) {
    // The second server declares no pull support and answers a pull with -32601, the JSON-RPC code
    // for an unknown method.
    use_standins(
        {{"puller",
          {{"capabilities", kPulls},
           {"answers", {{"textDocument/diagnostic", {{"kind", "full"}, {"items", {item(3, "pulled")}}}}}}}},
         {"refuser", {{"errors", {{"textDocument/diagnostic", {{"code", -32601}, {"message", "no"}}}}}}}});
    auto id = open(root_ / "a.sl", "abc");
    // These two calls are made for their waiting; the servers they return are not needed.
    server("puller");
    server("refuser");
    // The pull the opening asks of the puller is sent once it is ready: wait for it to be answered.
    ASSERT_TRUE(testing::lsp_wait_until([&] {
        return all_ready(2) && !received("puller", "textDocument/diagnostic").empty() &&
               manager_->pulls_running() == 0;
    }));
    // The count so far is read instead of assumed, so the checks below concern only the pulls that
    // were asked for explicitly.
    const auto asked = received("puller", "textDocument/diagnostic").size();
    // This call returns after the servers have answered, which is why the next lines need no wait.
    ASSERT_TRUE(manager_->pull_diagnostics_now("t1", {id}));
    EXPECT_EQ(received("puller", "textDocument/diagnostic").size(), asked + 1);
    // Asked although it offers no pulls; its error changes nothing.
    EXPECT_EQ(received("refuser", "textDocument/diagnostic").size(), 1u);
    // Only the puller's item is there. The other server's error neither adds an entry nor makes
    // the call fail.
    EXPECT_EQ(manager_->document_diagnostics("t1", id)->size(), 1u);
    // No documents to pull for counts as success, not as an error.
    EXPECT_TRUE(manager_->pull_diagnostics_now("t1", {}));
    // One document that is not open in the thread refuses the whole request. The valid `id` beside
    // it is not pulled either, as the unchanged count below shows.
    auto foreign = manager_->pull_diagnostics_now("t1", {id, 999999});
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message(), "DocId#999999 is not open in thread 't1'");
    EXPECT_EQ(received("puller", "textDocument/diagnostic").size(), asked + 1);
    EXPECT_EQ(manager_->pull_diagnostics_now("t2", {id}).error().message(), "thread 't2' is not open");
}

TEST_F(LspServerMessages, ProgressMessagesRequestsAndRefreshesFromAServer) {
    use_standins({{"talker", json::object()}});
    // The server's settings value is an object that itself has a `settings` key. The section
    // `talker` is answered further down with the object beneath that inner key.
    set_settings(
        {{"languageServers", {{"talker", {{"settings", {{"settings", {{"talker", {{"level", 3}}}}}}}}}}}});
    open(root_ / "a.sl", "abc");
    auto talker = server("talker");
    // The token ties the messages of one progress together, so two progresses can overlap.
    auto progress = [](std::string token, std::string kind) {
        return json{{"method", "$/progress"}, {"params", {{"token", token}, {"value", {{"kind", kind}}}}}};
    };
    // Progress `b` is still open after `a` ends, so the server has to stay busy. The shown message
    // comes last on purpose: once its event is seen, the progress messages sent before it have
    // been handled.
    send_from("talker",
              {progress("a", "begin"),
               progress("b", "begin"),
               progress("a", "end"),
               {{"method", "window/showMessage"}, {"params", {{"type", 2}, {"message", "<b>half</b>"}}}}});
    ASSERT_TRUE(testing::lsp_wait_until([&] { return !events("lsp_message").empty(); }));
    // Type 2 is the protocol's number for a warning. The markup in the text is handed on as it
    // came.
    EXPECT_EQ(
        events("lsp_message")[0],
        json({{"threadId", "t1"}, {"server", talker->id}, {"kind", "warning"}, {"message", "<b>half</b>"}}));
    EXPECT_EQ(statuses(talker->id).back(), "busy");
    json requests = json::parse(R"([
        {"id": 1, "method": "workspace/applyEdit", "params": {"edit": {"changes": {}}}},
        {"id": 2, "method": "workspace/configuration",
         "params": {"items": [{"section": "talker"}, {"section": "missing.part"}]}},
        {"id": 3, "method": "workspace/codeLens/refresh"},
        {"id": 4, "method": "no/such"}])");
    // The end of `b` goes before the requests, so the server is ready again by the time the last
    // request is answered.
    requests.insert(requests.begin(), progress("b", "end"));
    send_from("talker", requests);
    // Request 4 is the last one sent, so its answer stands for the whole batch.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return answer_to("talker", 4).has_value(); }));
    auto busy = statuses(talker->id);
    // Only the last two statuses are compared, because how many came before them depends on the
    // start.
    EXPECT_EQ(std::vector<std::string>(busy.end() - 2, busy.end()),
              (std::vector<std::string>{"busy", "ready"}));
    // The refusal is a regular result with a reason, not a JSON-RPC error.
    EXPECT_EQ(
        (*answer_to("talker", 1))["result"],
        json({{"applied", false},
              {"failureReason", "this editor does not apply edits requested by a language server here"}}));
    // The answer has one value for each item asked for, in the same order. A section that does not
    // exist gives null in its place, so the positions still match.
    EXPECT_EQ((*answer_to("talker", 2))["result"], json::parse(R"([{"level": 3}, null])"));
    EXPECT_EQ((*answer_to("talker", 3))["result"], json(nullptr));
    // The event names the server but no thread, unlike the diagnostics and message events.
    EXPECT_EQ(events("lsp_refresh"), std::vector<json>{json({{"server", talker->id}, {"kind", "codeLens"}})});
    EXPECT_EQ((*answer_to("talker", 4))["error"],
              json({{"code", -32601}, {"message", "method not found: no/such"}}));
}

TEST_F(LspServerMessages, Utf8AndUtf32ServersGetAndGiveTheirOwnUnits) {
    struct Case {
        std::string encoding;
        int start, end;  // of the change, in the server's unit
    };
    // The emoji follows `a` and `é`. In UTF-8 these take 1 and 2 bytes and the emoji 4, so it
    // spans 3 to 7. In UTF-32 every character is one unit, so it spans 2 to 3.
    const std::vector<Case> cases = {{"utf-8", 3, 7}, {"utf-32", 2, 3}};
    std::vector<std::pair<std::string, json>> standins;
    for (const auto& c : cases)
        standins.emplace_back(
            c.encoding, json{{"capabilities", {{"textDocumentSync", 2}, {"positionEncoding", c.encoding}}}});
    use_standins(standins);
    // The text below is written as two literals because `b` is a hexadecimal digit: directly after
    // `\x80` it would be read as part of that escape.
    const fs::path file = root_ / "a.sl";
    // a, é, an emoji, b: UTF-16 characters 0, 1, 2 (two units), 4.
    auto id = open(file,
                   "a\xC3\xA9\xF0\x9F\x98\x80"
                   "b\n");
    // Both servers must be ready before the edit. A change made during the start is sent as the
    // whole text, and then there would be no range to check.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return all_ready(2); }));
    manager_->document_changed(id, 2, {{0, 2, 0, 4, "Z"}}, std::nullopt);  // the emoji becomes Z
    manager_->wait_for_documents();
    for (const auto& c : cases) {
        ASSERT_TRUE(testing::lsp_wait_until(
            [&] { return received(c.encoding, "textDocument/didChange").size() == 1; }));
        // The manager was given the range 2 to 4 in UTF-16 units, and each server must see it in
        // its own unit.
        auto change = received(c.encoding, "textDocument/didChange")[0]["params"]["contentChanges"][0];
        EXPECT_EQ(change["range"], lsp_range(0, c.start, 0, c.end)) << c.encoding;
        // After the change the b stands at UTF-16 character 3: the server names it in its own unit.
        const int b = c.encoding == "utf-8" ? 4 : 3;
        json published = {{"method", "textDocument/publishDiagnostics"},
                          {"params", {{"uri", path_to_file_uri(file)}, {"diagnostics", json::array()}}}};
        published["params"]["diagnostics"].push_back(
            {{"range", lsp_range(0, b, 0, b + 1)}, {"message", c.encoding}});
        send_from(c.encoding, json::array({published}));
    }
    ASSERT_TRUE(testing::lsp_wait_until([&] { return diagnostics_of(file).size() == 2; }));
    // Both servers named the same letter with different numbers, and both events must give it as
    // UTF-16 characters 3 to 4.
    for (auto& e : diagnostics_of(file)) EXPECT_EQ(e["items"][0]["range"], lsp_range(0, 3, 0, 4)) << e.dump();
    // A request's answer comes back in UTF-16 too.
    auto connection = server_live_connection(*server("utf-8"));
    auto sent = request(
        connection, "textDocument/hover",
        {{"textDocument", {{"uri", path_to_file_uri(file)}}}, {"position", {{"line", 0}, {"character", 3}}}});
    ASSERT_TRUE(sent);
    auto hover = received("utf-8", "textDocument/hover");
    ASSERT_EQ(hover.size(), 1u);
    // The caller asked at UTF-16 character 3, the `b`, and the server must receive byte 4. The
    // conversion belongs to the request path, so callers work in UTF-16 throughout.
    EXPECT_EQ(hover[0]["params"]["position"]["character"], 4);
}

// Debian's clangd: its diagnostics of a C file reach the page after the open and go once the error
// is fixed; its background indexing shows the server busy, then ready.
TEST_F(LspServerMessages, ClangdReportsAndClearsAnErrorAndIndexesBusily) {
    use_builtin();
    const fs::path file = root_ / "main.c";
    const std::string broken = "int main(void) { return missing; }\n";
    // The disk and the opened document start with the same text. Later only the document is
    // changed, so the error can go only through the edit.
    testing::write_file(file, broken);
    // The second file is in the compilation database but is never opened, which gives the
    // background indexing something of its own to do.
    testing::write_file(root_ / "other.c", "int other(void) { return 2; }\n");
    json database = json::array();
    for (auto name : {"main.c", "other.c"})
        database.push_back({{"directory", root_.string()},
                            {"file", (root_ / name).string()},
                            {"arguments", {"cc", "-c", (root_ / name).string()}}});
    testing::write_file(root_ / "compile_commands.json", database.dump());
    // Both variables are set before the document is opened, because opening is what starts the
    // server and the process inherits them. They keep clangd's settings and cache inside the
    // test's own folder.
    testing::ScopedEnv home("HOME", (dir_.path() / "home").string());
    testing::ScopedEnv cache("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    auto id = open(file, broken, "c");
    // Only the latest event counts, since an empty list may be sent before the error is found. The
    // limit is long because a real compiler has to start and parse.
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] {
            auto seen = diagnostics_of(file);
            return !seen.empty() && !seen.back()["items"].empty();
        },
        120s))
        << json(events("diagnostics")).dump();
    auto reported = diagnostics_of(file).back();
    EXPECT_EQ(reported["source"], "lsp:clangd");
    EXPECT_EQ(reported["threadId"], "t1");
    // The protocol's number for the severity reaches the page as a word.
    EXPECT_EQ(reported["items"][0]["severity"], "error");
    EXPECT_NE(reported["items"][0]["message"].get<std::string>().find("missing"), std::string::npos)
        << reported.dump();

    const std::string fixed = "int main(void) { return 0; }\n";
    {
        // The fixture's own record of the document is changed by hand, because this test calls
        // `document_changed` directly. The lock is needed as other threads can read the record
        // meanwhile.
        std::lock_guard lock(mutex_);
        docs_[id].text = fixed;
        docs_[id].version = 2;
    }
    // The word `missing` takes up characters 24 to 31 of the line, and the edit turns it into `0`.
    // The range and the full text have to describe the same change.
    manager_->document_changed(id, 2, {{0, 24, 0, 31, "0"}}, fixed);
    // There has been at least one event for this file by now, so taking the last one is valid.
    ASSERT_TRUE(testing::lsp_wait_until([&] { return diagnostics_of(file).back()["items"].empty(); }, 120s))
        << json(diagnostics_of(file)).dump();

    const std::uint32_t clangd = servers()[0]["id"];
    ASSERT_TRUE(testing::lsp_wait_until(
        [&] {
            // The search for `ready` starts at the first `busy`. A `ready` from the server's
            // start, before any indexing, therefore does not satisfy the wait.
            auto seen = statuses(clangd);
            auto busy = std::ranges::find(seen, "busy");
            return busy != seen.end() && std::find(busy, seen.end(), "ready") != seen.end();
        },
        120s))
        << json(statuses(clangd)).dump();
}

}  // namespace
}  // namespace tarnwick::editor::lsp
