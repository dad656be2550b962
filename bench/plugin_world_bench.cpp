// Calls into a plugin component of the observer world, built from the tests' echo plugin against
// the shipped WIT packages and run in the real host process.
//
//   OnEvents    200 usage events of five strings each into `on-events`, p50 and p99 of the call
//               (target: under 5 ms)
//   RunCommand  a `run-command` round trip with a short argument, p50 and p99 (target: under 5 ms)
//
// Run from the source folder (or with TARNWICK_SOURCE_DIR), after scripts/deps.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "wasm/fixture_components.h"
#include "wasm/plugin_world.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

struct Spread {
    double p50, p99;
};

// `after` runs between the calls, outside the timing.
template <class F, class G>
Spread time_calls(int count, F&& call, G&& after) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!call()) {
            std::fprintf(stderr, "a call failed\n");
            std::exit(1);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        after();
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

}  // namespace

int main() {
    const fs::path sources =
        std::getenv("TARNWICK_SOURCE_DIR") ? std::getenv("TARNWICK_SOURCE_DIR") : fs::current_path();
    const fs::path host_program = sources / "resources/wasm-host";
    const fs::path wit = sources / "resources/wit";
    char scratch_name[] = "/tmp/tarnwick-plugin-bench.XXXXXX";
    if (!::mkdtemp(scratch_name)) return 1;
    const fs::path scratch = scratch_name;
    const auto staged =
        wasm::fixtures::staged_wit(wit / "tarnwick-observe", {wit / "valdrune-plugin"}, scratch / "wit");
    wasm::fixtures::make_echo(
        sources, host_program,
        "import * as host from \"valdrune:plugin/host@0.1.0\";\nconst INTERFACES = { host };\n", staged,
        "observer", scratch / "observer.wasm");

    auto engine = wasm::Engine::start({.host_program = host_program});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message().c_str());
        return 1;
    }
    auto world = (*engine)->describe_world(wasm::plugin_world_source(wasm::PluginWorld::observer, wit));
    auto component = (*engine)->load_component(scratch / "observer.wasm", scratch / "cache");
    if (!world || !component) {
        std::fprintf(stderr, "%s\n",
                     world ? component.error().message().c_str() : world.error().message().c_str());
        return 1;
    }
    auto store = (*engine)->instantiate(*component, *world, {});
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 1;
    }

    std::vector<wasm::UsageEvent> events;
    for (std::uint64_t i = 0; i < 200; ++i)
        events.push_back({1,
                          i,
                          1766140000000 + i,
                          i,
                          1,
                          std::nullopt,
                          "action.invoked",
                          {{"id", "editor.action." + std::to_string(i)}, {"via", "keymap"}}});
    // The echo plugin keeps what it was given: emptied between calls, outside the timing.
    const auto on_events = time_calls(
        200, [&] { return wasm::call_on_events(**store, events).has_value(); },
        [&] { (void)wasm::call_run_command(**store, "seen", std::nullopt); });
    std::printf("OnEvents    200 events: p50 %.2f ms, p99 %.2f ms (target < 5 ms)\n", on_events.p50,
                on_events.p99);
    const auto run_command = time_calls(
        1000,
        [&] {
            auto ran = wasm::call_run_command(**store, "echo", "argument");
            return ran && *ran;
        },
        [] {});
    std::printf("RunCommand  round trip: p50 %.3f ms, p99 %.3f ms (target < 5 ms)\n", run_command.p50,
                run_command.p99);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
