// Release downloads against HTTPS origins of the test's own on loopback: each kind of release
// resolved to this computer's file, the file checked against its published digest, and the
// downloader's limits, redirects, progress and cancel.
#include "installer/releases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/digest.h"
#include "downloads/http_downloader.h"
#include "installer/release_server.h"

namespace tarnwick::installer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using release_testing::Answer;
using release_testing::ReleaseServer;

// The tests work at three levels: resolve() turns a release source into an address and a checksum
// source, download_verified fetches that address and checks it, and the bare downloader is tried
// for its own limits. Answers come from server_, which stands for every known origin; other_ has
// the same certificate but is in no origin, so it plays the foreign host. Events reach events_
// through recorder(). The last test asks no server and checks texts and matching rules directly.
class Releases : public ::testing::Test {
protected:
    Releases()
        : certificate_(dir_.path()),
          server_(certificate_.cert(), certificate_.key()),
          other_(certificate_.cert(), certificate_.key()) {
        // other_ is left out on purpose: the tests below rely on its address being refused.
        origins_.github_api = origins_.github_download = origins_.hashicorp = origins_.eclipse =
            origins_.open_vsx = origins_.maven = server_.url();
    }
    // Each call makes a new downloader from the current origins; a test passes a small limit to
    // reach it with little data.
    HttpDownloader downloader(std::uint64_t limit = kDownloadLimit) const {
        return HttpDownloader(release_origin_rules(origins_), std::chrono::seconds(60), limit);
    }
    // The sink holds `this` and appends, so events pile up over several calls in one test until
    // events_ is cleared.
    EventSink recorder() {
        return [this](const InstallEvent& e) { events_.push_back(to_json(e)); };
    }
    // The system and architecture are fixed by default, so the expected files do not depend on the
    // machine running the tests.
    Result<ResolvedDownload> resolve(const ReleaseSource& source, std::string os = "linux",
                                     std::string arch = "x86_64") {
        return resolve_release(source, os, arch, downloader(), origins_, recorder());
    }

    // Declared first because the certificate is written into it and the servers are built from
    // that certificate; destruction runs the other way round.
    tarnwick::testing::TempDir dir_;
    release_testing::TrustedCertificate certificate_;
    ReleaseServer server_, other_;
    ReleaseOrigins origins_;
    std::vector<nlohmann::ordered_json> events_;
};

// The assets go in as given, so a test can put malformed entries among them.
json github_release(const std::string& tag, const json& assets, const std::string& notes = "") {
    return {{"tag_name", tag}, {"assets", assets}, {"body", notes}};
}

