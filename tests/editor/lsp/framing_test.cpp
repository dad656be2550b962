/*
 * Tests the parts of the language-server client separately: bytes into messages, messages to
 * handlers or waiting requests, paths to URIs and back, program lookup, launch parameters and the
 * restart policy. The framing tests turn what FrameReader yields into strings, so that whole
 * sequences can be compared. The routing tests fill PendingRequests by hand, pass messages through
 * route_message and then look at the slots, the outgoing queue and the Recorder. The crash test
 * sets the generation and start time itself, since both decide what record_crash answers.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <asio/io_context.hpp>

#include "editor/lsp/framing.h"
#include "editor/lsp/jsonrpc.h"
#include "editor/lsp/process.h"
#include "editor/lsp/server.h"
#include "editor/lsp/tcp.h"
#include "editor/lsp/tools.h"
#include "editor/lsp/uri.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {
namespace {

using nlohmann::json;

std::string frame(std::string header, std::string_view body) { return header + std::string(body); }

// What a reader makes of the bytes, fed at once or byte by byte: "message <json>" for each
// message, then "end" or "error <text>".
std::vector<std::string> events_of(std::string_view all, bool byte_by_byte) {
    std::vector<std::string> events;
    FrameReader reader;
    std::size_t step = byte_by_byte ? 1 : all.size();
    for (std::size_t at = 0; at < all.size(); at += step) {
        std::string_view chunk = all.substr(at, step);
        // One chunk can hold several messages, so feed is called until the chunk is used up. No
        // event means that the reader wants more bytes; what it has taken so far must stay inside
        // it, since the next round passes only new bytes.
        while (!chunk.empty()) {
            auto event = reader.feed(chunk);
            if (!event) break;
            if (auto* m = std::get_if<FrameMessage>(&*event)) events.push_back("message " + m->value.dump());
            if (auto* e = std::get_if<AppError>(&*event)) {
                events.push_back("error " + e->message());
                return events;
            }
        }
    }
    // Only the end of input tells a cut body, which is an error, from a stop between or inside
    // headers, which is a plain end.
    auto last = reader.finish();
    if (std::holds_alternative<FrameEnd>(last)) events.push_back("end");
    if (auto* e = std::get_if<AppError>(&last)) events.push_back("error " + e->message());
    return events;
}

TEST(LspFraming, TableOfFrames) {
    // The trailing blank belongs to the body: seven bytes of JSON and one blank make the 8 that
    // the headers announce, so blanks after the value must be accepted.
    const std::string body = R"({"a":1} )";
    const std::string nine_kib(9 * 1024, 'x');
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> events;
    };
    // A block without a usable length gives no message and no error; its body is then taken for
    // header text that never reaches a line end. The limit is 268435456 bytes (256 * 1024 * 1024):
    // one more is refused from the header alone, while the limit itself is accepted and fails only
    // because the body is cut after two bytes.
    const std::vector<Case> cases = {
        {"CRLF", frame("Content-Length: 8\r\n\r\n", body), {"message {\"a\":1}", "end"}},
        {"LF, lower case, no blank", frame("content-length:8\n\n", body), {"message {\"a\":1}", "end"}},
        {"plus sign", frame("Content-Length: +8\r\n\r\n", body), {"message {\"a\":1}", "end"}},
        {"two length lines: the last counts",
         frame("Content-Length: 99\r\nContent-Length: 8\r\n\r\n", body),
         {"message {\"a\":1}", "end"}},
        {"Content-Type has no effect",
         frame("Content-Type: x\r\nContent-Length: 8\r\nContent-Type: y\r\n\r\n", body),
         {"message {\"a\":1}", "end"}},
        {"a minus sign drops the block", frame("Content-Length: -8\r\n\r\n", body), {"end"}},
        {"a valid line then an invalid one",
         frame("Content-Length: 8\r\nContent-Length: 8x\r\n\r\n", body),
         {"end"}},
        {"a blank before the colon", frame("Content-Length : 8\r\n\r\n", body), {"end"}},
        {"a blank before the name", frame(" Content-Length: 8\r\n\r\n", body), {"end"}},
        {"a 9 KiB header line",
         "X-Long: " + nine_kib + "\r\n",
         {"error a header line longer than 8192 bytes"}},
        {"early end of the body", "Content-Length: 10\r\n\r\n12345", {"error early eof"}},
        {"end right after the length line", "Content-Length: 10\r\n", {"end"}},
        {"above the limit", "Content-Length: 268435457\r\n\r\n{}", {"error a message of 268435457 bytes"}},
        {"at the limit is read", "Content-Length: 268435456\r\n\r\n{}", {"error early eof"}},
        {"an array and a number",
         frame("Content-Length: 3\r\n\r\n", "[1]") + frame("Content-Length: 1\r\n\r\n", "5"),
         {"message [1]", "message 5", "end"}},
        {"two frames",
         frame("Content-Length: 8\r\n\r\n", body) + frame("Content-Length: 2\r\n\r\n", "{}"),
         {"message {\"a\":1}", "message {}", "end"}},
    };
    for (const auto& c : cases) {
        // Both ways of feeding must give the same events. Single bytes put a cut at each position,
        // including between CR and LF and inside the length digits.
        for (bool byte_by_byte : {false, true}) {
            SCOPED_TRACE(c.name + (byte_by_byte ? " (byte by byte)" : ""));
            EXPECT_EQ(events_of(c.bytes, byte_by_byte), c.events);
        }
    }
    // An empty body is not JSON.
    EXPECT_EQ(events_of("Content-Length: 0\r\n\r\n", false).front().substr(0, 12), "error parse ");
}

TEST(LspFraming, WrittenFrameCountsBytesAndSortsMembers) {
    json value;
    value["method"] = "m";
    value["jsonrpc"] = "2.0";
    value["id"] = 1;
    value["params"] = {{"text", "é"}};
    const std::string body = R"({"id":1,"jsonrpc":"2.0","method":"m","params":{"text":"é"}})";
    // The length counts the bytes of the body. Counted in characters it would be 59, and a reader
    // would leave the last brace to the next frame.
    EXPECT_EQ(frame_bytes(value), "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(body.size(), 60u);  // é is two bytes
}

// A handler that records what reaches it.
struct Recorder : ServerMessageHandler {
    std::vector<std::string> seen;
    void on_notification(const std::string& method, json params) override {
        seen.push_back("notification " + method + " " + params.dump());
    }
    RpcOutcome on_request(const std::string& method, json) override {
        seen.push_back("request " + method);
        if (method == "unknown") return std::unexpected(rpc_error(-32601, "method not found: unknown"));
        return json{{"ok", true}};
    }
    void on_closed() override { seen.push_back("closed"); }
};

// The connection ends after a requester has gone (its task dropped with the runtime): the failure
// its slot is filled with has nobody to look at it, and goes with the slot.
TEST(LspRouting, AFailureForARequesterThatHasGoneGoesWithItsSlot) {
    asio::io_context io;
    auto bell = std::make_shared<Bell>(io.get_executor());
    PendingRequests pending;
    Recorder handler;
    // A weak pointer watches the slot without keeping it alive. After the inner block the table's
    // entry is the last owner, so the slot expires only if end_connection lets go of that entry.
    std::weak_ptr<AnswerSlot> gone;
    {
        auto slot = std::make_shared<AnswerSlot>(bell);
        gone = slot;
        pending.entries.insert_or_assign(1, PendingRequest("m", std::nullopt, slot));
    }
    end_connection(pending, handler);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(handler.seen, std::vector<std::string>{"closed"});
}

TEST(LspRouting, IdsRepliesAndResponses) {
    asio::io_context io;
    auto bell = std::make_shared<Bell>(io.get_executor());
    auto queue = std::make_shared<OutgoingQueue>(io.get_executor());
    QueueSender replies(queue);
    PendingRequests pending;
    Recorder handler;
    PositionConverter converter;
    auto add = [&](std::int64_t id) {
        auto slot = std::make_shared<AnswerSlot>(bell);
        pending.entries.insert_or_assign(id, PendingRequest("m", std::nullopt, slot));
        return slot;
    };
    auto route = [&](std::string_view text) {
        route_message(json::parse(text), handler, converter, replies, pending);
    };
    auto next_reply = [&] {
        bool ended = false;
        auto value = queue->pop(ended);
        return value ? *value : std::string("none");
    };

    // An id matches only as the integer it was sent as: the string "7" and the float 7.0 leave the
    // slot empty and the entry in place, so the real answer can still arrive.
    auto seven = add(7);
    route(R"({"id":"7","result":1})");
    route(R"({"id":7.0,"result":1})");
    EXPECT_FALSE(seven->value);
    route(R"({"id":7,"result":{"x":1}})");
    ASSERT_TRUE(seven->value);
    EXPECT_EQ(**seven->value, (json{{"x", 1}}));
    route(R"({"id":7,"result":2})");  // a second answer is dropped
    EXPECT_EQ(**seven->value, (json{{"x", 1}}));

    auto negative = add(-3);
    route(R"({"id":-3,"error":{"code":-32601,"message":"no","data":[1]}})");
    ASSERT_TRUE(negative->value);
    EXPECT_EQ(rpc_code(negative->value->error()), -32601);
    EXPECT_EQ(negative->value->error().message(), "no");
    EXPECT_EQ(rpc_display(negative->value->error()), "no (-32601)");

    // An error member makes the answer a failure even when it is null and a result stands beside
    // it. With nothing to read from it, the message is empty and the code 0.
    auto both = add(4);
    route(R"({"id":4,"error":null,"result":1})");
    EXPECT_EQ(rpc_display(both->value->error()), " (0)");
    auto big_code = add(5);
    // The code is 2^63, one more than a signed 64-bit integer holds, and the message is no string;
    // each falls back to its default, and the requester still gets a failure.
    route(R"({"id":5,"error":{"code":9223372036854775808,"message":3}})");
    EXPECT_EQ(rpc_display(big_code->value->error()), " (0)");
    auto bare = add(6);
    route(R"({"id":6})");
    EXPECT_EQ(**bare->value, json(nullptr));
    auto numeric_method = add(3);
    // A method that is not a string does not make this a request, so it is routed as the answer to
    // id 3.
    route(R"({"id":3,"method":5,"result":"three"})");
    EXPECT_EQ(**numeric_method->value, json("three"));

    route(R"({"method":"n","params":{"a":1}})");
    // A null id counts as no id: the message is a notification, missing params reach the handler
    // as null, and no reply is queued.
    route(R"({"method":"n","id":null})");
    EXPECT_EQ(next_reply(), "none");
    route(R"({"method":"s","id":"abc"})");
    EXPECT_EQ(next_reply(), R"({"id":"abc","jsonrpc":"2.0","result":{"ok":true}})");
    route(R"({"method":"unknown","id":9})");
    EXPECT_EQ(next_reply(),
              R"({"error":{"code":-32601,"message":"method not found: unknown"},"id":9,"jsonrpc":"2.0"})");
    route(R"([1,2])");
    route(R"(5)");
    EXPECT_EQ(handler.seen, (std::vector<std::string>{"notification n {\"a\":1}", "notification n null",
                                                      "request s", "request unknown"}));

    auto left = add(10);
    end_connection(pending, handler);
    // A request still open when the connection ends gets an error, so its requester is not left
    // waiting for an answer that cannot come.
    EXPECT_EQ(rpc_display(left->value->error()), "the connection to the language server closed (-32800)");
    EXPECT_TRUE(pending.closed);
    EXPECT_EQ(handler.seen.back(), "closed");
}

TEST(LspUri, Table) {
    struct Case {
        std::string path;
        std::string uri;
    };
    const std::vector<Case> round_trips = {
        {"/home/me/a b.txt", "file:///home/me/a%20b.txt"},
        {"/work/ä#1.rs", "file:///work/%C3%A4%231.rs"},
        {"/work/100%.txt", "file:///work/100%25.txt"},
        {"/a:/b", "file:///a:/b"},
        {"/ab:c", "file:///ab%3Ac"},
        {"/x?y+z&=", "file:///x%3Fy%2Bz%26%3D"},
        {"/~_-.", "file:///~_-."},
    };
    for (const auto& c : round_trips) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_to_file_uri(c.path), c.uri);
        EXPECT_EQ(file_uri_to_path(c.uri), fs::path(c.path));
    }
    EXPECT_EQ(path_to_file_uri("x:y"), "file:///x:y");  // the colon on the tenth byte stays
    EXPECT_EQ(path_to_file_uri(""), "file:///");
    EXPECT_EQ(path_to_file_uri("a/b"), "file:///a/b");
    // "/a:/b" stays absolute here: only Windows drops the slash before a drive.
    EXPECT_EQ(file_uri_to_path("file:///a:/b"), fs::path("/a:/b"));
    EXPECT_EQ(file_uri_to_path("file://localhost/x"), fs::path("/x"));
    EXPECT_EQ(file_uri_to_path("file://localhost"), fs::path(""));
    EXPECT_EQ(file_uri_to_path("file:///c%3a/x"), fs::path("/c:/x"));
    EXPECT_EQ(file_uri_to_path("file:///a%2"), fs::path("/a%2"));
    // The two characters after the percent sign are read as a hex number that may have a plus
    // sign, so +A is 10, a newline.
    EXPECT_EQ(file_uri_to_path("file:///a%+A"), fs::path("/a\n"));
    EXPECT_EQ(file_uri_to_path("file://server/share"), fs::path("server/share"));
    EXPECT_EQ(file_uri_to_path("file:///a%zz"), std::nullopt);
    // The escape itself decodes, but the byte FF occurs in no valid UTF-8 text, so the whole URI
    // is refused.
    EXPECT_EQ(file_uri_to_path("file:///%FF"), std::nullopt);
    EXPECT_EQ(file_uri_to_path("FILE:///x"), std::nullopt);
    EXPECT_EQ(file_uri_to_path("http://x"), std::nullopt);
}

TEST(LspTools, PathOrder) {
    testing::TempDir dir;
    const fs::path tools = dir.path() / "tools";
    for (const char* folder : {"b-tool", "a-tool", "node_modules"}) fs::create_directories(tools / folder);
    // The fixed folders come first and are listed even if they do not exist, as tools/bin here;
    // then, sorted by name, each tool's bin folder before the folder itself. node_modules is not
    // repeated among the tools.
    EXPECT_EQ(tool_bin_folders(tools),
              (std::vector<fs::path>{tools, tools / "bin", tools / "node_modules" / ".bin",
                                     tools / "a-tool" / "bin", tools / "a-tool", tools / "b-tool" / "bin",
                                     tools / "b-tool"}));

    // A program on PATH wins over one of the same name in the tools folder.
    const fs::path on_path = dir.path() / "path";
    fs::create_directories(on_path);
    for (const fs::path& file :
         {on_path / "vtsls", tools / "a-tool" / "vtsls", tools / "a-tool" / "only-tool"}) {
        std::ofstream(file) << "#!/bin/sh\n";
        fs::permissions(file, fs::perms::owner_all);
    }
    ToolSearchPaths paths{on_path.string(), tools};
    EXPECT_EQ(find_tool_program(paths, "vtsls"), on_path / "vtsls");
    EXPECT_EQ(find_tool_program(paths, "only-tool"), tools / "a-tool" / "only-tool");
    EXPECT_EQ(find_tool_program(ToolSearchPaths{on_path.string(), std::nullopt}, "only-tool"), std::nullopt);

    // The server's PATH: the entry's own folders, then ours, then the tools folders.
    LanguageServerConfig spec;
    spec.env = {{"PATH", "/opt/first:/opt/second"}, {"FOO", "bar"}};
    auto command = server_command("/bin/true", {}, spec, dir.path(), paths, platform::Stdio::pipe);
    // The entry's PATH goes in front of ours instead of replacing it, so the entry's folders are
    // searched first and ours still count.
    std::string expected = "/opt/first:/opt/second:" + on_path.string();
    for (const auto& folder : tool_bin_folders(tools)) expected += ":" + folder.string();
    EXPECT_EQ(command.env.set.back(), (std::pair<std::string, std::string>{"PATH", expected}));
    EXPECT_EQ(command.env.set.front(), (std::pair<std::string, std::string>{"FOO", "bar"}));
    EXPECT_TRUE(command.end_with_parent);
    // Without PATH the server gets the tools folders alone.
    auto bare =
        server_command("/bin/true", {}, {}, dir.path(), ToolSearchPaths{"", tools}, platform::Stdio::pipe);
    // The value must begin with the tools folder itself: a colon in front would be an empty entry,
    // which a POSIX lookup takes as the current folder.
    EXPECT_EQ(bare.env.set.back().second.substr(0, tools.string().size()), tools.string());
}

TEST(LspLaunch, PlaceholdersMergeAndAddresses) {
    EXPECT_EQ(substitute_placeholders({"--path", "${root}", "${port}", "${root}${root}", "${other}"}, "/game",
                                      6005),
              (std::vector<std::string>{"--path", "/game", "6005", "/game/game", "${other}"}));
    EXPECT_EQ(substitute_placeholders({"${port}"}, "/game", std::nullopt),
              (std::vector<std::string>{"${port}"}));

    json target = {{"a", {{"x", 1}, {"y", 2}}}, {"b", {1}}};
    // Objects merge member by member, so a.x survives while a.y goes from 2 to 3. Arrays are not
    // joined: b is replaced and ends as [2], not [1, 2].
    merge_json(target, {{"a", {{"y", 3}}}, {"b", {2}}});
    EXPECT_EQ(target, (json{{"a", {{"x", 1}, {"y", 3}}}, {"b", {2}}}));

    for (const char* yes : {"localhost:8080", "127.0.0.1:+80", "::1:443"})
        EXPECT_TRUE(address_has_port(yes)) << yes;
    // The host must hold more than blanks, and the port must be a number from 1 to 65535.
    for (const char* no : {":80", "  :80", "host:0", "host:65536", "host:-1", "host", "host:", "host:+"})
        EXPECT_FALSE(address_has_port(no)) << no;
}

TEST(LspLaunch, InitializeParamsAreTheGoldenObject) {
    LanguageServerConfig spec;
    auto params = initialize_params("clangd", "/work/app", spec, {});
    ASSERT_TRUE(params);
    EXPECT_EQ((*params)["processId"], ::getpid());
    json expected = json::parse(R"({
        "capabilities": {
            "general": {"positionEncodings": ["utf-16"]},
            "textDocument": {
                "callHierarchy": {"dynamicRegistration": false},
                "diagnostic": {"dynamicRegistration": false},
                "formatting": {"dynamicRegistration": false},
                "publishDiagnostics": {"tagSupport": {"valueSet": [1, 2]}},
                "rangeFormatting": {"dynamicRegistration": false},
                "synchronization": {"didSave": true, "willSave": false},
                "typeHierarchy": {"dynamicRegistration": false}
            },
            "window": {"workDoneProgress": true},
            "workspace": {
                "codeLens": {"refreshSupport": true},
                "configuration": true,
                "diagnostics": {"refreshSupport": true},
                "fileOperations": {"didRename": true, "willRename": true},
                "inlayHint": {"refreshSupport": true},
                "semanticTokens": {"refreshSupport": true},
                "workspaceFolders": true
            }
        },
        "clientInfo": {"name": "tarnwick", "version": "0.2.1"},
        "initializationOptions": null,
        "rootPath": "/work/app",
        "rootUri": "file:///work/app",
        "trace": "off",
        "workspaceFolders": [{"name": "app", "uri": "file:///work/app"}]
    })");
    expected["processId"] = ::getpid();
    expected["clientInfo"]["version"] = TARNWICK_VERSION;
    EXPECT_EQ(*params, expected);
    // The root folder / has no last part to name the workspace, so the server's name is used; a
    // trailing slash, as below, does not count as an empty last part.
    EXPECT_EQ((*initialize_params("clangd", "/", spec, {}))["workspaceFolders"][0]["name"], "clangd");
    EXPECT_EQ((*initialize_params("clangd", "/work/app/", spec, {}))["workspaceFolders"][0]["name"], "app");
    spec.initialization_options = json{{"k", 1}};
    EXPECT_EQ((*initialize_params("clangd", "/w", spec, {}))["initializationOptions"], (json{{"k", 1}}));
    EXPECT_EQ(initialize_params("clangd", fs::path("/w/\xff"), spec, {}).error().message(),
              "path contains invalid UTF-8 characters");
}

TEST(LspServers, KeysAreOrderedByThreadRootName) {
    // The later fields point the other way: c has the greater name but the smaller root, and d the
    // greater root but the smaller thread, so the earlier field must decide.
    ServerKey a{"t1", "/w/b", "a"}, b{"t1", "/w/b/", "a"}, c{"t1", "/w/a", "z"}, d{"t0", "/z", "z"};
    EXPECT_EQ(a, b);  // a trailing separator makes no other root
    EXPECT_LT(c, a);
    EXPECT_LT(d, c);
    EXPECT_NE((ServerKey{"t1", "/w", "Clangd"}), (ServerKey{"t1", "/w", "clangd"}));
}

TEST(LspServers, CrashPolicy) {
    LanguageServer server(ServerKey{"t", "/w", "s"}, 1, {});
    // A crash reported for another generation is ignored, so each call has to pass the current
    // one. The start time is now, which makes the following crashes one series.
    server.generation = 1;
    server.started_at = std::chrono::steady_clock::now();
    using std::chrono::milliseconds;
    // The restart lets the next crash be recorded; the generation is read anew each time because
    // it may have changed.
    auto crash = [&](const std::string& text) {
        auto outcome = record_crash(server, server.generation, text);
        auto next = begin_restart(server, server.generation);
        return outcome;
    };
    // Index 1 holds the delay before the next start, which doubles with each crash in the series:
    // 500, 1000, then 2000 ms.
    EXPECT_EQ(std::get<1>(crash("s exited: exit code: 3")), milliseconds(500));
    EXPECT_EQ(server.message, std::nullopt);  // cleared by the restart
    EXPECT_EQ(std::get<1>(crash("x")), milliseconds(1000));
    // Eight lines go in, but only the last five, 4 to 8, appear in the message.
    for (int i = 1; i <= 8; ++i) record_output_line(server, server.generation, "line " + std::to_string(i));
    auto third = record_crash(server, server.generation, "s exited: exit code: 3");
    EXPECT_EQ(std::get<1>(third), milliseconds(2000));
    EXPECT_EQ(server.message,
              "s exited: exit code: 3:\nline 4\nline 5\nline 6\nline 7\nline 8\nRestarting\u2026");
    ASSERT_TRUE(begin_restart(server, server.generation));
    // The fourth crash in a row gets no delay, so no restart is due. The message has no output
    // lines either: the ones recorded before belonged to the previous run.
    auto fourth = record_crash(server, server.generation, "s exited: exit code: 3");
    EXPECT_EQ(std::get<1>(fourth), std::nullopt);
    EXPECT_EQ(server.message, "s exited: exit code: 3");
    EXPECT_EQ(server.status, ServerStatus::crashed);
    // A crash long after the start begins a new series.
    server.started_at = std::chrono::steady_clock::now() - std::chrono::seconds(200);
    // The series has left the server crashed, so it is put back to ready before the next crash.
    // With the start 200 seconds ago, the delay begins at 500 ms again.
    server.status = ServerStatus::ready;
    EXPECT_EQ(std::get<1>(record_crash(server, server.generation, "x")), milliseconds(500));
    // Stale generations and stopped servers change nothing.
    EXPECT_TRUE(std::holds_alternative<CrashStale>(record_crash(server, server.generation - 1, "x")));
    // Once the server is stopped, even the current generation neither counts a crash nor starts it
    // again.
    server.status = ServerStatus::stopped;
    EXPECT_TRUE(std::holds_alternative<CrashStale>(record_crash(server, server.generation, "x")));
    EXPECT_FALSE(begin_restart(server, server.generation));

    nlohmann::json ready = to_json(ServerStatusInfo{"t", 4, "s", ServerStatus::ready, std::nullopt});
    EXPECT_EQ(ready, (json{{"threadId", "t"}, {"server", 4}, {"name", "s"}, {"status", "ready"}}));
}

}  // namespace
}  // namespace tarnwick::editor::lsp
