// The client against HTTPS servers of the test's own on loopback (a certificate made here with
// openssl and trusted through SSL_CERT_FILE); every request they get is recorded whole.
#include "stellwort/operations.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/digest.h"
#include "support/loopback_certificate.h"
#include "support/temp_home.h"

namespace tarnwick::stellwort {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kClientToken = "tok-5c3a9e";

struct Seen {
    std::string method, path, authorization, idempotency, content_type, body;
};

// What an answer is made of: a status, a body, and headers.
struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
};

class Listener {
public:
    Listener(const std::string& cert, const std::string& key) : server_(cert.c_str(), key.c_str()) {
        auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            Reply reply;
            {
                std::lock_guard guard(mutex_);
                seen_.push_back({request.method, request.target, request.get_header_value("Authorization"),
                                 request.get_header_value("Idempotency-Key"),
                                 request.get_header_value("Content-Type"), request.body});
                if (!replies_.empty()) {
                    reply = replies_.front();
                    if (replies_.size() > 1) replies_.erase(replies_.begin());
                }
            }
            if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
            response.status = reply.status;
            for (const auto& [name, value] : reply.headers) response.set_header(name, value);
            if (!reply.body.empty()) response.set_content(reply.body, "application/json");
        };
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        server_.Put(".*", handle);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Listener() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // The replies in turn; the last one stays.
    void serve(std::vector<Reply> replies) {
        std::lock_guard guard(mutex_);
        replies_ = std::move(replies);
        seen_.clear();
    }
    std::vector<Seen> seen() {
        std::lock_guard guard(mutex_);
        return seen_;
    }

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<Reply> replies_;
    std::vector<Seen> seen_;
};

class ServerClient : public ::testing::Test {
protected:
    ServerClient() {
        EXPECT_TRUE(tarnwick::testing::make_loopback_certificate(dir_.path()));
        const std::string cert = (dir_.path() / "cert.pem").string();
        const std::string key = (dir_.path() / "key.pem").string();
        cert_env_ = std::make_unique<tarnwick::testing::ScopedEnv>("SSL_CERT_FILE", cert);
        server_ = std::make_unique<Listener>(cert, key);
        other_ = std::make_unique<Listener>(cert, key);
    }
    HttpsTransport transport(std::chrono::milliseconds limit = kExchangeLimit) const {
        auto client = stellwort_client_new(server_->url() + "/api//", kClientToken);
        client.limit = limit;
        return HttpsTransport(client);
    }

    tarnwick::testing::TempDir dir_;
    std::unique_ptr<tarnwick::testing::ScopedEnv> cert_env_;
    std::unique_ptr<Listener> server_, other_;
};

TEST_F(ServerClient, RequestsCarryTheirHeadersAndBodiesAndEveryStatusIsAnAnswer) {
    const auto client = transport();
    server_->serve({{201, R"({"ok":true})"}});
    auto posted = client.send({"/tasks", "key-1", R"({"b":1,"a":2})", "POST"});
    ASSERT_TRUE(posted) << posted.error().message();
    EXPECT_EQ(posted->status, 201);
    EXPECT_EQ(posted->body, R"({"ok":true})");
    auto got = client.send({"/principal", "key-2", "ignored", "GET"});
    ASSERT_TRUE(got);
    auto bare = client.send({"/runs/1/close", std::nullopt, std::nullopt, "DELETE"});
    ASSERT_TRUE(bare);
    auto written = client.send_write({"/leases", std::nullopt, "{}", "GET"});
    ASSERT_TRUE(written);
    const auto seen = server_->seen();
    ASSERT_EQ(seen.size(), 4u);
    const std::string bearer = "Bearer " + std::string(kClientToken);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/tasks");
    EXPECT_EQ(seen[0].authorization, bearer);
    EXPECT_EQ(seen[0].idempotency, "key-1");
    EXPECT_EQ(seen[0].content_type, "application/json");
    EXPECT_EQ(seen[0].body, R"({"b":1,"a":2})");
    // A GET sends no body and no content type, and keeps its idempotency key.
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
    EXPECT_EQ(seen[1].content_type, "");
    EXPECT_EQ(seen[1].idempotency, "key-2");
    // Other methods go out as POST; one without a body has no content type.
    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_EQ(seen[2].content_type, "");
    EXPECT_EQ(seen[3].method, "POST");

    server_->serve({{500, R"({"type":"x"})"}});
    auto failed = client.send({"/x"});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body, R"({"type":"x"})");

    server_->serve({{200, std::string(11u << 20, 'a')}});
    auto large = client.send({"/large"});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 200);
    EXPECT_EQ(large->body, "");

    server_->serve({{200, "{}", {{"Retry-After", "120"}, {"X-Correlation-Id", "c\x80"}}}});
    auto headed = client.get_with_headers({"/operations/status", "k", "b", "POST"});
    ASSERT_TRUE(headed);
    EXPECT_EQ(headed->retry_after, "120");
    EXPECT_EQ(headed->correlation_id, std::nullopt);
    EXPECT_EQ(server_->seen().back().method, "GET");
    EXPECT_EQ(server_->seen().back().idempotency, "");

    const auto slow = transport(std::chrono::milliseconds(300));
    server_->serve({{200, "{}", {}, std::chrono::milliseconds(3000)}});
    const auto started = std::chrono::steady_clock::now();
    auto late = slow.send({"/slow"});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "io error: timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
}

