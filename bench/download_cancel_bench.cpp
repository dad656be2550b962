// A download cancelled while the server holds the rest of the asset back: the time from the cancel
// flag being set to the download's answer. The aim is within 50 ms (the downloader looks at the flag
// that often); the run's load is printed beside it.
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "downloads/http_downloader.h"
#include "measure.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
constexpr int kRounds = 20;
constexpr double kAimMs = 50;

}  // namespace

int main() {
    bench::Scratch scratch;
    const auto [cert, key] = bench::trusted_loopback_certificate(scratch.path());

    // One piece at once, then a long pause before each next one: the cancel always finds the
    // downloader waiting on the connection.
    httplib::SSLServer server(cert.c_str(), key.c_str());
    server.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                                                  if (sent++ > 0)
                                                      std::this_thread::sleep_for(std::chrono::seconds(2));
                                                  const std::string piece(65536, 's');
                                                  return sink.write(piece.data(), piece.size());
                                              });
    });
    int port = 0;
    std::thread serving = bench::listen_on_loopback(server, port);
    const std::string base = "https://127.0.0.1:" + std::to_string(port);

    installer::ReleaseOrigins origins;
    origins.github_download = base;
    const installer::HttpDownloader downloader(installer::release_origin_rules(origins));
    std::vector<double> waits;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> cancel{false};
        std::chrono::steady_clock::time_point asked;
        std::thread canceller;
        auto got = downloader.download(base + "/slow", cancel, {}, [&](std::string_view) {
            if (canceller.joinable()) return;
            // Set from another thread once the first piece is in, as the page's Cancel does.
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                asked = std::chrono::steady_clock::now();
                cancel = true;
            });
        });
        const auto answered = std::chrono::steady_clock::now();
        if (canceller.joinable()) canceller.join();
        if (got) return 3;
        waits.push_back(std::chrono::duration<double, std::milli>(answered - asked).count());
    }
    server.stop();
    serving.join();
    const double p50 = bench::percentile(waits, 0.5), p99 = bench::percentile(waits, 0.99);
    std::printf(
        "download cancelled while the server pauses: p50 %.1f ms  p99 %.1f ms  (aim %.0f ms, ratio %.2f)\n",
        p50, p99, kAimMs, p50 / kAimMs);
    std::printf("load: %s\n", bench::load_average().c_str());
    return p50 <= kAimMs ? 0 : 1;
}
