// Servers that would make the program hold without end: each is stopped as misbehaving at its limit,
// with the reason in its status and what it reported gone, while the program's memory stays within
// bounds and the editor goes on answering.
#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

#include "editor/lsp/standin_manager.h"
#include "platform/process.h"

namespace tarnwick::editor::lsp {
namespace {

using namespace std::chrono_literals;
using testing::lsp_wait_until;

constexpr std::size_t kMiB = 1024 * 1024;
// How far the program's memory may grow while a server floods it, to its stop.
constexpr std::size_t kGrowthBound = 100 * kMiB;

// The resident memory of this process (the program) in bytes.
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

bool still_running(pid_t pid) {
    auto entry = platform::read_process(pid);
    return entry && entry->state != 'Z';
}

class LspLimits : public StandinManager {
protected:
    json server_named(const std::string& name) {
        for (auto& s : servers())
            if (s["name"] == name) return s;
        return json::object();
    }
    std::shared_ptr<LanguageServer> server(const std::string& name) {
        for (auto& s : manager_->thread_servers("t1"))
            if (s->key.name == name) return s;
        return nullptr;
    }
    // Paths of the source the page was told of, and of those the ones showing diagnostics now.
    std::pair<std::size_t, std::size_t> shown(const std::string& source) {
        std::lock_guard lock(mutex_);
        std::size_t told = 0, showing = 0;
        for (const auto& [key, count] : shown_diagnostics_) {
            if (key.first != source) continue;
            ++told;
            if (count > 0) ++showing;
        }
        return {told, showing};
    }
    // How far a flood has come: the documents its diagnostics are held for, and our part of the page's
    // events. It grows for as long as the program takes the flood in, which a loaded machine slows.
    std::size_t flood_progress(const std::string& name) {
        std::size_t documents = 0;
        if (auto s = server(name)) documents = manager_->events()->diagnostics.usage(s->id).documents;
        std::lock_guard lock(mutex_);
        return documents + shown_diagnostics_.size();
    }
    // Until the server shows `reason`, the memory watched all along: false once it grew past the
    // bound (the old behaviour), so a server that is never stopped ends the test, not the machine.
    // It waits while the flood is still being taken in, and gives up after two minutes with none.
    bool stopped_for(const std::string& name, const std::string& reason, std::size_t base,
                     std::size_t& peak) {
        bool grew = false;
        bool stalled = false;
        std::size_t progress = 0;
        auto last_progress = std::chrono::steady_clock::now();
        // The hour only stops a wait whose flood never stalls; the stall ends every other one.
        const bool reached = lsp_wait_until(
            [&] {
                peak = std::max(peak, resident_bytes());
                if (peak > base + kGrowthBound) return grew = true;
                if (server_named(name).value("reason", "") == reason) return true;
                if (const std::size_t now = flood_progress(name); now > progress) {
                    progress = now;
                    last_progress = std::chrono::steady_clock::now();
                }
                return stalled = std::chrono::steady_clock::now() - last_progress > 120s;
            },
            std::chrono::hours(1));
        return reached && !grew && !stalled;
    }
};

TEST_F(LspLimits, AFloodingServerIsStoppedWithTheReasonAndTheEditorGoesOn) {
    json diagnostics = json::parse(R"({"flood": {"method": "textDocument/publishDiagnostics", "params": {
        "diagnostics": [{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}},
                         "severity": 2, "message": "unused value $n"}]}}})");
    diagnostics["flood"]["params"]["uri"] = path_to_file_uri(root_ / "gen") + "/$n.sl";
    json requests = json::parse(R"({"flood": {"id": "$n", "method": "workspace/configuration", "params": {}},
                                    "flood_reads": false})");
    for (int i = 0; i < 50; ++i) requests["flood"]["params"]["items"].push_back({{"section", "flood.$n"}});
    struct Case {
        std::string server;
        json script;
        std::string reason;
        std::vector<std::pair<std::string, json>> others;  // beside the server "good"
    };
    const std::vector<Case> cases = {
        // Diagnostics for ever new documents.
        {"flood", diagnostics, "diagnosticDocuments"},
        // Requests, while it reads none of the answers.
        {"flood", requests, "serverRequests"},
        // Progress begun and never ended.
        {"flood", json::parse(R"({"flood": {"method": "$/progress",
                                   "params": {"token": "task $n", "value": {"kind": "begin", "title": "indexing"}}}})"),
         "progressReports"},
        // The Vue server's requests for a TypeScript server that answers none: each waits for its
        // answer, and the Vue server is the one stopped.
        {"vue-language-server",
         json::parse(
             R"({"flood": {"method": "tsserver/request", "params": ["$n", "quickinfo", {"file": "/a.vue"}]}})"),
         "serverRequests",
         {{"vtsls", json::parse(R"({"never": ["workspace/executeCommand"]})")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason + " of " + c.script.dump().substr(0, 120));
        // Each case with logs of its own.
        manager_.reset();
        std::vector<std::pair<std::string, json>> standins = {
            {c.server, c.script}, {"good", {{"answers", {{"textDocument/hover", {{"contents", "fine"}}}}}}}};
        standins.insert(standins.end(), c.others.begin(), c.others.end());
        for (const auto& [name, script] : standins) fs::remove(dir_.path() / (name + ".log"));
        keep_diagnostics_events_ = false;
        use_standins(standins);
        const std::size_t base = resident_bytes();
        std::size_t peak = base;
        const DocId doc = open(root_ / "a.sl", "hello");
        if (!stopped_for(c.server, c.reason, base, peak)) {
            ADD_FAILURE() << "not stopped; grew by " << (peak - base) / kMiB << " MiB; " << servers().dump();
            continue;
        }

        // Crashed with its reason, in the list and in the event; its process is gone.
        const json listed = server_named(c.server);
        EXPECT_EQ(listed["status"], "crashed");
        const std::string message = listed.value("message", "");
        EXPECT_TRUE(message.starts_with(c.server + " was stopped as misbehaving: ")) << message;
        json last;
        EXPECT_TRUE(lsp_wait_until([&] {
            for (auto& e : events("language_server"))
                if (e["server"] == listed["id"]) last = e;
            return last.value("status", "") == "crashed";
        }));
        EXPECT_EQ(last["reason"], c.reason);
        EXPECT_EQ(last["message"], message);
        auto stopped = server(c.server);
        ASSERT_TRUE(stopped);
        std::optional<pid_t> pid;
        {
            std::lock_guard lock(stopped->mutex);
            pid = stopped->pid;
        }
        ASSERT_TRUE(pid);
        // Killed when it is reported stopped; gone once it is reaped, which a loaded machine delays.
        EXPECT_TRUE(lsp_wait_until([&] { return !still_running(*pid); }));

        // What it reported is gone from the store and from the page.
        EXPECT_TRUE(lsp_wait_until([&] { return shown("lsp:" + c.server).second == 0; }))
            << shown("lsp:" + c.server).second << " paths still show its diagnostics";
        EXPECT_EQ(manager_->events()->diagnostics.usage(stopped->id).documents, 0u);
        if (c.reason == "diagnosticDocuments") {
            EXPECT_EQ(shown("lsp:" + c.server).first, kMaxDiagnosticDocuments);
        }

        // The editor goes on: an edit reaches the other server, which answers a request.
        edit(doc, 0, 5, "hullo");
        EXPECT_TRUE(manager_->wait_until_told(doc, 2, 30s, [] { return false; }));
        EXPECT_TRUE(lsp_wait_until([&] {
            for (auto& m : received("good", "textDocument/didChange"))
                if (m["params"]["textDocument"]["version"] == 2) return true;
            return false;
        }));
        auto good = server("good");
        ASSERT_TRUE(good);
        auto hover = request(server_live_connection(*good), "textDocument/hover",
                             {{"textDocument", {{"uri", path_to_file_uri(root_ / "a.sl")}}},
                              {"position", {{"line", 0}, {"character", 1}}}});
        ASSERT_TRUE(hover) << rpc_display(hover.error());
        EXPECT_EQ((*hover)["contents"], "fine");

        // Opening another of its files starts nothing: the restart is the user's.
        open(root_ / "b.sl", "more");
        manager_->wait_for_documents();
        EXPECT_EQ(server_named(c.server)["status"], "crashed");
        EXPECT_EQ(server_named(c.server).value("reason", ""), c.reason);
        EXPECT_EQ(starts(c.server), 1u);
        EXPECT_LT(resident_bytes(), base + kGrowthBound);

        for (const auto& [name, script] : standins) {
            if (name != c.server) {
                EXPECT_EQ(server_named(name)["status"], "ready") << name;
            }
        }
        if (c.reason != "progressReports") continue;
        // The user's restart starts it again, and it is stopped again for the same reason.
        LanguageServerConfig definition;
        {
            std::lock_guard lock(stopped->mutex);
            definition = stopped->definition;
        }
        const std::size_t again = resident_bytes();
        std::size_t peak_again = again;
        manager_->restart_server(stopped, definition);
        EXPECT_TRUE(lsp_wait_until([&] { return starts(c.server) == 2; }));
        ASSERT_TRUE(stopped_for(c.server, c.reason, again, peak_again))
            << "grew by " << (peak_again - again) / kMiB << " MiB; " << servers().dump();
        EXPECT_EQ(starts(c.server), 2u);
    }
}

