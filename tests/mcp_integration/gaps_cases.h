// The reasons for missing graph and run servers with the texts they must read as.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mcp_integration/gaps.h"

namespace tarnwick::mcp_integration {

// Each pair holds the text a function under test gives and then the text expected; those functions
// run while the list is being built. `inline` lets more than one source file include this header.
inline std::vector<std::pair<std::string, std::string>> gap_cases() {
    using G = GraphServerGap::Kind;
    using R = RunServerGap::Kind;
    using S = RunServersGap::Kind;
    // Paths come out with forward slashes, so C:\x\y.json reads C:/x/y.json, and the error follows
    // after a colon. Several reasons are joined with " | ".
    return {
        {to_text(GraphServerGap{.kind = G::no_engine}), "noEngine"},
        {to_text(GraphServerGap{.kind = G::engine_too_old, .version = "0.29.1"}), "engineTooOld 0.29.1"},
        {to_text(GraphServerGap{.kind = G::not_written, .path = "C:\\x\\y.json", .error = "denied"}),
         "notWritten C:/x/y.json: denied"},
        {to_text(RunServerGap{.kind = R::no_tarnwick_mcp, .path = "C:\\bin\\tarnwick-mcp.exe"}),
         "noTarnwickMcp C:/bin/tarnwick-mcp.exe"},
        {to_text(RunServersGap{.kind = S::adapter_not_honoured, .first = "a", .second = "b"}),
         "adapterNotHonoured a:b"},
        {to_text(RunServersGap{.kind = S::drovik_without_mcp_config}), "drovikWithoutMcpConfig"},
        {partial_run_servers_line("graph", {{.kind = R::no_engine}, {.kind = R::governance_inside_run}}),
         "run servers: graph only (noEngine | governanceInsideRun)"},
    };
}

}  // namespace tarnwick::mcp_integration
