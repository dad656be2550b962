// Phones calling the workbench: five clients, each sending 20 tasks_load calls a second through the
// phone server while five phones follow the event stream (a tasks_changed every 50 ms) and a device
// save runs without pause, beside curl fetching the server's fixed health answer. Reports the calls'
// p50 and p99 latency, curl's, the ratio of the p99s (target: the calls' p99 under 50 ms) and the
// events the streams received.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "app/application.h"
#include "app/phone_commands.h"
#include "core/digest.h"
#include "core/events.h"
#include "mobile/server.h"
#include "platform/process.h"
#include "scratch.h"
#include "shell/http/loopback_shell.h"

namespace {

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

// With kCallsPerSecond these set the load: one call due every 1000 / 20 = 50 ms per client, so
// five clients make about 500 calls in the five seconds of kRunFor.
constexpr int kClients = 5;
constexpr int kCallsPerSecond = 20;
constexpr auto kRunFor = std::chrono::seconds(5);
constexpr int kStreams = 5;
constexpr const char* kCredential = "bench-phone-credential";
constexpr const char* kOwner = "owner@example.com";

// Takes its own copy to sort, so the caller's order is kept. The index is the size times the
// share, rounded down: 50 values at 0.99 give 49.5, so index 49, the largest. The clamp to the
// last index matters for a share of 1, and an empty list gives 0.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * share))];
}

