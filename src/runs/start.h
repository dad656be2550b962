// Starting a run of a thread: an engine run of its governed worktree (fresh or resumed) or a
// specification test of its governance worktree, each in a pseudo terminal of its own whose output
// goes out as run_output and whose end as run_exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "platform/pty.h"
#include "runs/command_line.h"
#include "runs/records.h"
#include "runs/registry.h"
#include "threads/listing.h"
#include "threads/record.h"
#include "threads/source.h"

namespace tarnwick::runs {

// What a run's threads need of the application: the events, and whether the pages can take more
// output (none: never held back).
struct RunHooks {
    app::events::EmitEvent emit;
    std::function<bool(std::chrono::steady_clock::time_point deadline)> wait_for_room;
    // A run that ended with code 11 gets the engine run folder its launch marker names, when exactly
    // one does (the diagnosis area binds it; the runs area cannot reach it from here).
    std::function<std::optional<DossierBinding>(const fs::path& root, std::string_view marker,
                                                std::int32_t code)>
        bind_dossier;
};

struct StartRequest {
    std::string thread_id;
    RunKind kind = RunKind::drovik;
    std::optional<platform::PtySize> size;
    RunMode mode = RunMode::fresh;
    // The repository a chain works in; taken only in mode chain.
    std::optional<std::string> repo;
    std::optional<std::string> profile;
    bool rerun_approved = false;
};

struct EngineRunSetup {
    std::vector<std::string> searched;
    fs::path task_file;
    std::optional<std::string> executable;
    std::optional<std::string> profile;
    bool executable_missing = false;
    RunMode mode = RunMode::fresh;
};

// A run of mode chain, as the run start hands it to the run chain.
struct ChainHandover {
    threads::ThreadWithRoots loaded;
    std::optional<std::string> repo;
    std::optional<platform::PtySize> size;
    EngineRunSetup setup;
    bool rerun_approved = false;
};
// The run chain sits above this library: the assembly binds it. None: chain runs are refused.
using ChainRunStart = std::function<Result<RunRecord>(ChainHandover handover)>;

struct StartEnvironment {
    RunRegistry& runs;
    const threads::ThreadSource& threads;
    RunHooks hooks;
    // The folder of the running program (tarnwick-mcp is looked for there); none when unknown.
    std::function<std::optional<fs::path>()> program_dir;
    ChainRunStart chain;
};
Result<EngineRunSetup> engine_run_setup(RunKind kind, const std::string& thread_id, RunMode mode,
                                        const std::optional<std::string>& profile);

// The one governed root of the roots: governedRootMissing or governedRootAmbiguous otherwise.
Result<threads::Root> governed_root(const std::vector<threads::Root>& roots);

// The engine's account of a run folder (`show <folder> --json`, 10 s at most): its JSON object, none
// when it failed or answered no object.
std::optional<nlohmann::json> drovik_show_run(const std::string& executable, const fs::path& run_folder);
// The engine's outcome for a run folder (`show <folder> --json`, 10 s at most), none when it failed
// or answered nothing readable.
std::optional<std::string> drovik_show_outcome(const std::string& executable, const fs::path& run_folder);

// The worktree's branch, published to origin when it is not yet; refused on a detached head, on
// an integration branch and on a name that reads as an option.
Result<std::string> check_run_branch(const fs::path& worktree);

// run_start: the run record as the front end sees it.
Result<RunRecord> start_run(StartEnvironment& env, const StartRequest& request);

// What the starter of a run does once its process ended, after the exit is recorded and announced.
using RunEnded = std::function<void(std::optional<std::int32_t> code)>;

// The registry's end of a run: its launch closed (its folder bound when the code is 11), then the
// exit recorded. Answers the code as announced.
std::optional<std::int32_t> close_run(RunRegistry& runs, const RunHooks& hooks, std::uint64_t ordinal,
                                      std::optional<std::int32_t> code);

// Starts the command in a pseudo terminal and wires its output and end to the registry and the
// events. The hook of its end closes the launch of `marker` when one was reserved. A run whose
// starter ends it itself (the chain integrates its branch first) passes `finish`: it is called on
// the run's own thread with the process's code instead, and owns close_run and run_exit.
Result<std::shared_ptr<platform::Pty>> spawn_run_process(RunRegistry& runs, const RunHooks& hooks,
                                                         std::uint64_t ordinal, const std::string& thread_id,
                                                         RunKind kind, const RunCommand& command,
                                                         const fs::path& folder,
                                                         std::optional<platform::PtySize> size,
                                                         RunEnded ended = {}, RunEnded finish = {});

}  // namespace tarnwick::runs
