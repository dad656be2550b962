// The coordination-server read tools through the real program, against an HTTPS server of the
// test's own on loopback (its certificate made here with openssl and trusted through SSL_CERT_FILE).
#include <httplib.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "mcp_child.h"
#include "support/loopback_certificate.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kToken = "tok-3f9a7c";
constexpr std::string_view kSpec = "123e4567-e89b-12d3-a456-426614174000";

// The target is kept as it came over the wire, query and percent-encoding included, so tests can
// compare exact bytes. The authorization is empty when the request had no such header.
struct Seen {
    std::string target;
    std::string authorization;
};

// One loopback server; `answer` decides each answer from the request.
class LoopbackServer {
public:
    // Takes a ready server object, so the same class serves TLS and plain HTTP. The route handler
    // captures this, so the object must stay at its address while the server runs; the tests hold
    // it through a unique_ptr.
    LoopbackServer(std::unique_ptr<httplib::Server> server,
                   std::function<void(const httplib::Request&, httplib::Response&)> answer)
        : server_(std::move(server)) {
        server_->Get(".*", [this, answer](const httplib::Request& request, httplib::Response& response) {
            {
                // Handlers run on the server's threads while the test may call seen(). The lock
                // covers the recording alone and is released before answer runs.
                std::lock_guard guard(mutex_);
                seen_.push_back({request.target, request.get_header_value("Authorization")});
            }
            answer(request, response);
        });
        // The system picks a free port. Binding happens before the thread starts, so port_ is
        // final before anything can read it.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() is only heard once the server runs.
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        // The order matters: stop() makes listen_after_bind() return, and without it join() would
        // never finish. Both must be done before the members go, since the thread uses server_ and
        // the handler uses seen_.
        server_->stop();
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<Seen> seen() {
        std::lock_guard guard(mutex_);
        return seen_;
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    int port_ = 0;
    std::thread thread_;
};

// Each call() starts a new program, which reads preferences.json and the token file at that time;
// a test therefore calls configure() first and may change the settings between calls. The
// certificate reaches the program through SSL_CERT_FILE, so the trust in it covers that run alone.
class ReadTools : public TempHome {
protected:
    ReadTools() {
        const fs::path folder = root() / "tls";
        EXPECT_TRUE(make_loopback_certificate(folder));
        cert_ = (folder / "cert.pem").string();
        key_ = (folder / "key.pem").string();
        // The line feed matters: the bearer header expected later has the bare token, so the
        // program must strip it.
        write_file(root() / "token", std::string(kToken) + "\n");
    }

    std::unique_ptr<LoopbackServer> serve(
        std::function<void(const httplib::Request&, httplib::Response&)> answer) {
        return std::make_unique<LoopbackServer>(
            std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str()), std::move(answer));
    }

    void configure(const std::string& url, std::optional<std::string> token_path = std::nullopt) {
        json preferences{{"stellwortUrl", url},
                         {"stellwortClientTokenPath", token_path.value_or((root() / "token").string())}};
        write_file(data_dir() / "preferences.json", preferences.dump());
    }

    // One tools/call; its result object.
    json call(std::string_view tool, const json& arguments) {
        const json request{
            {"id", 1}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
        const auto run = run_mcp(request.dump() + "\n", {{"SSL_CERT_FILE", cert_}});
        EXPECT_EQ(run.lines().size(), 1u) << run.out << run.err;
        // Checked on each call, refusals included: the token must never show in the program's
        // output.
        EXPECT_EQ(run.out.find(kToken), std::string::npos);
        if (run.lines().empty()) return {};
        return json::parse(run.lines()[0])["result"];
    }

    static std::string error_text(const json& result) {
        EXPECT_TRUE(result["isError"].get<bool>()) << result.dump();
        return result["content"][0]["text"].get<std::string>();
    }

    std::string cert_, key_;
};

TEST_F(ReadTools, QueryInRowOrderAndTheTokenAsBearer) {
    auto server = serve([](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Correlation-Id", "corr-1");
        response.set_content(R"({"items":[1,2]})", "application/json");
    });
    // The surplus slashes must not reach the request: '/api//' with the runs path gives
    // '/api/runs'.
    configure("https://127.0.0.1:" + std::to_string(server->port()) + "/api//");
    // The argument object iterates by key, as active, limit, state, while the expected query has
    // limit last; the order comes from the tool, not from the caller.
    const auto result = call("stellwort_list_runs", {{"limit", 50}, {"active", false}, {"state", "ACTIVE"}});
    EXPECT_FALSE(result["isError"].get<bool>());
    EXPECT_EQ(result["structuredContent"],
              json::parse(R"({"body":{"items":[1,2]},"correlationId":"corr-1","ok":true,"status":200})"));
    EXPECT_EQ(result["content"][0]["text"],
              R"({"body":{"items":[1,2]},"correlationId":"corr-1","ok":true,"status":200})");

    call("stellwort_get_version", {{"specificationId", kSpec}, {"versionNumber", 7}});
    call("stellwort_list_tasks", {{"domain", "a b&c/é"}, {"limit", 200}});
    call("stellwort_list_specifications", {{"limit", -1}, {"includeArchived", true}});
    const auto seen = server->seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].target, "/api/runs?active=false&state=ACTIVE&limit=50");
    EXPECT_EQ(seen[0].authorization, "Bearer " + std::string(kToken));
    EXPECT_EQ(seen[1].target, "/api/specifications/" + std::string(kSpec) + "/versions/7");
    // Form encoding: the space becomes '+', '&' and '/' become %26 and %2F, and 'é' becomes
    // %C3%A9, its two UTF-8 bytes.
    EXPECT_EQ(seen[2].target, "/api/tasks?domain=a+b%26c%2F%C3%A9&limit=200");
    // The -1 is sent as given, whereas 201 is refused before sending in the next test.
    EXPECT_EQ(seen[3].target, "/api/specifications?includeArchived=true&limit=-1");
}