TEST_F(Releases, EachKindResolvesTheFileForThisComputer) {
    const std::string base = server_.url();
    // GitHub: the Linux x64 archive among decoys, its digest inline.
    server_.answer(
        "/repos/LuaLS/lua-language-server/releases/latest",
        {200, github_release("v3.9.1", {{{"name", "lua-language-server-3.9.1-linux-x64.tar.gz.zip"},
                                         {"browser_download_url", base + "/a"}},
                                        {{"name", "lua-language-server-3.9.1-linux-arm64.tar.gz"},
                                         {"browser_download_url", base + "/b"}},
                                        {{"name", "lua-language-server-3.9.1-linux-x64.tar.gz"},
                                         {"browser_download_url", base + "/c"},
                                         {"digest", "sha256:ABC"}},
                                        {{"name", 7}, {"browser_download_url", base + "/d"}}})
                  .dump()});
    // The first decoy begins with the wanted name, so a match on the start alone would take `/a`.
    // The second differs only in architecture, and the one whose name is the number 7 must be
    // passed over without failing the rest.
    auto github = resolve(*catalogue_release_source("lua-language-server", origins_));
    ASSERT_TRUE(github) << github.error().message();
    EXPECT_EQ(github->version, "v3.9.1");
    EXPECT_EQ(github->asset_name, "lua-language-server-3.9.1-linux-x64.tar.gz");
    EXPECT_EQ(github->address, base + "/c");
    // The `sha256:` prefix is cut off and the rest is kept as published; resolving does not judge
    // whether `ABC` could be a digest.
    EXPECT_EQ(std::get<Inline>(github->checksum).digest, "ABC");
    EXPECT_EQ(github->archive, ArchiveKind::TarGz);

    // HashiCorp: the greatest stable version, its sums file.
    server_.answer(
        "/terraform-ls/index.json",
        {200, json{{"versions",
                    {{"0.9.0", {{"builds", json::array()}}},
                     {"0.10.0-beta1", {{"builds", json::array()}}},
                     {"1.0.0+ent", {{"builds", json::array()}}},
                     {"0.10.0",
                      {{"builds",
                        {{{"os", "darwin"}, {"arch", "amd64"}, {"filename", "mac.zip"}, {"url", base + "/m"}},
                         {{"os", "linux"},
                          {"arch", "amd64"},
                          {"filename", "tls_0.10.0_linux_amd64.zip"},
                          {"url", base + "/l"}}}}}}}}}
                  .dump()});
    // Versions compare by number: 0.10.0 beats 0.9.0, though as text 0.9.0 would come later.
    // 0.10.0-beta1 and 1.0.0+ent are not counted as stable, or the latter would win.
    auto hashicorp = resolve(Hashicorp{"terraform-ls"});
    ASSERT_TRUE(hashicorp) << hashicorp.error().message();
    EXPECT_EQ(hashicorp->version, "0.10.0");
    EXPECT_EQ(hashicorp->address, base + "/l");
    const auto sums = std::get<SumsFile>(hashicorp->checksum);
    // The sums address is built from the product and the version, while the name to look up in it
    // is the build's own `filename`; here the two start differently, `terraform-ls_` and `tls_`.
    EXPECT_EQ(sums.address, base + "/terraform-ls/0.10.0/terraform-ls_0.10.0_SHA256SUMS");
    EXPECT_EQ(sums.file_name, "tls_0.10.0_linux_amd64.zip");

    // Eclipse: the first non-empty line of latest.txt, trimmed.
    server_.answer("/jdtls/snapshots/latest.txt", {200, "\n  jdt-language-server-1.40.0.tar.gz \r\nlater\n"});
    auto eclipse = resolve(*catalogue_release_source("jdtls", origins_));
    ASSERT_TRUE(eclipse) << eclipse.error().message();
    // The whole file name serves as the version, since latest.txt gives nothing else.
    EXPECT_EQ(eclipse->version, "jdt-language-server-1.40.0.tar.gz");
    EXPECT_EQ(eclipse->address, base + "/jdtls/snapshots/jdt-language-server-1.40.0.tar.gz");
    EXPECT_EQ(std::get<DigestFile>(eclipse->checksum).address, eclipse->address + ".sha256");
    // Optional means that a digest file answering 404 leaves the download unverified instead of
    // failing on the status; other failures are still reported.
    EXPECT_TRUE(std::get<DigestFile>(eclipse->checksum).optional);

    // Open VSX, per target: linux-x64 answers; the name comes from the address without its query.
    server_.answer(
        "/api/rust-lang/rust-analyzer/linux-x64/latest",
        {200, json{{"version", "0.3.2"},
                   {"files", {{"download", base + "/ra/file.vsix?x=1"}, {"sha256", base + "/ra/sha"}}}}
                  .dump()});
    // This is the version of the extension; the file name `file.vsix` is what stays of
    // `/ra/file.vsix?x=1` after the last slash and before the query.
    auto vsx = resolve(*catalogue_release_source("rust-analyzer", origins_));
    ASSERT_TRUE(vsx) << vsx.error().message();
    EXPECT_EQ(vsx->asset_name, "file.vsix");
    EXPECT_EQ(vsx->version, "0.3.2");
    // In this answer `sha256` holds an address to fetch, not the digest itself.
    EXPECT_EQ(std::get<DigestFile>(vsx->checksum).address, base + "/ra/sha");

    // Maven: an empty release, a snapshot latest, so the last released version.
    server_.answer("/org/example/tool/maven-metadata.xml",
                   {200,
                    "<metadata><versioning><release></release><latest>2.0-SNAPSHOT</latest><versions>"
                    "<version>1.0</version><version>1.1</version><version>2.0-SNAPSHOT</version>"
                    "</versions></versioning></metadata>"});
    // The group's dots become folders, `org.example` to `org/example`. An empty release element
    // counts as none and 2.0-SNAPSHOT is skipped both as latest and in the list, which leaves 1.1;
    // the classifier `all` then goes between version and extension.
    auto maven = resolve(Maven{base, "org.example", "tool", "all", "jar", ArchiveKind::File});
    ASSERT_TRUE(maven) << maven.error().message();
    EXPECT_EQ(maven->version, "1.1");
    EXPECT_EQ(maven->address, base + "/org/example/tool/1.1/tool-1.1-all.jar");

    // Every request came after its step.
    std::size_t steps = 0;
    // Each comparison adds 0 or 1. Neither the events nor the server's requests were cleared, so
    // the totals cover all the resolutions above, and a request without its step would make them
    // differ.
    for (const auto& e : events_) steps += e["event"] == "step" && e["stage"] == "download";
    EXPECT_EQ(steps, server_.requests().size());
}

