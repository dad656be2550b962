// The last governance model read for each root, kept with a fingerprint of the files the model is
// made from, so the maker's tool runs again only when one of them changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "projects/engine_model.h"
#include "projects/registry.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;

// The shared cache. Entries are keyed by the root text exactly as given and are never removed.
class Cache {
public:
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

// A hash over the paths, sizes and modification times of `project-model.yaml` and of every file
// below `model` and `features`; none when there is no such file.
std::optional<std::uint64_t> model_fingerprint(const fs::path& root);

// The root's model (none when the tool says it has none), read again only when the fingerprint
// changed. A failure of the tool is answered and not kept.
Result<std::optional<GovernanceModel>> governance_model_cached(Cache& cache, std::string_view root);

}  // namespace tarnwick::projects