TEST_F(ReadTools, ArgumentsCheckedBeforeAnythingIsSent) {
    // A call with bad arguments that slipped through would be recorded here, and the 204 has no
    // body, as the last check needs.
    auto server = serve([](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    configure("https://127.0.0.1:" + std::to_string(server->port()));
    struct Case {
        std::string_view tool;
        json arguments;
        std::string text;
    };
    // An unknown argument is reported before a missing required one: page without specificationId
    // names page. Of two unknown ones the first by key is named, alpha before zeta. 5.0 is a float
    // to the JSON library and so no integer, and the refused uuid is one digit short.
    for (const auto& [tool, arguments, text] : std::vector<Case>{
             {"stellwort_get_version",
              {{"specificationId", kSpec}, {"versionNumber", "7"}},
              "'versionNumber' must be of type integer"},
             {"stellwort_list_versions", json::object(), "'specificationId' is required"},
             {"stellwort_list_versions",
              {{"page", 1}},
              "unknown argument 'page'; this tool takes specificationId, limit, cursor"},
             {"stellwort_list_tasks",
              {{"zeta", 1}, {"alpha", 2}},
              "unknown argument 'alpha'; this tool takes specificationId, state, domain, limit, cursor"},
             {"stellwort_list_tasks", {{"limit", 201}}, "'limit' must be at most 200"},
             {"stellwort_list_tasks", {{"limit", 5.0}}, "'limit' must be of type integer"},
             {"stellwort_get_specification",
              {{"specificationId", "123E4567-E89B-12D3-A456-42661417400"}},
              "'specificationId' must be a uuid"},
             {"stellwort_list_feedback",
              {{"specificationId", kSpec}, {"state", "open"}},
              "'state' must be one of OPEN, ACCEPTED, REJECTED, POSTPONED"},
             {"stellwort_get_run", json::array(), "arguments must be an object"},
         }) {
        const auto result = call(tool, arguments);
        EXPECT_EQ(error_text(result), text) << tool;
        EXPECT_EQ(result_value(result)["error"]["code"], "invalid_arguments");
    }
    // Must stand before the valid call below, which does reach the server.
    EXPECT_TRUE(server->seen().empty());
    // An upper-case id is a uuid too; an empty answer gives a null body.
    const auto result =
        call("stellwort_get_specification", {{"specificationId", "123E4567-E89B-12D3-A456-426614174000"}});
    EXPECT_EQ(result["structuredContent"],
              json::parse(R"({"body":null,"correlationId":null,"ok":true,"status":204})"));
}

TEST_F(ReadTools, RefusalsAndBodies) {
    auto server = serve([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/tasks/" + std::string(kSpec)) {
            response.status = 404;
            response.set_header("X-Correlation-Id", "c-404");
            response.set_content(R"({"type":"","title":"no such task","status":404,"correlationId":"c-404"})",
                                 "application/problem+json");
        } else if (request.path == "/runs/" + std::string(kSpec)) {
            response.status = 409;
            response.set_content(R"({"type":"urn:conflict","title":"busy","status":409,"correlationId":"x"})",
                                 "application/problem+json");
        } else if (request.path == "/principal") {
            response.status = 502;
            response.set_content(R"({"title":"not a whole problem"})", "application/json");
        } else {
            response.set_content("plain words", "text/plain");
        }
    });
    configure("https://127.0.0.1:" + std::to_string(server->port()));
    EXPECT_EQ(error_text(call("stellwort_get_task", {{"taskId", kSpec}})),
              "stellwort answered 404: no such task; correlation id c-404");
    // The body carries the correlation id x, but no such header was set, and the answer says none:
    // the id is taken from the header. In the 404 case above, the empty type is left out of the
    // text.
    EXPECT_EQ(error_text(call("stellwort_get_run", {{"runId", kSpec}})),
              "stellwort answered 409 urn:conflict: busy; correlation id none");
    const auto refused = call("stellwort_get_principal", json());
    // A JSON body that is not a whole problem document adds nothing to the text, not even its
    // title.
    EXPECT_EQ(error_text(refused), "stellwort answered 502; correlation id none");
    EXPECT_EQ(result_value(refused)["error"]["code"], "stellwort_refused");
    EXPECT_EQ(call("stellwort_get_operations_status", json())["structuredContent"]["body"], "plain words");
}

TEST_F(ReadTools, NotConfigured) {
    struct Case {
        // Empty means that no file is written, so such a case must come first: files from earlier
        // cases stay in place.
        std::optional<json> preferences;
        std::string text;
    };
    const std::string token = (root() / "token").string();
    // With its line feed stripped this token is empty, and it gives the same message as a file
    // that does not exist.
    write_file(root() / "blank-token", "\n");
    // The checks run in the order url, token path, token file, and the first failure is the one
    // reported: the first case lacks both settings, yet its text names just the url.
    for (const auto& [preferences, text] : std::vector<Case>{
             {std::nullopt,
              "stellwort is not configured (missing: url): stellwortUrl is empty in the preferences"},
             {json{{"stellwortUrl", "   "}, {"stellwortClientTokenPath", token}},
              "stellwort is not configured (missing: url): stellwortUrl is empty in the preferences"},
             {json{{"stellwortUrl", "https://127.0.0.1:9"}},
              "stellwort is not configured (missing: clientTokenPath): stellwortClientTokenPath is empty in "
              "the "
              "preferences"},
             {json{{"stellwortUrl", "https://127.0.0.1:9"},
                   {"stellwortClientTokenPath", (root() / "none").string()}},
              "stellwort is not configured (missing: clientToken): the file that stellwortClientTokenPath "
              "names "
              "cannot be read, or is empty"},
             {json{{"stellwortUrl", "https://127.0.0.1:9"},
                   {"stellwortClientTokenPath", (root() / "blank-token").string()}},
              "stellwort is not configured (missing: clientToken): the file that stellwortClientTokenPath "
              "names "
              "cannot be read, or is empty"},
         }) {
        if (preferences) write_file(data_dir() / "preferences.json", preferences->dump());
        const auto result = call("stellwort_get_principal", json());
        EXPECT_EQ(error_text(result), text);
        EXPECT_EQ(result_value(result)["error"]["code"], "stellwort_not_configured");
    }
}

TEST_F(ReadTools, TheTokenNeverGoesInClearNorAcrossARedirect) {
    // A working server stands at the plain address, so a request sent there would be answered and
    // recorded; the refusal has to come from the address itself.
    auto plain = std::make_unique<LoopbackServer>(std::make_unique<httplib::Server>(),
                                                  [](const httplib::Request&, httplib::Response& response) {
                                                      response.set_content("{}", "application/json");
                                                  });
    configure("http://127.0.0.1:" + std::to_string(plain->port()));
    EXPECT_EQ(
        error_text(call("stellwort_get_principal", json())),
        "stellwort is not configured (missing: url): stellwortUrl is not an https address, and the client "
        "token is never sent in clear");
    EXPECT_TRUE(plain->seen().empty());

    auto other = serve([](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    // The redirect leads to a live server on another host name and port, so following it would
    // show in that server's record.
    const std::string elsewhere = "https://localhost:" + std::to_string(other->port()) + "/principal";
    // elsewhere is captured by reference; it is declared before server, so it outlives the
    // handler.
    auto server = serve(
        [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(elsewhere); });
    configure("https://127.0.0.1:" + std::to_string(server->port()));
    EXPECT_EQ(error_text(call("stellwort_get_principal", json())),
              "stellwort answered 302; correlation id none");
    EXPECT_EQ(server->seen().size(), 1u);
    EXPECT_TRUE(other->seen().empty());
}

TEST_F(ReadTools, UnansweredRequests) {
    {  // a port nobody listens on any more
        // The end of the scope stops this server, so the configured port was just in use and now
        // refuses connections.
        auto gone = serve([](const httplib::Request&, httplib::Response&) {});
        configure("https://127.0.0.1:" + std::to_string(gone->port()));
    }
    const auto refused = call("stellwort_get_principal", json());
    EXPECT_EQ(error_text(refused), "stellwort did not answer: connect");
    EXPECT_EQ(result_value(refused)["error"]["code"], "stellwort_unreachable");

    // A certificate nobody trusts: the program runs without SSL_CERT_FILE.
    auto server = serve([](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    configure("https://127.0.0.1:" + std::to_string(server->port()));
    // Built here because call() would pass SSL_CERT_FILE. It also has no arguments member, which
    // the tool accepts.
    const json request{
        {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "stellwort_get_principal"}}}};
    // Both certificate variables are removed, as an inherited one could change what the program
    // trusts.
    const auto run = run_mcp(request.dump() + "\n", {}, {"TARNWICK_THREAD", "SSL_CERT_FILE", "SSL_CERT_DIR"});
    ASSERT_EQ(run.lines().size(), 1u);
    EXPECT_EQ(error_text(json::parse(run.lines()[0])["result"]), "stellwort did not answer: tls");
    // The handshake fails before any HTTP request is sent, so the handler records nothing and the
    // token stays unsent.
    EXPECT_TRUE(server->seen().empty());
}

}  // namespace
}  // namespace tarnwick::testing