TEST_F(Releases, ResolutionFailuresSayWhatWentWrong) {
    const std::string base = server_.url();
    server_.answer("/repos/zigtools/zls/releases/latest", {500, "oops"});
    EXPECT_EQ(resolve(*catalogue_release_source("zls", origins_)).error().message(),
              base + "/repos/zigtools/zls/releases/latest answered with status 500");
    // No answer is set for this path, so the server's own 404 is what gets reported.
    EXPECT_EQ(resolve(*catalogue_release_source("texlab", origins_)).error().message(),
              base + "/repos/latex-lsp/texlab/releases/latest answered with status 404");
    // Readable JSON of the wrong shape: the message names the address and the key it lacks. The
    // next answer for the same path replaces this one.
    server_.answer("/repos/bufbuild/buf/releases/latest", {200, R"({"tag_name":"v1"})"});
    EXPECT_EQ(resolve(*catalogue_release_source("buf", origins_)).error().message(),
              "the origin answered something the installer cannot read: " + base +
                  "/repos/bufbuild/buf/releases/latest: it has no `assets`");
    server_.answer("/repos/bufbuild/buf/releases/latest", {200, "not json"});
    // Only the start of the reason is compared, because the text in the brackets comes from the
    // parser.
    EXPECT_NE(
        resolve(*catalogue_release_source("buf", origins_)).error().message().find(": it is not JSON ("),
        std::string::npos);
    server_.answer(
        "/repos/bufbuild/buf/releases/latest",
        {200,
         github_release("v1", {{{"name", "buf-Darwin-arm64.tar.gz"}, {"browser_download_url", base + "/x"}}})
             .dump()});
    // The release itself is fine but holds only a Darwin file, so the message names the
    // repository, the tag and the platform asked for.
    EXPECT_EQ(resolve(*catalogue_release_source("buf", origins_)).error().message(),
              "bufbuild/buf v1 publishes no file for linux on x86_64");
    server_.answer("/terraform-ls/index.json", {200, R"({"versions":{"1.0.0-rc1":{}}})"});
    // A release candidate alone is not enough; there is no falling back to an unstable version.
    EXPECT_EQ(resolve(Hashicorp{"terraform-ls"}).error().message(), "terraform-ls has no stable version");
    // This path also gets a 404, but for a per-target address that means there is no such build,
    // so the message differs from texlab's.
    EXPECT_EQ(resolve(*catalogue_release_source("rust-analyzer", origins_)).error().message(),
              "rust-lang.rust-analyzer publishes no build for linux on x86_64");
}

