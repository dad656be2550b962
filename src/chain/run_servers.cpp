/*
 * Decides which MCP servers a chain run gets and writes the configuration file that names them.
 * prepare_run_servers first probes the engine's help text through a cache shared by the whole
 * process under help_lock, then composes the configuration, saves it and returns the file with the
 * environment for the run. Steps that rule the servers out end in one logged reason and an empty
 * result, so the caller gets either a written file or nothing.
 */
#include "chain/run_servers.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/utf8.h"
#include "engine/driver.h"
#include "platform/process.h"
#include "runs/command_line.h"
#include "runs/servers.h"

namespace tarnwick::chain {

namespace {

using Gap = mcp_integration::RunServersGap;

constexpr auto kHelpLimit = std::chrono::seconds(30);
constexpr std::size_t kHelpBytes = 4u << 20;

using HelpKey = std::pair<std::string, std::optional<std::int64_t>>;
// Guards help_texts and help_runs. It is not held while the engine runs, so a slow help does not
// block other lookups.
std::mutex help_lock;
std::map<HelpKey, std::shared_ptr<const std::string>> help_texts;
std::uint64_t help_runs = 0;

// Null stands for a help that did not start, ran past a limit or exited non-zero. The caller
// caches the null too, so such an engine is not asked again until its modification time changes.
std::shared_ptr<const std::string> run_help(const fs::path& executable) {
    platform::SpawnOptions options;
    options.argv = {executable.string(), "duo", "--help"};
    options.env.remove = runs::kGitVariables;
    {
        std::lock_guard lock(help_lock);
        ++help_runs;
    }
    auto ran = platform::run_and_capture_within(options, {.time = kHelpLimit, .output_bytes = kHelpBytes});
    if (!ran || ran->timed_out || ran->too_much_output || !ran->status.success()) return nullptr;
    return std::make_shared<const std::string>(app::to_valid_utf8(ran->out));
}

std::optional<RunServers> miss(const std::string& label, const Gap& gap) {
    app::log_error("[" + label + "] run servers: none (" + mcp_integration::to_text(gap) + ")");
    return std::nullopt;
}

}  // namespace

bool engine_help_mentions(const fs::path& executable, std::string_view needle) {
    std::error_code ec;
    const auto changed = fs::last_write_time(executable, ec);
    HelpKey key{executable.string(), std::nullopt};
    // An unreadable modification time leaves the second half empty, which is a key of its own and
    // never matches a dated entry.
    if (!ec) key.second = changed.time_since_epoch().count();
    {
        std::lock_guard lock(help_lock);
        if (auto it = help_texts.find(key); it != help_texts.end())
            return it->second && it->second->find(needle) != std::string::npos;
    }
    // Run outside the lock: two first uses may both run it, and the later store wins.
    auto text = run_help(executable);
    {
        std::lock_guard lock(help_lock);
        help_texts[key] = text;
    }
    return text && text->find(needle) != std::string::npos;
}

std::uint64_t engine_help_runs() {
    std::lock_guard lock(help_lock);
    return help_runs;
}

std::optional<RunServers> prepare_run_servers(const RunServersRequest& request) {
    const auto none = [&](Gap::Kind kind) {
        return miss(request.label, {.kind = kind, .first = {}, .second = {}, .path = {}});
    };
    // Asked first: an engine without this option could not read the file, so nothing is composed
    // or written for it.
    if (!engine_help_mentions(request.engine, "--mcp-config"))
        return none(Gap::Kind::drovik_without_mcp_config);
    if (!request.governance_root) return none(Gap::Kind::no_governance_root);
    runs::ServerInputs inputs;
    inputs.graph_program = governance::find_engine();
    if (inputs.graph_program) inputs.tool_version = governance::engine_version();
    inputs.governance_root = *request.governance_root;
    inputs.worktree = request.worktree;
    inputs.mcp_program =
        request.program_dir ? *request.program_dir / "tarnwick-mcp" : fs::path("tarnwick-mcp");
    std::error_code ec;
    // Without a program folder the bare name stays in the configuration inputs, but the program
    // counts as absent. The error code keeps a failed lookup from throwing.
    inputs.mcp_program_present = request.program_dir && fs::is_regular_file(inputs.mcp_program, ec);
    auto composed = runs::compose_run_servers(inputs);
    auto present = runs::present_run_servers(composed.config, {"quorrel", "tarnwick"});
    // Checked before the path is made, so a run without servers leaves no file behind.
    if (present.empty()) return none(Gap::Kind::no_server);
    auto file = app::mcp_run_file_path(request.thread_id, request.ordinal);
    if (!file)
        return miss(
            request.label,
            {.kind = Gap::Kind::not_written, .first = file.error(), .second = {}, .path = request.thread_id});
    // Mode 0600 leaves the file readable and writable by its owner alone.
    if (auto written = app::save_text_atomic(*file, composed.config.dump(2) + "\n", 0600); !written)
        return miss(request.label, {.kind = Gap::Kind::not_written,
                                    .first = written.error().message(),
                                    .second = {},
                                    .path = *file});
    for (const auto& line : runs::run_servers_summary(present, composed.gaps))
        app::log_error("[" + request.label + "] " + line);
    // The two variables carry the same thread id and ordinal that chose the file's path.
    return RunServers{
        .file = *file,
        .servers = std::move(present),
        .left_out = std::move(composed.gaps),
        .env = {{"TARNWICK_THREAD", request.thread_id}, {"TARNWICK_RUN", std::to_string(request.ordinal)}}};
}

bool names_quorrel(const std::optional<RunServers>& servers) {
    return servers && std::ranges::find(servers->servers, "quorrel") != servers->servers.end();
}

}  // namespace tarnwick::chain
