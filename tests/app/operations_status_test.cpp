// The operations status through the dispatcher, against an HTTPS server of the test's own on loopback
// (its certificate made here with openssl and trusted through SSL_CERT_FILE).
#include "app/operations_status.h"

#include <httplib.h>

#include <mutex>
#include <thread>

#include "app/app_fixture.h"
#include "core/log_record.h"
#include "core/log_time.h"
#include "diagnostics/log_file.h"
#include "diagnostics/writer.h"
#include "machine/preferences.h"
#include "support/log_test_support.h"
#include "support/loopback_certificate.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::write_file;

constexpr std::string_view kToken = "tok-7d1e";

// A status document that fits the server's contract; `build.name` carries what the test wants.
json status_document(std::string name = "stellwort") {
    auto document = json::parse(R"({"readAt":"now","database":{"reachable":true},
        "build":{"name":null,"version":"1.2","commit":null,"builtAt":null},
        "process":{"startedAt":null,"uptimeSeconds":12},
        "traffic":{"since":null,"windowNote":"w","routes":[]},
        "resources":{"heapUsedBytes":null,"heapMaxBytes":null,"cpuUsage":null,"liveThreads":null},
        "pool":{"inUse":null,"idle":null,"waiting":null,"max":null},
        "queue":{"tasksQueued":3,"tasksClaimed":null,"runsActive":null,"leasesOverdue":null},
        "warnings":{"sinceStart":{"warn":null,"error":null},"recent":null}})");
    document["build"]["name"] = name;
    return document;
}

std::string problem(std::string_view type) {
    return json{{"type", "https://stellwort/problems/" + std::string(type)},
                {"title", "no"},
                {"status", 403},
                {"correlationId", "c1"}}
        .dump();
}