// Every way a token could leave for somewhere else sends nothing there.
TEST_F(ServerClient, TheTokenGoesOnlyToTheBaseUrlsOwnHttpsHost) {
    httplib::Server plain;
    std::atomic<int> plain_hits{0};
    plain.Get(".*", [&](const httplib::Request&, httplib::Response&) { ++plain_hits; });
    plain.Post(".*", [&](const httplib::Request&, httplib::Response&) { ++plain_hits; });
    const int plain_port = plain.bind_to_any_port("127.0.0.1");
    std::thread plain_thread([&] { plain.listen_after_bind(); });
    while (!plain.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const HttpsTransport over_http(
        stellwort_client_new("http://127.0.0.1:" + std::to_string(plain_port), kClientToken));
    for (const std::string method : {"GET", "POST", "PUT"}) {
        auto sent = over_http.send({"/principal", std::nullopt, "{}", method});
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().message(), "io error: connect: the address is not an https address");
        EXPECT_FALSE(over_http.send_write({"/x", std::nullopt, "{}", method}));
        EXPECT_FALSE(over_http.get_with_headers({"/x"}));
    }
    EXPECT_EQ(plain_hits.load(), 0);
    plain.stop();
    plain_thread.join();

    // A redirect comes back as the answer; the second listener hears nothing.
    const auto client = transport();
    other_->serve({{200, "{}"}});
    for (const std::string& target :
         {other_->url() + "/principal", "https://localhost:" + std::to_string(other_->port())}) {
        server_->serve({{302, "", {{"Location", target}}}});
        for (const std::string method : {"GET", "POST", "PUT"}) {
            auto answer = client.send({"/principal", std::nullopt, "{}", method});
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 302);
            auto headed = client.get_with_headers({"/principal"});
            ASSERT_TRUE(headed);
            EXPECT_EQ(headed->status, 302);
        }
    }
    EXPECT_TRUE(other_->seen().empty());
    // A user part in the base URL is refused before anything is sent, naming the host alone.
    const std::string authority = "127.0.0.1:" + std::to_string(server_->port());
    const std::string named =
        "connect: the address of https://" + authority + " must not carry user information";
    struct Refused {
        std::string base_url, text;
    };
    const Refused refused[] = {
        {"https://user@" + authority, named},
        {"https://user:pw-71d0@" + authority + "/api", named},
        {"HTTPS://user:pw-71d0@" + authority + "/", named},
        {"https://user:pw-71d0@" + authority + "@" + authority, named},
        {"https://user:pw-71d0@127.0.0.1:99999/", "connect: the address is not an https address"},
        {"ftp://user:pw-71d0@" + authority, "connect: the address is not an https address"},
    };
    server_->serve({{200, "{}"}});
    for (const auto& c : refused) {
        const HttpsTransport with_user(stellwort_client_new(c.base_url, kClientToken));
        for (auto sent :
             {with_user.send({"/principal"}), with_user.send_write({"/x", std::nullopt, "{}", "PUT"})}) {
            ASSERT_FALSE(sent) << c.base_url;
            EXPECT_EQ(sent.error().message(), "io error: " + c.text) << c.base_url;
        }
        auto headed = with_user.get_with_headers({"/principal"});
        ASSERT_FALSE(headed) << c.base_url;
        EXPECT_EQ(headed.error().message(), "io error: " + c.text) << c.base_url;
        auto got = stellwort_get(stellwort_client_new(c.base_url, kClientToken), "/principal");
        ASSERT_FALSE(got) << c.base_url;
        EXPECT_EQ(got.error().message(), c.text) << c.base_url;
    }
    EXPECT_TRUE(server_->seen().empty());
}

