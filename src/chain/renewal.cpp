/*
 * Runs a thread that sleeps in short steps, renews the lease after each full interval, and ends
 * once the shared stop flag is set.
 */
#include "chain/renewal.h"

#include <pthread.h>

#include <exception>

#include "core/error_log.h"

namespace tarnwick::chain {

namespace {
constexpr auto kStep = std::chrono::milliseconds(100);
}

LeaseRenewal::LeaseRenewal(std::shared_ptr<projects::WorkLeaseBackend> source, std::string lease_id,
                           std::chrono::milliseconds interval) {
    // The thread captures its own copies and shared pointers, not `this`.
    thread_ = std::thread([source = std::move(source), lease_id = std::move(lease_id), interval, stop = stop_,
                           renewals = renewals_] {
        pthread_setname_np(pthread_self(), "worker-renewal");
        try {
            while (!stop->load()) {
                // Only whole steps are slept: an interval of 250 ms waits three steps, about 300
                // ms.
                for (auto slept = std::chrono::milliseconds(0); slept < interval && !stop->load();
                     slept += kStep)
                    std::this_thread::sleep_for(kStep);
                if (stop->load()) break;
                // Counts attempts, so a failed renewal is included.
                renewals->fetch_add(1);
                if (auto renewed = source->renew(lease_id); !renewed)
                    app::log_error("[worker] the lease could not be renewed: " + renewed.error().message());
            }
        } catch (const std::exception& e) {
            // An exception leaving a thread's function would terminate the process; caught outside
            // the loop, it ends the renewal.
            app::log_error(std::string("[worker] the lease renewal ended: ") + e.what());
        }
    });
}

LeaseRenewal::~LeaseRenewal() { stop(); }

void LeaseRenewal::stop() {
    stop_->store(true);
    // Waits for a renewal in progress; the joinable test lets the destructor follow an explicit
    // stop.
    if (thread_.joinable()) thread_.join();
}

}  // namespace tarnwick::chain
