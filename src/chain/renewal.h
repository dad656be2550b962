// The "worker-renewal" thread of a chain run: it renews the run's lease every interval (20 s) for as
// long as the run lives, waking every 100 ms to see whether it was told to stop. Each failure is
// logged and the loop goes on. Dropping the handle stops the thread and waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "projects/lease_backend.h"

namespace tarnwick::chain {

inline constexpr std::chrono::milliseconds kRenewalInterval{20'000};

class LeaseRenewal {
public:
    LeaseRenewal(std::shared_ptr<projects::WorkLeaseBackend> source, std::string lease_id,
                 std::chrono::milliseconds interval = kRenewalInterval);
    ~LeaseRenewal();
    LeaseRenewal(const LeaseRenewal&) = delete;
    LeaseRenewal& operator=(const LeaseRenewal&) = delete;

    void stop();
    std::uint64_t renewals() const { return renewals_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> renewals_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::thread thread_;
};

}  // namespace tarnwick::chain
