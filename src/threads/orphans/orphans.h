// Orphan worktrees: every slot under a project's .worktrees folder, with who still names it (the
// stored development, thread and project records), what holds it now (sessions, terminals, runs),
// its state on disk and in git, and whether it may go; and the removal of the slots the user ticked.
//
// Gone branches are never taken as merged here: a slot whose branch is gone, or whose HEAD is
// detached, may hold commits no branch keeps, so it is not offered ticked and its removal needs the
// unmerged confirmation. Nor is a folder git could not be asked about, or whose changes it could not
// list: what it holds is not known.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/poison_lock.h"
#include "git/orphans.h"
#include "projects/governance_cache.h"
#include "projects/state_store.h"
#include "threads/developments.h"
#include "threads/orphan_job.h"
#include "threads/record.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

inline constexpr std::string_view kOrphansProgress = "worktrees_orphans_progress";
inline constexpr std::string_view kOrphansFinished = "worktrees_orphans_finished";
inline constexpr std::string_view kLanePrefix = "TASK-";

// The stored records, read afresh for every report and every removal.
struct OwnerRecords {
    fs::path developments_folder;
    fs::path threads_folder;
    fs::path projects_folder;
    std::vector<Development> developments;
    std::vector<ThreadRecord> threads;
    std::vector<projects::MachineState> projects;   // by id
    std::vector<std::string> problems;              // "<file>: could not be read (<cause>)"
    std::set<std::string, std::less<>> thread_ids;  // readable and unreadable thread files alike
};

// Something alive that works in a folder: an agent session (id: its thread) or a plain terminal
// (id: its number).
struct HolderPlace {
    std::string id;
    fs::path folder;
};
struct LiveRun {
    std::string thread_id;
    std::string kind;  // "drovik" or "test"
    fs::path root;
};
struct LiveHolders {
    std::vector<HolderPlace> sessions;   // by thread id
    std::vector<HolderPlace> terminals;  // by number, then folder
    std::vector<LiveRun> runs;           // by thread id, then kind
};

enum class OrphanClass {
    live,
    closed_project,
    development_without_thread,
    lane_in_progress,
    lane_finished,
    unowned,
    unregistered,
    empty,
};
std::string_view orphan_class_name(OrphanClass value);

struct NamedBy {
    std::string kind;  // "thread" or "development"
    std::string id;
    std::string name;
    std::vector<std::string> project_ids;
    bool project_open = false;
};

struct HeldBy {
    std::string kind;  // "session", "editorTerminal" or "run"
    std::string thread_id;
    std::optional<std::string> run_kind;
};

// BranchStatus of the slot's branch; a gone branch is not merged here.
struct OrphanMerge {
    std::string repo;
    bool merged = false;
    std::uint64_t ahead = 0;
    std::optional<std::string> into;
    std::optional<std::string> unknown;
    bool gone = false;
};

struct OrphanWorktree {
    std::string path;
    std::string repo_dir;
    std::optional<std::string> repository;
    OrphanClass klass = OrphanClass::unregistered;
    std::optional<NamedBy> named_by;
    std::optional<bool> registered;
    bool has_git_file = false;
    bool holds_record = false;
    std::optional<std::string> branch;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool size_incomplete = false;
    std::optional<bool> dirty;
    std::optional<OrphanMerge> merge;
    std::vector<HeldBy> held_by;
    bool removable = false;
    bool preselected = false;
    std::vector<std::string> evidence;
};

struct RecordWithoutTree {
    std::string development_id;
    std::string name;
    std::string worktree;
    std::vector<std::string> project_ids;
    bool project_open = false;
};

struct OrphanReport {
    std::string project_id;
    std::string worktrees_root;
    std::vector<OrphanWorktree> worktrees;
    std::vector<RecordWithoutTree> records_without_tree;
    std::vector<git::IgnoredEntry> ignored;
};

// One step of progress: phase "classifying", "measuring" or "removing", the 0-based slot index, the
// number of slots of the pass, the slot.
struct OrphanProgress {
    std::string phase;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    fs::path path;
};
using OrphanProgressSink = std::function<void(const OrphanProgress&)>;

