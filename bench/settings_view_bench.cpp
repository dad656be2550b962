// load_settings_view over a 200-key global layer and a 50-key project layer: p50 and p99 with every
// read a new file stamp (cold: read, parse, check) and with the reads kept (cached), beside toml++
// parsing the same two texts in the same run.
#include <sys/stat.h>

#include <toml++/toml.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "measure.h"
#include "settings/layers.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;
namespace settings = editor::settings;

constexpr int kRounds = 400;

// The first `count` leaves of the defaults that are plain values, as a layer's text.
std::string layer_of(std::size_t count, std::size_t skip, bool project) {
    const auto defaults = settings::default_settings_json();
    auto document = formats::TomlDocument::parse("").value();
    std::size_t taken = 0, seen = 0;
    for (const auto& key : settings::leaf_key_paths(defaults)) {
        if (taken == count) break;
        if (project && settings::first_global_only_path(key, nullptr)) continue;
        const auto parts = settings::split_key_path(key);
        const nlohmann::json* value = &defaults;
        for (const auto& part : parts) value = &(*value)[part];
        if (value->is_null() || value->is_object()) continue;
        if (seen++ < skip) continue;
        if (document.set_at(parts, *value)) ++taken;
    }
    return document.text();
}

struct Spread {
    double p50, p99;
};
Spread spread(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

template <class Run>
double timed(Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Settled an hour ago, a second apart each round, so each stamp is new and old enough to keep.
void age(const fs::path& file, int round) {
    fs::last_write_time(
        file, fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(round));
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("settings-view-bench-" + std::to_string(::getpid()));
    const fs::path global = dir / "editor" / "settings.toml";
    const fs::path root = dir / "repo";
    const fs::path project = root / ".tarnwick" / "settings.toml";
    fs::create_directories(global.parent_path());
    fs::create_directories(project.parent_path());
    const std::string global_text = layer_of(200, 0, false), project_text = layer_of(50, 200, true);
    bench::write(global, global_text);
    bench::write(project, project_text);

    std::vector<double> cold, cached, oracle;
    std::size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        age(global, round);
        age(project, round);
        cold.push_back(
            timed([&] { sink += settings::load_settings_view(global, root, true).settings.size(); }));
        cached.push_back(
            timed([&] { sink += settings::load_settings_view(global, root, true).settings.size(); }));
        oracle.push_back(
            timed([&] { sink += toml::parse(global_text).size() + toml::parse(project_text).size(); }));
    }
    const auto view = settings::load_settings_view(global, root, true);
    std::printf("layers: global %zu keys, %zu bytes; project %zu keys, %zu bytes (both applied: %s)\n",
                settings::leaf_key_paths(view.global.values).size(), global_text.size(),
                settings::leaf_key_paths(view.project->values).size(), project_text.size(),
                view.global.readable && view.project->readable ? "yes" : "no");
    for (const auto& [name, ms] :
         {std::pair{"load_settings_view cold", cold}, std::pair{"load_settings_view cached", cached},
          std::pair{"toml++ parse of both texts", oracle}}) {
        const auto s = spread(ms);
        std::printf("%-28s p50 %.3f ms  p99 %.3f ms\n", name, s.p50, s.p99);
    }
    std::printf("(%zu)\n", sink);
    fs::remove_all(dir);
    return 0;
}
