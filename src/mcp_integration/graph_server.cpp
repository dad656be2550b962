/*
 * Works out how an agent session reaches the graph server, or why it goes without one.
 * session_graph_server gathers the inputs (configuration path, recorded engine version, engine
 * program, model folder) and passes them to configure_graph_server, which checks them, writes the
 * configuration file if the vehicle has one and returns arguments and variables. A gap is turned
 * into a log line and an empty result there, so the caller sees a launch or nothing and no error.
 */
#include "mcp_integration/graph_server.h"
#include "core/expected.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/store.h"
#include "engine/driver.h"
#include "engine/engine_record.h"
#include "git/queries.h"
#include "platform/process_lookup.h"
#include "profiles/thread_project.h"
#include "threads/roots.h"

namespace tarnwick::mcp_integration {

bool is_governance_repository(const fs::path& folder) {
    // The error code overloads make a missing or unreadable folder answer false instead of
    // throwing.
    std::error_code ec;
    if (fs::is_regular_file(folder / "project-model.yaml", ec)) return true;
    return fs::is_regular_file(folder / "model" / "repositories.yaml", ec);
}

// The checks run in a fixed order and the first that fails is the one reported: without an engine
// and without governance, the gap says no_engine. The file is written last, so a launch refused
// for its engine or governance leaves no configuration behind.
Expected<GraphServerLaunch, GraphServerGap> configure_graph_server(
    const profiles::GraphServerVehicle& vehicle, const std::optional<fs::path>& engine,
    const std::vector<std::string>& leading_args, const std::optional<std::string>& recorded_version,
    const std::optional<fs::path>& governance_root, const fs::path& config) {
    using Kind = GraphServerGap::Kind;
    if (!engine) return std::unexpected(GraphServerGap{.kind = Kind::no_engine});
    // An unknown version passes: with no earlier record there is nothing to compare, and refusing
    // would keep a thread's first start from getting the server.
    if (recorded_version && !governance::version_at_least(*recorded_version, governance::kGraphServerMinimum))
        return std::unexpected(GraphServerGap{.kind = Kind::engine_too_old, .version = *recorded_version});
    if (!governance_root) return std::unexpected(GraphServerGap{.kind = Kind::no_governance});
    auto filled =
        profiles::fill_graph_server_vehicle(vehicle, *engine, leading_args, *governance_root, config);
    if (filled.file) {
        auto not_written = [&](std::string error) {
            return std::unexpected(
                GraphServerGap{.kind = Kind::not_written, .path = config, .error = std::move(error)});
        };
        // A bare file name such as "graph.json" has no parent path and is refused before any read
        // or write.
        if (!config.has_parent_path()) return not_written("sin carpeta");
        // A file that holds the text already is left as it is: a start then waits on no flush.
        auto held = app::read_stored_file(config);
        // A failed read, as for a file not there yet, counts as a difference and leads to the
        // write.
        if (!held || *held != *filled.file)
            if (auto written = app::save_text_atomic(config, *filled.file); !written)
                return not_written(written.error().message());
    }
    // Sorted by name whatever the profile's order.
    std::ranges::stable_sort(filled.env, {}, &std::pair<std::string, std::string>::first);
    // The sort is stable, so two variables of the same name keep the order in which they were
    // filled in.
    return GraphServerLaunch{.args = std::move(filled.args), .env = std::move(filled.env)};
}

// The preferred folder needs to be a git work tree but is not searched for model files; the
// candidates and the fallback must hold a model. With a preferred folder that is gone, candidates
// /a (no model) and /b (model) and a fallback /c, the answer is /b. The order of the candidates
// therefore decides between two that both hold a model.
std::optional<fs::path> pick_model_root(const std::optional<fs::path>& preferred,
                                        const std::vector<fs::path>& candidates,
                                        const std::optional<fs::path>& fallback) {
    std::error_code ec;
    // The top of a work tree holds `.git` (a folder, or a linked worktree's file): git is asked only
    // about a folder below one, so a start does not wait on a process for the usual case.
    if (preferred && fs::is_directory(*preferred, ec) &&
        (fs::exists(*preferred / ".git", ec) || git::is_git_repository(*preferred)))
        return preferred;
    for (const auto& candidate : candidates)
        if (fs::is_directory(candidate, ec) && is_governance_repository(candidate)) return candidate;
    if (fallback && is_governance_repository(*fallback)) return fallback;
    return std::nullopt;
}

namespace {

// The thread's folders in the order the model is looked for in them.
std::optional<fs::path> model_root_of(const threads::ThreadSource& threads, std::string_view thread_id) {
    auto thread = threads.get_thread(thread_id);
    if (!thread) return std::nullopt;
    // Stays empty when the thread has no development or when any lookup on the way to its worktree
    // fails; the search then moves on to the project's folders.
    std::optional<fs::path> governance_worktree;
    if (thread->development_id)
        if (auto developments = app::developments_dir())
            if (auto root = threads::development_governance_root(*developments, *thread->development_id))
                governance_worktree = root->worktree;
    std::vector<fs::path> project_roots;
    if (auto project = profiles::project_state_of_thread(thread_id))
        project_roots = profiles::project_state_roots(*project);
    std::optional<fs::path> session_folder;
    if (auto folder = threads::thread_session_folder(*thread)) session_folder = *folder;
    return pick_model_root(governance_worktree, project_roots, session_folder);
}

}  // namespace

std::optional<GraphServerLaunch> session_graph_server(const threads::ThreadSource& threads,
                                                      std::string_view thread_id,
                                                      const profiles::AgentProfile& profile,
                                                      const profiles::EnvList& session_env) {
    // A profile that declares no graph server is no gap, so nothing is logged for it.
    if (!profile.graph_server) return std::nullopt;
    auto none = [&](const GraphServerGap& gap) -> std::optional<GraphServerLaunch> {
        app::log_error("[graph server] thread '" + std::string(thread_id) + "': none (" + to_text(gap) + ")");
        return std::nullopt;
    };
    // Folds two failures, no state folder and no configuration path, into one result, so a single
    // check below handles both.
    auto data = app::ui_state_dir();
    auto config = data ? profiles::graph_config_path(*data, thread_id, profile.id)
                       : Result<fs::path>(std::unexpected(data.error()));
    // No configuration path exists at this point, so the gap's path carries the profile's id
    // instead.
    if (!config)
        return none(GraphServerGap{.kind = GraphServerGap::Kind::not_written,
                                   .version = {},
                                   .path = profile.id,
                                   .error = config.error().message()});
    // The record of an earlier start (this start's own is written after the launch); one that cannot
    // be read counts as none.
    std::optional<std::string> recorded;
    // The first test asks whether the read worked, the second whether there was a record to read.
    if (auto record = governance::read_engine_record(thread_id); record && *record)
        recorded = (*record)->version;
    // The engine is looked up in the session's variables and not in this process's own, so a PATH
    // set for the session decides which program is found.
    auto launch = configure_graph_server(*profile.graph_server,
                                         platform::find_program_in_env(governance::kEngineName, session_env),
                                         {}, recorded, model_root_of(threads, thread_id), *config);
    if (!launch) return none(launch.error());
    return std::move(*launch);
}

}  // namespace tarnwick::mcp_integration