// Our own requests to a server that answers none: one past the limit stops it, and every request
// waiting ends at once.
TEST_F(LspLimits, RequestsToAServerThatAnswersNonePastTheLimitStopIt) {
    use_standins({{"silent", {{"never", {"textDocument/hover"}}}}});
    open(root_ / "a.sl", "hello");
    ASSERT_TRUE(lsp_wait_until([&] { return all_ready(1); })) << servers().dump();
    auto connection = server_live_connection(*server("silent"));
    ASSERT_TRUE(connection);
    const json params = {{"textDocument", {{"uri", path_to_file_uri(root_ / "a.sl")}}},
                         {"position", {{"line", 0}, {"character", 1}}}};
    auto ended = std::make_shared<std::atomic<std::size_t>>(0);
    auto failed = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i <= kMaxPendingRequests; ++i)
        asio::co_spawn(
            manager_->executor(),
            [connection, params, ended, failed]() -> asio::awaitable<void> {
                auto outcome = co_await send_request(connection, "textDocument/hover", params, 600s);
                if (!outcome) failed->fetch_add(1);
                ended->fetch_add(1);
            },
            asio::detached);
    ASSERT_TRUE(
        lsp_wait_until([&] { return server_named("silent").value("reason", "") == "pendingRequests"; }, 120s))
        << servers().dump();
    EXPECT_EQ(server_named("silent")["status"], "crashed");
    EXPECT_EQ(server_named("silent")["message"],
              "silent was stopped as misbehaving: more than 10000 requests to it waited for an answer");
    EXPECT_TRUE(lsp_wait_until([&] { return ended->load() == kMaxPendingRequests + 1; }, 120s))
        << ended->load();
    EXPECT_EQ(failed->load(), kMaxPendingRequests + 1);
}

