// The application handle: the shared state, the window shell and the runtime, and every area's
// context bound to them. A command gets its area's context; the start-up hook, the exit handler and
// the window-event listener get the whole handle.
#pragma once

#include "app/state.h"
#include "buildproject/context.h"
#include "chain/context.h"
#include "core/runtime.h"
#include "diagnostics/context.h"
#include "dialogs/context.h"
#include "editor/documents/commands.h"
#include "editor/edits/commands.h"
#include "editor/files/commands.h"
#include "editor/format/commands.h"
#include "editor/history/commands.h"
#include "editor/inspect/commands.h"
#include "editor/language/context.h"
#include "editor/lsp/commands.h"
#include "editor/search/commands.h"
#include "editor/spell/commands.h"
#include "engine/commands.h"
#include "engine/engine_commands.h"
#include "governance/delivery_commands.h"
#include "machine/commands.h"
#include "mcp_integration/context.h"
#include "mobile/commands.h"
#include "plugins/manager_commands.h"
#include "plugins/plugin_commands.h"
#include "plugins/runviewer/view_commands.h"
#include "profiles/context.h"
#include "projects/context.h"
#include "publishing/context.h"
#include "questions/context.h"
#include "retakes/context.h"
#include "runconfig/context.h"
#include "rundiagnosis/commands.h"
#include "runs/context.h"
#include "secrets/context.h"
#include "sessions/context.h"
#include "shell/shell.h"
#include "stellwort/initiatives/commands.h"
#include "tasks/context.h"
#include "term/context.h"
#include "threads/context.h"
#include "threads/developments/context.h"
#include "threads/orphans/context.h"
#include "tools/commands.h"
#include "uistate/context.h"
#include "vcs/context.h"
#include "windows/context.h"

namespace tarnwick::app {

struct AppOptions {
    // Adds the commands that only browser tests use.
    bool e2e_hooks = false;
};

// Each area's context: references into the shared state, and the callbacks by which an area reaches
// one above it (bound here, so no area includes another against the declared graph).
struct AreaContexts {
    dialogs::Context dialogs;
    diagnostics::Context diagnostics;
    editor::language::Context languages;
    editor::documents::Context documents;
    editor::history::commands::Context history;
    governance::Context governance;
    governance::DeliveryContext governance_delivery;
    governance::EngineContext engine;
    editor::files::Context files;
    machine::Context machine;
    profiles::Context profiles;
    projects::Context projects;
    publishing::Context publishing;
    term::Context term;
    sessions::Context sessions;
    runs::Context runs;
    chain::Context chain;
    retakes::Context retakes;
    mcp_integration::Context mcp_integration;
    secrets::Context secrets;
    tasks::Context tasks;
    threads::Context threads;
    threads::DevelopmentsContext developments;
    threads::OrphansContext orphans;
    uistate::Context uistate;
    windows::Context windows;
    questions::Context questions;
    runconfig::Context runconfig;
    buildproject::Context buildproject;
    rundiagnosis::Context rundiagnosis;
    vcs::Context vcs;
    editor::lsp::Context lsp;
    editor::format::Context format;
    editor::inspect::Context inspect;
    editor::edits::Context edits;
    editor::index::Context index;
    editor::search::Context search;
    editor::spell::Context spell;
    tools::Context tools;
    stellwort::initiatives::Context initiatives;
    mobile::Context mobile;
    plugins::Context plugins;
    plugins::CommandsContext plugin_commands;
    plugins::runviewer::Context plugin_views;
};

// What automatic task delivery does to the sessions and the threads, through the sessions' context.
tasks::DeliveryPorts delivery_ports(sessions::Context& sessions);

struct App {
    App(shell::Shell& shell, Runtime& runtime, AppState& state, AppOptions options = {});
    // The contexts' callbacks hold this handle: it stays where it was made.
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    shell::Shell& shell;
    Runtime& runtime;
    AppState& state;
    AppOptions options;
    AreaContexts areas;

private:
    // The version-control host: thread roots, window projects, the git setting, vcs_changed.
    void bind_vcs_host();
    // The document stores' events go to the windows.
    void bind_document_events();
    // A project's live work: its threads' terminals, sessions, runs, processes and builds.
    void bind_project_live_work();
    // What the sessions reach above them: the chain, task delivery, the local history, the graph
    // server and the engine records.
    void bind_session_hooks();
};

}  // namespace tarnwick::app
