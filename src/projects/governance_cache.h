// The last governance model read for each root, kept with a fingerprint of the files the model is
// made from, so the maker's tool runs again only when one of them changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/siphash.h"
#include "projects/engine_model.h"
#include "projects/registry.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// The shared cache. Entries are keyed by the root text exactly as given; the git watch forgets a
// root whose model files changed.
class Cache {
public:
    // Drops the root's entry; a poisoned lock is answered.
    Result<void> forget(std::string_view root);

    struct Entry {
        std::optional<std::uint64_t> fingerprint;
        std::optional<GovernanceModel> model;
    };

private:
    friend Result<std::optional<GovernanceModel>> governance_model_cached(Cache& cache,
                                                                          std::string_view root);
    PoisonableMutex lock_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// What the fingerprint of a root's model files is fed into: paths are made relative to `root`,
// `found` tells whether any file was fed.
struct FingerprintState {
    fs::path root;
    bool found = false;
    app::SipHasher13 hash;
    std::set<std::pair<std::uint64_t, std::uint64_t>> walked;  // folders already walked (device, inode)
};

// Feeds one file: its path under the root, 0xFF, its size (8 bytes) and its modification time in
// nanoseconds since 1970 (16 bytes, left out for a time before 1970), little-endian. A file whose
// metadata cannot be read feeds nothing.
void fingerprint_file(FingerprintState& state, const fs::path& file);
// Feeds every file below a folder, depth first, entries in path order; a folder that cannot be
// listed feeds nothing.
void fingerprint_folder(FingerprintState& state, const fs::path& folder);

// SipHash-1-3 (keys zero) over `project-model.yaml`, then the folders `model` and `features`; none
// when no file was fed.
std::optional<std::uint64_t> model_fingerprint(const fs::path& root);

// The root's model (none when the tool says it has none), read again only when the fingerprint
// changed. A failure of the tool is answered and not kept.
Result<std::optional<GovernanceModel>> governance_model_cached(Cache& cache, std::string_view root);

}  // namespace tarnwick::projects
