// The WebAssembly host process against node running the same core module itself, and the cost of a
// host call, and how close to its deadline an endless loop is ended.
//
//   Loop        a 10^8-iteration loop inside a component call, beside the same core module run by
//               `node` directly; the ratio (target: at most 1.1)
//   HostCalls   10,000 `log` calls from the component back into the workbench, p50 and p99 of each
//               round trip (target: p50 under 100 µs)
//   Deadline    an endless loop under the 5 s deadline, from the call to its failure (target: 5.2 s)
//
// Run from the source folder (it finds resources/wasm-host and tests/wasm/fixtures there, or in
// TARNWICK_SOURCE_DIR), after scripts/deps.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "wasm/fixture_components.h"
#include "platform/process.h"
#include "wasm/engine.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// node running the core module with nothing between: the time count(10^8) takes, in ms.
double node_direct_ms(const fs::path& core) {
    const std::string script =
        "const fs=require('fs');"
        "WebAssembly.instantiate(fs.readFileSync(process.argv[1]),{'tarnwick:fixture/host@0.1.0':{log(){}}})"
        ".then(({instance})=>{let best=Infinity;for(let i=0;i<3;i++){const t=process.hrtime.bigint();"
        "instance.exports.count(100000000n);best=Math.min(best,Number(process.hrtime.bigint()-t)/1e6);}"
        "console.log(best);});";
    auto run = platform::run_and_capture({.argv = {"node", "-e", script, core.string()}});
    if (!run || !run->status.success()) throw std::runtime_error("node could not run the core module");
    return std::stod(run->out);
}

}  // namespace

int main() {
    const fs::path sources = std::getenv("TARNWICK_SOURCE_DIR") ? std::getenv("TARNWICK_SOURCE_DIR") : fs::current_path();
    const fs::path host_program = sources / "resources/wasm-host";
    char scratch_name[] = "/tmp/tarnwick-wasm-bench.XXXXXX";
    if (!::mkdtemp(scratch_name)) return 1;
    const fs::path scratch = scratch_name;
    wasm::fixtures::make(sources, host_program, scratch, false);

    auto engine = wasm::Engine::start({.host_program = host_program});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().c_str());
        return 1;
    }
    auto component = (*engine)->load_component(scratch / "limits.wasm", scratch / "cache");
    if (!component) {
        std::fprintf(stderr, "%s\n", component.error().c_str());
        return 1;
    }
    auto world = (*engine)->describe_world({sources / "tests/wasm/fixtures/limits.wit", {}, "limits"});
    if (!world) {
        std::fprintf(stderr, "%s\n", world.error().c_str());
        return 1;
    }
    std::vector<Clock::time_point> calls;
    calls.reserve(10'001);
    auto store = (*engine)->instantiate(*component, *world,
                                        wasm::HostFunctions().add("tarnwick:fixture/host@0.1.0", "log",
                                                                  [&](std::vector<wasm::Value>&) {
                                                                      calls.push_back(Clock::now());
                                                                      return std::expected<wasm::Value, std::string>();
                                                                  }));
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 1;
    }

    // Loop: the best of five each way, interleaved, the first run of each warming up its compiler.
    double host_ms = 1e300, direct_ms = 1e300;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        if (!(*store)->call("count", {wasm::Value::number(100'000'000)})) return 1;
        host_ms = std::min(host_ms, ms_since(start));
        direct_ms = std::min(direct_ms, node_direct_ms(scratch / "limits.core.wasm"));
    }
    std::printf("Loop       host call %.1f ms, node directly %.1f ms, ratio %.3f (target <= 1.1)\n", host_ms,
                direct_ms, host_ms / direct_ms);

    // HostCalls: the gap between one host call and the next is one whole round trip.
    calls.clear();
    const auto chatter_start = Clock::now();
    if (!(*store)->call("chatter", {wasm::Value::number(10'000)})) return 1;
    std::vector<double> gaps;
    gaps.push_back(std::chrono::duration<double, std::micro>(calls.front() - chatter_start).count());
    for (std::size_t i = 1; i < calls.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::micro>(calls[i] - calls[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    std::printf("HostCalls  %zu log calls: p50 %.1f µs, p99 %.1f µs (target p50 < 100 µs)\n", gaps.size(),
                gaps[gaps.size() / 2], gaps[gaps.size() * 99 / 100]);

    // Deadline.
    auto spinning = (*engine)->instantiate(*component, *world, {});
    if (!spinning) return 1;
    const auto spin_start = Clock::now();
    auto spun = (*spinning)->call("spin", {});
    std::printf("Deadline   \"%s\" after %.3f s (target <= 5.2 s)\n",
                spun ? "returned" : wasm::failure_text(spun.error(), (*engine)->limits()).c_str(),
                ms_since(spin_start) / 1000);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
