#include "app/lifecycle.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/file_defaults.h"
#include "app/git_credentials.h"
#include "app/live_holders.h"
#include "app/local_history.h"
#include "app/lsp_glue.h"
#include "app/phone_commands.h"
#include "app/run_viewers.h"
#include "app/temp_sweep.h"
#include "chain/server_worker.h"
#include "core/error_log.h"
#include "core/events.h"
#include "core/folders.h"
#include "core/memory_trim.h"
#include "core/workbench_usage.h"
#include "editor/history/commands.h"
#include "editor/index/commands.h"
#include "editor/language/commands.h"
#include "editor/language/watch.h"
#include "machine/keep_awake.h"
#include "machine/load.h"
#include "machine/pilot.h"
#include "machine/preferences.h"
#include "mobile/lifecycle.h"
#include "platform/job.h"
#include "plugins/host_functions.h"
#include "plugins/loading.h"
#include "plugins/manager.h"
#include "plugins/observe_hub.h"
#include "plugins/plugin_commands.h"
#include "plugins/published_list.h"
#include "profiles/commands.h"
#include "projects/start_up.h"
#include "questions/store.h"
#include "questions/watch.h"
#include "sessions/operations.h"
#include "tasks/instances.h"
#include "term/commands.h"
#include "term/control.h"
#include "threads/catalog.h"
#include "threads/creation_intent.h"
#include "threads/deletion.h"
#include "threads/developments/development_ops.h"
#include "threads/orphans/orphan_commands.h"
#include "vcs/cli.h"
#include "windows/closing.h"
#include "windows/creation.h"
#include "windows/queries.h"
#include "windows/settings_open.h"