// What the engine's side tells of a slot's runs; the areas above the threads own both, and the
// assembly binds them.
struct OrphanRunTools {
    // The outcome the engine's show gives for a run folder ("APPROVED", ...); none when no engine is
    // found or its show failed.
    std::function<std::optional<std::string>(const fs::path& run_folder)> outcome;
    // Copies <worktree>/.drovik under <shelf>/<key>/<stamp>: each entry that could not be copied,
    // with its cause.
    using Failures = std::vector<std::pair<fs::path, std::string>>;
    std::function<Failures(const fs::path& worktree, const std::string& key, const fs::path& shelf)> preserve;
};

struct OrphanRemovalOutcome {
    bool ok = false;
    std::vector<std::string> removed;
    std::vector<std::string> left_behind;
    std::optional<std::string> refusal;
};

nlohmann::ordered_json to_json(const OrphanWorktree& slot);
nlohmann::ordered_json to_json(const OrphanReport& report);
nlohmann::ordered_json orphan_progress_json(std::string_view project_id, const OrphanProgress& step);
nlohmann::ordered_json orphan_outcome_json(std::string_view project_id, const OrphanRemovalOutcome& outcome);

// The project's root and its repositories: the root, its project file's externals, and the
// repositories its governance models name. projectMissing, projectNotOpen, or the store's error.
Result<OrphanScope> resolve_orphan_scope(projects::Cache& governance, std::string_view project_id);
// <root>/.worktrees.
fs::path scope_worktrees_folder(const OrphanScope& scope);
// The root entry's name when the path is <root>/.worktrees/<a root's name>/<slot>.
std::optional<std::string> managed_worktree_name(const OrphanScope& scope, const fs::path& path);

Result<OwnerRecords> read_owner_records(const fs::path& developments_folder, const fs::path& threads_folder,
                                        const fs::path& projects_folder);
// read_owner_records of the maker's and the data folder's stores.
Result<OwnerRecords> load_worktree_owner_records();

// A lane whose branch is integrated and whose run record holds an approved run is offered ticked
// only when `tools.outcome` says so.
OrphanWorktree classify_orphan_candidate(const OwnerRecords& records, const LiveHolders& holders,
                                         const git::SlotCandidate& candidate, const OrphanProgressSink& sink,
                                         const OrphanRunTools& tools = {});
std::vector<RecordWithoutTree> records_without_tree(const OwnerRecords& records, const OrphanScope& scope,
                                                    const fs::path& worktrees_folder);
OrphanReport build_orphan_report(const OrphanScope& scope, const OwnerRecords& records,
                                 const LiveHolders& holders, const OrphanProgressSink& sink,
                                 const OrphanRunTools& tools = {});

// Before a lane's slot goes: its whole .drovik shelved under <data folder>/runs/<branch, else the
// folder's name>/<stamp>. None when the slot may go, else why it stays.
std::optional<std::string> preserve_worktree_runs(const OrphanWorktree& slot, const fs::path& path,
                                                  const OrphanRunTools& tools);

// Stops one session or editor terminal holding a slot.
using StopHolder = std::function<Result<void>(const HeldBy& holder)>;

// Checks every path first and refuses the whole request at the first that may not go, touching
// nothing; then stops the holders, shelves a lane's run records and removes each slot (its branch is
// kept). Never fails.
OrphanRemovalOutcome execute_orphan_removal(const OrphanRemovalJob& job, const OwnerRecords& records,
                                            const LiveHolders& holders, const StopHolder& stop_holder,
                                            const OrphanProgressSink& sink, const OrphanRunTools& tools = {});

// The projects whose orphans are being removed: one job per project at a time.
class OrphansRemoving {
public:
    // orphansAlreadyRemoving when the project is there already; poisoned.
    Result<void> mark(std::string_view project_id);
    void unmark(std::string_view project_id);
    bool contains(std::string_view project_id);

private:
    app::Guarded<std::set<std::string, std::less<>>> ids_;
};

}  // namespace tarnwick::threads
