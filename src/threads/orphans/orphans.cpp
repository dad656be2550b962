/*
 * Finds the worktree folders of a project, works out who owns each and removes the ones that were
 * picked. The scope (the project's root and its repository names) and the owner records are read
 * first; both the report and the removal then pass each folder through classify_orphan_candidate,
 * which joins records, live holders and git facts into one OrphanWorktree. The report shows that
 * result, while the removal judges it with orphan_refusal before it deletes anything. Paths are
 * matched as text, so links are checked separately.
 */
#include "threads/orphans/orphans.h"

#include <algorithm>
#include <system_error>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/branch_names.h"
#include "git/paths.h"
#include "git/worktree.h"
#include "projects/project_file.h"
#include "threads/listing.h"

namespace tarnwick::threads {

namespace {

using git::path_display;
using git::same_path_text;
using nlohmann::ordered_json;

// Keeps the key in the JSON with null when there is no value, so a reader finds the same keys
// either way.
ordered_json optional_text(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The path is the folder or lies below it, compared as text ('\' as '/').
bool orphan_path_within(const fs::path& path, const fs::path& folder) {
    const auto key = git::path_text_key(path);
    const auto base = git::path_text_key(folder);
    // Without this test an empty folder would contain every absolute path: each key starts with
    // the empty text and has '/' at position 0.
    if (base.empty()) return false;
    // The character after the prefix must be a slash. Below /w/a, the path /w/a/src passes and
    // /w/ab does not, although both start with the same text.
    return key == base || (key.size() > base.size() && key.starts_with(base) && key[base.size()] == '/');
}

// A worktree slot knows its repository by folder name alone, so names must be unique. The first
// folder with a name keeps it and later ones are dropped without a word, which makes the order of
// the calls matter. A folder without a name, or with one that is not valid UTF-8, is skipped.
void push_root_unique(std::vector<RootEntry>& roots, const fs::path& folder) {
    auto name = git::folder_name(folder);
    if (!name || !app::is_valid_utf8(*name)) return;
    for (const auto& root : roots)
        if (same_path_text(root.name, *name)) return;
    roots.push_back({*name, folder});
}

// The projects that list one development or thread. The three vectors run in parallel: the same
// index in ids, files and open speaks of the same project.
struct ListingProjects {
    std::vector<std::string> ids;
    std::vector<std::string> files;
    std::vector<bool> open;
    bool any_open = false;
};

ListingProjects projects_listing(const OwnerRecords& records, std::string_view id, bool development) {
    ListingProjects out;
    for (const auto& state : records.projects) {
        // The flag chooses which list of the project is searched, since developments and threads
        // keep their ids apart.
        const auto& ids = development ? state.development_ids : state.thread_ids;
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
        out.ids.push_back(state.id);
        out.files.push_back(path_display(records.projects_folder / (state.id + ".json")));
        out.open.push_back(state.open);
        out.any_open = out.any_open || state.open;
    }
    return out;
}

void listing_evidence(const OwnerRecords& records, const ListingProjects& listing,
                      std::vector<std::string>& evidence) {
    // An empty result also states how many project records were read, so "nobody lists it" can be
    // told from "there was nothing to look in".
    if (listing.ids.empty()) {
        evidence.push_back("no record in " + path_display(records.projects_folder) + " lists it (" +
                           std::to_string(records.projects.size()) + " read)");
        return;
    }
    for (std::size_t i = 0; i < listing.ids.size(); ++i)
        evidence.push_back(listing.files[i] + ": lists it (" + (listing.open[i] ? "open" : "closed") + ")");
}

// Flattens the git answer into the fields the page reads. The last branch takes what is left as
// MergeUnknown, and std::get throws for anything else, so a new alternative of MergeState needs a
// branch of its own before it.
OrphanMerge orphan_merge_of(const fs::path& repo, const git::MergeState& state) {
    OrphanMerge merge{.repo = path_display(repo)};
    if (const auto* merged = std::get_if<git::MergedInto>(&state)) {
        merge.merged = true;
        merge.into = merged->trunk;
    } else if (const auto* ahead = std::get_if<git::AheadOf>(&state)) {
        merge.ahead = ahead->count;
    } else if (std::holds_alternative<git::BranchGone>(state)) {
        // Not merged: the commits may be in no branch any more.
        merge.gone = true;
        // merged is not set for a gone branch, so orphan_refusal still asks for confirmUnmerged;
        // this text is then the reason it shows in place of a commit count.
        merge.unknown = "the branch is gone from its repository, so its commits cannot be told integrated";
    } else {
        merge.unknown = std::get<git::MergeUnknown>(state).message;
    }
    return merge;
}

// The evidence line for the same states that orphan_merge_of turns into fields; a new state has to
// be added to both.
std::string branch_line(const std::optional<std::string>& branch,
                        const std::optional<git::MergeState>& state) {
    if (!state || !branch) return "branch: could not be checked (no branch, or no repository to ask)";
    if (const auto* merged = std::get_if<git::MergedInto>(&*state))
        return "branch " + *branch + ": contained in " + merged->trunk;
    if (const auto* ahead = std::get_if<git::AheadOf>(&*state))
        return "branch " + *branch + ": " + std::to_string(ahead->count) + " commits not integrated";
    if (std::holds_alternative<git::BranchGone>(*state))
        return "branch " + *branch + ": gone from its repository";
    return "branch " + *branch + ": could not be compared (" + std::get<git::MergeUnknown>(*state).message +
           ")";
}

}  // namespace

// These strings are the "class" values of the JSON, so changing one changes what the page
// receives. The switch has no default, which lets a compiler warn about an enumerator without a
// case; the return after it covers a value outside the enumeration.
std::string_view orphan_class_name(OrphanClass value) {
    switch (value) {
        case OrphanClass::live:
            return "live";
        case OrphanClass::closed_project:
            return "closedProject";
        case OrphanClass::development_without_thread:
            return "developmentWithoutThread";
        case OrphanClass::lane_in_progress:
            return "laneInProgress";
        case OrphanClass::lane_finished:
            return "laneFinished";
        case OrphanClass::unowned:
            return "unowned";
        case OrphanClass::unregistered:
            return "unregistered";
        case OrphanClass::empty:
            return "empty";
    }
    return "unregistered";
}

// ---- JSON ----

ordered_json to_json(const OrphanWorktree& slot) {
    // ordered_json keeps the keys in the order they are assigned here.
    ordered_json out;
    out["path"] = slot.path;
    out["repoDir"] = slot.repo_dir;
    out["repository"] = optional_text(slot.repository);
    out["class"] = orphan_class_name(slot.klass);
    if (slot.named_by) {
        out["namedBy"] = {{"kind", slot.named_by->kind},
                          {"id", slot.named_by->id},
                          {"name", slot.named_by->name},
                          {"projectIds", slot.named_by->project_ids},
                          {"projectOpen", slot.named_by->project_open}};
    } else {
        out["namedBy"] = nullptr;
    }
    // Three answers are possible: true, false, and null when git could not say. dirty below works
    // the same way, so null must not be read as false.
    out["registered"] = slot.registered ? ordered_json(*slot.registered) : ordered_json(nullptr);
    out["hasGitFile"] = slot.has_git_file;
    out["holdsRecord"] = slot.holds_record;
    out["branch"] = optional_text(slot.branch);
    out["files"] = slot.files;
    out["bytes"] = slot.bytes;
    out["sizeIncomplete"] = slot.size_incomplete;
    out["dirty"] = slot.dirty ? ordered_json(*slot.dirty) : ordered_json(nullptr);
    if (slot.merge) {
        out["merge"] = {{"repo", slot.merge->repo},
                        {"merged", slot.merge->merged},
                        {"ahead", slot.merge->ahead},
                        {"into", optional_text(slot.merge->into)},
                        {"unknown", optional_text(slot.merge->unknown)},
                        {"gone", slot.merge->gone}};
    } else {
        out["merge"] = nullptr;
    }
    auto held = ordered_json::array();
    for (const auto& holder : slot.held_by) {
        ordered_json item = {{"kind", holder.kind}, {"threadId", holder.thread_id}};
        // runKind is left out, not null, for a session or a terminal, because add_holders sets it
        // just for runs.
        if (holder.run_kind) item["runKind"] = *holder.run_kind;
        held.push_back(std::move(item));
    }
    out["heldBy"] = std::move(held);
    out["removable"] = slot.removable;
    out["preselected"] = slot.preselected;
    out["evidence"] = slot.evidence;
    return out;
}

ordered_json to_json(const OrphanReport& report) {
    ordered_json out;
    out["projectId"] = report.project_id;
    out["worktreesRoot"] = report.worktrees_root;
    auto slots = ordered_json::array();
    for (const auto& slot : report.worktrees) slots.push_back(to_json(slot));
    out["worktrees"] = std::move(slots);
    auto records = ordered_json::array();
    for (const auto& record : report.records_without_tree)
        records.push_back({{"developmentId", record.development_id},
                           {"name", record.name},
                           {"worktree", record.worktree},
                           {"projectIds", record.project_ids},
                           {"projectOpen", record.project_open}});
    out["recordsWithoutTree"] = std::move(records);
    auto ignored = ordered_json::array();
    for (const auto& entry : report.ignored) ignored.push_back({{"path", entry.path}, {"why", entry.why}});
    out["ignored"] = std::move(ignored);
    return out;
}

// done is the index of the folder being worked on and counts from 0, so the first of three gives
// done 0 and total 3.
ordered_json orphan_progress_json(std::string_view project_id, const OrphanProgress& step) {
    return {{"projectId", project_id},
            {"phase", step.phase},
            {"done", step.done},
            {"total", step.total},
            {"path", path_display(step.path)}};
}

ordered_json orphan_outcome_json(std::string_view project_id, const OrphanRemovalOutcome& outcome) {
    return {{"projectId", project_id},
            {"ok", outcome.ok},
            {"removed", outcome.removed},
            {"leftBehind", outcome.left_behind},
            {"refusal", optional_text(outcome.refusal)}};
}

// ---- scope ----

fs::path scope_worktrees_folder(const OrphanScope& scope) {
    return scope.root / std::string(git::worktrees_folder_name);
}

// Accepts only a path exactly two levels below the .worktrees folder. With the root /p/app and a
// repository lib, /p/app/.worktrees/lib/x gives "lib"; /p/app/.worktrees/lib and
// /p/app/.worktrees/lib/x/src give nothing, because their grandparent is another folder.
std::optional<std::string> managed_worktree_name(const OrphanScope& scope, const fs::path& path) {
    if (!git::folder_name(path)) return std::nullopt;
    auto parent = git::parent_folder(path);
    if (!parent) return std::nullopt;
    auto grandparent = git::parent_folder(*parent);
    if (!grandparent || !same_path_text(*grandparent, scope_worktrees_folder(scope))) return std::nullopt;
    auto parent_name = git::folder_name(*parent);
    if (!parent_name || !app::is_valid_utf8(*parent_name)) return std::nullopt;
    // Returns the scope's own spelling of the name and not the path's. execute_orphan_removal
    // relies on that when it later looks the repository up with a plain ==.
    for (const auto& root : scope.roots)
        if (same_path_text(root.name, *parent_name)) return root.name;
    return std::nullopt;
}

// Works out which repository names may appear under the project's .worktrees folder. The names
// come from the project's root, the externals its project file declares, and the repositories that
// the governance model of each of those folders lists. An unknown or closed project is an error.
Result<OrphanScope> resolve_orphan_scope(projects::Cache& governance, std::string_view project_id) {
    auto state = TRY(projects::load_project_state(project_id));
    if (!state) return std::unexpected(errors::project_missing(std::string(project_id)));
    if (!state->open) return std::unexpected(errors::project_not_open(std::string(project_id)));
    OrphanScope scope{.project_id = std::string(project_id), .root = state->root, .roots = {}};

    // The root goes first, so on equal folder names it wins over an external or a repository of a
    // model. If the project file cannot be read, it stays the only candidate.
    std::vector<fs::path> candidates{scope.root};
    if (auto declared = projects::read_project_file(scope.root)) {
        for (const auto& external : declared->externals) {
            if (projects::is_absolute_path_text(external.path))
                candidates.emplace_back(external.path);
            else
                candidates.push_back(scope.root / external.path);
        }
    }
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (!fs::is_directory(candidate, ec)) continue;
        // The folder is named before its model is read, so a failing or absent model costs only
        // the repositories that model would have added.
        push_root_unique(scope.roots, candidate);
        auto model = projects::governance_model_cached(governance, candidate.string());
        if (!model) {
            app::log_error("[worktrees] the model of " + path_display(candidate) +
                           " could not be read; its repositories are not named: " + model.error().message());
            continue;
        }
        // The model may be absent or not an object; both mean there is nothing more to name. Each
        // field below is checked for its type first, since get<std::string> throws on a value of
        // another type.
        if (!*model || !(*model)->is_object()) continue;
        const auto& json = **model;
        if (auto it = json.find("root");
            it != json.end() && it->is_string() && !it->get<std::string>().empty())
            push_root_unique(scope.roots, fs::path(it->get<std::string>()));
        if (auto repos = json.find("repositories"); repos != json.end() && repos->is_array())
            for (const auto& repo : *repos)
                if (repo.is_object())
                    if (auto path = repo.find("path");
                        path != repo.end() && path->is_string() && !path->get<std::string>().empty())
                        push_root_unique(scope.roots, fs::path(path->get<std::string>()));
    }
    return scope;
}

// ---- records ----

Result<OwnerRecords> read_owner_records(const fs::path& developments_folder, const fs::path& threads_folder,
                                        const fs::path& projects_folder) {
    // Gathers what can own a worktree. A folder that cannot be listed fails the whole read,
    // because its missing records would make owned worktrees look ownerless; a single bad file is
    // noted in problems and the rest still counts.
    OwnerRecords records{.developments_folder = developments_folder,
                         .threads_folder = threads_folder,
                         .projects_folder = projects_folder};
    auto developments = list_developments(developments_folder);
    if (!developments)
        return std::unexpected(
            errors::catalog_unreadable(path_display(developments_folder), developments.error().message()));
    records.developments = std::move(developments->developments);
    auto threads = list_threads_sorted(threads_folder);
    if (!threads)
        return std::unexpected(
            errors::catalog_unreadable(path_display(threads_folder), threads.error().message()));
    records.threads = std::move(threads->threads);

    // These notes are later copied into the evidence of each worktree, since an unread record
    // might be the one that names it.
    for (const auto& problem : developments->problems)
        records.problems.push_back(problem.path + ": could not be read (" + problem.message + ")");
    for (const auto& problem : threads->unreadable)
        records.problems.push_back(problem.path + ": could not be read (" + problem.reason + ")");
    for (const auto& thread : records.threads) records.thread_ids.insert(thread.id);
    // A thread file that exists but cannot be read still counts as present. Otherwise a
    // development whose only role-thread has a damaged record would be classed as
    // developmentWithoutThread. The id here is the file name without .json.
    for (const auto& problem : threads->unreadable) records.thread_ids.insert(problem.id);

    std::error_code ec;
    fs::directory_iterator it(projects_folder, ec);
    // A projects folder that does not exist yet means no projects; other errors would hide owners
    // and end the read.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected(errors::catalog_unreadable(path_display(projects_folder), ec.message()));
    if (!ec) {
        // When increment fails it sets ec and turns the iterator into the end iterator, so the
        // loop can stop early and look complete. The check after the loop is what tells a broken
        // listing from a finished one.
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            if (it->path().extension() != ".json") continue;
            auto text = app::read_stored_file(it->path());
            if (!text) {
                records.problems.push_back(path_display(it->path()) + ": could not be read (" +
                                           text.error().message() + ")");
                continue;
            }
            auto state = projects::parse_machine_state(*text);
            if (!state) {
                records.problems.push_back(path_display(it->path()) + ": could not be read (" +
                                           state.error().message() + ")");
                continue;
            }
            records.projects.push_back(std::move(*state));
        }
        if (ec)
            return std::unexpected(errors::catalog_unreadable(path_display(projects_folder), ec.message()));
    }
    // A directory is listed in no set order; sorting by id keeps the project ids and evidence
    // lines of the report the same from one run to the next.
    std::stable_sort(records.projects.begin(), records.projects.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    return records;
}

Result<OwnerRecords> load_worktree_owner_records() {
    auto developments = TRY(app::developments_dir());
    auto threads = TRY(app::threads_dir());
    auto projects = TRY(projects::projects_folder());
    return read_owner_records(developments, threads, projects);
}

// ---- classification ----

namespace {

// The first development whose roots name the worktree, or none.
const Development* development_naming(const OwnerRecords& records, const fs::path& path) {
    // The pointer returned points into records and is good only as long as records lives and its
    // developments are not changed. The copy made by value_or lives just for the loop, so a root
    // must not be returned from here.
    for (const auto& each : records.developments)
        for (const auto& root : each.roots.value_or(std::vector<DevelopmentRoot>{}))
            if (same_path_text(root.worktree, path)) return &each;
    return nullptr;
}

// The first thread whose own roots name the worktree, or none.
const ThreadRecord* thread_naming(const OwnerRecords& records, const fs::path& path) {
    for (const auto& each : records.threads)
        for (const auto& root : each.roots)
            if (same_path_text(root.worktree, path)) return &each;
    return nullptr;
}

// The sessions, terminals and runs in the worktree added to its holders; the first live run, or none.
const LiveRun* add_holders(const LiveHolders& holders, const fs::path& path, std::vector<HeldBy>& held_by) {
    // A holder counts when it works in the worktree or anywhere below it, so a terminal opened in
    // a subfolder holds the whole slot.
    for (const auto& session : holders.sessions)
        if (orphan_path_within(session.folder, path)) held_by.push_back({"session", session.id, {}});
    for (const auto& terminal : holders.terminals)
        if (orphan_path_within(terminal.folder, path)) held_by.push_back({"editorTerminal", terminal.id, {}});
    const LiveRun* live_run = nullptr;
    for (const auto& run : holders.runs)
        if (orphan_path_within(run.root, path)) {
            held_by.push_back({"run", run.thread_id, run.kind});
            // Only the first live run is returned, but all of them are in held_by. The pointer
            // points into holders.runs.
            if (!live_run) live_run = &run;
        }
    return live_run;
}

// Whether the worktree goes ticked in the report.
bool preselected(const OrphanWorktree& slot, const git::SlotGitFacts& facts, const OrphanRunTools& tools) {
    switch (slot.klass) {
        case OrphanClass::empty:
            return true;
        case OrphanClass::unregistered:
            // This class also holds folders git could not be asked about. Both questions must have
            // been answered before the slot is ticked.
            return slot.registered.has_value() && slot.dirty.has_value();
        case OrphanClass::live:
        case OrphanClass::lane_in_progress:
            return false;
        default: {
            // dirty is optional, and an empty optional never equals false, so an unknown state is
            // not taken as unchanged. A gone branch fails here too, because its merge is not
            // marked merged.
            const bool clean =
                slot.held_by.empty() && slot.dirty == false && slot.merge && slot.merge->merged;
            // Past this line the slot holds a run record, and so facts.run_record has a value to
            // dereference: classify_orphan_candidate sets holds_record from it.
            if (!clean || !slot.holds_record) return clean;
            // A record of runs goes ticked only from a lane the engine says was approved.
            return slot.klass == OrphanClass::lane_finished && tools.outcome &&
                   tools.outcome(*facts.run_record) == "APPROVED";
        }
    }
}

}  // namespace

// Decides the class of one folder by the first rule that applies: a development that names it, a
// thread that names it, the lane prefix of its folder name, and last what git and the disk say.
// Each step leaves a line of evidence, so the page can show why. The same function serves the
// report and the check before a removal, so a changed rule changes both.
OrphanWorktree classify_orphan_candidate(const OwnerRecords& records, const LiveHolders& holders,
                                         const git::SlotCandidate& candidate, const OrphanProgressSink& sink,
                                         const OrphanRunTools& tools) {
    OrphanWorktree slot;
    slot.path = path_display(candidate.path);
    slot.repo_dir = candidate.repo_dir;
    if (sink) sink({"classifying", 0, 0, candidate.path});
    auto& evidence = slot.evidence;

    const Development* development = development_naming(records, candidate.path);
    // The thread is looked up only when no development names the folder, so the two never compete
    // for named_by and klass.
    const ThreadRecord* thread = development ? nullptr : thread_naming(records, candidate.path);

    bool any_role_thread = false;
    std::vector<fs::path> ignored_changes;
    std::optional<OrphanClass> klass;
    if (development) {
        const auto listing = projects_listing(records, development->id, true);
        slot.named_by =
            NamedBy{"development", development->id, development->name, listing.ids, listing.any_open};
        evidence.push_back(path_display(records.developments_folder / (development->id + ".json")) +
                           ": names it in roots[]");
        const auto& role_threads = development->threads.value_or(std::vector<DevelopmentThread>{});
        if (role_threads.empty()) evidence.push_back("the development declares no role-thread");
        for (const auto& role : role_threads) {
            // Checked against thread_ids and not the parsed threads, so that unreadable records
            // are counted as well.
            const bool present = records.thread_ids.contains(role.id);
            any_role_thread = any_role_thread || present;
            evidence.push_back(path_display(records.threads_folder / (role.id + ".json")) + ": " +
                               (present ? "present" : "absent"));
            if (role.instructions) ignored_changes.emplace_back(*role.instructions);
        }
        listing_evidence(records, listing, evidence);
        // One role-thread on disk is enough to go on to the projects. Then one open project that
        // lists the development makes it live; if none is open, or none lists it, it is
        // closedProject.
        if (!any_role_thread)
            klass = OrphanClass::development_without_thread;
        else
            klass = listing.any_open ? OrphanClass::live : OrphanClass::closed_project;
    } else {
        evidence.push_back("no development in " + path_display(records.developments_folder) + " names it (" +
                           std::to_string(records.developments.size()) + " read)");
    }
    if (thread) {
        const auto listing = projects_listing(records, thread->id, false);
        slot.named_by = NamedBy{"thread", thread->id, thread->name, listing.ids, listing.any_open};
        evidence.push_back(path_display(records.threads_folder / (thread->id + ".json")) +
                           ": names it in roots[] (a record from before ADR-028, with roots of its own)");
        listing_evidence(records, listing, evidence);
        // Unlike a development, a thread that no project lists counts as live, which keeps its
        // worktree from being removed.
        klass = (listing.any_open || listing.ids.empty()) ? OrphanClass::live : OrphanClass::closed_project;
    } else if (!development) {
        evidence.push_back("no thread in " + path_display(records.threads_folder) + " names it (" +
                           std::to_string(records.threads.size()) + " read)");
    }
    for (const auto& problem : records.problems) evidence.push_back(problem);

    const auto facts = git::read_slot_facts(candidate.path, ignored_changes);
    // Maps the three answers to an optional: yes to true, no to false, and unknown to no value,
    // never to false.
    slot.registered = facts.registered == git::OptionalBool::unknown
                          ? std::nullopt
                          : std::optional<bool>(facts.registered == git::OptionalBool::yes);
    if (facts.repository) slot.repository = path_display(*facts.repository);
    slot.has_git_file = facts.has_git_file;
    slot.holds_record = facts.run_record.has_value();
    slot.branch = facts.branch;
    slot.dirty = facts.dirty;
    if (facts.merge && facts.repository) slot.merge = orphan_merge_of(*facts.repository, *facts.merge);

    const std::string asked = "git worktree list --porcelain from " + slot.path;
    // A yes has to come with a repository, because slot.repository is dereferenced in this branch.
    if (facts.registered == git::OptionalBool::yes)
        evidence.push_back(asked + ": registered by " + *slot.repository);
    else if (facts.registered == git::OptionalBool::no)
        evidence.push_back(asked + ": not registered");
    else
        evidence.push_back(asked + ": could not be asked");
    if (facts.has_git_file) evidence.push_back(path_display(candidate.path / ".git") + ": present");

    // Holders are collected for each class, since a session or a run can sit in a folder that no
    // record names.
    const LiveRun* live_run = add_holders(holders, candidate.path, slot.held_by);

    const auto folder = git::folder_name(candidate.path).value_or("");
    // The prefix counts only when no development or thread has claimed the folder; a named one
    // keeps the class its record gave it.
    if (!klass && folder.starts_with(kLanePrefix)) {
        evidence.push_back(std::string("the folder starts with ") + std::string(kLanePrefix) +
                           ": a lane of the chain (SPEC-CORE-031 §3.1bis)");
        if (live_run)
            evidence.push_back("RunRegistry: a live " + live_run->kind + " of thread " + live_run->thread_id +
                               " runs in it");
        else
            evidence.push_back("RunRegistry: no live run in it");
        if (facts.run_record)
            evidence.push_back(path_display(*facts.run_record) + ": present");
        else
            evidence.push_back(path_display(candidate.path / ".drovik") + ": no run record");
        evidence.push_back(branch_line(facts.branch, facts.merge));
        // A gone branch counts as integrated for the class, although orphan_merge_of does not
        // report it as merged.
        const bool integrated = facts.merge && (std::holds_alternative<git::MergedInto>(*facts.merge) ||
                                                std::holds_alternative<git::BranchGone>(*facts.merge));
        // A live run always means in progress. Without one, a run record with 3 commits ahead is
        // laneInProgress, and the same record with its branch merged is laneFinished. A lane
        // without a run record is finished even when commits are ahead, and a record whose merge
        // state is missing stays in progress.
        klass = (live_run || (facts.run_record && !integrated)) ? OrphanClass::lane_in_progress
                                                                : OrphanClass::lane_finished;
    }
    if (!klass) {
        // A folder git could not be asked about lands in the else branch with those it does not
        // know; slot.registered keeps the two apart.
        if (facts.registered == git::OptionalBool::yes)
            klass = OrphanClass::unowned;
        else
            klass = facts.empty ? OrphanClass::empty : OrphanClass::unregistered;
    }
    slot.klass = *klass;
    if (facts.empty) evidence.push_back("no entries");

    // An empty folder is not measured, so no "measuring" step is announced for it.
    if (!facts.empty) {
        if (sink) sink({"measuring", 0, 0, candidate.path});
        const auto size = git::measure_tree_size(candidate.path);
        slot.files = size.files;
        slot.bytes = size.bytes;
        slot.size_incomplete = size.incomplete;
    }

    // A live run blocks the removal whatever the class. A laneInProgress without one stays
    // removable, but orphan_refusal then asks for confirmAbandonRun.
    slot.removable = slot.klass != OrphanClass::live && live_run == nullptr;
    // Has to come last, as it reads the class, holders, dirt and merge filled in above.
    slot.preselected = preselected(slot, facts, tools);
    return slot;
}

// The reverse search: developments whose record names a worktree that is not on disk. There is one
// row for each missing root, so a development with two missing worktrees appears twice.
std::vector<RecordWithoutTree> records_without_tree(const OwnerRecords& records, const OrphanScope& scope,
                                                    const fs::path& worktrees_folder) {
    std::vector<RecordWithoutTree> out;
    for (const auto& development : records.developments) {
        const auto listing = projects_listing(records, development.id, true);
        bool listed_by_scope = false;
        // Projects are matched by root folder and not by id, so any record with this root that
        // lists the development ties it to the scope.
        for (const auto& state : records.projects)
            if (same_path_text(state.root, scope.root) &&
                std::find(state.development_ids.begin(), state.development_ids.end(), development.id) !=
                    state.development_ids.end())
                listed_by_scope = true;
        for (const auto& root : development.roots.value_or(std::vector<DevelopmentRoot>{})) {
            std::error_code ec;
            const auto status = fs::symlink_status(root.worktree, ec);
            // A root is skipped only when something was found at its path. A link counts as found
            // even if its target is gone, since symlink_status does not follow it.
            if (!ec && status.type() != fs::file_type::not_found) continue;
            // A missing worktree concerns this project if the project lists the development or the
            // path lies in its own .worktrees folder; others belong to some other project's
            // report.
            if (!listed_by_scope && !orphan_path_within(root.worktree, worktrees_folder)) continue;
            out.push_back({development.id, development.name, root.worktree, listing.ids, listing.any_open});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.development_id != b.development_id ? a.development_id < b.development_id
                                                    : a.worktree < b.worktree;
    });
    return out;
}

// Scans the slots of the known repositories, classifies each and adds the records that have no
// tree. It changes nothing on disk, and holders and records are a snapshot taken by the caller.
OrphanReport build_orphan_report(const OrphanScope& scope, const OwnerRecords& records,
                                 const LiveHolders& holders, const OrphanProgressSink& sink,
                                 const OrphanRunTools& tools) {
    const auto worktrees = scope_worktrees_folder(scope);
    std::vector<std::string> names;
    for (const auto& root : scope.roots) names.push_back(root.name);
    auto scan = git::scan_worktree_slots(worktrees, names);

    OrphanReport report{.project_id = scope.project_id, .worktrees_root = path_display(worktrees)};
    const auto total = scan.candidates.size();
    for (std::size_t i = 0; i < total; ++i) {
        const auto& candidate = scan.candidates[i];
        report.worktrees.push_back(classify_orphan_candidate(
            records, holders, candidate,
            [&](const OrphanProgress& step) {
                // classify_orphan_candidate knows nothing of the whole and reports 0 of 0; the
                // real position is put in here. While the second of three folders is measured, the
                // caller gets "measuring", 1 of 3.
                if (sink) sink({step.phase, i, total, candidate.path});
            },
            tools));
    }
    std::stable_sort(report.worktrees.begin(), report.worktrees.end(),
                     [](const auto& a, const auto& b) { return a.path < b.path; });
    report.records_without_tree = records_without_tree(records, scope, worktrees);
    report.ignored = std::move(scan.ignored);
    return report;
}

// ---- removal ----

namespace {

// Why a checked slot may not go, or nothing.
std::optional<std::string> orphan_refusal(const OrphanRemovalJob& job, const OrphanWorktree& slot) {
    // The checks return the first reason that applies. The live class and a live run come first
    // because no confirmation lifts them; after them each question has its own flag, so agreeing
    // to one does not agree to another.
    const auto& path = slot.path;
    if (slot.klass == OrphanClass::live)
        return path + ": it is " + std::string(orphan_class_name(slot.klass)) + " and cannot be removed";
    for (const auto& holder : slot.held_by)
        if (holder.kind == "run")
            return path + ": a live " + holder.run_kind.value_or("run") + " of thread " + holder.thread_id +
                   " runs in it; stopping a run is the user's gesture, not this one's";
    // The lane here has no live run, since that was refused above; what would be lost is a run
    // that could still be resumed.
    if (slot.klass == OrphanClass::lane_in_progress && !job.confirm_abandon_run)
        return path + ": it is laneInProgress and holds a resumable run, and confirmAbandonRun was not given";
    if (slot.dirty == true && !job.confirm_dirty)
        return path + ": it has uncommitted changes and confirmDirty was not given";
    if (slot.merge && !slot.merge->merged && !job.confirm_unmerged) {
        // A set unknown text wins over the count, which says nothing when the comparison failed or
        // the branch is gone. Otherwise the reason reads, for example, "3 commits not integrated".
        const auto why = slot.merge->unknown ? "could not be checked: " + *slot.merge->unknown
                                             : std::to_string(slot.merge->ahead) + " commits not integrated";
        return path + ": its branch has work main does not have (" + why +
               ") and confirmUnmerged was not given";
    }
    for (const auto& holder : slot.held_by)
        if (holder.kind != "run" && !job.confirm_stop_sessions)
            return path + ": the " + (holder.kind == "session" ? "session" : "editor terminal") +
                   " of thread " + holder.thread_id + " works in it and confirmStopSessions was not given";
    return std::nullopt;
}

// A link where the project's .worktrees folder or a repository's folder in it should be: a slot
// named through it is somewhere else.
bool reached_through_link(const OrphanScope& scope, const fs::path& slot) {
    // managed_worktree_name compares text and cannot see links, so the two folders above the slot
    // are looked at on disk here. The slot itself is checked by the caller.
    const auto repo_folder = git::parent_folder(slot);
    for (const auto& folder : {scope_worktrees_folder(scope), repo_folder.value_or(fs::path{})}) {
        std::error_code ec;
        if (!folder.empty() && fs::is_symlink(fs::symlink_status(folder, ec))) return true;
    }
    return false;
}

}  // namespace

// Copies the run records of a lane to the shelf before its tree goes. Nothing returned means the
// tree may be removed, either because all was copied or because there was no record folder; a text
// is the reason it has to stay.
std::optional<std::string> preserve_worktree_runs(const OrphanWorktree& slot, const fs::path& path,
                                                  const OrphanRunTools& tools) {
    auto data = app::ui_state_dir();
    if (!data) return "the shelf for runs could not be resolved: " + data.error().message();
    std::error_code ec;
    // symlink_status does not follow links, so a link called .drovik is not taken for a record
    // folder and nothing is copied from it.
    if (!fs::is_directory(fs::symlink_status(path / ".drovik", ec))) return std::nullopt;
    // The branch name is preferred, and the folder name stands in when there is no branch.
    const std::string key = slot.branch.value_or(git::folder_name(path).value_or(""));
    // The key becomes folders below the shelf: a branch git took, or one plain name.
    if (key.empty() || (!git::is_allowed_branch_name(key) && !app::is_single_component(key)))
        return "its run's record was not fully preserved, so the tree stays: '" + key +
               "' cannot name a shelf for runs";
    if (!tools.preserve)
        return std::string(
            "its run's record was not fully preserved, so the tree stays: nothing here copies it");
    // Even one entry that could not be copied keeps the tree, because removing it would destroy
    // the only copy. All failures are joined into one text so that they can be dealt with
    // together.
    const auto failures = tools.preserve(path, key, *data / "runs");
    if (failures.empty()) return std::nullopt;
    std::string listed;
    for (const auto& [entry, cause] : failures) {
        if (!listed.empty()) listed += "; ";
        listed += path_display(entry) + " (" + cause + ")";
    }
    return "its run's record was not fully preserved, so the tree stays: " + listed;
}

// Works in two passes. The first checks all paths and refuses the whole job at the first problem,
// while nothing has been stopped or deleted yet. The second acts on one slot after another, and a
// failure there leaves just that slot behind and goes on with the next.
OrphanRemovalOutcome execute_orphan_removal(const OrphanRemovalJob& job, const OwnerRecords& records,
                                            const LiveHolders& holders, const StopHolder& stop_holder,
                                            const OrphanProgressSink& sink, const OrphanRunTools& tools) {
    OrphanRemovalOutcome outcome;
    std::vector<OrphanWorktree> checked;
    // Overwrites the outcome as a whole, so a refused job reports no path as removed or left
    // behind.
    auto refuse = [&](std::string reason) {
        outcome = {.ok = false, .removed = {}, .left_behind = {}, .refusal = std::move(reason)};
        return outcome;
    };
    for (const auto& text : job.paths) {
        const fs::path path(text);
        // The paths were checked when the job was queued, but the disk may have changed since, so
        // name, links and existence are all checked again.
        auto repo_dir = managed_worktree_name(job.scope, path);
        if (!repo_dir || reached_through_link(job.scope, path))
            return refuse(text + ": it is not a worktree slot of this project");
        std::error_code ec;
        const auto status = fs::symlink_status(path, ec);
        if (ec || status.type() == fs::file_type::not_found)
            return refuse(text + ": it is no longer on disk (someone got there first)");
        // The scan never offers a link; one named here would lead git and the walk elsewhere.
        if (fs::is_symlink(status))
            return refuse(text + ": a link in the place of a slot: not entered (D-3)");
        // Classified afresh, so an owner or a run that appeared after the report was shown is
        // noticed. No sink or tools are passed: the checks are not announced, and the tick that
        // depends on the tools plays no part in a removal.
        auto slot = classify_orphan_candidate(records, holders, {*repo_dir, path}, {});
        // The outcome names the path just as the page sent it, so the page can match it, and the
        // second pass builds from it the same path that was checked.
        slot.path = text;
        if (auto reason = orphan_refusal(job, slot)) return refuse(std::move(*reason));
        checked.push_back(std::move(slot));
    }

    for (std::size_t i = 0; i < checked.size(); ++i) {
        const auto& slot = checked[i];
        const fs::path path(slot.path);
        if (sink) sink({"removing", i, checked.size(), path});
        // A continue inside the loop over the holders would only go to the next holder; the flag
        // carries the decision out to the loop over the slots.
        bool stays = false;
        for (const auto& holder : slot.held_by) {
            // orphan_refusal has already turned away a slot with a live run, so what is stopped
            // here are sessions and editor terminals.
            if (holder.kind == "run") continue;
            auto stopped = stop_holder ? stop_holder(holder) : Result<void>{};
            if (!stopped) {
                outcome.left_behind.push_back(slot.path + " (" + stopped.error().message() + ")");
                stays = true;
                break;
            }
        }
        if (stays) continue;
        // The repository that git reported is used first. A folder git does not know has none, and
        // then the repository whose name equals the parent folder's takes its place; if no name
        // fits, the slot stays.
        std::optional<fs::path> repository;
        if (slot.repository) repository = fs::path(*slot.repository);
        if (!repository)
            for (const auto& root : job.scope.roots)
                if (root.name == slot.repo_dir) repository = root.path;
        if (!repository) {
            outcome.left_behind.push_back(slot.path + " (no repository of this project is called '" +
                                          slot.repo_dir + "')");
            continue;
        }
        // Must run before the removal, which takes the run record with it. Other classes go
        // without a copy.
        if (slot.klass == OrphanClass::lane_in_progress)
            if (auto reason = preserve_worktree_runs(slot, path, tools)) {
                outcome.left_behind.push_back(slot.path + " (" + *reason + ")");
                continue;
            }
        // A slot counts as removed only when nothing is left over. A removal that leaves two
        // entries adds two lines to left_behind and none to removed.
        const auto leftovers = git::remove_owned_worktree(*repository, path);
        for (const auto& leftover : leftovers) outcome.left_behind.push_back(leftover.text);
        if (leftovers.empty()) outcome.removed.push_back(slot.path);
    }
    // An empty list of paths also ends here as ok, with nothing removed.
    outcome.ok = outcome.left_behind.empty();
    return outcome;
}

// ---- the removing set ----

Result<void> OrphansRemoving::mark(std::string_view project_id) {
    // The test and the insertion are one change call: emplace reports false when the id was there
    // already, so no separate lookup can fall out of step with it.
    auto inserted = TRY(ids_.change([&](auto& ids) { return ids.emplace(project_id).second; }));
    if (!inserted) return std::unexpected(errors::orphans_already_removing(std::string(project_id)));
    return {};
}

void OrphansRemoving::unmark(std::string_view project_id) {
    // An id that is not in the set is no error, so unmark may be called twice.
    ignore_failure(ids_.change([&](auto& ids) {
        if (auto it = ids.find(project_id); it != ids.end()) ids.erase(it);
    }),
                   "a poisoned set marks nothing any more");
}

bool OrphansRemoving::contains(std::string_view project_id) {
    auto found = ids_.use([&](const auto& ids) { return ids.contains(project_id); });
    // When the set cannot be read the answer is false, the same as for a project that is not
    // marked.
    return found && *found;
}

}  // namespace tarnwick::threads
