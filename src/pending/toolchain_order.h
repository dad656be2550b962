// The order of the candidate copies of a program found in other toolchains when the user's
// `.cargo/bin` one does not answer `--version`: the language-server launch sorts them with this and
// takes the last, so the non-nightly copy with the greatest ordering number wins when there is one.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tarnwick::pending {

struct ToolchainCandidate {
    std::int64_t ordering = 0;
    std::filesystem::path path;
};

// Nightly candidates ("nightly" anywhere in the path, case as written) sort first; then by ordering.
bool toolchain_candidate_less(const ToolchainCandidate& a, const ToolchainCandidate& b);

}  // namespace tarnwick::pending
