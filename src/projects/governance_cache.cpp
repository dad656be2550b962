#include "projects/governance_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/try.h"

namespace tarnwick::projects {
namespace {

// FNV-1a over everything fed.
class Fingerprint {
public:
    void feed(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 0x100000001b3ULL;
        }
        fed_ = true;
    }

    void feed_file(const fs::path& root, const fs::path& file) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) return;
        fs::path relative = file.lexically_relative(root);
        std::string name = relative.empty() || *relative.begin() == ".." ? file.string() : relative.string();
        feed(name.data(), name.size());
        const unsigned char separator = 0xFF;
        feed(&separator, 1);
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        feed(&size, sizeof size);
        if (info.st_mtim.tv_sec >= 0) {
            const unsigned __int128 nanos =
                static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1000000000u + info.st_mtim.tv_nsec;
            feed(&nanos, sizeof nanos);
        }
    }

    // Depth first, entries in byte order of their full paths. A folder reached twice (a link that
    // loops back) is walked once, so a repository cannot make the walk endless.
    void feed_folder(const fs::path& root, const fs::path& folder, std::set<fs::path>& walked) {
        std::error_code ec;
        auto canonical = fs::canonical(folder, ec);
        if (ec || !walked.insert(canonical).second) return;
        std::vector<fs::path> entries;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            entries.push_back(it->path());
        if (ec) return;
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        for (const auto& entry : entries) {
            if (fs::is_directory(entry, ec))
                feed_folder(root, entry, walked);
            else
                feed_file(root, entry);
        }
    }

    std::optional<std::uint64_t> value() const { return fed_ ? std::optional(hash_) : std::nullopt; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
    bool fed_ = false;
};

}  // namespace

std::optional<std::uint64_t> model_fingerprint(const fs::path& root) {
    Fingerprint fingerprint;
    fingerprint.feed_file(root, root / "project-model.yaml");
    std::set<fs::path> walked;
    fingerprint.feed_folder(root, root / "model", walked);
    fingerprint.feed_folder(root, root / "features", walked);
    return fingerprint.value();
}

Result<std::optional<GovernanceModel>> governance_model_cached(Cache& cache, std::string_view root) {
    const auto fingerprint = model_fingerprint(fs::path(root));
    {
        auto held = TRY(cache.lock_.lock());
        if (auto it = cache.entries_.find(root);
            it != cache.entries_.end() && it->second.fingerprint == fingerprint)
            return it->second.model;
    }
    // The tool runs without the lock; two stale calls may both run it, and the later store wins.
    auto model = TRY(engine_model(fs::path(root)));
    auto held = TRY(cache.lock_.lock());
    cache.entries_[std::string(root)] = {fingerprint, model};
    return model;
}

}  // namespace tarnwick::projects