TEST_F(Releases, NotesLinksCountOnlyOnTheReleaseHost) {
    const std::string base = server_.url();
    const std::string notes = "Files: [zls](" + other_.url() + "/zls-x86_64-linux.tar.xz) and [mirror](" +
                              base + "/dl/zls-x86_64-linux.tar.xz), [sums](" + base + "/dl/SHA256SUMS)";
    server_.answer(
        "/repos/zigtools/zls/releases/latest",
        {200,
         github_release("0.14.0",
                        {{{"name", "SHA256SUMS"}, {"browser_download_url", base + "/dl/SHA256SUMS"}}}, notes)
             .dump()});
    // The release's only asset is the sums file, so the program can only come from the links in
    // the notes, while the checksum source is that sums file.
    auto zls = resolve(*catalogue_release_source("zls", origins_));
    ASSERT_TRUE(zls) << zls.error().message();
    EXPECT_EQ(zls->address, base + "/dl/zls-x86_64-linux.tar.xz");
    EXPECT_EQ(std::get<SumsFile>(zls->checksum).file_name, "zls-x86_64-linux.tar.xz");
}

TEST_F(Releases, TheAssetIsHandedOnOnlyWhenItsDigestMatches) {
    const std::string bytes = "the program's bytes";
    const std::string digest = app::sha256_hex(bytes);
    // Published digests come in either case while sha256_hex is compared in its own, so the
    // upper-case copy tests that case is ignored.
    std::string upper = digest;
    // toupper is undefined for negative values, hence the step through unsigned char.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string base = server_.url();
    server_.answer("/tool.tar.gz", {200, bytes});
    server_.answer("/tool.tar.gz.sha256", {200, digest + "  tool.tar.gz\n"});
    // The star before the name is how sha256sum marks binary mode; it and the carriage return must
    // not become part of the name.
    server_.answer("/star.sums", {200, "00  other\n" + digest + " *tool.tar.gz\r\n"});
    // The first line's name begins with the wanted one, so a match on the start would pick `11` as
    // the digest.
    server_.answer("/two.sums", {200, "11  tool.tar.gz.old\n" + upper + "  tool.tar.gz\n"});
    server_.answer("/none.sums", {200, digest + "  tool.tar.gz.old\n"});
    server_.answer("/empty.sha256", {200, ""});
    server_.answer("/broken.sha256", {500, ""});
    std::string changed = bytes;
    // Flipping the lowest bit turns the first letter from `t` into `u`. The served bytes stay as
    // they are; only the digest expected of them is taken from the changed copy.
    changed[0] ^= 1;
    const std::string not_verified =
        "not verified: no SHA-256 is published for tool.tar.gz, so the download could not be checked";
    const std::string mismatch = "the download does not match the published SHA-256 (expected ";
    // One way of publishing a digest and its result. `pinned` maps file names to digests known
    // beforehand and is empty unless a case sets it.
    struct Case {
        const char* name;
        ChecksumSource source;
        std::string outcome;  // empty: handed on
        std::map<std::string, std::string, std::less<>> pinned = {};
    };
    // Three outcomes are kept apart: a digest that differs, no digest to be had, and a digest file
    // that could not be fetched. An empty digest file counts as a mismatch with nothing after
    // `expected`, not as no digest. A pin fills in where nothing is published, but only for
    // exactly the same file name.
    const std::vector<Case> cases{
        {"inline, upper case with blanks", Inline{"  " + upper + " "}, ""},
        {"a digest file", DigestFile{base + "/tool.tar.gz.sha256", false}, ""},
        {"a sums line with a star and Windows line ends", SumsFile{base + "/star.sums", "tool.tar.gz"}, ""},
        {"a sums line with two blanks, upper case", SumsFile{base + "/two.sums", "tool.tar.gz"}, ""},
        {"one byte changed", Inline{app::sha256_hex(changed)},
         mismatch + app::sha256_hex(changed) + ", got " + digest + ")"},
        {"an empty digest file", DigestFile{base + "/empty.sha256", false},
         mismatch + ", got " + digest + ")"},
        {"no digest", NoChecksum{}, not_verified},
        {"no line for the file", SumsFile{base + "/none.sums", "tool.tar.gz"}, not_verified},
        {"an optional digest file that is missing", DigestFile{base + "/missing.sha256", true}, not_verified},
        {"an optional digest file that fails", DigestFile{base + "/broken.sha256", true},
         base + "/broken.sha256 answered with status 500"},
        {"no digest but a pinned one", NoChecksum{}, "", {{"tool.tar.gz", upper}}},
        {"a pin for another file", NoChecksum{}, not_verified, {{"tool.zip", digest}}},
    };
    const std::atomic<bool> cancel{false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that front() and back() below belong to this download alone.
        events_.clear();
        const ResolvedDownload download{"1", "tool.tar.gz", base + "/tool.tar.gz", c.source,
                                        ArchiveKind::TarGz};
        auto got = download_verified(downloader(), download, cancel, recorder(), c.pinned);
        if (c.outcome.empty()) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(*got, bytes);
            // The verify step is the last event on success. ordered_json also compares the order
            // of the keys, so they are listed as to_json writes them.
            EXPECT_EQ(events_.back(), (nlohmann::ordered_json{
                                          {"event", "step"}, {"stage", "verify"}, {"detail", "SHA-256"}}));
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), c.outcome);
        }
        // Holds for refused downloads too: the asset's own address is announced before that of any
        // digest file.
        EXPECT_EQ(events_.front()["detail"], base + "/tool.tar.gz");
    }
}

