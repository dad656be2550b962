// The renewal thread of a chain run's lease: it renews every interval, goes on after a failed
// renewal, and ends soon after it is told to stop, without a further renewal.
#include "chain/renewal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace tarnwick::chain {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only renewals are asked of the source here; every other renewal fails.
class CountingSource final : public projects::WorkLeaseBackend {
public:
    Result<projects::ClaimAnswer> claim() override { return projects::NothingToClaim{}; }
    Result<std::string> renew(const std::string& lease_id) override {
        std::lock_guard guard(lock_);
        ids_.push_back(lease_id);
        if (ids_.size() % 2 == 1) return std::unexpected(errors::io_error("the server is away"));
        return std::string("later");
    }
    Result<void> release(const std::string&, projects::ReleaseReason) override { return {}; }
    Result<projects::Delivered> deliver(const std::string&, const projects::RunReport&) override {
        return projects::Delivered{};
    }
    std::vector<std::string> degradations() const override { return {}; }
    std::vector<std::string> ids() {
        std::lock_guard guard(lock_);
        return ids_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> ids_;
};

TEST(LeaseRenewalThread, RenewsThroughFailuresAndStopsSoonAfterItsFlag) {
    auto source = std::make_shared<CountingSource>();
    LeaseRenewal renewal(source, "lease-1", 200ms);
    const auto deadline = Clock::now() + 60s;
    while (renewal.renewals() < 3) {
        ASSERT_LT(Clock::now(), deadline);
        std::this_thread::sleep_for(5ms);
    }
    // Set while it waits: it ends at its next look at the flag, every 100 ms.
    const auto asked = Clock::now();
    renewal.stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    RecordProperty("stop ms", static_cast<int>(took.count()));
    EXPECT_LT(took, 2000ms);  // about 100 ms; room for a loaded machine
    const auto renewed = renewal.renewals();
    const auto ids = source->ids();
    EXPECT_EQ(ids.size(), renewed);
    for (const auto& id : ids) EXPECT_EQ(id, "lease-1");
    // The stop has joined the thread: no renewal can follow.
    EXPECT_EQ(renewal.renewals(), renewed);
}

TEST(LeaseRenewalThread, AStopBeforeTheFirstIntervalRenewsNothing) {
    auto source = std::make_shared<CountingSource>();
    {
        LeaseRenewal renewal(source, "lease-2");  // 20 s
        const auto asked = Clock::now();
        renewal.stop();
        EXPECT_LT(Clock::now() - asked, 2000ms);
        EXPECT_EQ(renewal.renewals(), 0u);
    }
    EXPECT_TRUE(source->ids().empty());
}

}  // namespace
}  // namespace tarnwick::chain
