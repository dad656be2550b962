/*
 * Finds the file to download for a release source and fetches it with its SHA-256 checked.
 * catalogue_release_source gives a tool's source, resolve_release asks the matching service for
 * the newest version and returns a ResolvedDownload, and download_verified fetches that file and
 * compares digests before handing over its bytes. The resolvers only note where a digest can be
 * found; it is read after the file has arrived. Errors travel back as Result values, and the event
 * sink, which may be empty, hears of requests, progress and the check. No state is shared between
 * calls.
 */
#include "installer/releases.h"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>

#include "core/digest.h"
#include "core/json_limits.h"
#include "core/utf8.h"

namespace tarnwick::installer {

using nlohmann::json;

namespace {

// 64u << 20 is 67,108,864 bytes, the largest JSON answer the parser accepts. It bounds parsing
// only; the body has already been fetched by then.
constexpr app::JsonLimits kAnswerLimits{.max_bytes = 64u << 20};

AppError unreadable(const std::string& address, std::string reason) {
    return errors::install_unreadable(address + ": " + std::move(reason));
}
AppError not_installable(std::string text) { return errors::install_not_installable(std::move(text)); }

// One request of a resolution: the step, the body as text.
Result<std::string> request(const Downloader& downloader, const std::string& address, const EventSink& sink) {
    auto body = fetch_text(downloader, address, sink);
    // The error is turned into an install failure here. A caller that must first look at the HTTP
    // status, as resolve_open_vsx does for 404, calls fetch_text directly instead.
    if (!body) return std::unexpected(install_failure(std::move(body.error())));
    return std::move(*body);
}

Result<json> request_json(const Downloader& downloader, const std::string& address, const EventSink& sink) {
    auto body = request(downloader, address, sink);
    if (!body) return std::unexpected(std::move(body.error()));
    auto parsed = app::parse_json_bounded<json>(*body, kAnswerLimits, "the answer");
    if (!parsed) return std::unexpected(unreadable(address, "it is not JSON (" + parsed.error().text + ")"));
    return std::move(*parsed);
}

// A value that is not an object, a missing key and a member that is not a string all give the same
// error, naming the key and the address asked, so callers need no checks of their own.
Result<std::string> text_member(const json& object, std::string_view key, const std::string& address) {
    if (object.is_object())
        if (auto it = object.find(key); it != object.end() && it->is_string()) return it->get<std::string>();
    return std::unexpected(unreadable(address, "it has no `" + std::string(key) + "`"));
}

// Base addresses may be given with or without a closing slash; removing it lets callers add "/"
// themselves without doubling it.
std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

bool ends_with(std::string_view text, std::string_view end) { return text.ends_with(end); }

// The parts of a version key when each reads as an unsigned decimal number.
std::optional<std::vector<std::uint64_t>> stable_parts(std::string_view key) {
    // "1.10.0" gives {1, 10, 0}. "1.10.0-beta1" gives nothing, because its last part "0-beta1" is
    // not read to its end, and that is how pre-releases are left out. Empty parts, as in "1..2" or
    // "1.", and numbers too large for 64 bits are refused too.
    std::vector<std::uint64_t> parts;
    std::size_t at = 0;
    while (true) {
        const auto dot = key.find('.', at);
        const std::string_view part =
            key.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos) return parts;
        at = dot + 1;
    }
}

std::string replace_every(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again. The searched text must not be empty, since an empty one is found at
    // each position and the loop would not end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Only the first star is a wildcard, and it may stand for nothing. The length test keeps prefix
// and suffix from overlapping: "ab*bc" needs at least 4 characters, so "abc" does not match
// although it starts with "ab" and ends with "bc".
bool name_matches(std::string_view name, std::string_view expected) {
    const auto star = expected.find('*');
    if (star == std::string_view::npos) return name == expected;
    const std::string_view prefix = expected.substr(0, star), suffix = expected.substr(star + 1);
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

// Gives what stands between "://" and the next "/", "?" or "#", so a port stays part of it. An
// address without a scheme gives an empty string. Lower case is used because host names compare
// without regard to case.
std::string host_of(std::string_view address) {
    const auto start = address.find("://");
    if (start == std::string_view::npos) return {};
    address.remove_prefix(start + 3);
    std::string host(address.substr(0, address.find_first_of("/?#")));
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
}

// Gathers the files of the newest release, first those uploaded to it and then those linked from
// its notes, and lets match_release_asset choose. The same list is searched again for a checksum
// file, so it has to hold the files that no rule names as well.
Result<ResolvedDownload> resolve_github(const GithubReleases& source, std::string_view os,
                                        std::string_view arch, const Downloader& downloader,
                                        const ReleaseOrigins& origins, const EventSink& sink) {
    const std::string address =
        without_trailing_slashes(origins.github_api) + "/repos/" + source.repository + "/releases/latest";
    auto answer = request_json(downloader, address, sink);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto tag = text_member(*answer, "tag_name", address);
    if (!tag) return std::unexpected(std::move(tag.error()));
    const auto assets_at = answer->is_object() ? answer->find("assets") : answer->end();
    if (!answer->is_object() || assets_at == answer->end() || !assets_at->is_array())
        return std::unexpected(unreadable(address, "it has no `assets`"));
    std::vector<ReleaseAsset> assets;
    for (const auto& item : *assets_at) {
        if (!item.is_object()) continue;
        const auto name = item.find("name"), url = item.find("browser_download_url");
        // An entry without a usable name or address is passed over, so one odd item does not spoil
        // the whole release.
        if (name == item.end() || !name->is_string() || url == item.end() || !url->is_string()) continue;
        ReleaseAsset asset{name->get<std::string>(), url->get<std::string>(), std::nullopt};
        if (auto digest = item.find("digest"); digest != item.end() && digest->is_string())
            asset.digest = digest->get<std::string>();
        assets.push_back(std::move(asset));
    }
    // Files linked from the notes count only on the release's own download host, and never carry a
    // digest of their own: one must be published beside them.
    const std::string download_host = host_of(origins.github_download);
    std::string notes;
    if (auto body = answer->find("body"); body != answer->end() && body->is_string())
        notes = body->get<std::string>();
    for (const auto& link : release_body_links(notes)) {
        const std::string name = address_file_name(link);
        if (name.empty() || host_of(link) != download_host) continue;
        // An uploaded asset wins over a link of the same name, which keeps the digest the API may
        // have given for it. It also drops a file that the notes link twice.
        if (std::ranges::any_of(assets, [&](const ReleaseAsset& a) { return a.name == name; })) continue;
        assets.push_back({name, link, std::nullopt});
    }
    // The match holds pointers into assets and source.assets, so the list must not grow or be
    // reordered from here on.
    auto matched = match_release_asset(source.assets, assets, os, arch, *tag);
    if (!matched)
        return std::unexpected(not_installable(source.repository + " " + *tag + " publishes no file for " +
                                               std::string(os) + " on " + std::string(arch)));
    const ReleaseAsset& chosen = *matched->asset;
    ResolvedDownload out{*tag, chosen.name, chosen.address, NoChecksum{}, matched->rule->archive};
    const auto named = [&](std::string_view name) -> const ReleaseAsset* {
        for (const auto& a : assets)
            if (a.name == name) return &a;
        return nullptr;
    };
    if (chosen.digest && chosen.digest->size() >= 7 && chosen.digest->starts_with("sha256:"))
        out.checksum = Inline{chosen.digest->substr(7)};
    else if (const auto* file = named(chosen.name + ".sha256"))
        out.checksum = DigestFile{file->address, false};
    else if (const auto* sums = named("SHA256SUMS") ? named("SHA256SUMS") : named("SHA256SUMS.txt"))
        out.checksum = SumsFile{sums->address, chosen.name};
    return out;
}

// Reads the product's index, takes the highest stable version and then looks for a build in that
// version alone. A platform missing from it is an error; older versions are not tried.
Result<ResolvedDownload> resolve_hashicorp(const Hashicorp& source, std::string_view os,
                                           std::string_view arch, const Downloader& downloader,
                                           const ReleaseOrigins& origins, const EventSink& sink) {
    const std::string site = without_trailing_slashes(origins.hashicorp);
    const std::string address = site + "/" + source.product + "/index.json";
    auto answer = request_json(downloader, address, sink);
    if (!answer) return std::unexpected(std::move(answer.error()));
    const auto versions = answer->is_object() ? answer->find("versions") : answer->end();
    if (!answer->is_object() || versions == answer->end() || !versions->is_object())
        return std::unexpected(unreadable(address, "it has no `versions`"));
    // nlohmann keeps the keys in ascending byte order, the order they are visited in.
    std::optional<std::string> chosen;
    std::vector<std::uint64_t> best;
    for (const auto& [key, _] : versions->items()) {
        auto parts = stable_parts(key);
        if (!parts) continue;
        // Numbers are compared, not text. In byte order "1.10.0" comes before "1.9.0"; it is
        // chosen first, and {1, 9, 0} is then less than {1, 10, 0}, so it stays. Of two keys with
        // equal numbers the later one wins.
        if (!chosen || !std::ranges::lexicographical_compare(*parts, best)) {
            chosen = key;
            best = std::move(*parts);
        }
    }
    if (!chosen) return std::unexpected(not_installable(source.product + " has no stable version"));
    const json& version = (*versions)[*chosen];
    const auto builds = version.is_object() ? version.find("builds") : version.end();
    if (!version.is_object() || builds == version.end() || !builds->is_array())
        return std::unexpected(unreadable(address, *chosen + " has no `builds`"));
    const json* build =
        find_hashicorp_build(*builds, hashicorp_os_name(os), candidate_architectures(os, arch));
    if (!build)
        return std::unexpected(not_installable(source.product + " " + *chosen + " publishes no build for " +
                                               std::string(os) + " on " + std::string(arch)));
    auto file = text_member(*build, "filename", address);
    if (!file) return std::unexpected(std::move(file.error()));
    auto url = text_member(*build, "url", address);
    if (!url) return std::unexpected(std::move(url.error()));
    // The sums file lies in the version's folder and covers its builds: for product "tool" and
    // version "1.2.0" it is "<site>/tool/1.2.0/tool_1.2.0_SHA256SUMS". The build's file name is
    // kept with it to pick the right line later.
    const std::string sums =
        site + "/" + source.product + "/" + *chosen + "/" + source.product + "_" + *chosen + "_SHA256SUMS";
    return ResolvedDownload{*chosen, *file, *url, SumsFile{sums, *file}, ArchiveKind::Zip};
}

// The latest file holds only a file name, so that name serves as the version, the asset name and
// the last part of the address. The digest file is marked optional: a 404 for it sends
// download_verified to the pinned digests instead of failing at once.
Result<ResolvedDownload> resolve_eclipse(const Eclipse& source, const Downloader& downloader,
                                         const EventSink& sink) {
    auto body = request(downloader, source.latest_file, sink);
    if (!body) return std::unexpected(std::move(body.error()));
    std::string name;
    std::size_t at = 0;
    // Takes the first line that is not blank after trimming, so leading empty lines and Windows
    // line ends do no harm. The last line may lack a newline; the break inside handles that, and
    // an empty body leaves the name empty for the error below.
    while (at <= body->size() && name.empty()) {
        const auto end = body->find('\n', at);
        std::string_view line =
            std::string_view(*body).substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        name = std::string(app::trim_unicode_space(line));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (name.empty()) return std::unexpected(unreadable(source.latest_file, "it names no file"));
    const std::string address = without_trailing_slashes(source.folder) + "/" + name;
    return ResolvedDownload{name, name, address, DigestFile{address + ".sha256", true}, source.archive};
}

// An extension that is the same for all platforms has one latest address; a platform-specific one
// has an address per target. Both ways leave the body and the address it came from for the shared
// parsing below, whose errors quote that address.
Result<ResolvedDownload> resolve_open_vsx(const OpenVsx& source, std::string_view os, std::string_view arch,
                                          const Downloader& downloader, const ReleaseOrigins& origins,
                                          const EventSink& sink) {
    const std::string base =
        without_trailing_slashes(origins.open_vsx) + "/api/" + source.ns + "/" + source.name;
    std::optional<std::string> body;
    std::string address;
    if (!source.platform_specific) {
        address = base + "/latest";
        auto got = request(downloader, address, sink);
        if (!got) return std::unexpected(std::move(got.error()));
        body = std::move(*got);
    } else {
        // Candidates are tried in order of preference, so on macos with aarch64 "darwin-arm64" is
        // asked for before "darwin-x64". Architectures without a target name are skipped without a
        // request.
        for (const auto& candidate : candidate_architectures(os, arch)) {
            auto target = open_vsx_target(os, candidate);
            if (!target) continue;
            address = base + "/" + *target + "/latest";
            auto got = fetch_text(downloader, address, sink);
            if (got) {
                body = std::move(*got);
                break;
            }
            // Only a 404 means that this target has no build and the next may be tried. Other
            // failures stop the search, or a network fault could quietly lead to the build for
            // another architecture.
            if (answered_with(got.error(), 404)) continue;
            return std::unexpected(install_failure(std::move(got.error())));
        }
        if (!body)
            return std::unexpected(not_installable(source.ns + "." + source.name +
                                                   " publishes no build for " + std::string(os) + " on " +
                                                   std::string(arch)));
    }
    auto answer = app::parse_json_bounded<json>(*body, kAnswerLimits, "the answer");
    if (!answer) return std::unexpected(unreadable(address, "it is not JSON (" + answer.error().text + ")"));
    const auto files = answer->is_object() ? answer->find("files") : answer->end();
    if (!answer->is_object() || files == answer->end() || !files->is_object())
        return std::unexpected(unreadable(address, "it has no `files`"));
    auto download = text_member(*files, "download", address);
    if (!download) return std::unexpected(std::move(download.error()));
    auto version = text_member(*answer, "version", address);
    if (!version) return std::unexpected(std::move(version.error()));
    ResolvedDownload out{*version, address_file_name(*download), *download, NoChecksum{}, ArchiveKind::Vsix};
    // The sha256 member is used as the address of a digest file, not as the digest itself. It is
    // not optional: once it is listed, failing to fetch it fails the install.
    if (auto sha = files->find("sha256"); sha != files->end() && sha->is_string())
        out.checksum = DigestFile{sha->get<std::string>(), false};
    return out;
}

// Reads the artifact's metadata to find a version and then builds the file's address from the
// repository layout, without asking whether the file exists; a missing one shows up when it is
// downloaded.
Result<ResolvedDownload> resolve_maven(const Maven& source, const Downloader& downloader,
                                       const EventSink& sink) {
    const std::string folder = without_trailing_slashes(source.repository) + "/" +
                               replace_every(source.group, ".", "/") + "/" + source.artifact;
    const std::string address = folder + "/maven-metadata.xml";
    auto body = request(downloader, address, sink);
    if (!body) return std::unexpected(std::move(body.error()));
    std::string version;
    // The release element is preferred and taken as it stands. The latest element may name a
    // snapshot, so it counts only without that ending, and the full version list is the last
    // resort.
    if (auto release = xml_element_texts(*body, "release"); !release.empty() && !release.front().empty())
        version = release.front();
    else if (auto latest = xml_element_texts(*body, "latest");
             !latest.empty() && !latest.front().empty() && !ends_with(latest.front(), "-SNAPSHOT"))
        version = latest.front();
    else {
        auto versions = xml_element_texts(*body, "version");
        // Walks the list from its end, taking the last entry as the newest. The versions
        // themselves are not compared, so the order in the metadata decides.
        for (auto it = versions.rbegin(); it != versions.rend(); ++it)
            if (!ends_with(*it, "-SNAPSHOT")) {
                version = *it;
                break;
            }
    }
    if (version.empty()) return std::unexpected(unreadable(address, "it lists no version"));
    // Artifact "tool", version "1.2", classifier "all" and extension "jar" give
    // "tool-1.2-all.jar"; without a classifier it is "tool-1.2.jar". The extension is stored
    // without its dot.
    std::string file = source.artifact + "-" + version;
    if (source.classifier) file += "-" + *source.classifier;
    file += "." + source.extension;
    const std::string url = folder + "/" + version + "/" + file;
    return ResolvedDownload{version, file, url, DigestFile{url + ".sha256", true}, source.archive};
}

}  // namespace

// A plain fetch for small texts such as indexes and digest files: it cannot be cancelled and
// reports no progress. The flag is local, which is enough because download returns its result
// before the flag goes out of scope.
Result<std::string> Downloader::fetch(const std::string& address) const {
    const std::atomic<bool> never{false};
    return download(address, never, [](std::uint64_t, std::optional<std::uint64_t>) {});
}

std::string host_os() { return "linux"; }

std::string host_arch() {
    // If the system call fails, x86_64 is assumed rather than reporting an error.
    utsname name{};
    if (::uname(&name) != 0) return "x86_64";
    const std::string machine = name.machine;
    if (machine == "x86_64" || machine == "amd64") return "x86_64";
    // "arm64" has to be recognised before the "arm" prefix test below, which would otherwise take
    // it for 32-bit. A name such as "armv7l" does reach that test and gives "arm".
    if (machine == "aarch64" || machine == "arm64") return "aarch64";
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return "x86";
    if (machine.starts_with("arm")) return "arm";
    // An unknown machine keeps its own name. It then matches only rules that take any
    // architecture, and other sources report that nothing is published for it.
    return machine;
}

// The architectures whose builds can run here, best first. Windows and macOS on aarch64 can also
// run x86_64 programs through emulation, so for them the list is {"aarch64", "x86_64"}; elsewhere
// it holds just the given one. The order matters, as callers take the first that fits.
std::vector<std::string> candidate_architectures(std::string_view os, std::string_view arch) {
    std::vector<std::string> out{std::string(arch)};
    if (arch == "aarch64" && (os == "windows" || os == "macos")) out.emplace_back("x86_64");
    return out;
}

// Linux on aarch64 gives "linux-arm64". A platform that is unknown in either part gives nothing,
// which callers treat as no build and not as an error.
std::optional<std::string> open_vsx_target(std::string_view os, std::string_view arch) {
    std::string_view o, a;
    if (os == "windows")
        o = "win32";
    else if (os == "linux")
        o = "linux";
    else if (os == "macos")
        o = "darwin";
    if (arch == "x86_64")
        a = "x64";
    else if (arch == "aarch64")
        a = "arm64";
    if (o.empty() || a.empty()) return std::nullopt;
    return std::string(o) + "-" + std::string(a);
}

std::optional<std::string> hashicorp_os_name(std::string_view os) {
    if (os == "windows") return "windows";
    if (os == "linux") return "linux";
    if (os == "macos") return "darwin";
    return std::nullopt;
}

std::optional<std::string> hashicorp_arch_name(std::string_view arch) {
    if (arch == "x86_64") return "amd64";
    if (arch == "aarch64") return "arm64";
    if (arch == "x86") return "386";
    if (arch == "arm") return "arm";
    return std::nullopt;
}

// Architectures form the outer loop, so a build for the preferred one wins wherever it stands in
// the list. The result points into builds and lives only as long as that JSON does; nullptr means
// that no build fits.
const json* find_hashicorp_build(const json& builds, const std::optional<std::string>& os,
                                 const std::vector<std::string>& architectures) {
    if (!builds.is_array()) return nullptr;
    for (const auto& candidate : architectures) {
        const auto name = hashicorp_arch_name(candidate);
        if (!name) continue;
        for (const auto& build : builds) {
            if (!build.is_object()) continue;
            const auto a = build.find("arch");
            if (a == build.end() || !a->is_string() || a->get_ref<const std::string&>() != *name) continue;
            const auto o = build.find("os");
            const bool os_text = o != build.end() && o->is_string();
            // With a known os the build must name exactly that one. Without one, only a build that
            // has no os text fits, so an unknown system is never given another system's file.
            if (os ? (os_text && o->get_ref<const std::string&>() == *os) : !os_text) return &build;
        }
    }
    return nullptr;
}

// Returns pointers into rules and assets, so both must outlive the result and stay unchanged. An
// empty result means that no rule for this platform found its file.
std::optional<MatchedAsset> match_release_asset(const std::vector<AssetRule>& rules,
                                                const std::vector<ReleaseAsset>& assets, std::string_view os,
                                                std::string_view arch, std::string_view tag) {
    // Reduces the tag to a bare version: the part after the last slash, without leading "v"
    // letters. "server/v1.2.3" becomes "1.2.3", so "tool-{version}.zip" expects "tool-1.2.3.zip",
    // while {tag} still puts in the whole tag. One closing slash is dropped first, or the last
    // part would be empty.
    std::string_view last = tag;
    if (last.ends_with('/')) last.remove_suffix(1);
    if (const auto slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
    while (last.starts_with('v')) last.remove_prefix(1);
    const std::string version(last);
    // Candidates come before rules, and rules before assets. A native build is therefore preferred
    // to an emulated one, and among rules for the same platform the earlier one wins, whatever
    // order the release lists its files in.
    for (const auto& candidate : candidate_architectures(os, arch))
        for (const auto& rule : rules) {
            if ((rule.os != "*" && rule.os != os) || (rule.arch != "*" && rule.arch != candidate)) continue;
            const std::string expected =
                replace_every(replace_every(rule.pattern, "{tag}", tag), "{version}", version);
            for (const auto& asset : assets)
                if (name_matches(asset.name, expected)) return MatchedAsset{&rule, &asset};
        }
    return std::nullopt;
}

std::vector<std::string> release_body_links(std::string_view notes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        const auto open = notes.find("](", at);
        if (open == std::string_view::npos) break;
        const auto close = notes.find(')', open + 2);
        if (close == std::string_view::npos) break;
        const std::string_view target = app::trim_unicode_space(notes.substr(open + 2, close - open - 2));
        if (target.size() > 7 && target.starts_with("https://")) out.emplace_back(target);
        at = close;
    }
    return out;
}

std::string address_file_name(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    const auto slash = address.rfind('/');
    return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

// A plain text search, enough for flat metadata. The closing ">" is part of what is searched, so
// "version" does not match "<versions>", but an element with attributes is not found either. Texts
// come back trimmed and in document order, and an unclosed element ends the search.
std::vector<std::string> xml_element_texts(std::string_view text, std::string_view element) {
    const std::string open = "<" + std::string(element) + ">", close = "</" + std::string(element) + ">";
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        const auto start = text.find(open, at);
        if (start == std::string_view::npos) break;
        const auto end = text.find(close, start + open.size());
        if (end == std::string_view::npos) break;
        out.emplace_back(
            app::trim_unicode_space(text.substr(start + open.size(), end - start - open.size())));
        at = end + close.size();
    }
    return out;
}

// The kind is used as an index, so the names must stay in the numeric order of the kinds, and a
// new kind needs its name at the same place. A number past the end gives "npm".
std::string_view serialize_install_source_kind(std::uint8_t kind) {
    static constexpr std::string_view names[] = {
        "npm",       "pip",     "go",      "rustup", "gem", "dotnetTool", "githubReleases",
        "hashicorp", "eclipse", "openVsx", "maven"};
    return kind < std::size(names) ? names[kind] : std::string_view("npm");
}

// The release source for each tool that has one, or nothing for an unknown name. Each rule holds
// os, architecture, file name pattern and archive kind; "*" as os or architecture fits any, and in
// a pattern it stands for any run of characters. A tool whose source needs this table, in
// effective_source, must have its row here under the same name.
std::optional<ReleaseSource> catalogue_release_source(std::string_view tool, const ReleaseOrigins& origins) {
    using K = ArchiveKind;
    const auto github = [](std::string repository, std::vector<AssetRule> rules) -> ReleaseSource {
        return GithubReleases{std::move(repository), std::move(rules)};
    };
    if (tool == "taplo")
        return github("tamasfe/taplo", {{"linux", "x86_64", "taplo-full-linux-x86_64.gz", K::Gz},
                                        {"linux", "aarch64", "taplo-full-linux-aarch64.gz", K::Gz},
                                        {"macos", "x86_64", "taplo-full-darwin-x86_64.gz", K::Gz},
                                        {"macos", "aarch64", "taplo-full-darwin-aarch64.gz", K::Gz},
                                        {"windows", "x86_64", "taplo-full-windows-x86_64.zip", K::Zip}});
    if (tool == "marksman")
        return github("artempyanykh/marksman", {{"linux", "x86_64", "marksman-linux-x64", K::File},
                                                {"linux", "aarch64", "marksman-linux-arm64", K::File},
                                                {"macos", "*", "marksman-macos", K::File},
                                                {"windows", "x86_64", "marksman.exe", K::File}});
    if (tool == "stylua")
        return github("JohnnyMorganz/StyLua", {{"linux", "x86_64", "stylua-linux-x86_64.zip", K::Zip},
                                               {"linux", "aarch64", "stylua-linux-aarch64.zip", K::Zip},
                                               {"macos", "x86_64", "stylua-macos-x86_64.zip", K::Zip},
                                               {"macos", "aarch64", "stylua-macos-aarch64.zip", K::Zip},
                                               {"windows", "x86_64", "stylua-windows-x86_64.zip", K::Zip}});
    if (tool == "rust-analyzer") return OpenVsx{"rust-lang", "rust-analyzer", true};
    if (tool == "clangd")
        return github("clangd/clangd", {{"macos", "*", "clangd-mac-{version}.zip", K::Zip},
                                        {"linux", "x86_64", "clangd-linux-{version}.zip", K::Zip},
                                        {"windows", "x86_64", "clangd-windows-{version}.zip", K::Zip}});
    if (tool == "lua-language-server")
        return github("LuaLS/lua-language-server",
                      {{"macos", "aarch64", "lua-language-server-{version}-darwin-arm64.tar.gz", K::TarGz},
                       {"macos", "x86_64", "lua-language-server-{version}-darwin-x64.tar.gz", K::TarGz},
                       {"linux", "x86_64", "lua-language-server-{version}-linux-x64.tar.gz", K::TarGz},
                       {"linux", "aarch64", "lua-language-server-{version}-linux-arm64.tar.gz", K::TarGz},
                       {"windows", "x86_64", "lua-language-server-{version}-win32-x64.zip", K::Zip}});
    if (tool == "zls")
        return github("zigtools/zls", {{"macos", "aarch64", "zls-aarch64-macos.tar.xz", K::TarXz},
                                       {"macos", "x86_64", "zls-x86_64-macos.tar.xz", K::TarXz},
                                       {"linux", "x86_64", "zls-x86_64-linux.tar.xz", K::TarXz},
                                       {"linux", "aarch64", "zls-aarch64-linux.tar.xz", K::TarXz},
                                       {"windows", "x86_64", "zls-x86_64-windows.zip", K::Zip},
                                       {"windows", "aarch64", "zls-aarch64-windows.zip", K::Zip}});
    if (tool == "terraform-ls") return Hashicorp{"terraform-ls"};
    if (tool == "jdtls") {
        // The only row that depends on origins; the others name a repository or product, and their
        // resolvers add the host later.
        const std::string server = without_trailing_slashes(origins.eclipse);
        return Eclipse{server + "/jdtls/snapshots/latest.txt", server + "/jdtls/snapshots", K::TarGz};
    }
    if (tool == "kotlin-lsp")
        return github("Kotlin/kotlin-lsp",
                      {{"macos", "aarch64", "kotlin-server-*-mac-aarch64.vsix", K::Vsix},
                       {"macos", "x86_64", "kotlin-server-*-mac-amd64.vsix", K::Vsix},
                       {"linux", "x86_64", "kotlin-server-{version}.tar.gz", K::TarGz},
                       {"linux", "aarch64", "kotlin-server-{version}-aarch64.tar.gz", K::TarGz},
                       {"windows", "x86_64", "kotlin-server-{version}.win.zip", K::Zip},
                       {"windows", "aarch64", "kotlin-server-{version}-aarch64.win.zip", K::Zip}});
    // One archive serves all platforms, so a single rule is enough. Its pattern uses {tag}, which
    // keeps a leading "v" that {version} would drop.
    if (tool == "elixir-ls")
        return github("elixir-lsp/elixir-ls", {{"*", "*", "elixir-ls-{tag}.zip", K::Zip}});
    if (tool == "buf")
        return github("bufbuild/buf", {{"macos", "aarch64", "buf-Darwin-arm64.tar.gz", K::TarGz},
                                       {"macos", "x86_64", "buf-Darwin-x86_64.tar.gz", K::TarGz},
                                       {"linux", "x86_64", "buf-Linux-x86_64.tar.gz", K::TarGz},
                                       {"linux", "aarch64", "buf-Linux-aarch64.tar.gz", K::TarGz},
                                       {"windows", "x86_64", "buf-Windows-x86_64.zip", K::Zip},
                                       {"windows", "aarch64", "buf-Windows-arm64.zip", K::Zip}});
    if (tool == "clojure-lsp")
        return github("clojure-lsp/clojure-lsp",
                      {{"macos", "aarch64", "clojure-lsp-native-macos-aarch64.zip", K::Zip},
                       {"macos", "x86_64", "clojure-lsp-native-macos-amd64.zip", K::Zip},
                       {"linux", "x86_64", "clojure-lsp-native-linux-amd64.zip", K::Zip},
                       {"linux", "aarch64", "clojure-lsp-native-linux-aarch64.zip", K::Zip},
                       {"windows", "x86_64", "clojure-lsp-native-windows-amd64.zip", K::Zip}});
    if (tool == "texlab")
        return github("latex-lsp/texlab", {{"macos", "aarch64", "texlab-aarch64-macos.tar.gz", K::TarGz},
                                           {"macos", "x86_64", "texlab-x86_64-macos.tar.gz", K::TarGz},
                                           {"linux", "x86_64", "texlab-x86_64-linux.tar.gz", K::TarGz},
                                           {"linux", "aarch64", "texlab-aarch64-linux.tar.gz", K::TarGz},
                                           {"windows", "x86_64", "texlab-x86_64-windows.zip", K::Zip},
                                           {"windows", "aarch64", "texlab-aarch64-windows.zip", K::Zip}});
    if (tool == "neocmakelsp")
        return github("neocmakelsp/neocmakelsp",
                      {{"macos", "*", "neocmakelsp-universal-apple-darwin.tar.gz", K::TarGz},
                       {"linux", "x86_64", "neocmakelsp-x86_64-unknown-linux-gnu.tar.gz", K::TarGz},
                       {"linux", "aarch64", "neocmakelsp-aarch64-unknown-linux-gnu.tar.gz", K::TarGz},
                       {"windows", "x86_64", "neocmakelsp-x86_64-pc-windows-msvc.zip", K::Zip},
                       {"windows", "aarch64", "neocmakelsp-aarch64-pc-windows-msvc.zip", K::Zip}});
    if (tool == "lemminx")
        return github("redhat-developer/vscode-xml",
                      {{"macos", "aarch64", "lemminx-osx-aarch_64.zip", K::Zip},
                       {"macos", "x86_64", "lemminx-osx-x86_64.zip", K::Zip},
                       {"linux", "x86_64", "lemminx-linux-x86_64.zip", K::Zip},
                       {"linux", "aarch64", "lemminx-linux-aarch_64.zip", K::Zip},
                       {"windows", "x86_64", "lemminx-win32.zip", K::Zip}});
    if (tool == "perlnavigator")
        return github("bscan/PerlNavigator", {{"macos", "*", "perlnavigator-macos-x86_64.zip", K::Zip},
                                              {"linux", "x86_64", "perlnavigator-linux-x86_64.zip", K::Zip},
                                              {"windows", "x86_64", "perlnavigator-win-x86_64.zip", K::Zip}});
    if (tool == "kotlin-language-server")
        return github("fwcd/kotlin-language-server", {{"*", "*", "server.zip", K::Zip}});
    return std::nullopt;
}

// Passes each kind to its resolver, with just the arguments it needs. The last branch takes
// whatever is left, which is Maven; a new kind of source needs its own branch before it.
Result<ResolvedDownload> resolve_release(const ReleaseSource& source, std::string_view os,
                                         std::string_view arch, const Downloader& downloader,
                                         const ReleaseOrigins& origins, const EventSink& sink) {
    return std::visit(
        [&](const auto& kind) -> Result<ResolvedDownload> {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, GithubReleases>)
                return resolve_github(kind, os, arch, downloader, origins, sink);
            else if constexpr (std::is_same_v<T, Hashicorp>)
                return resolve_hashicorp(kind, os, arch, downloader, origins, sink);
            else if constexpr (std::is_same_v<T, Eclipse>)
                return resolve_eclipse(kind, downloader, sink);
            else if constexpr (std::is_same_v<T, OpenVsx>)
                return resolve_open_vsx(kind, os, arch, downloader, origins, sink);
            else
                return resolve_maven(kind, downloader, sink);
        },
        source);
}

// Announces the address and returns the body as valid UTF-8, repairing it if necessary. The error
// is passed on as the downloader gave it, so that callers can still test it for a 404 before
// wrapping it.
Result<std::string> fetch_text(const Downloader& downloader, const std::string& address,
                               const EventSink& sink) {
    if (sink) sink(InstallEvent::step(InstallStage::download, address));
    auto body = downloader.fetch(address);
    if (!body) return std::unexpected(std::move(body.error()));
    return app::is_valid_utf8(*body) ? std::move(*body) : app::to_valid_utf8(*body);
}

// The bytes are returned only when their SHA-256 equals the expected one. That comes from the
// resolved checksum or, if it yields none, from pinned, looked up by asset name; with neither, the
// install is refused. A published digest that differs is final: the pinned one is not tried after
// it.
Result<std::string> download_verified(const Downloader& downloader, const ResolvedDownload& download,
                                      const std::atomic<bool>& cancel, const EventSink& sink,
                                      const std::map<std::string, std::string, std::less<>>& pinned) {
    if (sink) sink(InstallEvent::step(InstallStage::download, download.address));
    app::Sha256 hasher;
    // The hash is fed piece by piece as data arrives, so the finished file need not be read a
    // second time.
    auto bytes = downloader.download(
        download.address, cancel,
        [&](std::uint64_t received, std::optional<std::uint64_t> total) {
            if (sink) sink(InstallEvent::progress(received, total));
        },
        [&](std::string_view piece) { hasher.update(piece); });
    if (!bytes) return std::unexpected(install_failure(std::move(bytes.error())));
    // The flag may be set after the last piece has arrived, when the download itself still
    // succeeds. Testing it here stops before the checksum is fetched.
    if (cancel.load()) return std::unexpected(errors::install_cancelled());
    const std::string computed = hasher.finish_hex();

    std::optional<std::string> expected;
    if (const auto* source = std::get_if<Inline>(&download.checksum)) {
        expected = source->digest;
    } else if (const auto* file = std::get_if<DigestFile>(&download.checksum)) {
        auto text = fetch_text(downloader, file->address, sink);
        if (text) {
            // Only the first word counts, so both a bare digest and "<digest>  tool.zip" work. An
            // empty file sets an empty expected value, which ends in a mismatch and not in a
            // search of the pinned digests.
            const std::string_view all = app::trim_unicode_space(*text);
            std::size_t end = 0;
            while (end < all.size() && !std::isspace(static_cast<unsigned char>(all[end]))) ++end;
            expected = std::string(all.substr(0, end));
        } else if (!(file->optional && answered_with(text.error(), 404))) {
            // A missing optional file leaves expected unset, which leads to the pinned digests.
            // Any other failure ends the install, so a network fault is not mistaken for a digest
            // that was never published.
            return std::unexpected(install_failure(std::move(text.error())));
        }
    } else if (const auto* sums = std::get_if<SumsFile>(&download.checksum)) {
        auto text = fetch_text(downloader, sums->address, sink);
        if (!text) return std::unexpected(install_failure(std::move(text.error())));
        std::size_t at = 0;
        while (at < text->size() && !expected) {
            auto end = text->find('\n', at);
            if (end == std::string::npos) end = text->size();
            const std::string_view line =
                app::trim_unicode_space(std::string_view(*text).substr(at, end - at));
            at = end + 1;
            std::size_t split = 0;
            while (split < line.size() && !std::isspace(static_cast<unsigned char>(line[split]))) ++split;
            // A line of one word names no file, so it cannot be matched to ours; blank lines are
            // skipped here as well.
            if (split == line.size()) continue;
            std::string_view rest = app::trim_unicode_space(line.substr(split));
            while (rest.starts_with('*')) rest.remove_prefix(1);
            if (rest == sums->file_name) expected = std::string(line.substr(0, split));
        }
    }
    if (!expected) {
        // Nothing published to check the program against: it is installed only when we pin a digest
        // for this very file.
        const auto pin = pinned.find(download.asset_name);
        if (pin == pinned.end())
            return std::unexpected(not_installable("not verified: no SHA-256 is published for " +
                                                   download.asset_name +
                                                   ", so the download could not be checked"));
        expected = pin->second;
    }
    // Published and pinned digests may have spaces around them or use capitals. Both are evened
    // out first, so that only a real difference counts as a mismatch.
    std::string wanted(app::trim_unicode_space(*expected));
    std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (sink) sink(InstallEvent::step(InstallStage::verify, "SHA-256"));
    if (wanted != computed) return std::unexpected(errors::install_checksum_mismatch(wanted, computed));
    return std::move(*bytes);
}

}  // namespace tarnwick::installer
