// A development build's pages come from the development page server, a loopback HTTP server here;
// any other build serves the embedded front end.
#include "shell/context/dev_pages.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "shell/assets.h"
#include "shell/context/assets.h"
#include "shell/context/config.h"

namespace tarnwick::app::context {
namespace {

// The development page server: answers every GET with what it was asked, and remembers the targets.
class PageServer {
public:
    // The handler is registered and the port bound before the thread starts, so url() is valid as
    // soon as the constructor returns.
    PageServer() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Handlers run on the server's threads while the test reads the list, hence the
                // lock. Its block ends before the answer is made.
                std::lock_guard lock(mutex_);
                // The target holds the query too, whereas the path compared below does not.
                targets_.push_back(req.target);
            }
            if (req.path == "/missing") {
                res.status = 404;
                res.set_content("no such page", "text/plain");
                return;
            }
            if (req.path == "/big") {
                // Sent in pieces without a length given beforehand: three writes of six bytes,
                // then done() marks the end.
                res.set_chunked_content_provider("text/javascript", [](std::size_t, httplib::DataSink& sink) {
                    for (int i = 0; i < 3; ++i) sink.write("chunk;", 6);
                    sink.done();
                    return true;
                });
                return;
            }
            res.set_content("served " + req.target,
                            req.path.ends_with(".tsx") ? "text/javascript" : "text/html");
        });
        // The system picks a free port, so this server does not collide with one already running.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound already: a request made before the loop accepts waits in the backlog.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // Stopping comes first because it ends the accept loop; join would otherwise wait forever, and
    // destroying a thread that was not joined ends the program.
    ~PageServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://localhost:" + std::to_string(port_) + "/"; }
    // Hands out a copy made under the lock, so the caller can compare it while the server goes on.
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
};

// Works on a copy of the built context and switches development on whatever kind of build the
// tests are, so the page server is asked in each of them.
std::shared_ptr<AppContext> development_context(std::string dev_url) {
    auto context = std::make_shared<AppContext>(*build_app_context(embedded_assets()));
    context->config.development = true;
    context->config.dev_url = std::move(dev_url);
    return context;
}

TEST(DevelopmentPages, TheShippedContextNamesThePageServerOfTheFrontEnd) {
    const auto context = build_app_context(embedded_assets());
    EXPECT_EQ(context->config.dev_url, "http://localhost:1420/");
    EXPECT_EQ(context->config.development, kDevelopmentBuild);
}

TEST(DevelopmentPages, ADevelopmentBuildServesWhatThePageServerAnswers) {
    PageServer server;
    const auto context = development_context(server.url());
    // The query is passed without its question mark, which is put back in the request. With an
    // empty query none is added, as the plain "/missing" in the list of targets shows.
    auto page = shell::serve_page(context.get(), "/src/main.tsx", "t=1&import");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "served /src/main.tsx?t=1&import");
    EXPECT_EQ(page->content_type, "text/javascript");
    EXPECT_FALSE(page->brotli);

    // The program's token stays with the page.
    auto index = shell::serve_page(context.get(), "/", "token=secret&label=main&tokenish=1&token", true);
    ASSERT_TRUE(index);
    // Parameters are dropped by their whole name: "token=secret" and the bare "token" go,
    // "tokenish=1" stays, and no stray separator is left behind.
    EXPECT_EQ(index->body, "served /?label=main&tokenish=1");
    EXPECT_FALSE(index->brotli);

    auto missing = shell::serve_page(context.get(), "/missing", "");
    ASSERT_TRUE(missing);
    // An error status from the page server is passed on with its body, not turned into a failure.
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "no such page");

    auto chunked = fetch_development_page(server.url(), "/big");
    ASSERT_TRUE(chunked) << chunked.error().message();
    EXPECT_EQ(chunked->body, "chunk;chunk;chunk;");
    // One target per request, in the order asked: nothing was fetched twice.
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"/src/main.tsx?t=1&import",
                                                          "/?label=main&tokenish=1", "/missing", "/big"}));
}

TEST(DevelopmentPages, APageServerThatIsNotRunningIsNamed) {
    // A port that was bound and is free again: nothing listens there.
    int port = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the bind below lets the system choose a free one.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
        // Reads back the port that was chosen; it arrives in network byte order and is converted
        // below.
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port = ntohs(address.sin_port);
        ::close(fd);
    }
    const std::string url = "http://localhost:" + std::to_string(port) + "/";
    // The temporary shared pointer lives to the end of this statement, which covers the whole
    // call.
    auto page = shell::serve_page(development_context(url).get(), "/", "");
    ASSERT_TRUE(page);
    // An unreachable server still yields a page, with status 502 and text a developer can read in
    // the window.
    EXPECT_EQ(page->status, 502);
    // Only the fixed start and end are compared; the cause in the parentheses is left open.
    EXPECT_TRUE(page->body.starts_with("the development page server at " + url + " does not answer ("))
        << page->body;
    EXPECT_TRUE(page->body.ends_with("): start it with `npm run dev` in web/")) << page->body;
}

TEST(DevelopmentPages, OnlyALoopbackServerOverPlainHttpIsAsked) {
    // Refused in turn for the scheme, the host, port 0, a port above 65535, another scheme, and an
    // IPv6 address that is not the loopback ::1. All get the same message.
    for (const char* url : {"https://localhost:1420/", "http://example.com:1420/", "http://localhost:0/",
                            "http://localhost:99999/", "ftp://localhost/", "http://[::2]:1420/"}) {
        SCOPED_TRACE(url);
        auto page = fetch_development_page(url, "/");
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().message(),
                  "'" + std::string(url) +
                      "' is no development page server: it must be http:// on the loopback host");
    }
}

TEST(DevelopmentPages, AnyOtherBuildServesTheEmbeddedFrontEnd) {
    const auto context = build_app_context(embedded_assets());
    // A copy with the flag cleared, so the test gives the same result when the tests themselves
    // are a development build.
    auto shipped = *context;
    shipped.config.development = false;
    auto page = shell::serve_page(&shipped, "/", "label=main");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, shell::serve_asset("/")->body);
    // Two equal but empty bodies would pass the line above, so the body must also look like HTML.
    EXPECT_TRUE(page->body.find("<html") != std::string::npos ||
                page->body.find("<!doctype") != std::string::npos ||
                page->body.find("<!DOCTYPE") != std::string::npos);
}

}  // namespace
}  // namespace tarnwick::app::context