TEST_F(ServerClient, OperationsReadTheirAnswersAndNameTheirRefusals) {
    const auto client = transport();
    auto problem = [](std::string type, json more = json::object()) {
        json body{{"type", "https://stellwort/problems/" + type},
                  {"title", "no"},
                  {"status", 422},
                  {"correlationId", "c"}};
        body.update(more);
        return body.dump();
    };

    server_->serve({{422, problem("invalid-path", {{"fields", {"path"}}})}});
    auto refused = create_specification(client, "SPEC-1", "specs/a.md", "git@x:gov.git", "gov");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->outcome, SpecificationCreation::Outcome::refused);
    EXPECT_EQ(refused->code, "invalid-path");
    EXPECT_EQ(refused->fields, std::vector<std::string>{"path"});
    EXPECT_EQ(
        server_->seen()[0].body,
        R"({"title":"SPEC-1","domain":"gov","repository":"git@x:gov.git","path":"specs/a.md","kind":"SPECIFICATION"})");
    server_->serve({{409, "plain text"}});
    auto conflict = create_specification(client, "SPEC-1", "p", "r", "d");
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->code, "409");
    EXPECT_TRUE(conflict->fields.empty());

    auto page = [](std::vector<std::string> commits, std::optional<std::string> next) {
        json items = json::array();
        for (const auto& commit : commits)
            items.push_back({{"specificationId", "s"},
                             {"number", 1},
                             {"reference", {{"repository", "r"}, {"commit", commit}, {"path", "p"}}},
                             {"bodyHash", "h"},
                             {"publishedAt", "a"},
                             {"publishedBy", "b"}});
        json body{{"items", items}};
        if (next) body["nextCursor"] = *next;
        return body.dump();
    };
    server_->serve({{200, page({"c1"}, "A")}, {404, ""}});
    auto so_far = list_version_commits(client, "spec/1");
    ASSERT_TRUE(so_far) << so_far.error().message();
    EXPECT_EQ(*so_far, (std::vector<std::string>{"c1"}));
    EXPECT_EQ(server_->seen()[0].path, "/api/specifications/spec%2F1/versions?limit=100");
    EXPECT_EQ(server_->seen()[1].path, "/api/specifications/spec%2F1/versions?limit=100&cursor=A");
    // A → B → A: the walk stops when a cursor comes round again.
    server_->serve({{200, page({"c1"}, "A")}, {200, page({"c2"}, "B")}, {200, page({"c3"}, "A")}});
    auto cycled = list_version_commits(client, "s");
    ASSERT_TRUE(cycled);
    EXPECT_EQ(*cycled, (std::vector<std::string>{"c1", "c2", "c3"}));
    EXPECT_EQ(server_->seen().size(), 3u);

    server_->serve({{200, R"({"principalId":"p","clientId":"c","scope":"worker"})"}});
    auto scope = client_principal_for_specifications(client);
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error().message(),
              "io error: the client token is of scope worker: creating specifications needs a token of scope "
              "client");
    server_->serve({{500, problem("internal")}});
    EXPECT_EQ(client_principal_for_specifications(client).error().message(),
              "io error: the server answered 500 when asked who the client token is: internal");

    server_->serve({{201, R"({"clientId":"c","principalId":"p","scope":"worker","createdAt":"t"})"}});
    const std::string digest = app::sha256_hex("secret-token");
    auto unread = register_token(client, "worker", "p", digest);
    ASSERT_FALSE(unread);
    EXPECT_EQ(
        unread.error().message(),
        "the server's answer to the registration did not parse: missing field `tokenId` at line 1 column 67");
    EXPECT_EQ(server_->seen()[0].body,
              R"({"scope":"worker","principalId":"p","sha256":")" + digest + R"("})");
    server_->serve(
        {{200, R"({"tokenId":"k","clientId":"c","principalId":"p","scope":"worker","createdAt":"t"})"}});
    auto known = register_token(client, "worker", "p", digest);
    ASSERT_TRUE(known);
    EXPECT_FALSE(known->created);

    auto called = call_operation(client, {"createTask", "POST", "/tasks"}, "/tasks", "{}", 201);
    ASSERT_FALSE(called);
    EXPECT_EQ(called.error().message(), "io error: the server answered 200 to 'createTask'");
}

