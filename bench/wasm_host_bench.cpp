// The WebAssembly host process against node running the same core module itself, and the cost of a
// host call, and how close to its deadline an endless loop is ended.
//
//   Loop        a 10^8-iteration loop inside a component call, beside the same core module run by
//               `node` directly with the host's flags in a worker like the host's; the ratio of
//               the best of fifteen warmed calls each (target: at most 1.1)
//   EmptyCall   a call that does nothing, there and back: what Loop's host side adds to its work
//   HostCalls   10,000 `log` calls from the component back into the workbench, p50 and p99 of each
//               round trip (target: p50 under 100 µs)
//   Deadline    an endless loop under the 5 s deadline, from the call to its failure (target: 5.2 s)
//   WasiWait    an hour-long wait through WASI's clocks under the same deadline, the same way (target:
//               5.2 s)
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

#include "platform/process.h"
#include "wasm/engine.h"
#include "wasm/fixture_components.h"
#include "wasm/plugin_world.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using Clock = std::chrono::steady_clock;

// An endless loop under the 5 s deadline is ended within this long of its call.
constexpr double kDeadlineTargetS = 5.2;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// node running the core module with nothing between, placed as the host process places a store: the
// same flags, a worker thread with the same resource limits (host.mjs), one untimed call so the
// optimizing tier has the loop, then one timed call. The time count(10^8) took, in ms.
double node_direct_ms(const fs::path& core, const wasm::PluginLimits& limits) {
    const std::string worker =
        "const {parentPort,workerData}=require('worker_threads');const fs=require('fs');"
        "WebAssembly.instantiate(fs.readFileSync(workerData),{'tarnwick:fixture/host@0.1.0':{log(){}}})"
        ".then(({instance})=>{instance.exports.count(100000000n);const t=process.hrtime.bigint();"
        "instance.exports.count(100000000n);parentPort.postMessage(Number(process.hrtime.bigint()-t)/"
        "1e6);});";
    const std::string script =
        "const {Worker}=require('worker_threads');"
        "const w=new Worker(process.argv[2],{eval:true,workerData:process.argv[1],resourceLimits:"
        "{maxOldGenerationSizeMb:" +
        std::to_string(limits.heap_mib) +
        ",maxYoungGenerationSizeMb:16,stackSizeMb:4}});"
        "w.on('message',(ms)=>{console.log(ms);w.terminate();});";
    std::vector<std::string> argv = {"node"};
    argv.insert(argv.end(), wasm::kNodeFlags.begin(), wasm::kNodeFlags.end());
    argv.insert(argv.end(), {"-e", script, core.string(), worker});
    auto run = platform::run_and_capture({.argv = argv});
    if (!run || !run->status.success()) throw std::runtime_error("node could not run the core module");
    return std::stod(run->out);
}

double median(std::vector<double> samples) {
    std::ranges::sort(samples);
    return samples[samples.size() / 2];
}

}  // namespace

