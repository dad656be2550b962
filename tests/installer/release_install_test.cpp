// Release installs from the tests' own HTTPS origin: the verified asset unpacked, its program placed
// and runnable, and a download that fails verification leaving the installed version as it was.
#include <gtest/gtest.h>

#include "core/digest.h"
#include "downloads/http_downloader.h"
#include "release_server.h"
#include "tools_fixture.h"

namespace tarnwick::installer {
namespace {

using namespace tools_testing;
using release_testing::ReleaseServer;
using release_testing::TrustedCertificate;
using testing::read_file;
using testing::write_file;

// Each test publishes a release on the loopback server, has the real installer fetch it, and then
// looks at what lies under tools(). publish takes the bytes and the digest separately, so a test
// can make the two disagree. The fixture keeps one server and one installer for its whole life, so
// a second install in the same test meets the tool that the first one left. A later publish for
// the same repository replaces what the server answers.
class ReleaseInstall : public ToolsTest {
protected:
    // Members are built in the order they are declared: the certificate's files must exist before
    // the server is constructed from their paths.
    ReleaseInstall() : certificate_(dir_.path()), server_(certificate_.cert(), certificate_.key()) {}

    // Built on the first call and returned again afterwards, so m1 and m2 go through the same
    // Installer.
    Installer& release_installer() {
        if (!installer_) {
            auto o = options();
            o.origins.github_api = o.origins.github_download = o.origins.hashicorp = o.origins.eclipse =
                o.origins.open_vsx = o.origins.maven = server_.url();
            // The rules are derived from the origins, so this has to follow the assignment above;
            // with rules made earlier, the loopback address would not be among those allowed.
            o.downloader = std::make_shared<HttpDownloader>(release_origin_rules(o.origins));
            installer_ = std::make_unique<Installer>(o);
        }
        return *installer_;
    }
    // The repository's latest release with one asset, its digest published beside it.
    void publish(const std::string& repository, const std::string& tag, const std::string& asset,
                 const std::string& bytes, const std::string& digest) {
        server_.answer("/files/" + asset, {200, bytes});
        // The extra braces around the asset make `assets` an array holding one object; with one
        // pair fewer it would be an object itself.
        nlohmann::json release = {{"tag_name", tag},
                                  {"body", ""},
                                  {"assets",
                                   {{{"name", asset},
                                     {"browser_download_url", server_.url() + "/files/" + asset},
                                     {"digest", "sha256:" + digest}}}}};
        server_.answer("/repos/" + repository + "/releases/latest", {200, release.dump()});
    }

    TrustedCertificate certificate_;
    ReleaseServer server_;
};

TEST_F(ReleaseInstall, APlainProgramIsInstalledAndRuns) {
    // The installer picks the asset by the host's architecture, so the name published here has to
    // follow the machine that runs the test.
    const std::string asset = host_arch() == "aarch64" ? "marksman-linux-arm64" : "marksman-linux-x64";
    // A script stands in for the program: its fixed output shows below that these very bytes were
    // placed and can be executed.
    const std::string program = "#!/bin/sh\necho 'marksman 2024-12-18'\n";
    publish("artempyanykh/marksman", "2024-12-18", asset, program, app::sha256_hex(program));
    Events events;
    auto installed = release_installer().install("marksman", "m1", events.sink());
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(installed->origin, InstallSourceKind::github_releases);
    EXPECT_FALSE(installed->manager_network);
    EXPECT_EQ(installed->version, "2024-12-18");
    EXPECT_EQ(read_file(tools() / "marksman" / ".version"), "2024-12-18");
    EXPECT_EQ(run_capture(tools() / "marksman" / "marksman", {"--version"}, path_value()),
              "marksman 2024-12-18\n");
    // The command shown names the public address even though the bytes came from loopback; it does
    // not follow the origins set in the options.
    EXPECT_EQ(events.all().front()["command"], "https://github.com/artempyanykh/marksman/releases/latest");

    // A new release whose bytes do not match its digest: refused, the installed one untouched.
    const std::string changed = "#!/bin/sh\necho 'marksman 2025'\n";
    // The new bytes go out with the old program's digest, so the message must give the old digest
    // as expected and the new one as got.
    publish("artempyanykh/marksman", "2025-01-01", asset, changed, app::sha256_hex(program));
    auto refused = release_installer().install("marksman", "m2", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the download does not match the published SHA-256 (expected " +
                                             app::sha256_hex(program) + ", got " + app::sha256_hex(changed) +
                                             ")");
    EXPECT_EQ(read_file(tools() / "marksman" / ".version"), "2024-12-18");
    EXPECT_EQ(read_file(tools() / "marksman" / "marksman"), program);
    // A refused install must leave no set-aside copy behind either.
    EXPECT_FALSE(fs::exists(tools() / ".previous-marksman"));
}

TEST_F(ReleaseInstall, AProgramDeepInTheArchiveGetsALauncher) {
    const std::string arch = host_arch() == "aarch64" ? "arm64" : "x64";
    const std::string asset = "lua-language-server-3.9.1-linux-" + arch + ".tar.gz";
    write_file(dir_.path() / "pack" / "lua" / "libexec" / "lua-language-server",
               "#!/bin/sh\necho \"lua-language-server 3.9.1 $*\"\n");
    // tar records the mode, so the execute bit has to be set before the archive is packed.
    fs::permissions(dir_.path() / "pack" / "lua" / "libexec" / "lua-language-server", fs::perms::owner_all);
    const auto archive = dir_.path() / "lua.tar.gz";
    ASSERT_EQ(
        std::system(
            ("tar -C '" + (dir_.path() / "pack").string() + "' -czf '" + archive.string() + "' lua").c_str()),
        0);
    const std::string bytes = read_file(archive);
    publish("LuaLS/lua-language-server", "3.9.1", asset, bytes, app::sha256_hex(bytes));
    auto installed = release_installer().install("lua-language-server", "l1", {});
    ASSERT_TRUE(installed) << installed.error().message();
    // The path reported is the one at the top of the tool's folder, not the program's own place
    // under libexec.
    EXPECT_EQ(installed->path, (tools() / "lua-language-server" / "lua-language-server").string());
    // The script echoes its arguments through `$*`, so `--version` in the output shows that the
    // launcher passes them on.
    EXPECT_EQ(
        run_capture(tools() / "lua-language-server" / "lua-language-server", {"--version"}, path_value()),
        "lua-language-server 3.9.1 --version\n");
}

}  // namespace
}  // namespace tarnwick::installer