class OperationsStatus : public tarnwick::testing::AppFixture {
protected:
    OperationsStatus() {
        const fs::path folder = home_.path() / "tls";
        EXPECT_TRUE(tarnwick::testing::make_loopback_certificate(folder));
        const std::string cert = (folder / "cert.pem").string();
        const std::string key = (folder / "key.pem").string();
        cert_env_ = std::make_unique<tarnwick::testing::ScopedEnv>("SSL_CERT_FILE", cert);
        server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(mutex_);
            seen_.push_back(request.path + " " + request.get_header_value("Authorization"));
            if (request.path == "/contract") {
                response.set_content(
                    "paths:\n  /operations/status:\n    operationId: getOperationsStatus\r\n", "text/plain");
                return;
            }
            response.status = status_;
            if (!body_.empty()) response.set_content(body_, "application/json");
            if (!retry_after_.empty()) response.set_header("Retry-After", retry_after_);
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

        write_file(home_.path() / "token", std::string(kToken) + "\n");
        machine::Preferences preferences;
        preferences.stellwort_url = url();
        preferences.stellwort_client_token_path = (home_.path() / "token").string();
        EXPECT_TRUE(machine::save_preferences(preferences));
    }
    ~OperationsStatus() override {
        server_->stop();
        thread_.join();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    void serve(int status, std::string body, std::string retry_after = "") {
        std::lock_guard guard(mutex_);
        status_ = status;
        body_ = std::move(body);
        retry_after_ = std::move(retry_after);
        seen_.clear();
    }
    std::vector<std::string> seen() {
        std::lock_guard guard(mutex_);
        return seen_;
    }
    json reading(json args) {
        auto got = answer("operations_status_read", "main", std::move(args));
        EXPECT_EQ(got.json_text.find(kToken), std::string::npos) << got.json_text;
        return tarnwick::testing::answer_value(got);
    }

    tarnwick::testing::TempDir home_;
    tarnwick::testing::ScopedEnv home_env_{"HOME", home_.path().string()};
    tarnwick::testing::ScopedEnv quorrel_env_{"QUORREL_HOME", (home_.path() / "quorrel").string()};
    std::unique_ptr<tarnwick::testing::ScopedEnv> cert_env_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> seen_;
    int status_ = 200;
    std::string body_, retry_after_;
};

TEST_F(OperationsStatus, EachAnswerOfTheServerIsAnOutcomeWithoutTheToken) {
    const json source{{"stellwortUrl", url()}, {"clientTokenPath", (home_.path() / "token").string()}};
    // Members outside the contract are left out; the token is masked wherever it shows.
    auto served = status_document("seen tok-7d1e");
    served["nested"] = {{"who", std::string(kToken)}};
    serve(200, served.dump());
    auto status = reading({{"phase", "open"}});
    auto document = status_document("seen ***");
    const json wanted{
        {"source", source}, {"restarted", false}, {"outcome", "status"}, {"document", document}};
    EXPECT_EQ(status.dump(), wanted.dump());
    // The contract is read without the credential, the status with it.
    EXPECT_EQ(seen(),
              (std::vector<std::string>{"/contract ", "/operations/status Bearer " + std::string(kToken)}));

    struct Case {
        int status;
        std::string body, retry_after;
        json outcome;  // outcome, cause, retryAfterSeconds
    };
    const std::vector<Case> cases{
        {401, "", "", {{"outcome", "stopped"}, {"cause", {{"kind", "unauthorized"}}}}},
        {403,
         problem("not-an-operator"),
         "",
         {{"outcome", "stopped"},
          {"cause",
           {{"kind", "notAnOperator"},
            {"tokenSha256", "0bd5c7d8e7ac3a2f961af8ce87b31e5bf89b0c5a7726e794341660a3f6144466"}}}}},
        {403, "", "", {{"outcome", "stopped"}, {"cause", {{"kind", "notClient"}, {"type", "about:blank"}}}}},
        {403,
         problem(kToken),
         "",
         {{"outcome", "stopped"}, {"cause", {{"kind", "notClient"}, {"type", "***"}}}}},
        {404,
         problem("console-disabled"),
         "",
         {{"outcome", "stopped"}, {"cause", {{"kind", "consoleDisabled"}}}}},
        {503,
         problem("token-store-unavailable"),
         "",
         {{"outcome", "failed"}, {"cause", {{"kind", "tokenStoreUnavailable"}}}}},
        {503,
         problem("other"),
         "",
         {{"outcome", "failed"}, {"cause", {{"kind", "status"}, {"status", 503}, {"type", "other"}}}}},
        {500,
         "",
         "30",
         {{"outcome", "failed"},
          {"cause", {{"kind", "status"}, {"status", 500}}},
          {"retryAfterSeconds", 30}}},
        {200,
         "not json",
         "30",
         {{"outcome", "failed"}, {"cause", {{"kind", "outsideContract"}, {"detail", "not JSON"}}}}},
        {200,
         json{{"readAt", "now"}}.dump(),
         "30",
         {{"outcome", "failed"}, {"cause", {{"kind", "outsideContract"}, {"detail", "/database: missing"}}}}},
        {502,
         "",
         "+5",
         {{"outcome", "failed"}, {"cause", {{"kind", "status"}, {"status", 502}}}, {"retryAfterSeconds", 5}}},
        {502,
         "",
         "Wed, 21 Oct 2026 07:28:00 GMT",
         {{"outcome", "failed"}, {"cause", {{"kind", "status"}, {"status", 502}}}}},
    };
    for (const auto& c : cases) {
        serve(c.status, c.body, c.retry_after);
        auto got = reading({{"phase", "retry"}, {"source", nullptr}});
        json wanted{{"source", source}, {"restarted", false}};
        wanted.update(c.outcome);
        EXPECT_EQ(got.dump(), wanted.dump()) << c.status << " " << c.body;
    }
}

TEST_F(OperationsStatus, ANextReadingWithTheSameSourceSkipsTheContract) {
    serve(200, status_document().dump());
    const json source = json::array({url(), (home_.path() / "token").string()});
    auto same = reading({{"phase", {{"next", nullptr}}}, {"source", source}});
    EXPECT_EQ(same["restarted"], false);
    EXPECT_EQ(seen().size(), 1u);
    serve(200, status_document().dump());
    auto fresh = reading({{"phase", "next"}});
    EXPECT_EQ(fresh["restarted"], true);
    EXPECT_EQ(seen().size(), 2u);
    auto moved = reading(
        {{"phase", "next"}, {"source", {{"stellwortUrl", url()}, {"clientTokenPath", "/elsewhere"}}}});
    EXPECT_EQ(moved["restarted"], true);
}

TEST_F(OperationsStatus, ArgumentsAndTheInstallationAreCheckedFirst) {
    for (const json& args : {json{{"phase", "Open"}}, json{{"phase", "later"}}, json::object(),
                             json{{"phase", "open"}, {"source", {{"stellwortUrl", url()}}}},
                             json{{"phase", "open"}, {"source", json::array({url()})}}}) {
        auto got = answer("operations_status_read", "main", args);
        EXPECT_FALSE(got.ok) << args.dump();
        EXPECT_TRUE(got.json_text.starts_with("\"invalid args `")) << got.json_text;
    }
    EXPECT_TRUE(seen().empty());

    write_file(home_.path() / "token", "  \n");
    auto blank =
        tarnwick::testing::answer_error(answer("operations_status_read", "main", {{"phase", "open"}}));
    EXPECT_EQ(blank["kind"], "operationsClientTokenUnreadable");
    EXPECT_EQ(blank["message"], "the client credential at " + (home_.path() / "token").string() +
                                    " cannot be read: the file is empty");
    ASSERT_TRUE(machine::save_preferences({}));
    auto unconfigured =
        tarnwick::testing::answer_error(answer("operations_status_read", "main", {{"phase", "next"}}));
    EXPECT_EQ(unconfigured["kind"], "operationsServerUnconfigured");
    EXPECT_EQ(unconfigured["message"],
              "reading the operation status needs a url and the installation declares none");
}

// The log is set up on first use, once per process, over the home of that moment: the test runs in a
// process of its own (gtest's threadsafe death-test style starts this program again with only this
// test), whose log starts under this fixture's home, whatever suites ran before it in this one.
// Its writer is installed before the fixture's application exists.
struct LogWriterFirst {
    LogWriterFirst() { diagnostics::install_log_writer(); }
};

class OperationsStatusLog : private LogWriterFirst, public OperationsStatus {};

TEST_F(OperationsStatusLog, NoFileTheReadingsWroteHoldsTheToken) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto readings_hold_no_token = [&] {
        // Answers that name the token where the log records them: the problem's type of each refusal.
        for (const auto& [status, type] :
             std::vector<std::pair<int, std::string>>{{401, std::string(kToken)},
                                                      {403, "not-an-operator"},
                                                      {403, "x-" + std::string(kToken)},
                                                      {404, std::string(kToken)},
                                                      {500, std::string(kToken)}}) {
            serve(status, problem(type));
            reading({{"phase", "retry"}, {"source", nullptr}});
        }
        serve(200, status_document(std::string(kToken)).dump());
        reading({{"phase", "next"}});
        EXPECT_EQ(seen().back(), "/operations/status Bearer " + std::string(kToken));

        // The writer keeps the channel's order: once the mark is in the file, so is every earlier record.
        diagnostics::record_diagnostic(true, "error", std::nullopt, {{"text", "operations log mark"}});
        const fs::path day =
            home_.path() / "quorrel/ui-state/logs" / diagnostics::log_file_name(diagnostics::local_today());
        ASSERT_TRUE(tarnwick::testing::wait_until([&] {
            for (const auto& r : tarnwick::testing::read_log_records(day))
                if (r.is_object() && r.value("text", "") == "operations log mark") return true;
            return false;
        })) << day;
        std::size_t stopped = 0;
        for (const auto& r :
             tarnwick::testing::records_of_kind(tarnwick::testing::read_log_records(day), "operations"))
            stopped += r.value("event", "") == "stopped" ? 1 : 0;
        EXPECT_EQ(stopped, 3u) << tarnwick::testing::read_file(day);

        std::size_t searched = 0;
        for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
            if (!entry.is_regular_file() || entry.path() == home_.path() / "token") continue;
            ++searched;
            EXPECT_EQ(tarnwick::testing::read_file(entry.path()).find(kToken), std::string::npos)
                << entry.path();
        }
        EXPECT_GT(searched, 1u);
    };
    EXPECT_EXIT(
        {
            readings_hold_no_token();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OperationsHosts, TheHostKeepsItsPortDropsItsUserAndEndsAtThePath) {
    EXPECT_EQ(url_host("https://u:secret@h.example:8443/api?x#y"), "h.example:8443");
    EXPECT_EQ(url_host("h.example/api"), "h.example");
    EXPECT_EQ(url_host("https://h?q"), "h");
}

}  // namespace
}  // namespace tarnwick::app

