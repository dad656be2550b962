// A 300 MB release asset from a loopback HTTPS server, downloaded and checked against its SHA-256 as
// an install does, beside `curl -s URL | sha256sum` of the same asset in the same run. Target: at most
// 1.3 times curl's time.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/digest.h"
#include "downloads/http_downloader.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
// 300 MiB, that is 314,572,800 bytes, which still fits the 32-bit unsigned arithmetic of the
// shift.
constexpr std::size_t kSize = 300u << 20;
constexpr int kRounds = 3;

}  // namespace

int main() {
    bench::Scratch scratch;
    const auto [cert, key] = bench::trusted_loopback_certificate(scratch.path());

    std::string asset(kSize, '\0');
    // One byte is set in each 4096-byte block and the rest stays zero. The cast wraps the counter,
    // so the pattern repeats every 256 blocks, or 1 MiB.
    for (std::size_t i = 0; i < kSize; i += 4096) asset[i] = static_cast<char>(i / 4096);
    const std::string digest = app::sha256_hex(asset);
    httplib::SSLServer server(cert.c_str(), key.c_str());
    server.Get("/asset", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(asset.data(), asset.size(), "application/octet-stream");
    });
    int port = 0;
    // The call fills port through the reference, and the base URL on the next line depends on it.
    std::thread serving = bench::listen_on_loopback(server, port);
    const std::string base = "https://127.0.0.1:" + std::to_string(port);

    installer::ReleaseOrigins origins;
    // The downloader's rules are built from this origin, and the download's URL starts with the
    // same base.
    origins.github_download = base;
    const installer::HttpDownloader downloader(installer::release_origin_rules(origins));
    const installer::ResolvedDownload download{"1", "asset", base + "/asset", installer::Inline{digest},
                                               installer::ArchiveKind::File};
    std::vector<double> ours, curls;
    // Byte counts are summed and printed, so the downloaded data has a visible use.
    std::size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(bench::time_ms([&] {
            const std::atomic<bool> never{false};
            auto bytes = installer::download_verified(downloader, download, never, {});
            if (!bytes) throw std::runtime_error(bytes.error().message());
            sink += bytes->size();
        }));
        curls.push_back(bench::time_ms([&] {
            // A shell pipeline returns the status of its last command, so a failed curl would not
            // show there. Comparing the first 64 characters, the hex digest, catches it.
            auto run = platform::run_and_capture(
                {.argv = {"sh", "-c", "curl -s --cacert '" + cert + "' " + base + "/asset | sha256sum"}});
            if (!run || run->out.substr(0, 64) != digest) throw std::runtime_error("curl | sha256sum failed");
        }));
    }
    // Stopping comes before the join, since the serving thread ends only when the server stops
    // listening.
    server.stop();
    serving.join();
    const double mine = bench::median_ms(ours), theirs = bench::median_ms(curls);
    std::printf(
        "300 MB asset: download_verified %.0f ms, curl | sha256sum %.0f ms (ratio %.2f, target 1.3)  (%zu)\n",
        mine, theirs, mine / theirs, sink);
    // With curl at 1000 ms, 1250 ms exits 0 and 1400 ms exits 1.
    return mine <= 1.3 * theirs ? 0 : 1;
}
