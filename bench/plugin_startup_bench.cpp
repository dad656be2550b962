// Start-up with 20 small plugins: every plugin folder read and each plugin's component activated in
// the supervised host process, beside 20 `node` processes (started together) that each load the same
// transpiled component and call `activate` themselves.
//
//   Startup     load_installed_plugins over 20 folders until all 20 are active, the components
//               already transpiled (target: under 2 s in total)
//   NodeAlone   20 node processes loading the same transpiled component, until the last has exited
//   Memory      the host process's peak RSS with one of the plugins active (a new engine, its world
//               described, its component from the cache, then from an empty cache) beside one node
//               process loading the same component alone, and their ratios (target: at most 1.5x)
//
// Run from the source folder (or with TARNWICK_SOURCE_DIR), after scripts/deps.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "plugins/runtime.h"
#include "wasm/fixture_components.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

constexpr int kPlugins = 20;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The peak resident set of a running process in kB (VmHWM), 0 when it cannot be read.
long peak_rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

}  // namespace

int main() {
    const fs::path sources =
        std::getenv("TARNWICK_SOURCE_DIR") ? std::getenv("TARNWICK_SOURCE_DIR") : fs::current_path();
    const fs::path host_program = sources / "resources/wasm-host";
    char scratch_name[] = "/tmp/tarnwick-plugin-startup.XXXXXX";
    if (!::mkdtemp(scratch_name)) return 1;
    const fs::path scratch = scratch_name;
    wasm::fixtures::make_echo(
        sources, host_program,
        "import * as host from \"valdrune:plugin/host@0.1.0\";\nconst INTERFACES = { host };\n",
        sources / "resources/wit/valdrune-plugin", "plugin", scratch / "plain.wasm");
    for (int i = 0; i < kPlugins; ++i) {
        const fs::path folder = scratch / "plugins" / ("p" + std::to_string(i));
        fs::create_directories(folder);
        std::ofstream(folder / "plugin.toml")
            << "id = \"p" << i << "\"\nname = \"P" << i
            << "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\nwasm = \"plugin.wasm\"\n"
            << "[[contributes.commands]]\nid = \"echo\"\ntitle = \"Echo\"\n";
        fs::copy_file(scratch / "plain.wasm", folder / "plugin.wasm");
    }
    // Transpiled once beforehand: both sides start from the same transpiled output.
    fs::path transpiled;
    {
        auto engine = wasm::Engine::start({.host_program = host_program});
        if (!engine) return std::fprintf(stderr, "%s\n", engine.error().message().c_str()), 1;
        auto component = (*engine)->load_component(scratch / "plain.wasm", scratch / "cache");
        if (!component) return std::fprintf(stderr, "%s\n", component.error().message().c_str()), 1;
        transpiled = component->folder;
    }

    const auto start = Clock::now();
    auto engine = wasm::Engine::start({.host_program = host_program});
    if (!engine) return std::fprintf(stderr, "%s\n", engine.error().message().c_str()), 1;
    plugins::PluginRuntime runtime(
        {.plugins_folder = scratch / "plugins", .component_cache = scratch / "cache", .engine = *engine});
    plugins::load_installed_plugins(runtime, {});
    const double startup = ms_since(start);
    int active = 0;
    for (const auto& entry : runtime.plugins())
        active += entry->current_status() == plugins::PluginStatus::active;
    if (active != kPlugins)
        return std::fprintf(stderr, "only %d of %d plugins are active\n", active, kPlugins), 1;

    const auto node_start = Clock::now();
    std::vector<platform::Process> children;
    for (int i = 0; i < kPlugins; ++i) {
        auto child =
            platform::spawn_process({.argv = {"node", "--no-warnings", "--experimental-wasm-extended-const",
                                              (sources / "bench/plugin_startup_node.mjs").string(),
                                              host_program.string(), transpiled.string()},
                                     .out = platform::Stdio::null,
                                     .err = platform::Stdio::inherit});
        if (!child) return std::fprintf(stderr, "node: %s\n", child.error().message().c_str()), 1;
        children.push_back(std::move(*child));
    }
    for (auto& child : children)
        if (auto status = child.wait(); !status || !status->success())
            return std::fprintf(stderr, "a node process failed\n"), 1;
    const double node = ms_since(node_start);

    std::printf("Startup     %d plugins active: %.0f ms (target < 2000 ms)\n", kPlugins, startup);
    std::printf("NodeAlone   %d node processes, the same components: %.0f ms\n", kPlugins, node);

    // One plugin in a host of its own, against node loading that plugin's component by itself.
    const fs::path one = scratch / "one";
    fs::create_directories(one);
    fs::copy(scratch / "plugins/p0", one / "p0", fs::copy_options::recursive);
    // The host's peak with the component from the cache (as at every start after the first), and
    // with an empty cache (the component transpiled first, as at its installation).
    auto host_peak_kb = [&](const fs::path& cache) -> long {
        auto alone = wasm::Engine::start({.host_program = host_program});
        if (!alone) return std::fprintf(stderr, "%s\n", alone.error().message().c_str()), 0;
        plugins::PluginRuntime single({.plugins_folder = one, .component_cache = cache, .engine = *alone});
        plugins::load_installed_plugins(single, {});
        if (single.plugins().size() != 1 ||
            single.plugins().front()->current_status() != plugins::PluginStatus::active)
            return std::fprintf(stderr, "the single plugin is not active\n"), 0;
        const auto pid = (*alone)->host_pid();
        return pid ? peak_rss_kb(*pid) : 0;
    };
    const long host_kb = host_peak_kb(scratch / "cache");
    const long cold_kb = host_peak_kb(scratch / "cold-cache");
    auto bare =
        platform::run_and_capture({.argv = {"node", "--no-warnings", "--experimental-wasm-extended-const",
                                            (sources / "bench/plugin_startup_node.mjs").string(),
                                            host_program.string(), transpiled.string(), "--print-peak-rss"}});
    if (!bare || !bare->status.success()) return std::fprintf(stderr, "the bare node process failed\n"), 1;
    const long node_kb = std::strtol(bare->out.c_str(), nullptr, 10);
    if (host_kb <= 0 || cold_kb <= 0 || node_kb <= 0)
        return std::fprintf(stderr, "no peak RSS was read\n"), 1;
    std::printf("Memory      bare node loading 1 plugin's component: peak RSS %.1f MB\n", node_kb / 1024.0);
    for (const auto& [what, kb] :
         {std::pair{"from the cache", host_kb}, std::pair{"transpiled first", cold_kb}})
        std::printf("Memory      host with 1 plugin, %-16s peak RSS %.1f MB; ratio %.2f (target <= 1.5)\n",
                    what, kb / 1024.0, static_cast<double>(kb) / static_cast<double>(node_kb));
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
