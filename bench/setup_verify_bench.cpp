// A profile's set-up verify command that outlives its time-out: the time from the time-out to the
// answer "unknown", the command's process group stopped. The aim is within 100 ms of the time-out;
// the run's load is printed beside it.
#include <cstdio>
#include <vector>

#include "measure.h"
#include "profiles/setup_steps.h"

namespace {

using namespace tarnwick;
constexpr int kRounds = 10;
constexpr auto kTimeout = std::chrono::milliseconds(300);
constexpr double kAimMs = 100;

}  // namespace

int main() {
    const profiles::WaitingVerify verify{"sh", {"-c", "echo installed; sleep 30"}, "installed"};
    std::vector<double> over;
    for (int round = 0; round < kRounds; ++round) {
        profiles::VerifyOutcome outcome{};
        const double took = bench::time_ms([&] { outcome = profiles::run_waiting_verify(verify, kTimeout); });
        if (outcome != profiles::VerifyOutcome::unknown) return 3;
        over.push_back(took - static_cast<double>(kTimeout.count()));
    }
    const double p50 = bench::percentile(over, 0.5), p99 = bench::percentile(over, 0.99);
    std::printf(
        "set-up verify past its %lld ms time-out, answered after it: p50 +%.1f ms  p99 +%.1f ms  (aim +%.0f "
        "ms, "
        "ratio %.2f)\n",
        static_cast<long long>(kTimeout.count()), p50, p99, kAimMs, p99 / kAimMs);
    std::printf("load: %s\n", bench::load_average().c_str());
    return p99 <= kAimMs ? 0 : 1;
}
