// The installer's one way to the network: an HTTPS GET on a transfer thread of its own, the body
// handed over in pieces of 64 KiB, redirects followed by our code and each hop checked against the
// release origins it may lead to.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "installer/releases.h"

namespace tarnwick::installer {

// An origin downloads may start at (scheme, host and port of `base`), and the hosts its redirects
// may lead to besides itself.
struct OriginRule {
    std::string base;
    std::vector<std::string> redirect_hosts;
};

// The origins of the release sources, with the hosts the real ones hand their files out from.
std::vector<OriginRule> release_origin_rules(const ReleaseOrigins& origins);

class HttpDownloader final : public Downloader {
public:
    // `limit` bounds the announced length and the bytes received (512 MiB unless given).
    explicit HttpDownloader(std::vector<OriginRule> rules,
                            std::chrono::seconds time_out = std::chrono::seconds(600),
                            std::uint64_t limit = kDownloadLimit);
    Result<std::string> download(const std::string& address, const std::atomic<bool>& cancel,
                                 const Progress& progress, const PieceSink& pieces = {}) const override;

private:
    std::vector<OriginRule> rules_;
    std::chrono::seconds time_out_;
    std::uint64_t limit_;
};

}  // namespace tarnwick::installer