TEST_F(Releases, TheDownloaderKeepsItsLimitsAndChecksEveryHop) {
    const std::string base = server_.url();
    const std::atomic<bool> never{false};
    // Passes no progress callback and a flag that is never set, so only limits and address rules
    // can stop these downloads.
    const auto get = [&](const std::string& path, std::uint64_t limit = kDownloadLimit) {
        return downloader(limit).download(base + path, never, {});
    };
    // A stream without a length past the limit; a length announced past it.
    server_.answer("/sparse", {200, "", {}, 65536, 0ms, 3 * 65536});
    // 196608 bytes arrive against a limit of 131072 and no length is announced, so only counting
    // the received bytes can catch it.
    EXPECT_EQ(get("/sparse", 2 * 65536).error().message(),
              base + "/sparse is larger than the editor downloads");
    server_.answer("/long", {200, std::string(1000, 'x')});
    // One byte over: 1000 announced against 999 allowed.
    EXPECT_EQ(get("/long", 999).error().message(), base + "/long is larger than the editor downloads");
    server_.answer("/chunked", {200, std::string(300000, 'y'), {}, 70000});
    // Under the limit, a body sent in five pieces has to come back whole.
    EXPECT_EQ(get("/chunked").value().size(), 300000u);

    // Redirects: on the same origin followed; to another host or to plain http refused; six refused.
    server_.answer("/hop", {302, "", {{"Location", "/long"}}});
    // The Location is only a path, so it has to be resolved against the address that sent it.
    EXPECT_EQ(get("/hop").value(), std::string(1000, 'x'));
    // The target does exist, so the refusal below cannot be taken for a 404.
    other_.answer("/elsewhere", {200, "other"});
    server_.answer("/away", {302, "", {{"Location", other_.url() + "/elsewhere"}}});
    EXPECT_EQ(get("/away").error().message(),
              other_.url() + "/elsewhere is not an address the editor downloads from");
    server_.answer("/plain", {301, "", {{"Location", "http://127.0.0.1:1/x"}}});
    // The scheme counts as well as the host: a redirect from https down to http is refused under
    // the same kind as a foreign address.
    EXPECT_EQ(get("/plain").error().kind(), ErrorKind::download_refused);
    // `/r0` leads to `/r1` and so on up to `/r6`. From `/r0` that is six redirects and from `/r1`
    // five, so the two checks below pin the bound at exactly five.
    for (int i = 0; i < 6; ++i)
        server_.answer("/r" + std::to_string(i), {307, "", {{"Location", "/r" + std::to_string(i + 1)}}});
    server_.answer("/r6", {200, "end"});
    EXPECT_EQ(get("/r0").error().kind(), ErrorKind::download_unavailable);
    EXPECT_EQ(get("/r1").value(), "end");
    // An address outside the known origins is never asked.
    EXPECT_EQ(downloader().download(other_.url() + "/elsewhere", never, {}).error().kind(),
              ErrorKind::download_refused);
    // The first address is checked by the same rules as a redirect's target.
    EXPECT_EQ(downloader().download("http://127.0.0.1:1/x", never, {}).error().kind(),
              ErrorKind::download_refused);
}