void BM_PhoneCallsDuringDeviceSaves(benchmark::State& state) {
    bench::Scratch scratch;
    ::setenv("HOME", scratch.path().c_str(), 1);
    ::setenv("QUORREL_HOME", (scratch.path() / "quorrel").c_str(), 1);
    // Built after HOME and QUORREL_HOME point into the scratch folder, so that a path taken from
    // either variable lands there and not in the real home.
    shell::http::LoopbackShell shell;
    app::AppState app_state;
    app::Runtime runtime;
    app::App app{shell, runtime, app_state};
    // Only device-0 gets the digest of the credential the phones send; the other 199 entries make
    // the list longer. The state holds digests, while the Authorization header carries the plain
    // text.
    ignore_failure(app_state.mobile->change_state([](mobile::PersistedState& s) {
        for (int i = 0; i < 200; ++i)
            s.devices.push_back({"device-" + std::to_string(i), "Phone", "2026-12-19T10:00:00Z", std::nullopt,
                                 app::sha256_hex(i == 0 ? std::string(kCredential) : std::to_string(i)),
                                 false});
    }),
                   "a fresh state in a scratch folder; a failure shows in the figures");
    app_state.mobile->set_owner_login(kOwner);
    app::attach_app(*app_state.mobile, app);
    const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + kCredential},
                                      {"tailscale-user-login", kOwner}};
    // Port 0 leaves the choice of a free port to the system, so the real one is read back from the
    // server below.
    auto server = mobile::start_mobile_server(app_state.mobile, 0);
    if (!server) {
        state.SkipWithError("the phone server did not start");
        return;
    }
    const std::uint16_t port = (*server)->port();

    for (auto _ : state) {
        std::atomic<bool> saving{true};
        std::atomic<std::uint64_t> saves{0};
        // Saves one after another with no pause. Each save stamps device-1 with a new number,
        // leaving alone the entry of device-0, which the calls and streams depend on.
        std::thread saver([&] {
            while (saving) {
                ignore_failure(app_state.mobile->change_state([n = saves.load()](mobile::PersistedState& s) {
                    s.devices[1].last_used_at = mobile::utc_stamp(n);
                }),
                               "only the load the saves put on the streams is measured");
                ++saves;
            }
        });
        std::atomic<std::uint64_t> streamed{0};
        std::vector<std::thread> streams;
        for (int i = 0; i < kStreams; ++i) {
            streams.emplace_back([&] {
                // Each stream has a thread and a client of its own because Get does not return
                // until the stream ends. The long read timeout keeps a quiet spell from ending it
                // early.
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(60, 0);
                (void)client.Get("/api/events", headers, [&](const char* data, std::size_t length) {
                    // One chunk can carry several events, so the text is searched repeatedly, each
                    // time stepping past the 7 characters of the marker. Two markers in a chunk
                    // add 2.
                    for (std::string_view text(data, length); !text.empty();) {
                        const auto at = text.find("event: ");
                        if (at == std::string_view::npos) break;
                        ++streamed;
                        text.remove_prefix(at + 7);
                    }
                    // Returning false here would make the client drop the stream.
                    return true;
                });
            });
        }
        std::atomic<bool> emitting{true};
        std::thread emitter([&] {
            for (int i = 0; emitting; ++i) {
                (void)app::events::try_emit("tasks_changed", R"({"n":)" + std::to_string(i) + "}");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        std::mutex lock;
        std::vector<double> millis;
        std::atomic<int> failed{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", port);
                // The connection is reused, so later calls do not pay for a new one.
                client.set_keep_alive(true);
                const auto start = Clock::now();
                std::vector<double> mine;
                // Call i is due at start + i * 50 ms, so a slow call does not shift the ones after
                // it; an overdue call goes out at once. The time is checked before the sleep, so
                // call 100, due at 5000 ms, can still be sent: at most 101 calls per client.
                for (int i = 0; Clock::now() - start < kRunFor; ++i) {
                    std::this_thread::sleep_until(start +
                                                  i * std::chrono::milliseconds(1000 / kCallsPerSecond));
                    // Timed from the actual sending, not from the due time, so lateness caused by
                    // an earlier slow call is not counted.
                    const auto sent = Clock::now();
                    auto res = client.Post("/api/invoke/tasks_load", headers, "", "application/json");
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                    if (!res || res->status != 200) ++failed;
                }
                // Each client gathers its own figures and merges them once at the end, which keeps
                // waits for the lock out of the calls.
                std::lock_guard held(lock);
                millis.insert(millis.end(), mine.begin(), mine.end());
            });
        }
        // The order matters: the clients finish by the clock while the load is still on, and must
        // be done before the device is revoked, since they use the same credential. The streams
        // are joined last because the revocation is what ends them.
        for (auto& client : clients) client.join();
        saving = false;
        saver.join();
        emitting = false;
        emitter.join();
        // Revoking the device ends its streams.
        ignore_failure(app_state.mobile->revoke_device("device-0"),
                       "the streams' ends are what is waited on");
        for (auto& stream : streams) stream.join();
        // Checked only once every thread is joined, as destroying a joinable std::thread ends the
        // program.
        if (failed > 0) {
            state.SkipWithError("a phone call failed");
            return;
        }

        std::vector<double> curl_millis;
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/health";
        // Runs one at a time after the saves, events and streams have stopped, so curl's figures
        // come from a server without that load.
        for (int i = 0; i < 50; ++i) {
            auto run = platform::run_and_capture(
                {.argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", url}}, "");
            if (!run || run->status.as_code() != 0) {
                state.SkipWithError("curl failed");
                return;
            }
            // The body goes to /dev/null, so the output is just curl's total time in seconds:
            // 0.0012 becomes 1.2 ms. Starting the curl process is not part of it.
            curl_millis.push_back(std::stod(run->out) * 1000.0);
        }
        const double p99 = percentile(millis, 0.99);
        const double curl_p99 = percentile(curl_millis, 0.99);
        state.counters["calls"] = static_cast<double>(millis.size());
        state.counters["device_saves"] = static_cast<double>(saves.load());
        state.counters["p50_ms"] = percentile(millis, 0.5);
        state.counters["p99_ms"] = p99;
        state.counters["curl_p50_ms"] = percentile(curl_millis, 0.5);
        state.counters["curl_p99_ms"] = curl_p99;
        // A ratio of 0 means there was no curl time to divide by.
        state.counters["p99_ratio"] = curl_p99 > 0 ? p99 / curl_p99 : 0;
        // A missed target shows as 0 here and does not fail the benchmark.
        state.counters["under_50ms"] = p99 < 50 ? 1 : 0;
        state.counters["streamed_events"] = static_cast<double>(streamed.load());
    }
    // The server goes first, while the runtime and the state it was started with still exist.
    server->reset();
    runtime.shutdown();
}
// One iteration already holds the full five seconds of load. Real time is used because the work
// happens on other threads, which the main thread's CPU time would leave out.
BENCHMARK(BM_PhoneCallsDuringDeviceSaves)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
