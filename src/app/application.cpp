/*
 * Wires the areas of the workbench together: the App constructor builds one context per area out
 * of the shared AppState, and areas reach each other through the callbacks in those contexts. The
 * free functions ahead of it each prepare one context or port; the constructor body and the bind_
 * methods then install the hooks that lead from one finished area to another. Many callbacks hold
 * references to the state, the shell or the App itself, so these must stay in place for as long as
 * anything can call them. Callbacks given the App read its areas when they run, because the areas
 * are still being built when the callbacks are made.
 */
#include "app/application.h"

#include "app/editor_index.h"
#include "app/file_defaults.h"
#include "app/file_settings.h"
#include "app/git_credentials.h"
#include "app/guide.h"
#include "app/live_holders.h"
#include "app/local_history.h"
#include "app/project_work.h"
#include "app/spelling.h"
#include "chain/start.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "dialogs/pickers.h"
#include "editor/lsp/requests/virtual_documents.h"
#include "engine/engine_record.h"
#include "git/runner.h"
#include "governance/launchable_identifiers.h"
#include "machine/preferences.h"
#include "mcp_integration/graph_server.h"
#include "mcp_integration/switch.h"
#include "profiles/store.h"
#include "projects/development_records.h"
#include "projects/operations.h"
#include "projects/project_file.h"
#include "publishing/push_and_propose.h"
#include "rundiagnosis/binding.h"
#include "secrets/secrets.h"
#include "sessions/delivery.h"
#include "sessions/operations.h"
#include "term/commands.h"
#include "threads/creation.h"
#include "threads/developments.h"
#include "threads/file_reads.h"
#include "threads/folders_in_use.h"
#include "threads/listing.h"
#include "threads/pending_tasks.h"
#include "threads/roots.h"
#include "threads/thread_ids.h"
#include "vcs/remote/askpass_server.h"
#include "vcs/settings.h"
#include "windows/closing.h"
#include "windows/project_windows.h"
#include "windows/queries.h"
#include "windows/settings_open.h"
#include "windows/shell_ops.h"

