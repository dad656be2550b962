/*
 * Works out which folders belong to a project's threads and uses that answer both to report and to
 * end what runs there. project_thread_worktrees joins the project's stored thread ids with the
 * thread registry and the development records. project_live_work and stop_project_live_work start
 * from its list: sessions, runs, processes and builds are matched by thread id, terminals by the
 * folder they run in. known_repository_paths stands apart and gathers folders across all projects,
 * threads and developments.
 */
#include "app/project_work.h"

#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "projects/state_store.h"
#include "sessions/operations.h"
#include "term/control.h"
#include "threads/developments.h"
#include "threads/listing.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;

// True for the root itself and for what lies below it. The character after the prefix must be a
// separator, so that with root /a/b the folder /a/b/c counts, while /a/bc does not: its character
// at index 4 is 'c'. A root that already ends in a slash, such as "/", needs no further separator.
bool is_under(const fs::path& folder, const fs::path& root) {
    const std::string f = normalize_path(folder).string(), r = normalize_path(root).string();
    return f == r || (f.size() > r.size() && f.starts_with(r) && (r.ends_with('/') || f[r.size()] == '/'));
}

// Tells whether a terminal's working directory lies in one of the folders. Empty folders are
// passed over, because an empty root is a prefix of every path and its separator test would accept
// every absolute one.
bool has_terminal_under(const term::TerminalRegistry& terminals, const std::vector<fs::path>& folders) {
    bool found = false;
    // Looked at under the table's lock; nothing is taken out.
    terminals.table().remove_if([&](const term::Terminal& terminal) {
        for (const auto& folder : folders)
            if (!folder.empty() && is_under(terminal.cwd, folder)) found = true;
        // This is the answer of a removal predicate: true would drop the terminal from the table.
        return false;
    });
    return found;
}

}  // namespace

// A thread's own worktrees come first and its development's are added to them, without removing
// duplicates. A thread with no worktree still gets an entry, since the callers also need its id.
Result<std::vector<std::pair<std::string, std::vector<fs::path>>>> project_thread_worktrees(
    const threads::ThreadRegistry& threads, std::string_view project_id) {
    std::vector<std::pair<std::string, std::vector<fs::path>>> out;
    auto state = TRY(projects::load_project_state(project_id));
    // A project with no stored state has no threads, which is an empty answer and not a failure.
    if (!state) return out;
    auto listed = TRY(threads.list_threads());
    // Not unwrapped with TRY: without this folder, or with a development record that cannot be
    // read, the thread is still listed with its own worktrees.
    auto developments = developments_dir();
    for (const auto& id : state->thread_ids) {
        for (const auto& thread : listed) {
            if (thread.id != id) continue;
            std::vector<fs::path> worktrees;
            for (const auto& root : thread.roots) worktrees.emplace_back(root.worktree);
            if (thread.development_id && developments) {
                if (auto development = threads::read_development(*developments, *thread.development_id))
                    for (const auto& root :
                         development->roots.value_or(std::vector<threads::DevelopmentRoot>{}))
                        worktrees.emplace_back(root.worktree);
            }
            out.emplace_back(id, std::move(worktrees));
        }
    }
    return out;
}

// One thread can add several entries, one for each thing it has running, and a null process or
// build manager leaves its kind out. A failure to list the threads is passed on, so it cannot be
// mistaken for a project with nothing running.
Result<projects::LiveWork> project_live_work(const threads::ThreadRegistry& threads,
                                             const term::TerminalRegistry& terminals,
                                             sessions::SessionRegistry& sessions,
                                             const runs::RunRegistry& runs, std::string_view project_id,
                                             const runconfig::ProcessManager* processes,
                                             const buildproject::BuildManager* builds) {
    // The refusal names what runs as the user knows it: the thread's name, and its id after it, so
    // two threads of one name stay apart.
    const auto named = [&threads](const std::string& id) {
        // A failed lookup or an empty name gives "a thread (id)", so the entry still points to its
        // thread.
        auto thread = threads.get_thread(id);
        return (thread && !thread->name.empty() ? "\u201c" + thread->name + "\u201d"
                                                : std::string("a thread")) +
               " (" + id + ")";
    };
    projects::LiveWork live;
    // Taken once before the loop, so every thread is compared with the same set of runs.
    const auto live_runs = runs.live_runs();
    for (const auto& [id, worktrees] : TRY(project_thread_worktrees(threads, project_id))) {
        if (sessions.exists(id)) live.sessions.push_back("the agent of " + named(id));
        for (const auto& run : live_runs)
            if (run.thread_id == id)
                live.runs.push_back(
                    (run.kind == runs::RunKind::drovik ? "an engine run of " : "a specification test of ") +
                    named(id));
        if (processes && processes->running_count(id) > 0)
            live.runs.push_back("a run configuration of " + named(id));
        if (builds && builds->is_building(id)) live.runs.push_back("a build of " + named(id));
        if (has_terminal_under(terminals, worktrees)) live.terminals.push_back("a terminal of " + named(id));
    }
    return live;
}

// Has no result to give: when the threads cannot be listed it returns with nothing stopped. Ids
// and folders are collected before the first stop, so all the steps work on the same threads.
void stop_project_live_work(const threads::ThreadRegistry& threads, const term::TerminalRegistry& terminals,
                            sessions::Context& sessions, runs::RunRegistry& runs, std::string_view project_id,
                            runconfig::ProcessManager* processes, buildproject::BuildManager* builds) {
    auto listed = project_thread_worktrees(threads, project_id);
    if (!listed) return;
    std::vector<std::string> ids;
    std::vector<fs::path> folders;
    for (const auto& [id, worktrees] : *listed) {
        ids.push_back(id);
        folders.insert(folders.end(), worktrees.begin(), worktrees.end());
    }
    term::stop_terminals_under(terminals, folders);
    sessions::stop_threads_sessions(sessions, ids);
    // A kill names one thread and one kind of run, so both kinds are tried for each thread.
    for (const auto& id : ids)
        for (auto kind : {runs::RunKind::drovik, runs::RunKind::test})
            ignore_failure(runs.kill(id, kind), "only a poisoned registry refuses, and it ends nothing more");
    if (processes)
        for (const auto& id : ids) processes->kill_thread_processes(id);
    // The five-second limit is for each thread in turn, not for the whole project: with three
    // threads the limits add up to 15 seconds.
    if (builds)
        for (const auto& id : ids) (void)builds->stop_thread_build_and_wait(id, std::chrono::seconds(5));
}

// A folder named by several records appears several times. Unlike in project_thread_worktrees, a
// thread or development folder that cannot be found or listed fails the whole call, so a caller
// never takes a partial list for a full one.
Result<std::vector<fs::path>> known_repository_paths(projects::ProjectRegistry& projects) {
    std::vector<fs::path> paths;
    TRY(projects.with_projects([&](std::vector<projects::RegisteredProject>& list) {
        for (const auto& project : list) paths.push_back(project.root);
        return true;
    }));
    auto threads_folder = TRY(threads_dir());
    auto listing = TRY(threads::list_threads_sorted(threads_folder));
    for (const auto& thread : listing.threads)
        for (const auto& root : thread.roots) {
            paths.emplace_back(root.repo);
            paths.emplace_back(root.worktree);
        }
    auto developments_folder = TRY(developments_dir());
    auto developments = TRY(threads::list_developments(developments_folder));
    for (const auto& development : developments.developments)
        for (const auto& root : development.roots.value_or(std::vector<threads::DevelopmentRoot>{})) {
            paths.emplace_back(root.repo);
            paths.emplace_back(root.worktree);
        }
    return paths;
}

}  // namespace tarnwick::app
