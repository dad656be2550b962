// The shared state objects: built once at start-up, in this fixed order (the order of the members),
// and reached by commands, the start-up hook and the exit handler. Each object owns its locks.
#pragma once

#include "app/plugin_host.h"
#include "buildproject/build.h"
#include "chain/launches.h"
#include "conversations/watch.h"
#include "editor/documents/language_lookup.h"
#include "editor/documents/stores.h"
#include "editor/edits/workspace_edit.h"
#include "editor/files/operations.h"
#include "editor/format/external.h"
#include "editor/history/commands.h"
#include "editor/index/commands.h"
#include "editor/inspect/commands.h"
#include "editor/language/watch.h"
#include "editor/lsp/manager.h"
#include "filedefaults/delivery.h"
#include "governance/pilot_watch.h"
#include "mobile/access.h"
#include "plugins/agent_attendant.h"
#include "plugins/manager_commands.h"
#include "plugins/runviewer/run_watch.h"
#include "profiles/formalize.h"
#include "projects/governance_cache.h"
#include "projects/registry.h"
#include "questions/watch.h"
#include "retakes/registry.h"
#include "runconfig/process.h"
#include "rundiagnosis/registry.h"
#include "runs/registry.h"
#include "sessions/marks.h"
#include "sessions/prompt_reports.h"
#include "sessions/registry.h"
#include "sessions/request_history.h"
#include "sessions/status.h"
#include "tasks/delivery.h"
#include "tasks/delivery_pass.h"
#include "tasks/watch.h"
#include "term/registry.h"
#include "threads/delete_queue.h"
#include "threads/developments/development_ops.h"
#include "threads/git_watch.h"
#include "threads/orphans/orphans.h"
#include "threads/registry.h"
#include "threads/work_state.h"
#include "tools/commands.h"
#include "vcs/profiles_watch.h"
#include "vcs/state.h"
#include "windows/editor_settings.h"
#include "windows/registry.h"
#include "windows/settings_windows.h"

namespace tarnwick::app {

struct AppState {
    // Registration order. The rows whose subsystems are not built yet stay as comments at their place;
    // a subsystem adds its member on its own line.
    //  1 SessionRegistry
    sessions::SessionRegistry sessions;
    //  2 runs::registry::RunRegistry (loaded from runs.json)
    runs::RunRegistry runs;
    //  3 runconfig::process::ProcessManager
    runconfig::ProcessManager processes;
    //  4 buildproject::BuildManager
    buildproject::BuildManager builds;
    //  5 runs::diagnosis::service::Registry (shared handle, with its private store)
    std::shared_ptr<rundiagnosis::Registry> diagnoses = rundiagnosis::Registry::open_default();
    //  6 runs::registry::TaskLaunches (shared handle)
    std::shared_ptr<chain::TaskLaunches> launches = std::make_shared<chain::TaskLaunches>();
    //  7 term::TerminalRegistry
    term::TerminalRegistry terminals;
    //  8 threads::registry::ThreadRegistry (filled by the start-up hook's catalog load)
    threads::ThreadRegistry threads;
    //  9 WorkFacts
    threads::WorkFacts work_facts;
    // 10 WatchedRoots
    threads::WatchedRoots watched_roots;
    // 11 PilotWatchedRoots (below, after the cache its watchers drop entries of, so they stop first)
    // 12 governance::Cache
    projects::Cache governance;
    governance::PilotWatchedRoots pilot_watched_roots;
    // 13 developments::destroy::Deleting
    threads::DevelopmentsDeleting developments_deleting;
    // 14 WatchedTasks
    tasks::WatchedTasks watched_tasks;
    // 15 WatchedQuestions
    questions::WatchedQuestions watched_questions;
    // 16 WatchedPluginRequests
    plugins::WatchedPluginRequests watched_plugin_requests;
    // 17 WatchedConversations
    conversations::WatchedConversations watched_conversations;
    // 18 runs::profiles_file::WatchedProfilesFile
    vcs::WatchedProfilesFile watched_profiles_file;
    // 19 agents::waiting::Watches
    sessions::MarkWatches mark_watches;
    // 20 PromptReports
    sessions::PromptReports prompt_reports;
    // 21 SessionStatuses
    sessions::SessionStatuses session_statuses;
    // 22 projects::ProjectRegistry
    projects::ProjectRegistry projects;
    // 23 windows::WindowRegistry, holding `main`
    windows::WindowRegistry windows;
    // 24 windows::SettingsWindows
    windows::SettingsWindows settings_windows;
    // 25 DeleteQueue (the start-up hook puts the deletion worker in)
    threads::DeleteQueue queue;
    // 26 worktrees::orphans::Removing
    threads::OrphansRemoving orphans_removing;
    // 27 tasks::delivery::Delivery (loaded from delivery.json), with its passes, one per thread at a time
    tasks::Delivery delivery;
    tasks::DeliveryPasses delivery_passes;
    // 28 RequestHistoryStore
    sessions::RequestHistoryStore request_history;
    // 29 agents::one_shot::Formalizing
    profiles::Formalizing formalizing;
    // 30 WatchedLanguages
    editor::language::WatchedLanguages watched_languages;
    // 31 editor::commands::EditorState (for now the languages and the thread's document stores)
    std::shared_ptr<editor::languages::LanguageState> languages = editor::languages::create_language_state();
    editor::documents::DocumentStores documents{
        std::make_shared<editor::documents::RegistryLanguages>(languages)};
    // 32 editor::lsp::commands::LspState
    editor::lsp::LspState lsp;
    // 33 editor::tools::commands::ToolsState
    tools::ToolsState tools;
    // 34 editor::settings::commands::EditorSettingsState (for now the window side's hub holder)
    windows::EditorSettingsState editor_settings;
    // 35 editor::settings::file_defaults::FileDefaultsState
    editor::filedefaults::FileDefaultsState file_defaults;
    // 36 editor::index::commands::EditorIndexState
    editor::index::EditorIndexState editor_index;
    // 37 editor::workspace_edit::commands::WorkspaceEditState
    editor::edits::WorkspaceEditState workspace_edits;
    // 38 editor::history::commands::EditorHistoryState
    editor::history::commands::EditorHistoryState history;
    // 39 editor::fileops::FileOpsState
    editor::files::FileOpsState file_ops;
    // 40 vcs::commands::VcsState
    vcs::VcsState vcs;
    // 41 runs::retake::Registry (shared handle): the retakes under way, one per task
    std::shared_ptr<retakes::Registry> retakes = std::make_shared<retakes::Registry>();
    // 42 mobile::MobileAccess (from the mobile state file's path; shared with the phone server, and
    //    holding the phone event hub)
    std::shared_ptr<mobile::MobileAccess> mobile = std::make_shared<mobile::MobileAccess>();
    // 43 plugins::commands::Plugins (shared handle); today the plugin host it will own, filled by
    //    start-up step 20 (empty when the host could not start: plugins stay static)
    std::optional<PluginHost> plugin_host;
    // The plugin manager over that host, set once by start-up step 20.
    plugins::Plugins plugins;
    // The run viewers' hub (shared handle): their mailboxes, the run folders' watcher, the shown views;
    // after the plugins, so it ends first.
    std::shared_ptr<plugins::runviewer::RunHub> run_hub = plugins::runviewer::RunHub::create();
    // The external formatters running now (stopped at exit), and InspectState, whose linters are made
    // once the language servers have started.
    editor::format::FormatterProcesses formatters;
    editor::inspect::InspectState inspect;

    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
};

}  // namespace tarnwick::app
