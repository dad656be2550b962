// An HTTPS server of the test's own on 127.0.0.1: a certificate for that address made with openssl
// in a private folder and trusted through SSL_CERT_FILE for the test's life, and one handler for
// every method and path. Suites that include it link the loopback shell (cpp-httplib with OpenSSL).
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/loopback_certificate.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

class LoopbackHttps {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit LoopbackHttps(Handler handler) {
        EXPECT_TRUE(make_loopback_certificate(folder_.path()));
        trust_ = std::make_unique<ScopedEnv>("SSL_CERT_FILE", (folder_.path() / "cert.pem").string());
        server_ = std::make_unique<httplib::SSLServer>((folder_.path() / "cert.pem").c_str(),
                                                       (folder_.path() / "key.pem").c_str());
        server_->Get(".*", handler);
        server_->Post(".*", handler);
        server_->Put(".*", handler);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackHttps() { stop(); }
    LoopbackHttps(const LoopbackHttps&) = delete;
    LoopbackHttps& operator=(const LoopbackHttps&) = delete;

    // Stops answering; the port is closed, so a client finds nobody there.
    void stop() {
        if (!thread_.joinable()) return;
        server_->stop();
        thread_.join();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    TempDir folder_;
    std::unique_ptr<ScopedEnv> trust_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tarnwick::testing
