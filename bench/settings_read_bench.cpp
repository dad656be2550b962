// Reading the settings tree: 10,000 reads of a full settings JSON (the defaults written out, 200 keys
// changed) through the root reader, timed beside nlohmann::json::parse of the same text in the same
// run. Prints the time per read of each and their ratio; the target is a ratio of at most 3.
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "editor/settings/settings.h"

namespace {

using namespace tarnwick::editor::settings;
using Clock = std::chrono::steady_clock;

constexpr int kReads = 10'000;

// The default tree with 200 keys changed: keymap overrides, custom keymaps with their bindings, tool
// paths, the keymap and GitHub's review setting.
std::string full_settings_text() {
    Json tree = settings_to_json_value(default_settings());
    int changed = 0;
    tree["keymap"] = "vscode-macos";
    tree["github"]["autoMarkViewed"] = true;
    changed += 2;
    for (int i = 0; i < 100; ++i, ++changed)
        tree["keymapOverrides"]["action." + std::to_string(i)] = {"Ctrl+Alt+" + std::to_string(i % 10),
                                                                  "Shift+F" + std::to_string(i % 12)};
    for (int i = 0; i < 20; ++i) {
        Json keymap = write_value(CustomKeymap{});
        keymap["name"] = "Keymap " + std::to_string(i);
        keymap["parent"] = "intellij-windows";
        keymap["overrides"]["save"] = {"Ctrl+S"};
        keymap["overrides"]["find"] = {"Ctrl+F", "F3"};
        tree["customKeymaps"]["keymap-" + std::to_string(i)] = keymap;
        changed += 4;
    }
    for (; changed < 200; ++changed)
        tree["tools"]["tool-" + std::to_string(changed)] = {{"path", "/usr/bin/tool-" + std::to_string(changed)}};
    return tree.dump();
}

}  // namespace

int main() {
    const std::string text = full_settings_text();
    const Json value = Json::parse(text);
    if (auto check = deserialize_settings(value); !check) {
        std::fprintf(stderr, "the settings text does not read: %s\n", check.error().c_str());
        return 1;
    }

    std::size_t sink = 0;
    auto start = Clock::now();
    for (int i = 0; i < kReads; ++i) sink += Json::parse(text).size();
    const double parse_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kReads;

    start = Clock::now();
    for (int i = 0; i < kReads; ++i) sink += deserialize_settings(value)->keymap_overrides.size();
    const double read_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kReads;

    std::printf("settings text: %zu bytes, 200 keys changed (%zu)\n", text.size(), sink % 7);
    std::printf("nlohmann::json::parse: %.2f us per read\n", parse_us);
    std::printf("deserialize_settings:  %.2f us per read\n", read_us);
    std::printf("ratio: %.2f (target at most 3)\n", read_us / parse_us);
    return read_us / parse_us <= 3.0 ? 0 : 1;
}
