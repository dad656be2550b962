// The renewal thread of a chain run's lease: it renews every interval, goes on after a failed
// renewal, and ends when it is told to stop, without a further renewal. How soon it ends is
// lease_renewal_bench's.
#include "chain/renewal.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/log_test_support.h"

namespace tarnwick::chain {
namespace {

using namespace std::chrono_literals;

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
    ASSERT_TRUE(testing::wait_until([&] { return renewal.renewals() >= 3; }));
    // Set while it waits: it ends at its next look at the flag.
    renewal.stop();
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
        renewal.stop();
        EXPECT_EQ(renewal.renewals(), 0u);
    }
    EXPECT_TRUE(source->ids().empty());
}

}  // namespace
}  // namespace tarnwick::chain
