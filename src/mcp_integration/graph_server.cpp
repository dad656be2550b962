#include "mcp_integration/graph_server.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/store.h"
#include "governance/engine/driver.h"
#include "governance/engine/engine_record.h"
#include "platform/process_lookup.h"

namespace tarnwick::mcp_integration {

bool is_governance_repository(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_regular_file(folder / "project-model.yaml", ec)) return true;
    return fs::is_regular_file(folder / "model" / "repositories.yaml", ec);
}

std::expected<GraphServerLaunch, GraphServerGap> configure_graph_server(
    const profiles::GraphServerVehicle& vehicle, const std::optional<fs::path>& engine,
    const std::vector<std::string>& leading_args, const std::optional<std::string>& recorded_version,
    const std::optional<fs::path>& governance_root, const fs::path& config) {
    using Kind = GraphServerGap::Kind;
    if (!engine) return std::unexpected(GraphServerGap{.kind = Kind::no_engine});
    if (recorded_version && !governance::version_at_least(*recorded_version, governance::kGraphServerMinimum))
        return std::unexpected(GraphServerGap{.kind = Kind::engine_too_old, .version = *recorded_version});
    if (!governance_root) return std::unexpected(GraphServerGap{.kind = Kind::no_governance});
    auto filled = profiles::fill_graph_server_vehicle(vehicle, *engine, leading_args, *governance_root, config);
    if (filled.file) {
        auto not_written = [&](std::string error) {
            return std::unexpected(GraphServerGap{.kind = Kind::not_written, .path = config, .error = std::move(error)});
        };
        if (!config.has_parent_path()) return not_written("sin carpeta");
        if (auto written = app::save_text_atomic(config, *filled.file); !written)
            return not_written(written.error().message());
    }
    // Sorted by name whatever the profile's order.
    std::ranges::stable_sort(filled.env, {}, &std::pair<std::string, std::string>::first);
    return GraphServerLaunch{.args = std::move(filled.args), .env = std::move(filled.env)};
}

namespace {

// The first root of the thread whose worktree is a governance repository.
std::optional<fs::path> governance_root_of(const threads::ThreadSource& threads, std::string_view thread_id) {
    auto thread = threads.get_thread(thread_id);
    if (!thread) return std::nullopt;
    for (const auto& root : thread->roots)
        if (!root.worktree.empty() && is_governance_repository(root.worktree)) return fs::path(root.worktree);
    return std::nullopt;
}

}  // namespace

std::optional<GraphServerLaunch> session_graph_server(const threads::ThreadSource& threads,
                                                      std::string_view thread_id,
                                                      const profiles::AgentProfile& profile,
                                                      const profiles::EnvList& session_env) {
    if (!profile.graph_server) return std::nullopt;
    const std::string head = "[graph server] thread '" + std::string(thread_id) + "': none (";
    auto data = app::ui_state_dir();
    if (!data) {
        app::log_error(head + data.error().message() + ")");
        return std::nullopt;
    }
    auto config = profiles::graph_config_path(*data, thread_id, profile.id);
    if (!config) {
        app::log_error(head + config.error().message() + ")");
        return std::nullopt;
    }
    // The record of an earlier start: this start's own is written after the launch.
    std::optional<std::string> recorded;
    if (auto record = governance::read_engine_record(thread_id); record && *record) recorded = (*record)->version;
    auto launch = configure_graph_server(*profile.graph_server,
                                         platform::find_program_in_env(governance::kEngineName, session_env),
                                         {}, recorded, governance_root_of(threads, thread_id), *config);
    if (!launch) {
        app::log_error(head + to_text(launch.error()) + ")");
        return std::nullopt;
    }
    return std::move(*launch);
}

}  // namespace tarnwick::mcp_integration
