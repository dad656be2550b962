// The run configurations of a thread's roots for the page: the listing (detected and stored ones
// merged, the templates, and each root's own reading problem) and the two saves.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/error.h"
#include "runconfig/context.h"
#include "runconfig/record.h"
#include "threads/record.h"
#include "threads/source.h"

namespace tarnwick::runconfig {

// The thread's effective roots in order (its development's when it belongs to one).
Result<std::vector<threads::Root>> load_thread_roots(const threads::ThreadSource& threads,
                                                     std::string_view thread_id);

// One root of the listing: its problem, when one of its files cannot be read or its old commands
// cannot be moved in, leaves its stored configurations and templates empty and shows every
// detected one.
struct RootFileProblem {
    std::string file;
    std::optional<std::uint32_t> line;
    std::string message;
};
struct RunConfigsRoot {
    std::string root;
    std::vector<RunConfig> configs;
    std::vector<RunConfig> templates;
    std::optional<RootFileProblem> error;
};
// `commands_json`: the old commands' file, none when there is no home folder (nothing is moved).
RunConfigsRoot list_root_configs(const threads::Root& root, const std::optional<fs::path>& commands_json);
nlohmann::ordered_json to_json(const RunConfigsRoot& root);

// The thread root whose folder names `root` ('\' as '/', trailing separators ignored; case counts),
// or rootMissing with the argument as given.
Result<threads::Root> find_thread_root(const std::vector<threads::Root>& roots, std::string_view root);

// {threadId} -> {roots: [{root, configs, templates, error}]}.
void runconfig_configs(app::CommandCall call, Context& ctx);
// {threadId, root, configs, removedDetectedIds} -> null.
void runconfig_save(app::CommandCall call, Context& ctx);
// {threadId, root, templates} -> null.
void runconfig_save_templates(app::CommandCall call, Context& ctx);

// {threadId, config, onOutput} -> the run's record; its output comes on the channel as {kind, text}
// messages, its end as runconfig_exited. folderNotTrusted when a root's folder is not trusted.
void runconfig_start(app::CommandCall call, Context& ctx);
// {threadId} -> the records of the thread's runs, running or ended, by run id.
void runconfig_list(app::CommandCall call, Context& ctx);
// {runId} -> null once stopped; on the blocking pool, as it may wait over a minute.
void runconfig_stop(app::CommandCall call, Context& ctx);
// {runId, data} -> null.
void runconfig_stdin(app::CommandCall call, Context& ctx);
// {runId} -> null.
void runconfig_close_stdin(app::CommandCall call, Context& ctx);
// {runId, cols, rows} -> null.
void runconfig_resize(app::CommandCall call, Context& ctx);
// {runId, units} -> null: the calling window drew that much of the run's output (0: it follows the
// output from now on).
void runconfig_output_credit(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"runconfig_configs", app::CommandMode::asynchronous, &runconfig_configs},
    {"runconfig_save", app::CommandMode::asynchronous, &runconfig_save},
    {"runconfig_save_templates", app::CommandMode::asynchronous, &runconfig_save_templates},
    {"runconfig_start", app::CommandMode::asynchronous, &runconfig_start},
    {"runconfig_list", app::CommandMode::asynchronous, &runconfig_list},
    {"runconfig_stop", app::CommandMode::asynchronous, &runconfig_stop},
    {"runconfig_stdin", app::CommandMode::asynchronous, &runconfig_stdin},
    {"runconfig_close_stdin", app::CommandMode::asynchronous, &runconfig_close_stdin},
    {"runconfig_resize", app::CommandMode::asynchronous, &runconfig_resize},
    {"runconfig_output_credit", app::CommandMode::asynchronous, &runconfig_output_credit},
});

}  // namespace tarnwick::runconfig
