// Reading the settings tree: 10,000 reads of a full settings JSON (the defaults with a 200-key global
// change set and a 50-key project change set merged over them, as the layers are) through the root
// reader, timed beside nlohmann::json::parse of the same text in the same run. Prints the time per
// read of each and their ratio; the target is a ratio of at most 3.
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "settings/settings.h"

namespace {

using namespace tarnwick::editor::settings;
using Clock = std::chrono::steady_clock;

constexpr int kReads = 10'000;

// A layer over the tree: objects merged key by key, any other value replacing the tree's.
void merge(Json& tree, const Json& layer) {
    if (!tree.is_object() || !layer.is_object()) {
        tree = layer;
        return;
    }
    for (const auto& [key, value] : layer.items()) merge(tree[key], value);
}

// The values a change set sets: each member that is not an object counts one.
int keys_of(const Json& layer) {
    if (!layer.is_object()) return 1;
    int count = 0;
    for (const auto& [key, value] : layer.items()) count += keys_of(value);
    return count;
}

std::string n(int i) { return std::to_string(i); }

// The user's own layer: key overrides, language servers with their JSON values, tools, external
// tools, CMake profiles, SSH configurations, deployment servers and run targets, and one change in
// most fixed sections; tool paths make up the count.
Json global_change_set(int wanted) {
    Json layer = Json::object();
    layer["keymap"] = "vscode-macos";
    layer["github"]["autoMarkViewed"] = true;
    layer["editor"]["fontSize"] = 14.5;
    layer["terminal"]["cursorShape"] = "Underline";
    layer["vcs"]["git"]["signOff"] = true;
    layer["proxy"] = {{"mode", "manual"}, {"host", "proxy.local"}, {"port", 3128}};
    layer["languages"]["go"]["modules"]["env"] = {{"GOPROXY", "direct"}, {"GOFLAGS", "-mod=mod"}};
    layer["languages"]["java"]["gradle"]["distribution"] = "local";
    layer["languages"]["prettier"]["languages"] = {"markdown", "yaml"};
    layer["console"]["bufferKb"] = 4096;
    layer["debugger"]["python"]["gevent"] = true;
    layer["run"]["terminationTimeoutMs"] = 5000;
    for (int i = 0; i < 40; ++i)
        layer["keymapOverrides"]["action." + n(i)] = {"Ctrl+Alt+" + n(i % 10), "Shift+F" + n(i % 12)};
    for (int i = 0; i < 8; ++i)
        layer["languageServers"]["server-" + n(i)] = {
            {"command", "/usr/bin/server-" + n(i)},
            {"args", {"--stdio"}},
            {"env", {{"RUST_LOG", "info"}}},
            {"initializationOptions", {{"cache", {{"enabled", true}, {"size", 512}, {"ratio", 0.5}}}}},
            {"languages", {"lang-" + n(i)}}};
    Json tools = Json::array(), profiles = Json::array(), configs = Json::array(), servers = Json::array(),
         targets = Json::array();
    for (int i = 0; i < 6; ++i) {
        tools.push_back({{"id", "tool-" + n(i)},
                         {"name", "Tool " + n(i)},
                         {"program", "/usr/bin/fmt"},
                         {"arguments", "$FilePath$"}});
        profiles.push_back({{"name", "Profile " + n(i)},
                            {"buildType", i % 2 ? "Release" : "Debug"},
                            {"cmakeArgs", {"-G", "Ninja"}}});
        configs.push_back(
            {{"id", "ssh-" + n(i)}, {"host", "host-" + n(i)}, {"port", 22}, {"auth", "keyPair"}});
        servers.push_back({{"id", "srv-" + n(i)},
                           {"sshConfig", "ssh-" + n(i)},
                           {"mappings", {{{"local", "src"}, {"deployment", "/var/www"}}}}});
        targets.push_back(
            {{"id", "target-" + n(i)}, {"sshConfig", "ssh-" + n(i)}, {"projectRoot", "/srv/p"}});
    }
    // A list is one value of its layer, however many records it holds.
    layer["externalTools"] = tools;
    layer["cmake"]["profiles"] = profiles;
    layer["ssh"]["configs"] = configs;
    layer["deployment"]["servers"] = servers;
    layer["runTargets"] = targets;
    for (int i = 0; keys_of(layer) < wanted; ++i)
        layer["tools"]["tool-" + n(i)] = {{"path", "/usr/bin/t" + n(i)}};
    return layer;
}

// A project's layer: its interpreters and toolchains, project structure, formatting and CMake.
Json project_change_set(int wanted) {
    Json layer = Json::object();
    layer["languages"]["python"]["interpreter"] = ".venv/bin/python";
    layer["languages"]["node"]["packageManager"] = "pnpm";
    layer["languages"]["rust"]["checkCommand"] = "clippy";
    layer["languages"]["go"]["buildTags"] = {{"os", "linux"}, {"arch", "arm64"}, {"cgo", "0"}};
    layer["languages"]["java"]["jdk"] = "/usr/lib/jvm/java-17";
    layer["projectStructure"]["sourceRoots"] = {"src", "lib"};
    layer["projectStructure"]["excludeFiles"] = "*.log";
    layer["deployment"]["defaultServer"] = "srv-1";
    layer["editor"]["tabSize"] = 2;
    for (int i = 0; keys_of(layer) < wanted; ++i)
        layer["languageServers"]["server-" + n(i % 8)]["settings"]["option" + n(i)] = i;
    return layer;
}

}  // namespace

int main() {
    const Json global = global_change_set(200);
    const Json project = project_change_set(50);
    Json tree = settings_to_json_value(default_settings());
    merge(tree, global);
    merge(tree, project);
    const std::string text = tree.dump();
    const Json value = Json::parse(text);
    if (auto check = deserialize_settings(value); !check) {
        std::fprintf(stderr, "the settings text does not read: %s\n", check.error().message().c_str());
        return 1;
    }

    std::size_t sink = 0;
    auto start = Clock::now();
    for (int i = 0; i < kReads; ++i) sink += Json::parse(text).size();
    const double parse_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kReads;

    start = Clock::now();
    for (int i = 0; i < kReads; ++i) sink += deserialize_settings(value)->language_servers.size();
    const double read_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kReads;

    std::printf("settings text: %zu bytes; global layer %d keys, project layer %d keys (%zu)\n", text.size(),
                keys_of(global), keys_of(project), sink % 7);
    std::printf("nlohmann::json::parse: %.2f us per read\n", parse_us);
    std::printf("deserialize_settings:  %.2f us per read\n", read_us);
    std::printf("ratio: %.2f (target at most 3)\n", read_us / parse_us);
    return read_us / parse_us <= 3.0 ? 0 : 1;
}