namespace tarnwick::app {
namespace {

TEST(OperationsSourceReader, AnObjectOrAPairOfTextsWithTheReadersMessages) {
    struct Case {
        const char* value;
        const char* expected;  // "ok" or the message
    };
    for (const auto& [value, expected] : {
             Case{R"({"stellwortUrl":"u","clientTokenPath":"p","other":1})", "ok"},
             Case{R"(["u","p"])", "ok"},
             Case{R"({"clientTokenPath":"p"})", "missing field `stellwortUrl`"},
             Case{R"({})", "missing field `stellwortUrl`"},
             Case{R"({"stellwortUrl":"u"})", "missing field `clientTokenPath`"},
             Case{R"({"stellwortUrl":1,"clientTokenPath":"p"})",
                  "invalid type: integer `1`, expected a string"},
             Case{R"(["u"])", "invalid length 1, expected struct OperationsSource with 2 elements"},
             Case{R"(["u","p","x"])", "invalid length 3, expected fewer elements in array"},
             Case{R"("u")", "invalid type: string \"u\", expected struct OperationsSource"},
         }) {
        auto read = read_operations_source_object(nlohmann::json::parse(value));
        EXPECT_EQ(read ? std::string("ok") : read.error().message(), expected) << value;
    }
}

}  // namespace
}  // namespace tarnwick::app
