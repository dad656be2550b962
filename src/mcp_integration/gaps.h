// Why a thread session or an engine run gets no graph or run server: small reason values and the
// fixed text forms the wiring writes into its log lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::mcp_integration {

struct GraphServerGap {
    enum class Kind : std::uint8_t { no_engine, engine_too_old, no_governance, not_written };
    Kind kind = Kind::no_engine;
    std::string version;         // engine_too_old
    std::filesystem::path path;  // not_written
    std::string error;           // not_written
};

struct RunServerGap {
    enum class Kind : std::uint8_t { no_engine, engine_too_old, governance_inside_run, no_tarnwick_mcp };
    Kind kind = Kind::no_engine;
    std::string version;         // engine_too_old
    std::filesystem::path path;  // no_tarnwick_mcp
};

struct RunServersGap {
    enum class Kind : std::uint8_t {
        drovik_without_mcp_config,
        adapter_not_honoured,
        profile_unreadable,
        no_server,
        no_governance_root,
        not_written,
    };
    Kind kind = Kind::no_server;
    std::string first, second;   // adapter_not_honoured: both; profile_unreadable, not_written: first
    std::filesystem::path path;  // not_written
};

std::string to_text(const GraphServerGap& gap);
std::string to_text(const RunServerGap& gap);
std::string to_text(const RunServersGap& gap);
// "run servers: {} only ({})", the gaps joined by " | ".
std::string partial_run_servers_line(std::string_view servers, const std::vector<RunServerGap>& gaps);

}  // namespace tarnwick::mcp_integration
