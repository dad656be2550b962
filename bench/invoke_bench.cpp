// Command round trips through the loopback shell: an HTTP POST to /__ipc/invoke, the main loop, the
// dispatcher, the command and back. Reports calls per second and the 99th percentile latency.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "served_program.h"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

// One running application shared by every benchmark thread.
using Server = bench::ServedProgram;

Server& server() {
    static Server instance;
    return instance;
}

void run_calls(benchmark::State& state, const std::string& body) {
    Server& s = server();
    httplib::Client client("127.0.0.1", s.shell.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // as browsers do
    const httplib::Headers headers = {{"X-Tarnwick-Token", s.shell.token()}};
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = Clock::now();
        auto result = client.Post("/__ipc/invoke", headers, body, "application/json");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!result || result->status != 200) {
            state.SkipWithError("the call failed");
            return;
        }
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        // Per client thread, averaged over the threads.
        state.counters["p50_us"] =
            benchmark::Counter(micros[micros.size() / 2], benchmark::Counter::kAvgThreads);
        state.counters["p99_us"] = benchmark::Counter(
            micros[std::min(micros.size() - 1, micros.size() * 99 / 100)], benchmark::Counter::kAvgThreads);
    }
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// A synchronous command: answered on the main loop.
void BM_InvokeSync(benchmark::State& state) {
    run_calls(state, R"({"cmd":"e2e_echo","label":"main","args":{"threadId":"t-1","n":42}})");
}
BENCHMARK(BM_InvokeSync)->UseRealTime()->Threads(1)->Threads(4);

// An asynchronous command: handed to the runtime, answered from a worker.
void BM_InvokeAsync(benchmark::State& state) {
    run_calls(state, R"({"cmd":"e2e_emit","label":"main","args":{"event":"bench_tick"}})");
}
BENCHMARK(BM_InvokeAsync)->UseRealTime()->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
