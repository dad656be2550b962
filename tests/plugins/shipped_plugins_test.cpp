// The plugin author's path as shipped. Each example of the authors' page (resources/wit/README.md)
// is taken from the page itself (its manifest, its script and its build commands), built with those
// commands as they stand and the jco of the host program's development packages, installed into
// `tarnwick --serve` the way the page says (its plugin.toml picked) and its command run. The shipped
// catalog, built from resources/plugins, lists those same examples, and one installs from it.
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "plugins/manifest.h"
#include "support/served_program.h"
#include "support/temp_home.h"

namespace tarnwick::plugins {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

const fs::path kSourceTree = TARNWICK_SOURCE_DIR;
const fs::path kAuthorsPage = kSourceTree / "resources/wit/README.md";

// One "## Example" section of the page: its code blocks by their language.
struct PageExample {
    std::string heading;
    std::map<std::string, std::string> blocks;
};

std::vector<PageExample> page_examples() {
    std::vector<PageExample> out;
    std::istringstream page(read_file(kAuthorsPage));
    std::string line;
    std::optional<std::string> fence;  // the language of the block being read
    std::string block;
    bool in_example = false;
    while (std::getline(page, line)) {
        if (fence) {
            if (line == "```") {
                if (in_example) out.back().blocks[*fence] = block;
                fence.reset();
            } else {
                block += line + "\n";
            }
        } else if (line.starts_with("## ")) {
            in_example = line.starts_with("## Example");
            if (in_example) out.push_back({line, {}});
        } else if (line.starts_with("```")) {
            fence = line.substr(3);
            block.clear();
        }
    }
    return out;
}

std::string world_of(const PluginManifest& manifest) {
    if (!manifest.tarnwick_api) return "plugin";
    return manifest.tarnwick_world.value_or("observer");
}

// What each shipped example's first command answers on a fresh install.
const std::map<std::string, std::string> kFirstAnswer = {
    {"hello", "Hello, world!"},
    {"usage-tally", "0 actions counted"},
    {"run-list", "0 views drawn"},
};

class ShippedPlugins : public testing::TempHome {
protected:
    // The plugin installed from `path` as the Plugins page installs it, running.
    void install(testing::ServedProgram& program, const fs::path& path, const std::string& id) {
        const auto [ok, installed] = program.invoke("plugin_install_dir", {{"path", path.string()}});
        ASSERT_TRUE(ok) << installed.dump();
        EXPECT_EQ(installed["id"], id);
        EXPECT_EQ(installed["status"], "active") << installed.dump();
    }
    std::string run(testing::ServedProgram& program, const std::string& id, const std::string& command) {
        const auto [ok, answer] = program.invoke(
            "plugin_run_command", {{"pluginId", id}, {"commandId", command}, {"arg", nullptr}});
        if (!ok || !answer.is_string()) return "failed: " + answer.dump();
        return answer.get<std::string>();
    }
};

TEST_F(ShippedPlugins, EachExampleOfTheAuthorsPageBuildsWithItsCommandsInstallsAndRuns) {
    const auto examples = page_examples();
    ASSERT_FALSE(examples.empty()) << "no example in " << kAuthorsPage;
    std::set<std::string> worlds;
    testing::ServedProgram program(root() / "served.err");
    for (const auto& example : examples) {
        SCOPED_TRACE(example.heading);
        for (const char* language : {"toml", "js", "sh"})
            ASSERT_TRUE(example.blocks.contains(language)) << "no " << language << " block";
        auto manifest = parse_plugin_manifest(example.blocks.at("toml"));
        ASSERT_TRUE(manifest) << manifest.error().message();
        worlds.insert(world_of(*manifest));
        // The catalog ships what the page shows.
        const fs::path shipped = kSourceTree / "resources/plugins" / manifest->id;
        EXPECT_EQ(read_file(shipped / "plugin.toml"), example.blocks.at("toml"));
        EXPECT_EQ(read_file(shipped / "plugin.js"), example.blocks.at("js"));

        const fs::path folder = root() / "author" / manifest->id;
        write_file(folder / "plugin.toml", example.blocks.at("toml"));
        write_file(folder / "plugin.js", example.blocks.at("js"));
        platform::SpawnOptions build;
        build.argv = {"sh", "-e", "-c", example.blocks.at("sh")};
        build.cwd = folder;
        build.env.set = {{"WIT_PACKAGES", (kSourceTree / "resources/wit").string()},
                         {"PATH", (kSourceTree / "resources/wasm-host/node_modules/.bin").string() + ":" +
                                      std::string(std::getenv("PATH") ? std::getenv("PATH") : "")}};
        const auto built = platform::run_and_capture(build);
        ASSERT_TRUE(built) << built.error().message();
        ASSERT_TRUE(built->status.success()) << built->out << built->err;
        ASSERT_TRUE(fs::is_regular_file(folder / "plugin.wasm")) << built->out << built->err;

        install(program, folder / "plugin.toml", manifest->id);
        ASSERT_FALSE(manifest->contributes.commands.empty());
        ASSERT_TRUE(kFirstAnswer.contains(manifest->id));
        EXPECT_EQ(run(program, manifest->id, manifest->contributes.commands.front().id),
                  kFirstAnswer.at(manifest->id));
    }
    EXPECT_EQ(worlds, (std::set<std::string>{"plugin", "observer", "drovik-viewer"}));
}

TEST_F(ShippedPlugins, TheCatalogListsTheBuiltExamplesAndOneInstallsFromIt) {
    testing::ServedProgram program(root() / "served.err");
    const auto [ok, catalog] = program.invoke("plugin_catalog", json::object());
    ASSERT_TRUE(ok) << catalog.dump();
    const fs::path built = fs::path(testing::binary_dir()) / "programs/plugins";
    std::vector<std::string> ids;
    for (const auto& entry : catalog) {
        ids.push_back(entry["id"]);
        EXPECT_TRUE(entry["problem"].is_null()) << entry.dump();
        EXPECT_EQ(entry["hasCode"], true) << entry.dump();
        EXPECT_EQ(entry["path"], (built / entry["id"].get<std::string>()).string());
    }
    // By name: Hello, Run List, Usage Tally.
    EXPECT_EQ(ids, (std::vector<std::string>{"hello", "run-list", "usage-tally"}));

    // The Install button of the catalog installs the entry's folder.
    install(program, built / "hello", "hello");
    EXPECT_EQ(run(program, "hello", "greet"), "Hello, world!");
    const auto [listed_ok, listed] = program.invoke("plugin_list", json::object());
    ASSERT_TRUE(listed_ok) << listed.dump();
    ASSERT_EQ(listed["plugins"].size(), 1u);
    EXPECT_EQ(listed["plugins"][0]["source"], "installed");
}

}  // namespace
}  // namespace tarnwick::plugins
