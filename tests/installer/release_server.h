// A release origin of the test's own: an HTTPS server on loopback (a certificate made here with
// openssl, trusted through SSL_CERT_FILE) that answers each path as the test sets it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/loopback_certificate.h"
#include "support/temp_home.h"

namespace tarnwick::installer::release_testing {

// An Answer is stored under the exact request target; the server's handler looks it up, copies it
// and sends it either whole with a length or in chunks. Answers may be set or replaced while the
// server runs, since the test's thread and the handlers share the maps under one mutex. A
// TrustedCertificate has to be built first and outlive the requests, because it makes the files
// the server loads and the trust the client needs.
struct Answer {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    // Sent without a Content-Length, in pieces of this size with a pause after each (0: all at once).
    std::size_t chunk = 0;
    std::chrono::milliseconds pause{0};
    // Zeros past the body: a stream longer than anything it would announce.
    std::uint64_t zeros = 0;
};

class ReleaseServer {
public:
    ReleaseServer(const std::string& cert, const std::string& key) : server_(cert.c_str(), key.c_str()) {
        // The target includes the query, so `/a?x=1` needs its own answer. It is recorded before
        // the lookup, so requests that end in 404 count as well.
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer;
            {
                std::lock_guard guard(mutex_);
                requests_.push_back(request.target);
                auto it = answers_.find(request.target);
                if (it == answers_.end()) {
                    response.status = 404;
                    return;
                }
                // Copied so that the lock is released before sending; a slow answer would
                // otherwise hold up other requests and answer().
                answer = it->second;
            }
            response.status = answer.status;
            for (const auto& [name, value] : answer.headers) response.set_header(name, value);
            if (answer.chunk == 0 && answer.zeros == 0) {
                response.set_content(answer.body, "application/octet-stream");
                return;
            }
            const std::size_t chunk = answer.chunk ? answer.chunk : 65536;
            // The provider runs after this handler has returned, so it owns its copy of the answer
            // and its own count of bytes sent.
            response.set_chunked_content_provider(
                "application/octet-stream",
                [answer, chunk, sent = std::uint64_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                    const std::uint64_t whole = answer.body.size() + answer.zeros;
                    if (sent >= whole) {
                        sink.done();
                        return true;
                    }
                    // The last piece is cut to what is left: 300000 bytes in chunks of 70000 go
                    // out as four full pieces and one of 20000.
                    const std::size_t n =
                        static_cast<std::size_t>(std::min<std::uint64_t>(chunk, whole - sent));
                    // The piece starts as zeros and only positions inside the body are
                    // overwritten, which yields the zero tail without storing it.
                    std::string piece(n, '\0');
                    for (std::size_t k = 0; k < n && sent + k < answer.body.size(); ++k)
                        piece[k] = answer.body[sent + k];
                    sent += n;
                    if (!sink.write(piece.data(), piece.size())) return false;
                    if (answer.pause.count() > 0) std::this_thread::sleep_for(answer.pause);
                    return true;
                });
        });
        // Bound before the thread starts, so the port is known and url() is valid once the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ReleaseServer() {
        // stop() makes listen_after_bind return; without it the join would wait forever.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    void answer(const std::string& path, Answer answer) {
        std::lock_guard guard(mutex_);
        answers_[path] = std::move(answer);
    }
    std::vector<std::string> requests() {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    httplib::SSLServer server_;
    // Started in the constructor's body and joined in the destructor's, so the thread only runs
    // while every member exists.
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requests_;
};

// A certificate for 127.0.0.1 in `folder`, trusted for the fixture's life.
class TrustedCertificate {
public:
    explicit TrustedCertificate(const std::filesystem::path& folder)
        : cert_((folder / "cert.pem").string()), key_((folder / "key.pem").string()) {
        if (!tarnwick::testing::make_loopback_certificate(folder))
            throw std::runtime_error("openssl could not make a certificate");
        // Set only once the certificate exists; the variable lasts as long as this object.
        env_ = std::make_unique<tarnwick::testing::ScopedEnv>("SSL_CERT_FILE", cert_);
    }
    const std::string& cert() const { return cert_; }
    const std::string& key() const { return key_; }

private:
    std::string cert_, key_;
    std::unique_ptr<tarnwick::testing::ScopedEnv> env_;
};

}  // namespace tarnwick::installer::release_testing
