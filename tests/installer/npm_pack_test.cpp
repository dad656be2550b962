// An npm tool installed by Debian's real npm from a package made here with `npm pack`, served by a
// loopback registry of the test's own.
#include <httplib.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tools_fixture.h"

namespace tarnwick::installer {
namespace {

using namespace tools_testing;
using testing::ScopedEnv;
using testing::write_file;

// Answers the package's document and its tarball, as a registry does.
class LoopbackRegistry {
public:
    // Binds before the thread starts, so port_ is set by the time url() can be called and two test
    // runs cannot clash over a fixed port. The wait at the end means a constructed registry is
    // already answering.
    LoopbackRegistry() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // Handlers run on the server's own threads while serve() is called from the test, so
            // both take the lock before touching files_.
            std::lock_guard lock(mutex_);
            auto it = files_.find(request.path);
            if (it == files_.end()) {
                response.status = 404;
                return;
            }
            response.set_content(it->second.first, it->second.second);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The order matters: stop() makes listen_after_bind() return, and a join before it would wait
    // forever.
    ~LoopbackRegistry() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Can be called while the server is running. Serving the same path again replaces the earlier
    // answer.
    void serve(const std::string& path, std::string body, std::string type) {
        std::lock_guard lock(mutex_);
        files_[path] = {std::move(body), std::move(type)};
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> files_;
};

// Takes one package the whole way: npm pack makes the tarball, the registry serves it with a
// matching document, the installer has the real npm fetch it, the program is run, and the tool is
// removed again.
TEST_F(ToolsTest, DebiansNpmInstallsAPackedPackage) {
    const auto package = dir_.path() / "prettier";
    write_file(package / "package.json",
               R"({"name": "prettier", "version": "3.9.9", "bin": {"prettier": "bin.js"}})");
    write_file(package / "bin.js", "#!/usr/bin/env node\nconsole.log('3.9.9');\n");
    platform::SpawnOptions pack;
    pack.argv = {"npm", "pack", "--json", "--pack-destination", dir_.path().string()};
    pack.cwd = package;
    // HOME and the npm cache point into the temporary folder, so the user's npm settings cannot
    // change the outcome and the user's cache is not written to.
    pack.env.set = {{"HOME", dir_.path().string()}, {"npm_config_cache", (dir_.path() / "cache").string()}};
    auto packed = platform::run_and_capture(pack);
    ASSERT_TRUE(packed && packed->status.success()) << (packed ? packed->err : packed.error().message());
    // With --json, npm pack prints an array with one entry for each package. That entry gives the
    // tarball's file name and the two hashes used below.
    const auto made = nlohmann::json::parse(packed->out).at(0);
    const std::string tarball = testing::read_file(dir_.path() / made["filename"].get<std::string>());

    LoopbackRegistry registry;
    const std::string tarball_path = "/prettier/-/prettier-3.9.9.tgz";
    registry.serve(tarball_path, tarball, "application/octet-stream");
    // npm checks the download against integrity, so the hashes are taken from the pack run and not
    // written out by hand. The tarball address includes the port, so the registry must exist
    // before this document is built.
    nlohmann::json document = {{"name", "prettier"},
                               {"dist-tags", {{"latest", "3.9.9"}}},
                               {"versions",
                                {{"3.9.9",
                                  {{"name", "prettier"},
                                   {"version", "3.9.9"},
                                   {"bin", {{"prettier", "bin.js"}}},
                                   {"dist",
                                    {{"tarball", registry.url() + tarball_path},
                                     {"integrity", made["integrity"]},
                                     {"shasum", made["shasum"]}}}}}}}};
    registry.serve("/prettier", document.dump(), "application/json");

    ScopedEnv home("HOME", dir_.path().string());
    // npm reads npm_config_ variables from its environment, which sends the installer's npm run to
    // the loopback server. These are declared after the registry and so are undone before it
    // stops.
    ScopedEnv npm_registry("npm_config_registry", registry.url() + "/");
    ScopedEnv npm_cache("npm_config_cache", (dir_.path() / "cache").string());
    ScopedEnv notifier("npm_config_update_notifier", "false");
    auto o = options();
    o.path_value = "/usr/bin:/bin";  // the real npm, no stand-in
    Installer real(o);
    Events events;
    auto installed = real.install("prettier", "p1", events.sink());
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_TRUE(installed->managed);
    EXPECT_EQ(installed->version, "3.9.9");
    // Starts the installed program through its .bin entry. Its first line looks up node with env,
    // so the search path passed here must contain node.
    EXPECT_EQ(run_capture(tools() / "node_modules" / ".bin" / "prettier", {}, o.path_value), "3.9.9\n");
    // npm saves a dependency asked for without a version as a caret range on the version it
    // resolved, here 3.9.9.
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(tools() / "package.json"))["dependencies"]["prettier"],
              "^3.9.9");
    EXPECT_EQ(events.all().back()["event"], "finished");

    auto removed = real.uninstall("prettier");
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_FALSE(removed->installed);
    EXPECT_FALSE(fs::exists(tools() / "node_modules" / "prettier"));
}

}  // namespace
}  // namespace tarnwick::installer