namespace tarnwick::app {

namespace {
// The MCP server the agents' configurations name: the one the switch probed, while it is active.
std::optional<std::filesystem::path> active_mcp_server_program() {
    // The sessions receive this as a function, not as a path, so the switch is asked at the time
    // of the call and a server activated later is found.
    auto server = mcp_integration::active_mcp_server();
    if (!server) return std::nullopt;
    return std::filesystem::path(*server);
}

// Whether every window's event stream can take more output by the deadline.
std::function<bool(std::chrono::steady_clock::time_point)> all_windows_room(shell::Shell& shell) {
    // The deadline is a point in time, so the waits do not add up: if it lies 100 ms ahead and the
    // first window takes 70, the second has 30 left. The first window without room ends the round
    // with false; with no window open the answer is true. The labels are read on each call, so
    // windows opened later count too.
    return [&shell](std::chrono::steady_clock::time_point deadline) {
        for (const auto& label : shell.window_labels())
            if (!events::wait_for_room(label, deadline)) return false;
        return true;
    };
}

// The development working on a task, by name, while it exists and has a root.
// A development's governed branch goes up and is proposed against its trunk.
Result<std::string> push_and_propose_branch(const std::filesystem::path& worktree, std::string_view branch,
                                            const std::string& base, const std::string& title,
                                            const std::string& body) {
    // Fits the push_and_propose port of the developments' context: title and body arrive apart and
    // go on as the one ProposalText that publishing takes.
    return publishing::push_branch_and_propose(worktree, branch, base, publishing::ProposalText{title, body});
}

// A label is a courtesy here, so no failure is passed on: a missing folder, an unreadable record
// and a development without roots give the same empty answer.
std::optional<std::string> development_in_progress(std::string_view id) {
    auto folder = developments_dir();
    if (!folder) return std::nullopt;
    // The store's own reader: a record it refuses labels nothing.
    auto record = threads::read_development(*folder, id);
    // A record can lack roots in two ways, with the list absent or with the list present and
    // empty; both mean that there is nowhere to work yet.
    if (!record || !record->roots || record->roots->empty()) return std::nullopt;
    return threads::development_label(*record);
}
}  // namespace

// What automatic task delivery does to the sessions and the threads.
tasks::DeliveryPorts delivery_ports(sessions::Context& sessions) {
    // The callbacks refer to the given context and to what it refers to, and they outlive this
    // call. The caller must therefore pass the lasting context, as the constructor does with
    // areas.sessions, and never a temporary.
    return {
        .thread_is_deleting =
            [&threads = sessions.threads](std::string_view id) { return threads.thread_is_deleting(id); },
        .gate_wait =
            [&registry = sessions.sessions](std::string_view id, std::function<void()> again) {
                // A failed lookup and an empty gate are treated alike: there is nothing to queue
                // on, so the answer is none.
                auto gate = registry.gate(id);
                if (!gate || !*gate) return tasks::GateAnswer::none;
                // An outcome returned at once is the decision, and an empty return means the gate
                // decides later through the callback. An outcome that carries a value means
                // closed, one without a value means open.
                auto outcome =
                    (*gate)->enqueue(sessions::DeliveryKind::automatic,
                                     [again = std::move(again)](const sessions::GateOutcome& decided) {
                                         // The delivery is tried again only when the gate opens. A
                                         // gate that closes while the delivery waits drops it
                                         // without another attempt.
                                         if (!decided) again();
                                     });
                if (!outcome) return tasks::GateAnswer::pending;
                return outcome->has_value() ? tasks::GateAnswer::closed : tasks::GateAnswer::open;
            },
        .session_exists = [&registry =
                               sessions.sessions](std::string_view id) { return registry.exists(id); },
        .send =
            [&sessions](std::string_view id, std::string_view typed) {
                // The automatic mark travels with the request, and append_history below records
                // the same origin as Via::automatic, so a delivered task stays distinct from what
                // the user typed.
                return sessions::deliver_typed(
                    sessions, id, sessions::SendRequest{.bytes = std::string(typed), .automatic = true});
            },
        .note_sent_prompt = [&reports = sessions.reports](
                                std::string_view id, std::string_view text) { reports.declare(id, text); },
        .append_history = [&history = sessions.history](std::string_view id, std::string_view at,
                                                        std::string_view text) -> Result<void> {
            // What the history answers on success is dropped; the caller learns only whether the
            // entry was kept.
            TRY_VOID(history.append(id, std::string(at), sessions::Via::automatic, std::string(text),
                                    std::nullopt));
            return {};
        },
        .emit = events::app_events(),
    };
}

namespace {

// The file a thread names, inside its root once links are resolved: what the editor writes to.
auto thread_file_confiner(threads::ThreadRegistry& threads) {
    // The thread is looked up first, so an unknown thread is an error before any path is examined.
    // Documents and local history are both given this function, which keeps the files they reach
    // under one rule.
    return [&threads](std::string_view thread_id, std::string_view root,
                      std::string_view path) -> Result<std::filesystem::path> {
        auto thread = TRY(threads.get_thread(thread_id));
        return threads::confine_to_thread(thread, root, path);
    };
}

// A thread's root folders (its worktrees) in its own order.
editor::lsp::ThreadRootsProvider thread_worktrees(threads::ThreadRegistry& threads) {
    // An unknown thread gives an empty list and no error, so the areas that use this must treat
    // "no roots" and "no such thread" the same. The thread is read again on each call, and roots
    // added later are seen.
    return [&threads](const std::string& thread_id) {
        std::vector<std::filesystem::path> roots;
        if (auto thread = threads.get_thread(thread_id))
            for (const auto& root : thread->roots) roots.emplace_back(root.worktree);
        return roots;
    };
}

// The text a server of the thread gives for a URI of its own; none before the servers start.
auto server_document_text(editor::lsp::LspState& lsp) {
    return [&lsp](const std::string& thread_id,
                  const std::string& uri) -> std::optional<editor::documents::ServerText> {
        // Fetched on each call and not when the context is built: at that time there may be no
        // manager, and a pointer kept from then would stay null.
        auto* manager = lsp.manager();
        if (!manager) return std::nullopt;
        auto document = editor::lsp::virtual_document(*manager, thread_id, uri);
        if (!document) return std::nullopt;
        return editor::documents::ServerText{std::move(document->text), std::move(document->language_id)};
    };
}

// The projects' context: the callbacks by which a project reaches its windows, terminals, a
// bootstrap thread and the language servers.
projects::Context projects_context(App& app, AppState& state) {
    // The callbacks that need the windows capture the App and read areas.windows when they run.
    // That context is built after this one, so reading it here, while the areas are under
    // construction, would touch a member that does not exist yet.
    return {
        .projects = state.projects,
        .governance = state.governance,
        .known_thread_ids = [&threads = state.threads] { return threads::known_thread_ids(threads); },
        .check_window = [&windows = state.windows](std::string_view label) -> Result<void> {
            // The entry itself is not wanted; the lookup's error is the answer for a label that is
            // no application window.
            TRY_VOID(windows.app_window_entry(label));
            return {};
        },
        .close_in_window =
            [&app](std::string_view label, std::string_view project_id, bool confirm_live) {
                return windows::project_close(app.areas.windows, label, project_id, confirm_live);
            },
        .open_in_window =
            [&app](std::string_view label, const std::filesystem::path& root) {
                return windows::open_project_from_window(app.areas.windows, label, {.root = root.string()});
            },
        .show_new_project =
            [&app](std::string_view label, const projects::ProjectSummary& project, bool new_window) {
                return windows::show_new_project(app.areas.windows, label, project, new_window);
            },
        .retitle_window =
            [&app](std::string_view project_id, std::string_view name) {
                // The answer has two layers. A failed lookup is logged; a successful one may still
                // hold no label, because the project is shown in no window, and then there is
                // nothing to retitle. Hence the double dereference below.
                auto label = app.state.windows.project_window_label(project_id);
                if (!label) {
                    log_error("[windows] the window of the renamed Project was not retitled: " +
                              label.error().message());
                } else if (*label) {
                    windows::retitle_window(app.shell, **label, name);
                }
            },
        .end_window_terminals =
            [&app](std::string_view project_id) {
                // Terminals are ended by window label, so a failed lookup leaves them running and
                // says so in the log. A project without a window has none to end, and that passes
                // silently.
                auto label = app.state.windows.project_window_label(project_id);
                if (!label) {
                    log_error("[term] the window of " + std::string(project_id) +
                              " is unknown, its terminals stay: " + label.error().message());
                } else if (*label) {
                    term::kill_window_terminals(app.state.terminals, **label);
                }
            },
        .known_paths = [&projects = state.projects] { return known_repository_paths(projects); },
        .create_bootstrap_thread = [&state](std::string_view project_id, const std::filesystem::path& root,
                                            std::string_view profile) -> Result<nlohmann::ordered_json> {
            // The thread gets a single root, the project's own folder in the governance role, and
            // the agent profile the caller chose.
            threads::NewThread thread{.name = "bootstrap", .agent_profile_id = std::string(profile)};
            thread.roots.push_back({root.string(), threads::Role::governance});
            // A failure to create the thread goes back to the project's caller as it is; a success
            // is answered as JSON, so the projects need not know the thread's record type.
            auto record = TRY(threads::create_thread_in_project(state.threads, state.projects,
                                                                std::move(thread), std::string(project_id)));
            return threads::to_json(record);
        },
        .trust_changed =
            [&state](const std::filesystem::path&) {
                // A trusted folder may hold worktrees anywhere below or beside it: every root reads
                // again.
                if (auto* manager = state.lsp.manager()) manager->settings_changed("", std::nullopt);
            },
    };
}

// The terminals' context: a window's project folder, a thread's session folder and its runs.
term::Context term_context(App& app, AppState& state, shell::Shell& shell) {
    // The two folder lookups differ in their key: a window's folder is found by its label through
    // areas.windows, a thread's by its id through the registry. Both are resolved when a terminal
    // asks, so the context holds no folder that could go stale.
    return {
        .terminals = state.terminals,
        .shell = shell,
        .window_project_folder =
            [&app](std::string_view label) {
                return windows::app_window_project_folder(app.areas.windows, label);
            },
        .thread_folder =
            [&threads = state.threads](const std::string& thread_id) {
                return threads::thread_session_folder_by_id(threads, thread_id);
            },
        .thread_runs =
            [&runs = state.runs](const std::string& thread_id) {
                // Runs that cannot be listed give the same empty list as a thread that has none.
                // The kind goes over as its name, so the terminals handle plain text.
                std::vector<term::ThreadRun> out;
                if (auto listed = runs.list(thread_id))
                    for (const auto& run : *listed)
                        out.push_back({run.ordinal, std::string(runs::kind_name(run.kind)), run.root});
                return out;
            },
    };
}

// Only addresses and references are gathered here. The chain hook is not among them:
// bind_session_hooks adds it to areas.runs once the chain's context exists, and a run of that mode
// needs it.
runs::Context runs_context(AppState& state, shell::Shell& shell) {
    return {.runs = state.runs,
            .threads = state.threads,
            .hooks = {.emit = events::app_events(),
                      .wait_for_room = all_windows_room(shell),
                      .bind_dossier =
                          [](const std::filesystem::path& root, std::string_view marker, std::int32_t code) {
                              // The verdict is fixed by this callback: the runs supply the root,
                              // the marker and the code, and kNoConvergence with true goes in for
                              // each dossier bound this way.
                              return rundiagnosis::bind_run_dossier(root, marker,
                                                                    rundiagnosis::kNoConvergence, true, code);
                          }},
            .program_dir = &program_dir};
}

// The task delivery's context: the sessions' ports, the recent projects, the threads' developments
// and their pending tasks, and the save dialog.
tasks::Context tasks_context(AppState& state, shell::Shell& shell, sessions::Context& sessions) {
    // The sessions' context must be complete before this call, because delivery_ports binds
    // references to its members. The constructor satisfies that by listing the sessions before the
    // tasks.
    return {
        .delivery = state.delivery,
        .passes = state.delivery_passes,
        .watched = state.watched_tasks,
        .ports = delivery_ports(sessions),
        .recent_project_roots = []() -> Result<std::vector<std::string>> {
            // Only the root of each recent project is handed on; an error in reading the list ends
            // the call and is not taken for an empty list.
            auto recents = TRY(projects::recent_projects());
            std::vector<std::string> roots;
            for (const auto& recent : recents) roots.push_back(recent.root);
            return roots;
        },
        .thread_developments = []() -> Result<std::map<std::string, std::string>> {
            // Maps thread ids to development ids. A thread that belongs to no development is left
            // out, so a missing key has to be read as "none" by the caller.
            auto folder = TRY(threads_dir());
            auto listing = TRY(threads::list_threads_sorted(folder));
            std::map<std::string, std::string> out;
            for (const auto& thread : listing.threads)
                if (thread.development_id) out.emplace(thread.id, *thread.development_id);
            return out;
        },
        .development_in_progress = &development_in_progress,
        .pending_tasks_of_thread = [](std::string_view thread_id) -> Result<nlohmann::ordered_json> {
            // Both folders are needed, since the tasks belong to the thread's development; if
            // either cannot be named, the error is returned before anything is read.
            auto threads_folder = TRY(threads_dir());
            auto developments_folder = TRY(developments_dir());
            return threads::thread_pending_tasks(threads_folder, developments_folder, thread_id);
        },
        .choose_save_target =
            [&shell](std::string title, std::string file_name, std::string filter, std::string extension,
                     tasks::SaveTargetDone done) {
                // The chosen path comes back through done and not as a return value, so the caller
                // must put whatever follows the choice into that callback.
                dialogs::choose_save_target(dialogs::dialog_poster(shell), std::move(title),
                                            std::move(file_name), std::move(filter), std::move(extension),
                                            std::move(done));
            },
    };
}

// The local history is told about threads through two callbacks, one for a single thread by id and
// one for all of them. The second also goes to the sessions in bind_session_hooks, so both areas
// can bring the history up to date.
threads::Context threads_context(AppState& state, Runtime& runtime) {
    return {
        .threads = state.threads,
        .projects = state.projects,
        .queue = state.queue,
        .governance = state.governance,
        .watched_roots = state.watched_roots,
        .runtime = runtime,
        .follow_thread =
            [&history = state.history](const std::string& id) {
                editor::history::commands::follow_thread(history, id);
            },
        .follow_threads = [&history = state.history] { editor::history::commands::follow_threads(history); }};
}

// The orphan worktrees' context: the live holders and the runs' tools come from the areas above.
threads::OrphansContext orphans_context(AppState& state, Runtime& runtime) {
    // Shares the queue and the governance cache with the threads' context, so both work on the
    // same objects and not on copies of their own.
    return {.threads = state.threads,
            .queue = state.queue,
            .governance = state.governance,
            .runtime = runtime,
            .orphans_removing = state.orphans_removing,
            .live_holders =
                [&state] {
                    // Gathered again on each call from threads, terminals, sessions and runs. A
                    // list kept from an earlier moment could miss a terminal opened since, and its
                    // worktree would look abandoned.
                    return gather_live_holders(state.threads, state.terminals, state.sessions, state.runs);
                },
            .orphan_runs = orphan_run_tools()};
}

// The project root is worked out for each plugin call from the calling window, so one plugin can
// serve windows of different projects. The hub is captured as the pointer itself, not as a
// reference into the state.
plugins::CommandsContext plugin_commands_context(App& app, AppState& state, Runtime& runtime) {
    return {.plugins = state.plugins,
            .runtime = runtime,
            .call_context =
                [&app](const std::string& window) {
                    // A settings window works on the project of the window it belongs to.
                    auto root =
                        windows::window_project_root(app.areas.windows, windows::settings_owner_of(window));
                    return plugins::PluginCallContext{.window = window, .project_root = std::move(root)};
                },
            .forget_view =
                [hub = state.run_hub](const std::string& view_id) { hub->notify_view_hidden(view_id); }};
}

diagnostics::Context diagnostics_context(AppState& state, shell::Shell& shell, Runtime& runtime) {
    // The count is taken when diagnostics asks for it and widened to a fixed 64-bit type for the
    // report.
    return {.shell = shell, .runtime = runtime, .live_sessions = [&sessions = state.sessions] {
                return static_cast<std::uint64_t>(sessions.session_count());
            }};
}

governance::EngineContext engine_context(AppState& state, Runtime& runtime) {
    return {.runtime = runtime,
            .emit = events::app_events(),
            .thread_exists = [&threads = state.threads](std::string_view id) -> Result<void> {
                // The thread is thrown away: the engine needs to know that the id is valid, and
                // the lookup's own error says why when it is not.
                TRY(threads.get_thread(id));
                return {};
            }};
}

// The exclude patterns depend on the windows' context as well as on the state, which is why this
// takes the App; they are looked up per root at the time of the call.
editor::files::Context files_context(App& app, AppState& state, Runtime& runtime) {
    return {.ops = {.threads = state.threads,
                    .stores = state.documents,
                    .history = state.history,
                    .state = state.file_ops,
                    .exclude_globs =
                        [&app](const std::filesystem::path& root) {
                            return files_exclude_patterns(app.state, app.areas.windows, root);
                        },
                    .project_folders =
                        [&projects = state.projects] {
                            // The folders are copied out inside with_projects, so nothing refers
                            // to the registry's list once that call has returned.
                            auto roots = projects.with_projects([](const auto& open) {
                                std::vector<std::filesystem::path> folders;
                                for (const auto& project : open) folders.push_back(project.root);
                                return folders;
                            });
                            // If the projects cannot be read, the file operations see no project
                            // folders at all and get no error.
                            return roots ? std::move(*roots) : std::vector<std::filesystem::path>{};
                        }},
            .runtime = runtime};
}

// Both callbacks go through areas.windows, which is built after this context; they must not be
// called before the constructor's initialisers are done.
uistate::Context uistate_context(App& app, AppState& state) {
    return {
        .projects = state.projects,
        .threads = state.threads,
        .window_project =
            [&app](std::string_view label) { return windows::app_window_project(app.areas.windows, label); },
        .hand_over_file_defaults = [&app] { return hand_over_file_defaults(app.state, app.areas.windows); },
    };
}

// The language table is dereferenced here and again in the constructor, so state.languages must be
// set before an App is made. The trust test asks the preferences at each call, and a folder
// trusted later is then accepted without a new context.
editor::format::Context format_context(AppState& state) {
    return {.stores = state.documents,
            .lsp = state.lsp,
            .thread_roots = thread_worktrees(state.threads),
            .languages = *state.languages,
            .processes = state.formatters,
            .trusted = [](const std::filesystem::path& root) { return machine::folder_is_trusted(root); }};
}

tools::Context tools_context(AppState& state, Runtime& runtime) {
    return {.state = state.tools,
            .runtime = runtime,
            // The servers look for their programs again; the page restarts those missing it.
            .installed = [&lsp = state.lsp](const installer::ToolInfo&) {
                // Without a manager no server has been started, so there is nothing to tell.
                if (auto* manager = lsp.manager()) manager->programs_installed();
            }};
}

}  // namespace

// The areas are built in the order in which they are listed, and some need earlier ones: retakes
// takes areas.chain and areas.sessions, and tasks takes areas.sessions. Moving one of these ahead
// of what it uses would read an unbuilt member. The contexts refer to the caller's shell, runtime
// and state, which therefore have to outlive the App.
App::App(shell::Shell& shell, Runtime& runtime, AppState& state, AppOptions options)
    : shell(shell),
      runtime(runtime),
      state(state),
      options(options),
      areas{
          .dialogs = {.shell = shell, .runtime = runtime},
          .diagnostics = diagnostics_context(state, shell, runtime),
          .languages = {.shell = shell},
          .documents = {.stores = state.documents,
                        .confine = thread_file_confiner(state.threads),
                        .languages = *state.languages,
                        .thread_roots = thread_worktrees(state.threads),
                        .library_roots = &editor::lsp::named_files,
                        .server_document = server_document_text(state.lsp)},
          .history = {.state = state.history, .confine = thread_file_confiner(state.threads)},
          .governance = {.runtime = runtime},
          .governance_delivery = {.cache = state.governance,
                                  .pilot = state.pilot_watched_roots,
                                  .threads = state.threads,
                                  .work_facts = state.work_facts,
                                  .projects = state.projects},
          .engine = engine_context(state, runtime),
          .files = files_context(*this, state, runtime),
          .machine = {},
          .profiles = {.shell = shell, .threads = state.threads, .formalizing = state.formalizing},
          .projects = projects_context(*this, state),
          .publishing = {.projects = state.projects,
                         .governance = state.governance,
                         .emit = events::app_events()},
          .term = term_context(*this, state, shell),
          .sessions =
              {
                  .sessions = state.sessions,
                  .threads = state.threads,
                  .facts = state.work_facts,
                  .history = state.request_history,
                  .reports = state.prompt_reports,
                  .statuses = state.session_statuses,
                  .marks = state.mark_watches,
                  .emit = events::app_events(),
                  .wait_for_room = all_windows_room(shell),
                  .mcp_server = &active_mcp_server_program,
              },
          .runs = runs_context(state, shell),
          .chain = {.runs = state.runs,
                    .threads = state.threads,
                    .governance = state.governance,
                    .launches = state.launches,
                    .hooks = {.emit = events::app_events(), .wait_for_room = all_windows_room(shell)},
                    .program_dir = &program_dir},
          .retakes = {.runs = state.runs,
                      .threads = state.threads,
                      .retakes = state.retakes,
                      .chain = areas.chain,
                      .sessions = areas.sessions,
                      .emit = events::app_events(),
                      .shipped_agents =
                          [&shell] { return profiles::shipped_profiles_dir(shell.resource_dir()); }},
          .mcp_integration = {.threads = state.threads,
                              .sessions = state.sessions,
                              .program_dir = &program_dir},
          .secrets = {},
          .tasks = tasks_context(state, shell, areas.sessions),
          .threads = threads_context(state, runtime),
          .developments = {.threads = state.threads,
                           .projects = state.projects,
                           .queue = state.queue,
                           .governance = state.governance,
                           .deleting = state.developments_deleting,
                           .push_and_propose = &push_and_propose_branch},
          .orphans = orphans_context(state, runtime),
          .uistate = uistate_context(*this, state),
          .windows =
              {
                  .shell = shell,
                  .windows = state.windows,
                  .settings_windows = state.settings_windows,
                  .editor_settings = this->state.editor_settings,
                  .projects = this->state.projects,
                  .threads = this->state.threads,
              },
          .questions = {},
          .runconfig = {.threads = state.threads,
                        .processes = state.processes,
                        .runtime = runtime,
                        .folder_trusted = &git::folder_trusted},
          .buildproject = {.threads = state.threads,
                           .builds = state.builds,
                           .runtime = runtime,
                           .folder_trusted = &git::folder_trusted},
          .rundiagnosis = {.diagnoses = state.diagnoses, .runs = state.runs, .runtime = runtime},
          .vcs = {.state = state.vcs,
                  .runtime = runtime,
                  .watched_profiles_file = state.watched_profiles_file},
          .lsp = {.lsp = state.lsp, .thread_roots = thread_worktrees(state.threads)},
          .format = format_context(state),
          .inspect = {.state = state.inspect,
                      .lsp = state.lsp,
                      .stores = state.documents,
                      .languages = *state.languages,
                      .thread_roots = thread_worktrees(state.threads)},
          .edits = {.stores = state.documents,
                    .lsp = state.lsp,
                    .history = state.history,
                    .edits = state.workspace_edits,
                    .thread_roots = thread_worktrees(state.threads)},
          .index = {.state = state.editor_index},
          .search = {.state = state.editor_index, .runtime = runtime},
          .spell = {.stores = state.documents,
                    .spelling =
                        [this](std::string_view thread_id) {
                            // A lambda that captures this cannot see the constructor's parameter
                            // named state, hence this->state here and in the body below.
                            return spelling_sources(this->state, areas.windows, thread_id);
                        }},
          .tools = tools_context(state, runtime),
          .initiatives = {.runtime = runtime},
          .mobile = {.access = state.mobile, .runtime = runtime},
          .plugins = {.plugins = state.plugins, .runtime = runtime},
          .plugin_commands = plugin_commands_context(*this, state, runtime),
          .plugin_views = {.plugins = state.plugins, .runtime = runtime, .hub = state.run_hub},
      } {
    // Runs ahead of a save the user asks for. The documents' context is built before the
    // formatter's, and the hook reads areas.format only at the save itself, when both exist.
    areas.documents.before_explicit_save = [this](editor::documents::DocId doc) {
        editor::format::format_before_save(areas.format, doc);
    };
    // From here on the areas are complete, so hooks may lead from any of them to any other.
    bind_vcs_host();
    bind_document_events();
    bind_editor_index(this->state, areas.windows);
    bind_language_file_types(this->state, areas.windows);
    // A project's settings choose programs only once its folder is trusted.
    this->state.editor_settings.set_trust_test(
        [](const std::filesystem::path& root) { return machine::folder_is_trusted(root); });
    // Before the first window opens: it opens at the user's zoom.
    windows::follow_window_zoom(areas.windows);
    bind_project_live_work();
    bind_session_hooks();
    // The facts about running work learn through this test whether a thread still has a session;
    // the registry itself stays unknown to them.
    this->state.work_facts.set_session_test(
        [&sessions = this->state.sessions](std::string_view id) { return sessions.exists(id); });
    threads::keep_registry_in_step(this->state.work_facts, this->state.threads);
    // Every git the program starts takes the settings' git path and the trusted folders of the
    // preferences; an agent's start-up screen reads the same mark.
    git::set_git_path_source([] { return vcs::configured_git_path(); });
    // The answer comes from the preferences each time the test is called. The run configurations
    // and the project builds are given git::folder_trusted too, so they ask the same function as
    // the sessions do below.
    git::set_trust_test(
        [](const std::filesystem::path& folder) { return machine::folder_is_trusted(folder); });
    areas.sessions.folder_trusted = [](const std::filesystem::path& folder) {
        return git::folder_trusted(folder);
    };
}

// The projects sit below the terminals, sessions and runs and cannot ask them directly, so both
// questions are installed as callbacks.
void App::bind_project_live_work() {
    // A project's live work: plain terminals in its threads' worktrees and its threads' agent sessions.
    state.projects.install_live_work({
        .reckon =
            [this](std::string_view project_id) {
                // Counting and stopping must look at the same sources. A kind of work added here
                // but not to the stop callback would be reported as live and then survive the
                // stop.
                return project_live_work(state.threads, state.terminals, state.sessions, state.runs,
                                         project_id, &state.processes, &state.builds);
            },
        .stop =
            [this](std::string_view project_id) {
                // Stopping takes the sessions' whole context, where counting needs only the
                // registry.
                stop_project_live_work(state.threads, state.terminals, areas.sessions, state.runs, project_id,
                                       &state.processes, &state.builds);
            },
    });
}

// Completes the runs' and sessions' contexts with callbacks into areas they do not know. They have
// to be in place before the first session or run starts, and the constructor sees to that.
void App::bind_session_hooks() {
    // A run of mode chain is the run chain's (it sits above the runs).
    areas.runs.chain = [this](runs::ChainHandover handover) {
        // The handover is moved on, so the runs must not use it after this call.
        return chain::thread_chain_start(areas.chain, std::move(handover));
    };
    // A session that starts gives its thread's delivery a turn; the user's input ends a run of them.
    areas.sessions.deliver_tasks = [this](std::string_view thread_id) {
        // Delivery gets a thread of its own, so the start of a session does not wait for it. The
        // id is copied into a string because the view may be gone by the time the thread runs.
        // Nothing joins the thread: the App and its state must still exist when it works.
        std::thread([this, id = std::string(thread_id)] {
            tasks::deliver_next_task(areas.tasks.deps(), id);
        }).detach();
    };
    areas.sessions.follow_threads = [&history = state.history] {
        editor::history::commands::follow_threads(history);
    };
    areas.sessions.user_acted = [this](std::string_view thread_id) {
        // The windows are told only when the reset answers true, so input that changes nothing
        // about the deliveries sends no event.
        if (state.delivery.reset_consecutive_deliveries(thread_id))
            tasks::emit_delivery_changed(areas.tasks.emit, thread_id);
    };
    // A session's graph server, and the engine its variables lead to.
    areas.sessions.graph_server =
        [&threads = state.threads](
            std::string_view thread_id, const profiles::AgentProfile& profile,
            const profiles::EnvList& env) -> std::optional<profiles::VehicleAdditions> {
        // No launch means that the session starts without a graph server, which is not an error.
        // Otherwise the arguments and variables are moved into the type the profiles understand.
        auto launch = mcp_integration::session_graph_server(threads, thread_id, profile, env);
        if (!launch) return std::nullopt;
        return profiles::VehicleAdditions{.args = std::move(launch->args), .env = std::move(launch->env)};
    };
    // The derivations object is made once, when the hook is installed, and lives as long as the
    // hook does. It is held by a shared pointer because a std::function must be copyable, and its
    // copies then share one object instead of each starting afresh.
    areas.sessions.derive_identifiers =
        [derivations = std::make_shared<governance::IdentifierDerivations>(
             [&cache = state.governance, &threads = state.threads](const std::string& thread_id) {
                 governance::derive_identifiers(cache, threads, thread_id);
             })](std::string_view thread_id) { derivations->spawn(thread_id); };
    // The views are turned into strings of their own before the call, so the recording does not
    // depend on how long the caller keeps its text.
    areas.sessions.record_engine = [](std::string_view thread_id, std::string_view profile_id,
                                      const profiles::EnvList& env) {
        governance::spawn_engine_record_thread(std::string(thread_id), std::string(profile_id), env);
    };
}

// Carries the documents' events to the windows. The sink returns nothing, so an event that cannot
// be sent is logged with its name and the change to the document stands.
void App::bind_document_events() {
    state.documents.set_event_sink([](const editor::documents::DocumentEvent& event) {
        const auto name = editor::documents::event_name(event);
        auto sent = events::try_emit(name, to_wire(editor::documents::event_payload(event)));
        if (!sent) log_error("[ipc] " + std::string(name) + " could not be emitted: " + sent.error());
    });
}

// Fills the version control area's host in one assignment, which replaces all of its callbacks
// together. They capture the App where they need threads, documents or windows, and otherwise use
// functions that need no object.
void App::bind_vcs_host() {
    state.vcs.host = {
        .roots_of_thread =
            [this](std::string_view thread_id) -> Result<std::optional<std::vector<std::filesystem::path>>> {
            // The caller can tell three cases apart: an unknown thread is an error, a thread
            // without roots gives an empty optional, and the rest give the list of worktrees in
            // the thread's order.
            auto thread = TRY(state.threads.get_thread(thread_id));
            if (thread.roots.empty()) return std::nullopt;
            std::vector<std::filesystem::path> roots;
            for (const auto& root : thread.roots) roots.emplace_back(root.worktree);
            return roots;
        },
        .window_project_root = [this](std::string_view label) -> std::optional<std::filesystem::path> {
            // A settings window works for its owner: its Directory Mappings page lists the owner's roots.
            auto folder =
                windows::app_window_project_folder(areas.windows, windows::settings_owner_of(label));
            // A failed lookup and a window without a project look the same from here; the reason
            // is not passed on.
            if (!folder) return std::nullopt;
            return *folder;
        },
        .configured_git_path = [] { return vcs::configured_git_path(); },
        .emit_vcs_changed =
            [](std::string_view label, const std::string& root) {
                // Sent to the one window named, with the root as the whole payload, a bare JSON
                // string.
                auto sent = events::try_emit_to(label, "vcs_changed", to_wire(nlohmann::json(root)));
                if (!sent) log_error("[ipc] vcs_changed could not be emitted: " + sent.error());
            },
        .emit_vcs_askpass =
            [](std::string_view label, const nlohmann::json& prompt) {
                // An empty label stands for "no particular window": the prompt is then emitted
                // without a target. With a label it goes to that window alone. The payload is
                // built once for both ways.
                auto payload = to_wire(prompt);
                auto sent = label.empty() ? events::try_emit("vcs_askpass", payload)
                                          : events::try_emit_to(label, "vcs_askpass", payload);
                if (!sent) log_error("[ipc] vcs_askpass could not be emitted: " + sent.error());
            },
        .local_history_op = [this] { return vcs_local_history(state.history); },
        .start_askpass_server = []() -> Result<std::shared_ptr<vcs::AskpassProvider>> {
            std::error_code ec;
            // The server is given the program's own file, because git is to start this same
            // program as its credential helper; main hands such a process to askpass_client_main
            // before it parses any options.
            auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (ec) return std::unexpected(errors::git_error(ec.message()));
            // The prompt's keys stay in their order: id, prompt, kind, remember.
            auto sink = [](const std::optional<std::string>& window, const vcs::AskpassPrompt& prompt) {
                // Here a missing window is an empty optional and not an empty label as above, but
                // the choice is the same: emitted without a target when none is named.
                auto payload = to_wire(to_json(prompt));
                auto sent = window ? events::try_emit_to(*window, "vcs_askpass", payload)
                                   : events::try_emit("vcs_askpass", payload);
                if (!sent) log_error("[ipc] vcs_askpass could not be emitted: " + sent.error());
            };
            // The sink captures nothing, so it may be called for as long as the server lives
            // without tying it to this App.
            auto server =
                vcs::AskpassServer::start(sink, exe, git_credential_keeper(), std::chrono::seconds(300));
            if (!server) return std::unexpected(errors::git_error(vcs::failure_text(server.error())));
            // Reached only when the start succeeded: a failed one has already returned its reason
            // as a git error, and no server is published.
            vcs::publish_askpass_server(*server);
            // The caller sees the server through its provider interface and shares its ownership,
            // so it cannot vanish while the caller holds it.
            return std::static_pointer_cast<vcs::AskpassProvider>(*server);
        },
        // A document open in the scope's editor answers with its unsaved text and its encoding; any
        // other file's encoding comes from its bytes.
        .open_document_text = [this](const std::optional<std::string>& scope,
                                     const std::filesystem::path& path) -> std::optional<std::string> {
            // Without a scope there is no editor to ask. A scope that has no store, or a store
            // that does not hold the path, gives the same empty answer, and the caller has to take
            // the text from elsewhere.
            if (!scope) return std::nullopt;
            auto store = state.documents.existing_store(*scope);
            return store ? store->document_text_for_path(path) : std::nullopt;
        },
        .file_encoding =
            [this](const std::optional<std::string>& scope, const std::filesystem::path& path) {
                // Three things must hold for the editor's answer to count: the scope has a store,
                // the path is open in it, and its label is one TextEncoding knows. If any of them
                // fails, control falls through to the detection from the file, so an open document
                // with an unknown label is judged by its bytes.
                if (auto store = scope ? state.documents.existing_store(*scope) : nullptr)
                    if (auto label = store->document_encoding_for_path(path))
                        if (auto encoding = vcs::TextEncoding::for_label(*label)) return *encoding;
                return vcs::detect_file_encoding_of(path);
            },
        .secret_row_names =
            [] {
                // Only the names leave this callback; the rest of each row stays behind.
                std::vector<std::string> names;
                for (const auto& row : secrets::secret_rows()) names.push_back(row.name);
                return names;
            },
        .forget_secret =
            [](const std::string& name) {
                // The index is made for this one removal and passed along with the store, so that
                // the name and the secret it stands for are handled in the same call.
                secrets::PreferencesIndex index;
                return secrets::secret_store_remove(secrets::secret_store(), index, name);
            },
        .owned_worktree_paths = [] { return threads::folders_in_use(); },
    };
}

}  // namespace tarnwick::app