TEST(ServerPaths, PathsQueriesStatusesAndContracts) {
    EXPECT_EQ(fill_path_param("/initiatives/{initiativeId}/archive", "initiativeId", "a/b c"),
              "/initiatives/a%2Fb%20c/archive");
    EXPECT_EQ(fill_path_param("/tasks/{taskId}/cancel", "runId", "x"), "/tasks/{taskId}/cancel");
    EXPECT_EQ(percent_encode("é~-._?%"), "%C3%A9~-._%3F%25");
    const std::pair<std::string, std::string> pairs[] = {{"domain", "a b"}, {"state", "QUEUED"}};
    EXPECT_EQ(append_query("/tasks", pairs), "/tasks?domain=a%20b&state=QUEUED");
    const std::uint16_t ok[] = {200};
    EXPECT_EQ(check_worker_status(404, ok).error().message(), "io error: the server answered 404");
    const std::uint16_t two[] = {200, 204};
    EXPECT_TRUE(check_worker_status(204, two));

    EXPECT_TRUE(
        contract_lists_operation("paths:\n   operationId: getOperationsStatus\r\n", "getOperationsStatus"));
    EXPECT_FALSE(contract_lists_operation("operationId: getOperationsStatusX\n", "getOperationsStatus"));

    struct RetryCase {
        std::optional<std::string> header;
        std::optional<std::uint64_t> seconds;
    };
    for (const auto& [header, seconds] :
         {RetryCase{" 120 ", 120}, RetryCase{"+5", 5}, RetryCase{"-5", {}}, RetryCase{"1.5", {}},
          RetryCase{"Wed, 21 Oct 2026 07:28:00 GMT", {}}, RetryCase{"+", {}},
          RetryCase{"99999999999999999999", {}}})
        EXPECT_EQ(retry_after_seconds(header), seconds) << header.value_or("");

    const auto document = json::parse(R"({
        "readAt":"now","database":{"reachable":null},"build":{"name":"s","version":null,"commit":null,"builtAt":null},
        "process":{"startedAt":null,"uptimeSeconds":3.0},
        "traffic":{"since":null,"windowNote":"w","routes":[{"method":"GET","route":"/x","status":{"2xx":1,"3xx":0,"4xx":0,"5xx":0},"p50Ms":1.5,"p95Ms":null}]},
        "resources":{"heapUsedBytes":null,"heapMaxBytes":null,"cpuUsage":0.5,"liveThreads":4},
        "pool":{"inUse":1,"idle":null,"waiting":null,"max":null},
        "queue":{"tasksQueued":null,"tasksClaimed":null,"runsActive":null,"leasesOverdue":null},
        "warnings":{"sinceStart":{"warn":null,"error":null},"recent":null},
        "extra":true})");
    auto check = [](const json& value) {
        std::string path;
        auto checked =
            check_against_contract(operations_status_contract(), nlohmann::ordered_json(value), path);
        if (auto* violation = std::get_if<ContractViolation>(&checked)) return violation->text();
        return std::get<nlohmann::ordered_json>(checked).contains("extra") ? std::string("extra kept")
                                                                           : std::string("ok");
    };
    EXPECT_EQ(check(document), "ok");
    auto without_build = document;
    without_build.erase("build");
    EXPECT_EQ(check(without_build), "/build: missing");
    auto fractional = document;
    fractional["traffic"]["routes"][0]["status"]["2xx"] = 1.5;
    EXPECT_EQ(check(fractional), "/traffic/routes/0/status/2xx: type");
    auto null_read = document;
    null_read["readAt"] = nullptr;
    EXPECT_EQ(check(null_read), "/readAt: null");
    EXPECT_EQ(check(json::array()), "the document: type");
}

}  // namespace
}  // namespace tarnwick::stellwort