// One server's diagnostics within its documents and bytes; the store's own accounting.
TEST(LspDiagnosticsLimits, DocumentsAndBytesOfOneServer) {
    DiagnosticsStore store;
    StoredDiagnostic one;
    one.message = "m";
    auto path = [](std::size_t i) { return fs::path("/d/" + std::to_string(i)); };
    for (std::size_t i = 0; i < kMaxDiagnosticDocuments; ++i)
        ASSERT_FALSE(store.store("t", path(i), 1, "lsp:a", {one}, false).refused) << i;
    // An empty report holds a document too (its time is kept).
    auto past = store.store("t", "/d/new", 1, "lsp:a", {}, false);
    EXPECT_EQ(past.refused, ServerLimit::diagnostic_documents);
    EXPECT_FALSE(store.latest_report("t", "/d/new", 1));
    // A document it reported on takes a new list; another server has room of its own.
    EXPECT_FALSE(store.store("t", path(0), 1, "lsp:a", {one, one}, true).refused);
    EXPECT_FALSE(store.store("t", "/d/new", 2, "lsp:b", {one}, false).refused);
    // A closed document makes room.
    store.remove_document("t", path(1));
    EXPECT_EQ(store.usage(1).documents, kMaxDiagnosticDocuments - 1);
    EXPECT_FALSE(store.store("t", "/d/new", 1, "lsp:a", {one}, false).refused);
    EXPECT_EQ(store.usage(1).documents, kMaxDiagnosticDocuments);
    StoredDiagnostic kept = one;
    kept.source = "lsp:a";
    EXPECT_EQ(store.usage(1).bytes, (kMaxDiagnosticDocuments + 2) * held_bytes(kept));

    // Everything of the server goes at once, each document with an empty list; the other stays.
    auto cleared = store.remove_server(1);
    EXPECT_EQ(cleared.size(), kMaxDiagnosticDocuments);
    EXPECT_TRUE(std::ranges::all_of(cleared, [](const auto& c) { return c.server == 1 && c.items.empty(); }));
    EXPECT_EQ(store.usage(1).documents, 0u);
    EXPECT_EQ(store.usage(1).bytes, 0u);
    EXPECT_FALSE(store.latest_report("t", path(0), 1));
    ASSERT_EQ(store.of_document("t", "/d/new").size(), 1u);
    EXPECT_EQ(store.of_document("t", "/d/new")[0].server, 2u);

    // Bytes: a list past them is refused whole; a list replaced counts only the new one.
    std::vector<StoredDiagnostic> big(1);
    big[0].message.assign(kMaxDiagnosticBytes, 'x');
    EXPECT_EQ(store.store("t", "/big", 3, "lsp:c", std::move(big), false).refused,
              ServerLimit::diagnostic_bytes);
    EXPECT_EQ(store.usage(3).bytes, 0u);
    EXPECT_TRUE(store.of_document("t", "/big").empty());
    auto half = [] {
        std::vector<StoredDiagnostic> list(1);
        list[0].message.assign(kMaxDiagnosticBytes / 2, 'x');
        return list;
    };
    EXPECT_FALSE(store.store("t", "/big", 3, "lsp:c", half(), false).refused);
    EXPECT_FALSE(store.store("t", "/big", 3, "lsp:c", half(), false).refused);
    EXPECT_EQ(store.store("t", "/other", 3, "lsp:c", half(), false).refused, ServerLimit::diagnostic_bytes);
    EXPECT_FALSE(store.store("t", "/big", 3, "lsp:c", {}, false).refused);
    EXPECT_EQ(store.usage(3).bytes, 0u);
    EXPECT_FALSE(store.store("t", "/other", 3, "lsp:c", half(), false).refused);
}

}  // namespace
}  // namespace tarnwick::editor::lsp
