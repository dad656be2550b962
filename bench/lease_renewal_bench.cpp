// A chain run's lease renewal thread told to stop while it waits out its interval: the time from the
// stop to the thread's end. The aim is within 100 ms, how often it looks at its stop flag; the run's
// load is printed beside it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chain/renewal.h"
#include "measure.h"

namespace {

using namespace tarnwick;
constexpr int kRounds = 20;
constexpr double kAimMs = 100;
// Over the aim: the thread's wake-up and join.
constexpr double kSlackMs = 10;

// Renews at once and without fail: only the stop is measured.
class QuietSource final : public projects::WorkLeaseBackend {
public:
    Result<projects::ClaimAnswer> claim() override { return projects::NothingToClaim{}; }
    Result<std::string> renew(const std::string&) override { return std::string("later"); }
    Result<void> release(const std::string&, projects::ReleaseReason) override { return {}; }
    Result<projects::Delivered> deliver(const std::string&, const projects::RunReport&) override {
        return projects::Delivered{};
    }
    std::vector<std::string> degradations() const override { return {}; }
};

}  // namespace

int main() {
    auto source = std::make_shared<QuietSource>();
    std::vector<double> stops;
    for (int round = 0; round < kRounds; ++round) {
        chain::LeaseRenewal renewal(source, "lease-" + std::to_string(round));
        // Somewhere inside a step of its wait, as a run's end finds it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 7 * round));
        stops.push_back(bench::time_ms([&] { renewal.stop(); }));
        if (renewal.renewals() != 0) return 3;
    }
    const double p50 = bench::percentile(stops, 0.5), p99 = bench::percentile(stops, 0.99);
    std::printf("lease renewal stopped while it waits: p50 %.1f ms  p99 %.1f ms  (aim %.0f ms, ratio %.2f)\n",
                p50, p99, kAimMs, p99 / kAimMs);
    std::printf("load: %s\n", bench::load_average().c_str());
    return p99 <= kAimMs + kSlackMs ? 0 : 1;
}