namespace tarnwick::app {

namespace {

// A thread's runs ended, and waited for until their ends are recorded (at most 10 s).
void stop_thread_runs(runs::RunRegistry& runs, const std::string& thread_id) {
    for (auto kind : {runs::RunKind::drovik, runs::RunKind::test})
        ignore_failure(runs.kill(thread_id, kind),
                       "only a poisoned registry refuses; the wait below sees what still runs");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto live = [&] {
        return std::ranges::any_of(runs.live_runs(),
                                   [&](const runs::LivePlace& run) { return run.thread_id == thread_id; });
    };
    while (live() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Ends what runs in a thread's worktrees before they are removed. In this order as each subsystem
// comes to exist: its language servers, the diagnoses under its runs' folders and its runs, its
// run-configuration processes, its build, its terminals, the editor's index and local history of
// the thread, its agent session. Runs, run-configuration processes, terminals, the index, the local
// history's watches and the agent session are the ones that run in this build; all end (and are
// waited for) before any worktree goes.
void stop_thread_work(runs::RunRegistry& runs, rundiagnosis::Registry& diagnoses,
                      runconfig::ProcessManager& processes, buildproject::BuildManager& builds,
                      term::TerminalRegistry& terminals, editor::index::EditorIndexState& index,
                      const editor::history::commands::EditorHistoryState& history,
                      sessions::Context& sessions, const threads::ThreadRecord& thread) {
    std::vector<std::filesystem::path> worktrees;
    for (const auto& root : thread.roots) worktrees.emplace_back(root.worktree);
    if (auto listed = runs.list(thread.id))
        for (const auto& run : *listed)
            if (run.run_key) rundiagnosis::stop_diagnoses_under_root(diagnoses, *run.run_key);
    stop_thread_runs(runs, thread.id);
    processes.kill_thread_processes(thread.id);
    (void)builds.stop_thread_build_and_wait(thread.id, std::chrono::seconds(5));
    term::stop_terminals_under(terminals, worktrees);
    editor::index::release_thread_index(index, thread.id);  // never makes the hub
    // Its watches go before its worktrees; being deleted, it is in no later listing of the history.
    if (auto service = history.service()) service->follower->follow_roots(thread.id, {});
    ignore_failure(sessions::stop_thread_session(sessions, thread.id),
                   "a thread without a session is no error");
}

// on_start_up, in order; each subsystem puts its step at its place:
//  1 [lsp] language-server manager          12 [projects] open projects, their windows, file defaults
//  2 InspectState registration              13 file defaults on projects_changed
//  3 [history] local history and its thread 14 [languages] UI language packs
//  4 [worker] prior worker leases           15 watchers: language folder, task registers
//  5 [diagnosis] drovik_diagnosis_changed   16 [questions] start-up sweep
//  6 deletion worker into DeleteQueue       17 watchers: question store, conversation store
//  7 [state]/[catalog] threads and catalog, 18 machine-load sampler
//    then the deletions an earlier run cut short
//  8 [profiles] shipped launch profiles     19 mobile access
//  9 keep-awake from the preferences        20 plugin host, its connection, plugin request watcher
// 10 tool-window options                    21 plugin observers: lifecycle "started"
// 11 reopen flag from the editor settings
// Before them all: [stores] left-over temporary files, [threads] interrupted thread creations, so
// that nothing after them meets a half-made thread.
// Every change of an attempt reaches the windows.
void diagnosis_listener_step(App& app) {
    app.state.diagnoses->set_diagnosis_listener(&rundiagnosis::emit_diagnosis_changed);
}

void start_deletion_worker_step(App& app) {
    if (app.options.e2e_hooks) {
        threads::arm_deletion_kill_from_environment();
        threads::arm_creation_kill_from_environment();
    }
    // The worker holds parts of the shared state only: the handle goes before the state does.
    threads::StopThreadWork stop =
        [&runs = app.state.runs, &diagnoses = *app.state.diagnoses, &processes = app.state.processes,
         &builds = app.state.builds, &terminals = app.state.terminals, &index = app.state.editor_index,
         &history = app.state.history, &sessions = app.areas.sessions](const threads::ThreadRecord& thread) {
            stop_thread_work(runs, diagnoses, processes, builds, terminals, index, history, sessions, thread);
        };
    app.state.queue.install(threads::start_deletion_worker(
        app.state.threads, stop, events::app_events(),
        [&state = app.state, stop](const threads::DevelopmentDeletionJob& job) {
            threads::finish_development_deletion(state.threads, state.projects, state.developments_deleting,
                                                 job, stop, events::app_events());
        },
        [&state = app.state, &sessions = app.areas.sessions](const threads::OrphanRemovalJob& job) {
            threads::remove_orphan_worktrees(
                state.orphans_removing, job,
                [&state] {
                    return gather_live_holders(state.threads, state.terminals, state.sessions, state.runs);
                },
                [&state, &sessions](const threads::HeldBy& holder) {
                    return stop_live_holder(state.terminals, sessions, holder);
                },
                events::app_events(), orphan_run_tools());
        }));
}

// The data folder kept private, and the temporary files of the stores whose writer died before
// renaming them into place.
// Before any claim of this process: a dead instance's lease is kept with a run record, released
// without one.
void resolve_prior_leases_step(App&) { chain::resolve_prior_leases_with_server(); }

void sweep_store_temps_step(App& app) {
    if (auto failure = make_data_folder_private())
        log_error("[stores] the data folder could not be kept private: " + *failure);
    hide_remembered_password_hints();
    const auto sweep = sweep_store_temp_files();
    for (const auto& failure : sweep.failures)
        log_error("[stores] a left-over temporary file could not be removed: " + failure);
    // The editor's saves killed before their rename, anywhere in the worktrees: a walk of whole
    // trees, so off the start-up path. Only dead writers' files go, never one a save now running holds.
    app.runtime.spawn_blocking([] {
        const auto left = sweep_worktree_temp_files();
        for (const auto& failure : left.failures)
            log_error("[stores] a temporary file a killed save left could not be removed: " + failure);
    });
}

// Worktrees and branches of creations a killed process did not finish: gone when they hold no work,
// kept and told here when they do.
void roll_back_interrupted_creations_step(App&) {
    auto folder = threads_dir();
    if (!folder) return;
    const auto report = threads::roll_back_interrupted_creations(*folder);
    for (const auto& kept : report.kept)
        log_error("[threads] an interrupted thread creation left this, kept as it may hold work: " + kept);
    for (const auto& failure : report.failures)
        log_error("[threads] an interrupted thread creation could not be rolled back: " + failure);
}

// What the runs of a program that ended without ending them left running: gone before anything
// else starts.
// Taken when the program is loaded: what runs since before it cannot be one of its own runs.
const auto program_loaded = std::chrono::system_clock::now();
void end_left_run_sessions_step(App& app) {
    if (const auto ended = app.state.runs.end_left_sessions(program_loaded); ended > 0)
        log_error("[runs] ended " + std::to_string(ended) + " processes an earlier run left behind");
}
// What the jobs (runs, sessions, builds) of an earlier program over this data folder left, wherever
// it went: found by their tag.
void end_left_jobs_step(App&) {
    if (const auto ended = platform::end_left_jobs(); ended > 0)
        log_error("[jobs] ended " + std::to_string(ended) +
                  " processes the jobs of an earlier program left behind");
}

// The language servers' own runtime and table; servers start once documents ask for them.
void start_language_servers_step(App& app) { start_language_servers(app); }
void stop_language_servers_step(App& app) {
    app.state.formatters.stop_all();
    app.state.lsp.stop_servers();
}
void load_thread_catalog_step(App& app) { threads::load_catalog_at_start(app.state.threads); }

// A deletion an earlier run marked and did not end is finished now, with the answers given then.
void resume_cut_deletions_step(App& app) {
    for (const auto& id : threads::resume_marked_deletions(app.state.threads, app.state.queue))
        log_error("[deletion] finishing the deletion of '" + id + "' an earlier run cut short");
    for (const auto& id :
         threads::resume_marked_development_deletions(app.state.developments_deleting, app.state.queue))
        log_error("[deletion] finishing the deletion of development '" + id + "' an earlier run cut short");
}
void seed_profiles_step(App& app) { profiles::seed_profiles(app.areas.profiles); }
void keep_awake_from_preferences_step(App&) {
    machine::set_keep_awake_enabled(machine::load_preferences().keep_awake());
}
void restore_projects_step(App& app) {
    const auto reopened = projects::restore_projects_at_start_up(app.state.projects);
    windows::restore_project_windows(app.shell, app.state.windows, reopened);
}
// Right after the project windows are back: every thread they show gets its file defaults.
void deliver_file_defaults_step(App& app) { deliver_file_defaults_from_now_on(app.state, app.areas.windows); }
// Six events reach the phones from here on, and the commands through this invoker once the access
// turns its server on.
void attach_mobile_step(App& app) { attach_app(*app.state.mobile, app); }
// The access comes back on when it was on at the last exit; its changes reach the windows.
void emit_mobile_access_changed() {
    if (auto sent = events::try_emit("mobile_access_changed", "null"); !sent)
        log_error("[mobile] could not emit mobile_access_changed: " + sent.error());
}
void start_mobile_access_step(App& app) {
    mobile::start_mobile_access(app.state.mobile, &emit_mobile_access_changed);
}
void start_machine_load_sampler_step(App&) { machine::start_machine_load_sampler(); }
void start_memory_trimmer_step(App&) { start_memory_trimmer(); }
void seed_languages_step(App& app) { editor::language::seed_languages(app.areas.languages); }
void watch_languages_step(App& app) { editor::language::watch_languages_dir(app.state.watched_languages); }
// Questions left open by an earlier run have nobody to answer them now. The count goes to standard
// error: in --serve mode standard output carries the address line alone.
void sweep_questions_step(App&) {
    auto withdrawn = questions::questions_startup_sweep();
    if (!withdrawn)
        log_error("[questions] the start-up sweep failed: " + withdrawn.error().message());
    else if (*withdrawn > 0)
        std::fprintf(stderr, "[questions] withdrew %zu left pending by an earlier run\n", *withdrawn);
}
void watch_questions_step(App& app) { questions::watch_question_store(app.state.watched_questions); }
void watch_task_registers_step(App& app) {
    tasks::watch_task_registers(app.state.watched_tasks, app.areas.tasks.emit, app.areas.tasks.deps());
}
void watch_conversations_step(App& app) {
    conversations::watch_conversations(app.state.watched_conversations);
}
// The engine plugins' components run on; without it the workbench runs with static plugins only.
void start_plugin_host_step(App& app) {
    auto& plugins_state = app.state.plugins;
    // The catalog lists the shipped packages with or without a host: those of the resources, or of
    // the built program's folder when it is not installed, as the host program is found.
    const auto catalog = shipped_folder("plugins", app.shell.resource_dir());
    plugins_state.set_catalog_roots(
        plugins::catalog_roots(catalog ? std::optional(catalog->parent_path()) : std::nullopt));
    auto data = ui_state_dir();
    if (!data) {
        log_error("[plugins] the plugin host could not start: " + data.error().message());
        return;
    }
    auto host =
        start_plugin_host(*data / "plugins", shipped_folder("wasm-host", app.shell.resource_dir()), {});
    if (!host) {
        log_error("[plugins] the plugin host could not start: " + host.error().message());
        return;
    }
    app.state.plugin_host = std::move(*host);
    // Every commandsChanged republishes the list `tarnwick_mcp` reads, then goes to the windows.
    auto sink = plugins::publishing_sink(
        app.state.plugin_host->plugins_folder / "status.json",
        [&plugins_state]() -> std::optional<std::vector<std::shared_ptr<plugins::PluginEntry>>> {
            auto manager = plugins_state.manager();
            if (!manager) return std::nullopt;
            return manager->runtime().plugins();
        },
        plugins_state.question_routes.recording(
            [&subscribers = plugins_state.subscribers](const std::optional<std::string>& window,
                                                       const plugins::PluginUiEventJson& event) {
                plugins::send_plugin_ui_event(subscribers, window, event);
            }));
    plugins::PluginHostSources sources{
        .events = sink,
        .log = [](std::string_view line) { log_error(std::string(line)); },
        .active_file =
            [&plugins_state](const std::optional<std::string>& window) -> std::optional<std::string> {
            if (!window) return std::nullopt;
            std::lock_guard lock(plugins_state.active_files.mutex);
            auto found = plugins_state.active_files.by_window.find(*window);
            // A settings window has no editor: a command run from it sees its owner's.
            if (found == plugins_state.active_files.by_window.end())
                found = plugins_state.active_files.by_window.find(windows::settings_owner_of(*window));
            if (found == plugins_state.active_files.by_window.end()) return std::nullopt;
            return found->second;
        },
        .granted_folder =
            [&plugins_state](const plugins::PluginEntry& entry) -> std::optional<std::filesystem::path> {
            auto manager = plugins_state.manager();
            return manager ? plugins::plugin_granted_folder(*manager, entry) : std::nullopt;
        },
        .setting_value = [&plugins_state](const plugins::PluginEntry& entry,
                                          std::string_view key) -> std::optional<nlohmann::json> {
            auto manager = plugins_state.manager();
            return manager ? plugins::plugin_setting_value(*manager, entry, key) : std::nullopt;
        }};
    sources.hub->set_capture_service(plugins::waiting_window_capture(
        [&shell = app.shell](const std::string& label, plugins::CaptureReply reply) {
            shell.capture_window(label, std::move(reply));
        }));
    // A question goes to the focused window, else to the open window whose label sorts first.
    sources.hub->set_current_window_source([&shell = app.shell]() -> std::optional<std::string> {
        if (auto focused = shell.focused_window_label()) return focused;
        const auto labels = shell.window_labels();
        if (labels.empty()) return std::nullopt;
        return *std::min_element(labels.begin(), labels.end());
    });
    auto functions = std::make_shared<plugins::PluginHost>(std::move(sources));
    functions->hub()->usage().set_ui_sink(sink);
    plugins::PluginRuntimeOptions options{
        .plugins_folder = app.state.plugin_host->plugins_folder,
        .component_cache = *data / "plugin-components",
        .engine = app.state.plugin_host->engine,
        .limits = app.state.plugin_host->limits,
        .ui = sink,
        .host_functions = [functions](const std::shared_ptr<plugins::PluginEntry>& entry) {
            return functions->functions_for(entry);
        }};
    link_run_viewers(options, {.hub = app.state.run_hub, .host = functions});
    plugins::link_usage_observers(
        options, functions,
        [&plugins_state](std::string_view id) -> std::optional<nlohmann::json> {
            const auto manager = plugins_state.manager();
            if (!manager) return std::nullopt;
            const auto state = manager->state();
            const auto plugin = state.settings.find(id);
            if (plugin == state.settings.end()) return std::nullopt;
            const auto value = plugin->second.find("excluded-projects");
            if (value == plugin->second.end()) return std::nullopt;
            return value->second;
        },
        [&plugins_state](const std::string& id) {
            const auto manager = plugins_state.manager();
            const auto host = plugins_state.host();
            if (manager && host) plugins::apply_call_effects(*manager, *host, id);
        });
    auto manager = std::make_shared<plugins::PluginManager>(std::move(options));
    if (!app.state.plugins.set_manager(manager, functions)) return;
    // The active plugins' languages follow the definitions in the editor's language list, comment
    // tokens and file names included.
    app.state.languages->registry().set_language_provider(plugins::plugin_language_provider(
        std::shared_ptr<const plugins::PluginRuntime>(manager, &manager->runtime())));
    // Sessions, runs and the lifecycle reach the observers through the process-wide slot.
    usage::register_process_hub(functions->hub()->usage_hub());
    // The run viewers see the application's runs from now on; the hub follows the run registry.
    if (!app.state.run_hub->attach_runs_source(run_viewers_source(app)))
        log_error("[runs] the registry already has a listener");
    // "plugin-load": the installed plugins, each started as its state and its approval allow.
    app.runtime.spawn_blocking([manager] { plugins::load_plugins_at_start(*manager); });
}
// The agents' plugin requests, asked in the window of the agent's thread; a request taken by an
// instance whose lock is free was left by a program that ended.
void watch_plugin_requests_step(App& app) {
    auto data = ui_state_dir();
    auto manager = app.state.plugins.manager();
    if (!data || !manager) return;
    const std::filesystem::path work = *data / "work";
    auto router = plugins::subscribers_router(app.state.plugins.subscribers);
    router.window_of_thread = [&app](std::string_view thread) {
        return windows::window_showing_thread(app.areas.windows, thread);
    };
    router.focused = [&shell = app.shell] { return shell.focused_window_label(); };
    router.run_context = app.areas.plugin_commands.call_context;
    plugins::watch_plugin_requests(
        app.state.watched_plugin_requests, app.state.plugins,
        plugins::AttendantOptions{.store = *data / "plugin-requests",
                                  .manager = manager,
                                  .host = app.state.plugins.host(),
                                  .router = std::move(router),
                                  .instance = tasks::own_instance(work / "instances").name,
                                  .instance_gone =
                                      [work](std::string_view name) {
                                          return tasks::instance_liveness(work, name) ==
                                                 tasks::InstanceLiveness::dead;
                                      },
                                  .log = [](std::string_view line) { log_error(std::string(line)); }});
}

// Nothing is built while no observer listens (the plugins are still loading as a rule).
void tell_observers_started_step(App&) {
    usage::publish_process_usage(usage::AppLifecycle{.phase = usage::LifecyclePhase::started});
}

constexpr auto kStartupSteps = std::to_array<LifecycleStep>({
    {"[stores]", &sweep_store_temps_step},
    {"[threads]", &roll_back_interrupted_creations_step},
    {"[runs]", &end_left_run_sessions_step},
    {"[jobs]", &end_left_jobs_step},
    {"[worker]", &resolve_prior_leases_step},
    {"[history]", &start_local_history_step},
    {"[history]", &follow_threads_step},
    {"[edits]", &recover_cut_edits_step},
    {"[lsp]", &start_language_servers_step},
    {"[diagnosis]", &diagnosis_listener_step},
    {"[deletion]", &start_deletion_worker_step},
    {"[catalog]", &load_thread_catalog_step},
    {"[deletion]", &resume_cut_deletions_step},
    {"[profiles]", &seed_profiles_step},
    {"[keep-awake]", &keep_awake_from_preferences_step},
    {"[projects]", &restore_projects_step},
    {"[editor]", &deliver_file_defaults_step},
    {"[machine]", &start_machine_load_sampler_step},
    {"[memory]", &start_memory_trimmer_step},
    {"[mobile]", &attach_mobile_step},
    {"[mobile]", &start_mobile_access_step},
    {"[languages]", &seed_languages_step},
    {"[languages]", &watch_languages_step},
    {"[questions]", &sweep_questions_step},
    {"[questions]", &watch_questions_step},
    {"[tasks]", &watch_task_registers_step},
    {"[conversations]", &watch_conversations_step},
    {"[plugins]", &start_plugin_host_step},
    {"[plugins]", &watch_plugin_requests_step},
    {"[plugins]", &tell_observers_started_step},
});

// on_run_event for exit-requested and exit, in order:
//  1 terminal sessions and agents   7 language servers and their runtime
//  2 diagnosis registry             8 wait up to 5 s for thread deletions
//  3 engine runs                    9 agent watches, session statuses
//  4 run-configuration processes   10 mobile access
//  5 builds                        11 plugin observers: lifecycle "closing", queues flushed, run
//  6 plain terminals, then every      viewers gone, plugins deactivated (once)
//    job still holding processes   12 plugin request store, plugin host
// Every agent session is taken out and killed; the closings are waited for at most 1.5 s.
void stop_sessions_step(App& app) { app.state.sessions.shutdown_sessions(); }
// Attempts asked to stop and waited for (310 s at most); what is still active then is cancelled at the
// next start.
void stop_diagnoses_step(App& app) { rundiagnosis::shutdown_diagnoses(*app.state.diagnoses); }
// Every live run's session is ended and its terminal closed.
void stop_runs_step(App& app) { app.state.runs.shutdown(); }
// Every retake's question wait ends; its worker is waited for (10 s at most), since it may be in git.
void stop_retakes_step(App& app) { app.state.retakes->shutdown(std::chrono::seconds(10)); }
// Every run-configuration process is taken out, its tree ended and waited for (5 s each at most).
void stop_run_processes_step(App& app) { app.state.processes.shutdown(); }
// Every build is stopped; each ends on its own thread.
void stop_builds_step(App& app) { app.state.builds.kill_all_builds(); }
// Every plain terminal is taken out and killed, without waiting.
void stop_terminals_step(App& app) { term::kill_all_terminals(app.state.terminals); }
// Whatever a job still holds (a build ending on its own thread, a run whose kill failed) ends now,
// with everything it started.
void end_jobs_step(App&) { platform::end_all_jobs(); }
// Nothing runs any more: the machine may sleep again.
void release_keep_awake_step(App&) {
    machine::set_pilot_active(false);
    machine::set_runs_active(false);
}

void stop_language_watch_step(App& app) { app.state.watched_languages.stop(); }
void stop_question_watch_step(App& app) { app.state.watched_questions.stop(); }
void stop_conversation_watch_step(App& app) { app.state.watched_conversations.stop(); }

// A formalisation under way would hold the runtime's shutdown for up to 300 s: its agent is ended.
void stop_formalizing_step(App& app) { app.state.formalizing.stop(); }
void stop_task_watch_step(App& app) { app.state.watched_tasks.stop(); }
// The worktree watches feed the documents, the index, the history and the windows, all of which go
// before the watches' own member would.
void stop_git_watch_step(App& app) {
    app.state.watched_roots.stop();
    editor::history::commands::stop_local_history(app.state.history);
}

void wait_for_thread_deletions_step(App& app) {
    threads::wait_for_deletions(app.state.threads, std::chrono::seconds(5));
}
// Our Serve entry goes and the phone server stops; the stored switch stays for the next start.
void close_mobile_access_step(App& app) { mobile::close_at_exit(*app.state.mobile); }
// No agent waits for an answer that never comes: open questions are rejected, queued requests fail.
void close_plugin_requests_step(App& app) {
    app.state.watched_plugin_requests.stop();
    if (auto attendant = app.state.plugins.attendant()) attendant->close();
}

// Observers hear that the workbench closes, and what is queued reaches them (2 s at most); then
// the run viewers go and every plugin is deactivated.
void close_observation_step(App& app) {
    usage::publish_process_usage(usage::AppLifecycle{.phase = usage::LifecyclePhase::closing});
    auto manager = app.state.plugins.manager();
    auto host = app.state.plugins.host();
    if (manager) plugins::shutdown_plugin_host(*manager, host ? host->hub().get() : nullptr);
}

constexpr auto kShutdownSteps = std::to_array<LifecycleStep>({
    {"[lsp]", &stop_language_servers_step},
    {"[retake]", &stop_retakes_step},
    {"[session]", &stop_sessions_step},
    {"[diagnosis]", &stop_diagnoses_step},
    {"[runs]", &stop_runs_step},
    {"[runconfig]", &stop_run_processes_step},
    {"[builds]", &stop_builds_step},
    {"[formalize]", &stop_formalizing_step},
    {"[term]", &stop_terminals_step},
    {"[jobs]", &end_jobs_step},
    {"[keep-awake]", &release_keep_awake_step},
    {"[deletion]", &wait_for_thread_deletions_step},
    {"[mobile]", &close_mobile_access_step},
    {"[languages]", &stop_language_watch_step},
    {"[questions]", &stop_question_watch_step},
    {"[tasks]", &stop_task_watch_step},
    {"[git]", &stop_git_watch_step},
    {"[conversations]", &stop_conversation_watch_step},
    {"[plugins]", &close_observation_step, true},
    {"[plugins]", &close_plugin_requests_step},
});

std::array<std::atomic<bool>, kShutdownSteps.size()> shutdown_ran_once{};

}  // namespace

std::span<const LifecycleStep> startup_steps() { return kStartupSteps; }
std::span<const LifecycleStep> shutdown_steps() { return kShutdownSteps; }

void run_steps(App& app, std::span<const LifecycleStep> steps, std::span<std::atomic<bool>> ran_once) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const LifecycleStep& step = steps[i];
        if (step.once && i < ran_once.size() && ran_once[i].exchange(true)) continue;
        try {
            step.run(app);
        } catch (const std::exception& e) {
            log_error(std::string(step.name) + " " + e.what());
        } catch (...) {
            log_error(std::string(step.name) + " failed");
        }
    }
}

void on_start_up(App& app) { run_steps(app, startup_steps()); }

void on_run_event(App& app, shell::RunEvent event) {
    if (event != shell::RunEvent::exit_requested && event != shell::RunEvent::exit) return;
    run_steps(app, shutdown_steps(), shutdown_ran_once);
}

void on_window_event(App& app, const shell::WindowEvent& event) {
    // The window registries first: a destroyed window leaves them.
    windows::on_window_destroyed(app.areas.windows, event);
    windows::on_window_created(app.areas.windows, event);
    // A page that went takes its pilot with it; a page that comes back says again.
    if (event.kind != shell::WindowEvent::Kind::created) machine::forget_window_pilot(event.label);
    if (event.kind != shell::WindowEvent::Kind::destroyed) return;
    // Then, for that label and in this order: the version-control views, the window's plain terminals,
    // the plugins (their channel, and the open questions shown there moved to the focused window).
    vcs::await_window_git(event.label);
    term::kill_window_terminals(app.state.terminals, event.label);
    plugins::plugins_window_destroyed(app.state.plugins, event.label);
    plugins::route_agent_dialogs(app.state.plugins, event.label, true);
    app.state.run_hub->forget_window_views(event.label);
}

}  // namespace tarnwick::app
