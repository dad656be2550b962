/*
 * Orders candidates by the nightly mark, then by number; equal pairs compare false both ways, as
 * sorting needs.
 */
#include "pending/toolchain_order.h"

#include "core/utf8.h"

namespace tarnwick::pending {
namespace {

bool from_nightly_toolchain(const ToolchainCandidate& candidate) {
    return app::to_valid_utf8(candidate.path.native()).find("nightly") != std::string::npos;
}

}  // namespace

bool toolchain_candidate_less(const ToolchainCandidate& a, const ToolchainCandidate& b) {
    const bool na = from_nightly_toolchain(a), nb = from_nightly_toolchain(b);
    // A nightly 9 sorts before a plain 1.
    if (na != nb) return na;
    return a.ordering < b.ordering;
}

}  // namespace tarnwick::pending
