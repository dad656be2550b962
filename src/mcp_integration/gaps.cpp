/*
 * Turns the gap records, which say why a server is missing from a run or graph, into short
 * one-line texts. Each text is a fixed code word, followed where useful by the version, path or
 * error that the record holds for that kind. partial_run_servers_line joins several of them into
 * one line.
 */
#include "mcp_integration/gaps.h"

#include "profiles/launch.h"

namespace tarnwick::mcp_integration {

using profiles::path_to_slash_string;

std::string to_text(const GraphServerGap& gap) {
    switch (gap.kind) {
        case GraphServerGap::Kind::no_engine:
            return "noEngine";
        case GraphServerGap::Kind::engine_too_old:
            return "engineTooOld " + gap.version;
        case GraphServerGap::Kind::no_governance:
            return "noGovernance";
        case GraphServerGap::Kind::not_written:
            return "notWritten " + path_to_slash_string(gap.path) + ": " + gap.error;
    }
    // Reached only if `kind` holds a value outside the cases above. With no default label,
    // compilers can warn when a new kind has no case.
    return {};
}

std::string to_text(const RunServerGap& gap) {
    switch (gap.kind) {
        case RunServerGap::Kind::no_engine:
            return "noEngine";
        case RunServerGap::Kind::engine_too_old:
            return "engineTooOld " + gap.version;
        case RunServerGap::Kind::governance_inside_run:
            return "governanceInsideRun";
        case RunServerGap::Kind::no_tarnwick_mcp:
            return "noTarnwickMcp " + path_to_slash_string(gap.path);
    }
    return {};
}

// What `first` means depends on the kind: the left half of a pair, the unreadable profile, or the
// error text after the path.
std::string to_text(const RunServersGap& gap) {
    switch (gap.kind) {
        case RunServersGap::Kind::drovik_without_mcp_config:
            return "drovikWithoutMcpConfig";
        case RunServersGap::Kind::adapter_not_honoured:
            return "adapterNotHonoured " + gap.first + ":" + gap.second;
        case RunServersGap::Kind::profile_unreadable:
            return "profileUnreadable " + gap.first;
        case RunServersGap::Kind::no_server:
            return "noServer";
        case RunServersGap::Kind::no_governance_root:
            return "noGovernanceRoot";
        case RunServersGap::Kind::not_written:
            return "notWritten " + path_to_slash_string(gap.path) + ": " + gap.first;
    }
    return {};
}

// For servers "a, b" with the gaps no_engine and governance_inside_run this gives "run servers: a,
// b only (noEngine | governanceInsideRun)". An empty list leaves empty parentheses.
std::string partial_run_servers_line(std::string_view servers, const std::vector<RunServerGap>& gaps) {
    std::string reasons;
    for (const auto& gap : gaps) reasons += (reasons.empty() ? "" : " | ") + to_text(gap);
    return "run servers: " + std::string(servers) + " only (" + reasons + ")";
}

}  // namespace tarnwick::mcp_integration