int main() {
    const fs::path sources =
        std::getenv("TARNWICK_SOURCE_DIR") ? std::getenv("TARNWICK_SOURCE_DIR") : fs::current_path();
    const fs::path host_program = sources / "resources/wasm-host";
    char scratch_name[] = "/tmp/tarnwick-wasm-bench.XXXXXX";
    if (!::mkdtemp(scratch_name)) return 1;
    const fs::path scratch = scratch_name;
    wasm::fixtures::make(sources, host_program, scratch, false);

    auto engine = wasm::Engine::start({.host_program = host_program});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message().c_str());
        return 1;
    }
    auto component = (*engine)->load_component(scratch / "limits.wasm", scratch / "cache");
    if (!component) {
        std::fprintf(stderr, "%s\n", component.error().message().c_str());
        return 1;
    }
    auto world = (*engine)->describe_world({sources / "tests/wasm/fixtures/limits.wit", {}, "limits"});
    if (!world) {
        std::fprintf(stderr, "%s\n", world.error().message().c_str());
        return 1;
    }
    std::vector<Clock::time_point> calls;
    calls.reserve(10'001);
    auto store = (*engine)->instantiate(
        *component, *world,
        wasm::HostFunctions().add("tarnwick:fixture/host@0.1.0", "log", [&](std::vector<wasm::Value>&) {
            calls.push_back(Clock::now());
            return Result<wasm::Value>();
        }));
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 1;
    }

    // Loop: the store is warmed by one untimed call, as each reference run is; then the two take
    // turns, so the machine's other work falls on both alike.
    if (!(*store)->call("count", {wasm::Value::number(100'000'000)})) return 1;
    std::vector<double> host_ms, direct_ms;
    for (int i = 0; i < 15; ++i) {
        const auto start = Clock::now();
        if (!(*store)->call("count", {wasm::Value::number(100'000'000)})) return 1;
        host_ms.push_back(ms_since(start));
        direct_ms.push_back(node_direct_ms(scratch / "limits.core.wasm", (*engine)->limits()));
    }
    const double host_best = *std::ranges::min_element(host_ms),
                 direct_best = *std::ranges::min_element(direct_ms);
    std::printf(
        "Loop       host call best %.1f ms median %.1f ms, node directly best %.1f ms median %.1f ms\n",
        host_best, median(host_ms), direct_best, median(direct_ms));
    std::printf("Loop       ratio of the best %.3f (target <= 1.1), of the medians %.3f\n",
                host_best / direct_best, median(host_ms) / median(direct_ms));

    // What a call costs beside its work: count(0) there and back, the part of Loop that is ours.
    std::vector<double> empty;
    for (int i = 0; i < 1'000; ++i) {
        const auto start = Clock::now();
        if (!(*store)->call("count", {wasm::Value::number(0)})) return 1;
        empty.push_back(ms_since(start) * 1000);
    }
    std::ranges::sort(empty);
    std::printf("EmptyCall  %zu calls of count(0): p50 %.1f µs, p99 %.1f µs\n", empty.size(),
                empty[empty.size() / 2], empty[empty.size() * 99 / 100]);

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
    const double spun_s = ms_since(spin_start) / 1000;
    std::printf("Deadline   \"%s\" after %.3f s (target <= %.1f s, ratio %.3f)\n",
                spun ? "returned" : wasm::failure_text(spun.error(), (*engine)->limits()).c_str(), spun_s,
                kDeadlineTargetS, spun_s / kDeadlineTargetS);
    // WasiWait: the WASI program of the plugin world, as the WASI tests build it.
    std::vector<fs::path> deps{sources / "resources/wit/valdrune-plugin"};
    for (const char* package : {"cli", "clocks", "filesystem", "io", "sockets"})
        deps.push_back(sources / "tests/wasm/fixtures/wasi" / (std::string(package) + ".wit"));
    const auto program_wit = wasm::fixtures::staged_wit(sources / "tests/wasm/fixtures/wasi-program", deps,
                                                        scratch / "program-wit");
    wasm::fixtures::make_wat_component(host_program, sources / "tests/wasm/fixtures/wasi-program/plugin.wat",
                                       program_wit, "wasi-program", scratch / "program.wasm");
    auto program = (*engine)->load_component(scratch / "program.wasm", scratch / "cache");
    auto plain = (*engine)->describe_world(
        wasm::plugin_world_source(wasm::PluginWorld::plain, sources / "resources/wit"));
    if (!program || !plain) return 1;
    auto waiting = (*engine)->instantiate(*program, *plain, {});
    if (!waiting) return 1;
    const auto wait_start = Clock::now();
    auto waited = (*waiting)->call("run-command",
                                   {wasm::Value::text("wait"), wasm::Value::some(wasm::Value::text(""))});
    const double waited_s = ms_since(wait_start) / 1000;
    std::printf("WasiWait   \"%s\" after %.3f s (target <= %.1f s, ratio %.3f)\n",
                waited ? "returned" : wasm::failure_text(waited.error(), (*engine)->limits()).c_str(),
                waited_s, kDeadlineTargetS, waited_s / kDeadlineTargetS);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
