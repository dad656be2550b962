// Release downloads: the downloader interface the installer reaches the network through, the places
// tools are published (GitHub releases, HashiCorp, the jdtls snapshots, Open VSX, Maven) resolved to
// the one file for this computer, and that file fetched and checked against its published SHA-256
// before anything is unpacked.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/archive.h"
#include "installer/install_error.h"

namespace tarnwick::installer {

using EventSink = std::function<void(const InstallEvent&)>;
using Progress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;
// Each piece of a body as it arrives, so a digest is computed while the transfer runs.
using PieceSink = std::function<void(std::string_view piece)>;

inline constexpr std::uint64_t kDownloadLimit = std::uint64_t{1} << 29;  // 512 MiB
inline constexpr std::size_t kPieceSize = 65536;
inline constexpr std::uint64_t kProgressStep = 262144;

class Downloader {
public:
    virtual ~Downloader() = default;
    // The whole body, no progress, not cancellable.
    Result<std::string> fetch(const std::string& address) const;
    // The whole body; `cancel` is seen within 50 ms; progress at most once per 256 KiB and once at
    // the end (then with the received count as the total when none was announced).
    virtual Result<std::string> download(const std::string& address, const std::atomic<bool>& cancel,
                                         const Progress& progress, const PieceSink& pieces = {}) const = 0;
};

// Where each kind of release lives: one base address a row (scheme and host, a path prefix for Maven).
struct ReleaseOrigins {
    std::string github_api = "https://api.github.com";
    std::string github_download = "https://github.com";
    std::string hashicorp = "https://releases.hashicorp.com";
    std::string eclipse = "https://download.eclipse.org";
    std::string open_vsx = "https://open-vsx.org";
    std::string maven = "https://repo.maven.apache.org/maven2";
};

struct AssetRule {
    std::string os, arch, pattern;
    ArchiveKind archive = ArchiveKind::File;
};

struct GithubReleases {
    std::string repository;
    std::vector<AssetRule> assets;
};
struct Hashicorp {
    std::string product;
};
struct Eclipse {
    std::string latest_file, folder;
    ArchiveKind archive = ArchiveKind::TarGz;
};
struct OpenVsx {
    std::string ns, name;
    bool platform_specific = false;
};
struct Maven {
    std::string repository, group, artifact;
    std::optional<std::string> classifier;
    std::string extension;
    ArchiveKind archive = ArchiveKind::File;
};
using ReleaseSource = std::variant<GithubReleases, Hashicorp, Eclipse, OpenVsx, Maven>;

struct ReleaseAsset {
    std::string name, address;
    std::optional<std::string> digest;
};

struct Inline {
    std::string digest;
};
struct DigestFile {
    std::string address;
    bool optional = false;
};
struct SumsFile {
    std::string address, file_name;
};
struct NoChecksum {};
using ChecksumSource = std::variant<Inline, DigestFile, SumsFile, NoChecksum>;

struct ResolvedDownload {
    std::string version, asset_name, address;
    ChecksumSource checksum = NoChecksum{};
    ArchiveKind archive = ArchiveKind::File;
};

// This computer's names: "linux" and `uname -m` as "x86_64" or "aarch64".
std::string host_os();
std::string host_arch();

std::vector<std::string> candidate_architectures(std::string_view os, std::string_view arch);
std::optional<std::string> open_vsx_target(std::string_view os, std::string_view arch);
std::optional<std::string> hashicorp_os_name(std::string_view os);
std::optional<std::string> hashicorp_arch_name(std::string_view arch);
const nlohmann::json* find_hashicorp_build(const nlohmann::json& builds, const std::optional<std::string>& os,
                                           const std::vector<std::string>& architectures);
struct MatchedAsset {
    const AssetRule* rule;
    const ReleaseAsset* asset;
};
std::optional<MatchedAsset> match_release_asset(const std::vector<AssetRule>& rules,
                                                const std::vector<ReleaseAsset>& assets, std::string_view os,
                                                std::string_view arch, std::string_view tag);
std::vector<std::string> release_body_links(std::string_view notes);
std::string address_file_name(std::string_view address);
std::vector<std::string> xml_element_texts(std::string_view text, std::string_view element);
std::string_view serialize_install_source_kind(std::uint8_t kind);

// The descriptor of a catalogue tool installed from a release; none for any other name.
std::optional<ReleaseSource> catalogue_release_source(std::string_view tool, const ReleaseOrigins& origins);

Result<ResolvedDownload> resolve_release(const ReleaseSource& source, std::string_view os,
                                         std::string_view arch, const Downloader& downloader,
                                         const ReleaseOrigins& origins, const EventSink& sink);

// A step "download" with the address, then the body as text (ill-formed UTF-8 replaced).
Result<std::string> fetch_text(const Downloader& downloader, const std::string& address,
                               const EventSink& sink);

// The asset fetched and checked. A release that publishes no digest for it is refused with the
// not-verified text, unless `pinned` holds a SHA-256 for that exact asset name, which is then checked.
Result<std::string> download_verified(const Downloader& downloader, const ResolvedDownload& download,
                                      const std::atomic<bool>& cancel, const EventSink& sink,
                                      const std::map<std::string, std::string, std::less<>>& pinned = {});

}  // namespace tarnwick::installer