TEST_F(Releases, ProgressComesPerQuarterMebibyteAndACancelIsSeenAtOnce) {
    const std::string base = server_.url();
    const std::atomic<bool> never{false};
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "not announced");
        Answer answer{200, std::string(1'000'000, 'z')};
        // A chunk size makes the server send without a Content-Length, so the downloader cannot
        // know the total beforehand.
        if (!announced) answer.chunk = 65536;
        server_.answer("/big", answer);
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> reports;
        auto got = downloader().download(
            base + "/big", never,
            [&](std::uint64_t r, std::optional<std::uint64_t> t) { reports.emplace_back(r, t); });
        ASSERT_TRUE(got);
        ASSERT_GE(reports.size(), 2u);
        // The division rounds down: at a quarter mebibyte, 262144 bytes, a million bytes hold 3
        // full steps, and the closing report makes 4 at most.
        EXPECT_LE(reports.size(), 1'000'000u / kProgressStep + 1);
        // Neighbouring reports lie at least one step apart, except for the last, which closes the
        // download and may follow at any distance.
        for (std::size_t i = 1; i < reports.size(); ++i)
            EXPECT_GE(reports[i].first - reports[i - 1].first, i + 1 < reports.size() ? kProgressStep : 0);
        // The last report gives the total in both rounds; without an announced length it is known
        // only once the stream has ended.
        EXPECT_EQ(reports.back(),
                  (std::pair<std::uint64_t, std::optional<std::uint64_t>>{1'000'000, 1'000'000}));
        if (!announced) {
            EXPECT_FALSE(reports.front().second);
        }
        // The events as the page gets them: no total when none was announced.
        EXPECT_EQ(to_json(InstallEvent::progress(5, std::nullopt)).dump(),
                  R"({"event":"progress","received":5})");
    }

    // Ten pieces with a second after each: left alone this takes about ten seconds, so a cancel
    // has plenty of transfer left to cut short.
    server_.answer("/slow", {200, std::string(10 * 65536, 's'), {}, 65536, 1s});
    // Linux lists one folder per thread of the process here, so counting the entries counts the
    // threads.
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    // Taken before the download starts, so threads that were already running are not held against
    // it.
    const auto before = threads();
    // The data callback sets this flag while the download is still reading it, hence atomic and,
    // unlike `never`, not const.
    std::atomic<bool> cancel{false};
    // Cancelled once the first piece is in, while the server holds the rest back (how soon the
    // cancel is seen is bench/download_cancel_bench's figure).
    auto cancelled =
        downloader().download(base + "/slow", cancel, {}, [&](std::string_view) { cancel = true; });
    // The transfer went with the call: no thread is left reading a connection nobody wants (a
    // moment is allowed for the finished thread to leave the process's list).
    for (int i = 0; i < 200 && threads() > before; ++i) std::this_thread::sleep_for(10ms);
    // The wait above ends after two seconds at most; a thread still left over by then fails the
    // test here.
    EXPECT_LE(threads(), before);  // another of the process's threads may have ended meanwhile
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message(), "the download was cancelled");
    const ResolvedDownload slow{"1", "slow", base + "/slow", NoChecksum{}, ArchiveKind::File};
    std::atomic<bool> set{true};
    // The flag is set before the call. The same cancel is worded as the install's here, where the
    // bare downloader speaks of the download.
    EXPECT_EQ(download_verified(downloader(), slow, set, {}).error().message(), "the install was cancelled");
}

