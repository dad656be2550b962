#include "projects/governance_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <vector>

#include "core/try.h"
#include "core/utf8.h"

namespace tarnwick::projects {
namespace {

// The path made relative to the root by removing the root's leading components; the whole path
// when it does not lie under the root. Empty elements (a trailing separator) count for nothing.
fs::path path_under_root(const fs::path& root, const fs::path& file) {
    auto f = file.begin();
    for (const auto& part : root) {
        if (part.empty()) continue;
        while (f != file.end() && f->empty()) ++f;
        if (f == file.end() || *f != part) return file;
        ++f;
    }
    fs::path rest;
    for (; f != file.end(); ++f)
        if (!f->empty()) rest /= *f;
    return rest;
}

}  // namespace

void fingerprint_file(FingerprintState& state, const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return;
    state.found = true;
    state.hash.write(app::to_valid_utf8(path_under_root(state.root, file).native()));
    const unsigned char separator = 0xFF;
    state.hash.write(&separator, 1);
    unsigned char bytes[16];
    const auto size = static_cast<std::uint64_t>(info.st_size);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(size >> (8 * i));
    state.hash.write(bytes, 8);
    if (info.st_mtim.tv_sec >= 0) {
        const unsigned __int128 nanos =
            static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1000000000u + info.st_mtim.tv_nsec;
        for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(nanos >> (8 * i));
        state.hash.write(bytes, 16);
    }
}

void fingerprint_folder(FingerprintState& state, const fs::path& folder) {
    // A folder reached twice (a link that loops back) is walked once, so a repository cannot make
    // the walk endless.
    // Told apart by device and inode: one stat, where a canonical path costs a look-up per component.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        !state.walked
             .emplace(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino))
             .second)
        return;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        entries.push_back(*it);
    if (ec) return;
    // Component by component, so the order does not hang on the separator's place among the bytes.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const auto& entry : entries) {
        // The entry's own type when the listing gave it (a link is still followed).
        if (entry.is_directory(ec))
            fingerprint_folder(state, entry.path());
        else
            fingerprint_file(state, entry.path());
    }
}

std::optional<std::uint64_t> model_fingerprint(const fs::path& root) {
    FingerprintState state{.root = root};
    fingerprint_file(state, root / "project-model.yaml");
    fingerprint_folder(state, root / "model");
    fingerprint_folder(state, root / "features");
    if (!state.found) return std::nullopt;
    return state.hash.finish();
}

Result<void> Cache::forget(std::string_view root) {
    auto held = TRY(lock_.lock());
    if (auto it = entries_.find(root); it != entries_.end()) entries_.erase(it);
    return {};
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
