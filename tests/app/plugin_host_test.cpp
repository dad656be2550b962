// The plugin host the start-up step builds: its folder, its engine, and the texts when either fails.
#include "app/plugin_host.h"

#include <gtest/gtest.h>

#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;

TEST(PluginHost, StartsOverTheShippedHostProgramOrSaysWhyNot) {
    testing::TempDir dir;
    const fs::path host_program = fs::path(TARNWICK_SOURCE_DIR) / "resources/wasm-host";

    auto host = start_plugin_host(dir.path() / "data/plugins", host_program, {});
    ASSERT_TRUE(host) << host.error().message();
    EXPECT_TRUE(fs::is_directory(dir.path() / "data/plugins"));
    EXPECT_EQ(host->limits.memory_bytes, 268'435'456u);
    EXPECT_EQ(host->engine->host_pid(), std::nullopt) << "node starts with the first component only";

    auto unshipped = start_plugin_host(dir.path() / "plugins", std::nullopt, {});
    ASSERT_FALSE(unshipped);
    EXPECT_EQ(unshipped.error().message(),
              "wasm engine: the host program \"wasm-host\" is not shipped with this build");

    testing::write_file(dir.path() / "a-file", "");
    auto blocked = start_plugin_host(dir.path() / "a-file/plugins", host_program, {});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message().rfind((dir.path() / "a-file/plugins").string() + ": ", 0), 0u)
        << blocked.error().message();
}

}  // namespace
}  // namespace tarnwick::app