TEST(InstallRecords, ErrorAndEventTexts) {
    // Without an exit code the message drops that part instead of printing a placeholder.
    EXPECT_EQ(command_failed("npm i x", std::nullopt, "boom").message(), "`npm i x` failed: boom");
    EXPECT_EQ(command_failed("npm i x", 2, "boom").message(), "`npm i x` failed with exit code 2: boom");
    EXPECT_EQ(errors::install_cancelled().message(), "the install was cancelled");
    EXPECT_EQ(errors::install_manager_missing("npm").message(),
              "npm is not installed, or it is not on the PATH, so it cannot install this tool");
    // Only a failure to reach the origin counts as the network being unavailable. A 404 is an
    // answer, so the network was there.
    EXPECT_TRUE(network_unavailable(install_failure(errors::download_unavailable("x"))));
    EXPECT_FALSE(network_unavailable(install_failure(errors::download_status("a", 404))));
    InstallEvent failed;
    failed.kind = InstallEvent::Kind::failed;
    failed.tool = "zls";
    failed.message = "m";
    // The dump fixes the names and order of the keys, and shows that `networkUnavailable` is
    // written even when false.
    EXPECT_EQ(to_json(failed).dump(),
              R"({"event":"failed","tool":"zls","message":"m","networkUnavailable":false})");
    // The kinds are given as plain numbers, so these checks tie each text to its number and notice
    // a renumbering.
    EXPECT_EQ(serialize_install_source_kind(6), "githubReleases");
    EXPECT_EQ(serialize_install_source_kind(10), "maven");
    // Platform names and the asset rules' matching.
    EXPECT_EQ(candidate_architectures("windows", "aarch64"), (std::vector<std::string>{"aarch64", "x86_64"}));
    EXPECT_EQ(open_vsx_target("macos", "aarch64"), "darwin-arm64");
    // A pair without a target gives nothing rather than a near match.
    EXPECT_FALSE(open_vsx_target("linux", "x86"));
    // Default origins will do, since only the rules for asset names are used and nothing is
    // fetched.
    const auto zls = std::get<GithubReleases>(*catalogue_release_source("zls", {}));
    const auto clangd = std::get<GithubReleases>(*catalogue_release_source("clangd", {}));
    const std::vector<ReleaseAsset> assets{{"zls-aarch64-windows.zip", "a", {}},
                                           {"clangd-windows-17.0.3.zip", "b", {}}};
    // The second architecture a rule may try is not needed here, as the zls asset names aarch64
    // itself.
    EXPECT_EQ(match_release_asset(zls.assets, assets, "windows", "aarch64", "0.1")->asset->address, "a");
    // clangd's file names no architecture and carries the version without the tag's `v`: v17.0.3
    // has to match `17.0.3`.
    EXPECT_EQ(match_release_asset(clangd.assets, assets, "windows", "aarch64", "v17.0.3")->asset->address,
              "b");
    const auto elixir = std::get<GithubReleases>(*catalogue_release_source("elixir-ls", {}));
    // Here the `v` stays in the file name, and one file serves every system, so neither system nor
    // architecture appears in it.
    EXPECT_TRUE(match_release_asset(elixir.assets, {{"elixir-ls-v0.14.1.zip", "e", {}}}, "linux", "x86_64",
                                    "v0.14.1"));
    const auto kotlin = std::get<GithubReleases>(*catalogue_release_source("kotlin-lsp", {}));
    // The 261 in the name has nothing in common with the tag v1, so this rule cannot require the
    // tag's version.
    EXPECT_TRUE(match_release_asset(kotlin.assets, {{"kotlin-server-261-mac-aarch64.vsix", "k", {}}}, "macos",
                                    "aarch64", "v1"));
    // Blanks around an address are trimmed. The second link is dropped for its plain http, the
    // third for having a single slash after the scheme.
    EXPECT_EQ(release_body_links("[a]( https://x/y.zip ) [b](http://x/z) [c](https:/x)"),
              (std::vector<std::string>{"https://x/y.zip"}));
    // Texts come back trimmed and in order; the last element is never closed, so it yields
    // nothing.
    EXPECT_EQ(xml_element_texts("<v> 1 </v><v>2</v><v>3", "v"), (std::vector<std::string>{"1", "2"}));
    // An address ending in a slash has no file name, and the result is empty rather than the
    // folder's name.
    EXPECT_EQ(address_file_name("https://h/a/"), "");
    EXPECT_EQ(host_os(), "linux");
}

}  // namespace
}  // namespace tarnwick::installer
