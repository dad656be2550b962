// Root indexes that count what the hub asks of them, opened through a hook the hub is given, and a
// clock the test moves by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "editor/index/hub.h"

namespace tarnwick::editor::index::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for real root indexes and real time in hub tests. CountingIndexes gives the hub an
// opener; each index it makes counts rescans, keeps the batches it receives and reports its own
// closing to a shared record. Calls may come from several threads, so counts sit behind mutexes,
// and hooks run after those are released so that they may call back. ManualClock supplies a time
// that moves when a test advances it.
class ManualClock {
public:
    Clock::time_point now() const { return Clock::time_point(Clock::duration(ticks_.load())); }
    void advance(Clock::duration by) { ticks_ += by.count(); }
    // The returned function refers to this clock, so the clock must outlive every copy of it,
    // including those held by open indexes.
    std::function<Clock::time_point()> reader() {
        return [this] { return now(); };
    }

private:
    std::atomic<Clock::rep> ticks_{1'000'000'000};
};

class CountingIndex final : public RootIndex {
public:
    // The opening time counts as the last refresh, though refreshes() is still 0. The initialiser
    // of last_ calls now_, so now_ must stay declared before it.
    CountingIndex(fs::path root, std::function<Clock::time_point()> now,
                  std::function<void(const fs::path&)> closed)
        : root_(std::move(root)), now_(std::move(now)), closed_(std::move(closed)), last_(now_()) {}
    ~CountingIndex() override {
        // The hook runs before the closing is recorded, so during on_close the closed count does
        // not yet include this index.
        if (on_close) on_close();
        closed_(root_);
    }

    void request_rescan() override {
        {
            std::lock_guard held(lock_);
            ++refreshes_;
            last_ = now_();
        }
        // Called outside the lock, since the mutex is not recursive and a hook that reads
        // refreshes() or last_refresh() would otherwise block itself.
        if (on_refresh) on_refresh();
    }
    void take_changes(const ChangeBatch& batch) override {
        {
            std::lock_guard held(lock_);
            batches_.push_back(batch);
        }
        arrived_.notify_all();
        if (on_batch) on_batch();
    }
    Clock::time_point last_refresh() const override {
        std::lock_guard held(lock_);
        return last_;
    }

    const fs::path& root() const { return root_; }
    int refreshes() const {
        std::lock_guard held(lock_);
        return refreshes_;
    }
    std::vector<ChangeBatch> batches() const {
        std::lock_guard held(lock_);
        return batches_;
    }
    // Waits, at most `limit`, for a batch that holds the path.
    bool wait_for_change(const fs::path& path, std::chrono::seconds limit) {
        std::unique_lock held(lock_);
        // Looks through all batches kept so far, so a change that arrived before the call is found
        // at once. Paths must match exactly.
        return arrived_.wait_for(held, limit, [&] {
            for (const auto& batch : batches_)
                for (const auto& changed : batch.paths)
                    if (changed == path) return true;
            return false;
        });
    }

    // What the index does besides counting, for the tests that call back into the hub.
    std::function<void()> on_refresh, on_batch, on_close;

private:
    fs::path root_;
    std::function<Clock::time_point()> now_;
    std::function<void(const fs::path&)> closed_;
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    int refreshes_ = 0;
    Clock::time_point last_;
    std::vector<ChangeBatch> batches_;
};

// Opens CountingIndexes and remembers which roots were opened and closed. What it remembers is
// shared with the indexes, which may outlive it in a hub.
class CountingIndexes {
public:
    explicit CountingIndexes(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

    OpenRootIndex opener() {
        // Captures copies of the record pointer and the time source, not this, so the opener keeps
        // working after the CountingIndexes is gone.
        return [record = record_, now = now_](
                   const fs::path& data_folder, const fs::path& root,
                   const std::optional<ExcludeMatcher>&) -> Result<std::shared_ptr<RootIndex>> {
            auto index = std::make_shared<CountingIndex>(root, now, [record](const fs::path& gone) {
                std::lock_guard held(record->lock);
                ++record->closed[gone];
            });
            std::function<void(CountingIndex&)> on_open;
            {
                std::lock_guard held(record->lock);
                ++record->opened[root];
                record->data_folders.push_back(data_folder);
                // Copied under the lock and called after it, so the hook may itself ask for
                // opened() or closed().
                on_open = record->on_open;
            }
            if (on_open) on_open(*index);
            return index;
        };
    }

    int opened(const fs::path& root) const {
        std::lock_guard held(record_->lock);
        // A root never opened gives 0. The lookup inserts that zero entry, so even this read
        // changes the map and needs the lock.
        return record_->opened[root];
    }
    int opened_total() const {
        std::lock_guard held(record_->lock);
        int total = 0;
        for (const auto& [root, count] : record_->opened) total += count;
        return total;
    }
    int closed(const fs::path& root) const {
        std::lock_guard held(record_->lock);
        return record_->closed[root];
    }
    std::vector<fs::path> data_folders() const {
        std::lock_guard held(record_->lock);
        return record_->data_folders;
    }
    // Called on each new index before the hub has it.
    void on_open(std::function<void(CountingIndex&)> hook) {
        std::lock_guard held(record_->lock);
        record_->on_open = std::move(hook);
    }

private:
    struct Record {
        std::mutex lock;
        std::map<fs::path, int> opened, closed;
        std::vector<fs::path> data_folders;
        std::function<void(CountingIndex&)> on_open;
    };
    std::function<Clock::time_point()> now_;
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

inline CountingIndex& counting(const std::shared_ptr<RootIndex>& index) {
    // The cast is unchecked: the index must be non-null and come from CountingIndexes::opener().
    return static_cast<CountingIndex&>(*index);
}

}  // namespace tarnwick::editor::index::testing
