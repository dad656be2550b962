// Fetches of open root indexes from the editor index hub: 8 threads × 100,000 fetches (the count per
// thread is the first argument) over 64 open roots, beside a bare mutex-guarded hash-map lookup of
// the same keys by the same threads in the same run; prints p50 and p99 per call and their ratio.
// A command makes the key from the page's text first (normalize_path, which resolves it on disk):
// that is timed on its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "editor/index/hub.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using editor::index::Clock;

constexpr int kThreads = 8;
constexpr int kRoots = 64;

class IdleIndex final : public editor::index::RootIndex {
public:
    void request_rescan() override {
        std::lock_guard held(lock_);
        last_ = Clock::now();
    }
    void take_changes(const editor::index::ChangeBatch&) override {}
    Clock::time_point last_refresh() const override {
        std::lock_guard held(lock_);
        return last_;
    }

private:
    mutable std::mutex lock_;
    Clock::time_point last_ = Clock::now();
};

struct Percentiles {
    double p50, p99;
};

// Each thread calls `call(thread, r)` `per_thread` times over the roots r; nanoseconds per call.
Percentiles time_calls(long per_thread, const std::function<void(int thread, std::size_t r)>& call) {
    std::vector<std::vector<double>> samples(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto& mine = samples[t];
            mine.reserve(static_cast<std::size_t>(per_thread));
            for (long i = 0; i < per_thread; ++i) {
                const auto r = static_cast<std::size_t>((i * 7 + t) % kRoots);
                const auto start = Clock::now();
                call(t, r);
                mine.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<double> all;
    for (auto& mine : samples) all.insert(all.end(), mine.begin(), mine.end());
    std::ranges::sort(all);
    return {all[all.size() / 2], all[all.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
    const long per_thread = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100'000;
    if (per_thread <= 0) throw std::invalid_argument("the fetch count per thread must be positive");
    bench::Scratch scratch;
    std::vector<fs::path> roots;
    std::vector<editor::index::RootKey> keys;
    for (int r = 0; r < kRoots; ++r) {
        roots.push_back(scratch.path() / "roots" / ("repo-" + std::to_string(r)));
        fs::create_directories(roots.back());
        keys.emplace_back(roots.back());
    }
    std::vector<std::string> thread_ids;
    for (int t = 0; t < kThreads; ++t) thread_ids.push_back("thread-" + std::to_string(t));

    auto hub = editor::index::new_index_hub(
        scratch.path() / "data", std::make_shared<const editor::index::RootsProvider>(), nullptr,
        [](const fs::path&, const fs::path&, const std::optional<editor::index::ExcludeMatcher>&)
            -> tarnwick::Result<std::shared_ptr<editor::index::RootIndex>> {
            return std::make_shared<IdleIndex>();
        });
    std::mutex bare_lock;
    std::unordered_map<std::string, std::shared_ptr<editor::index::RootIndex>> bare;
    for (const auto& key : keys) {
        for (const auto& id : thread_ids)
            if (!hub->fetch(id, key)) throw std::runtime_error("a fetch failed");
        bare.emplace(key.path().native(), std::make_shared<IdleIndex>());
    }

    const auto bare_lookup = [&](int, std::size_t r) {
        std::shared_ptr<editor::index::RootIndex> found;
        {
            std::lock_guard held(bare_lock);
            found = bare.find(keys[r].path().native())->second;
        }
        if (!found) throw std::runtime_error("a key is missing");
    };
    const auto hub_fetch = [&](int thread, std::size_t r) {
        if (!hub->fetch(thread_ids[static_cast<std::size_t>(thread)], keys[r]))
            throw std::runtime_error("a fetch failed");
    };
    const auto make_key = [&](int, std::size_t r) {
        if (editor::index::RootKey(roots[r]).path().empty()) throw std::runtime_error("no path");
    };
    // Warm both paths once, then time them one after the other in the same run.
    (void)time_calls(std::min(per_thread, 10'000L), bare_lookup);
    (void)time_calls(std::min(per_thread, 10'000L), hub_fetch);
    const auto lookup = time_calls(per_thread, bare_lookup);
    const auto fetch = time_calls(per_thread, hub_fetch);
    const auto key_made = time_calls(per_thread, make_key);

    std::printf("%d threads x %ld calls over %d open roots, ns per call\n", kThreads, per_thread, kRoots);
    std::printf("  bare mutex-guarded hash-map lookup  p50 %8.0f  p99 %8.0f\n", lookup.p50, lookup.p99);
    std::printf("  hub fetch                           p50 %8.0f  p99 %8.0f\n", fetch.p50, fetch.p99);
    std::printf("  making the key (normalize_path)     p50 %8.0f  p99 %8.0f\n", key_made.p50, key_made.p99);
    std::printf("  ratio hub / bare                    p50 %8.2f  p99 %8.2f\n", fetch.p50 / lookup.p50,
                fetch.p99 / lookup.p99);
    return 0;
}
