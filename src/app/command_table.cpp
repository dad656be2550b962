/*
 * Builds the application's command tables at compile time and looks commands up in them by name.
 * Each area's rows expect that area's own context, so templates wrap every row in a function that
 * takes the whole App handle and picks the context out of it. The wrapped rows of all areas are
 * joined with the assembly's own rows into one array, over which an index is built. The
 * browser-test commands go through a second table and index, so a lookup in one never answers from
 * the other.
 */
#include "app/command_table.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/application.h"
#include "app/e2e_commands.h"
#include "app/guide.h"
#include "app/operations_status.h"
#include "buildproject/commands.h"
#include "chain/commands.h"
#include "diagnostics/command_entries.h"
#include "dialogs/pickers.h"
#include "editor/documents/commands.h"
#include "editor/documents/syntax.h"
#include "editor/documents/syntax_queries.h"
#include "editor/edits/commands.h"
#include "editor/files/commands.h"
#include "editor/format/commands.h"
#include "editor/history/commands.h"
#include "editor/inspect/commands.h"
#include "editor/language/commands.h"
#include "editor/lsp/commands.h"
#include "editor/lsp/requests/feature_commands.h"
#include "editor/requests.h"
#include "editor/spell/commands.h"
#include "engine/commands.h"
#include "governance/delivery_commands.h"
#include "machine/commands.h"
#include "mcp_integration/commands.h"
#include "mobile/commands.h"
#include "plugins/manager_commands.h"
#include "plugins/runviewer/view_commands.h"
#include "profiles/commands.h"
#include "projects/commands.h"
#include "publishing/commands.h"
#include "questions/commands.h"
#include "retakes/commands.h"
#include "runconfig/commands.h"
#include "rundiagnosis/commands.h"
#include "runs/commands.h"
#include "runs/state_commands.h"
#include "secrets/commands.h"
#include "sessions/commands.h"
#include "settings/scheme_export.h"
#include "stellwort/initiatives/commands.h"
#include "tasks/commands.h"
#include "term/commands.h"
#include "threads/commands.h"
#include "threads/developments/commands.h"
#include "threads/developments/development_launch_commands.h"
#include "threads/git_views.h"
#include "threads/orphans/commands.h"
#include "threads/roots.h"
#include "tools/commands.h"
#include "uistate/commands.h"
#include "vcs/branches/commands.h"
#include "vcs/diff/diff_commands.h"
#include "vcs/log/commands.h"
#include "vcs/remote/commands.h"
#include "vcs/shelf/commands.h"
#include "vcs/status/commands.h"
#include "windows/commands.h"

namespace tarnwick::app {

namespace {

using enum CommandMode;

// Row I of an area's table, called with that area's context out of the handle.
template <auto Area, const auto& Rows, std::size_t I>
void area_entry(CommandCall call, App& app) {
    // Area is a pointer to a member of AreaContexts, so the context is selected from the handle
    // when the command runs. No context address is stored in the table, which is why the table can
    // be a constant that exists before any App does. The call is moved on, so nothing may use it
    // after this line.
    Rows[I].entry(std::move(call), app.areas.*Area);
}

// The index sequence exists only to give the pack I, one number for each row; the parameter itself
// is unnamed because its value is not used.
template <auto Area, const auto& Rows, std::size_t... I>
constexpr auto bind_rows(std::index_sequence<I...>) {
    // A plain function pointer cannot carry a row number or a context, so each row gets its own
    // instance of area_entry. A table of two rows yields area_entry<Area, Rows, 0> and
    // area_entry<Area, Rows, 1>, in the order of the area's table. Name and mode are taken over
    // unchanged.
    return std::array<CommandSpec, sizeof...(I)>{
        CommandSpec{Rows[I].name, Rows[I].mode, &area_entry<Area, Rows, I>}...};
}

// An area's own rows (declared in its folder) as rows of the application's table.
template <auto Area, const auto& Rows>
constexpr auto area_rows() {
    // Rows is a template argument by reference, so an area's table must be a constant with static
    // storage and a size known at compile time. Pairing a table with the wrong context fails to
    // compile when the row's entry cannot take that context.
    return bind_rows<Area, Rows>(std::make_index_sequence<Rows.size()>());
}

// The sizes are deduced from the arguments, so a longer area table needs no change here. At least
// one part is required, because a fold over + has no value for an empty pack.
template <std::size_t... N>
constexpr auto joined(const std::array<CommandSpec, N>&... parts) {
    // The length is the sum of the parts: tables of 3, 2 and 4 rows give 9 slots.
    std::array<CommandSpec, (N + ...)> all{};
    // Marks the next free slot. Each copy returns the position after its last row, and the comma
    // fold runs from left to right, so parts of 3 and 2 rows start at 0 and 3 and end at 5, the
    // end of the array. No slot keeps its initial value.
    auto at = all.begin();
    ((at = std::ranges::copy(parts, at).out), ...);
    return all;
}

// The commands of the assembly itself.
constexpr auto kOwnCommands = std::to_array<CommandSpec>({
    {"tarnwick_guide", synchronous, &tarnwick_guide},
    {"operations_status_read", asynchronous, &operations_status_read},
});

// Every area's rows, in any order; the index groups them by length when the program is built. An area
// adds its rows in its own folder and its line here.
constexpr auto kCommands = joined(
    area_rows<&AreaContexts::windows, windows::kCommands>(),
    area_rows<&AreaContexts::windows, editor::settings::kSchemeCommands<windows::Context>>(),
    area_rows<&AreaContexts::projects, projects::kCommands>(),
    area_rows<&AreaContexts::publishing, publishing::kCommands>(),
    area_rows<&AreaContexts::term, term::kCommands>(),
    area_rows<&AreaContexts::sessions, sessions::kCommands>(),
    area_rows<&AreaContexts::runs, runs::kCommands>(), area_rows<&AreaContexts::chain, chain::kCommands>(),
    area_rows<&AreaContexts::retakes, retakes::kCommands>(),
    area_rows<&AreaContexts::runs, runs::kStateCommands>(),
    area_rows<&AreaContexts::tasks, tasks::kCommands>(),
    area_rows<&AreaContexts::diagnostics, diagnostics::kCommands>(),
    area_rows<&AreaContexts::threads, threads::kCommands>(),
    area_rows<&AreaContexts::threads, threads::kGitViewCommands>(),
    area_rows<&AreaContexts::developments, threads::kDevelopmentCommands>(),
    area_rows<&AreaContexts::developments, threads::kDevelopmentLaunchCommands>(),
    area_rows<&AreaContexts::orphans, threads::kOrphanCommands>(),
    area_rows<&AreaContexts::dialogs, dialogs::kCommands>(),
    area_rows<&AreaContexts::uistate, uistate::kCommands>(),
    area_rows<&AreaContexts::machine, machine::kCommands>(),
    area_rows<&AreaContexts::profiles, profiles::kCommands>(),
    area_rows<&AreaContexts::mcp_integration, mcp_integration::kCommands>(),
    area_rows<&AreaContexts::secrets, secrets::kCommands>(),
    area_rows<&AreaContexts::languages, editor::language::kCommands>(),
    area_rows<&AreaContexts::documents, editor::documents::kCommands>(),
    area_rows<&AreaContexts::documents, editor::documents::kSyntaxCommands>(),
    area_rows<&AreaContexts::documents, editor::documents::kSyntaxQueryCommands>(),
    area_rows<&AreaContexts::spell, editor::spell::kCommands>(),
    area_rows<&AreaContexts::history, editor::history::commands::kCommands>(),
    area_rows<&AreaContexts::files, editor::files::kCommands>(),
    area_rows<&AreaContexts::questions, questions::kCommands>(),
    area_rows<&AreaContexts::governance, governance::kCommands>(),
    area_rows<&AreaContexts::runconfig, runconfig::kCommands>(),
    area_rows<&AreaContexts::buildproject, buildproject::kCommands>(),
    area_rows<&AreaContexts::rundiagnosis, rundiagnosis::kCommands>(),
    area_rows<&AreaContexts::governance_delivery, governance::kDeliveryCommands>(),
    area_rows<&AreaContexts::engine, governance::kEngineCommands>(),
    area_rows<&AreaContexts::vcs, vcs::kCommands>(), area_rows<&AreaContexts::lsp, editor::lsp::kCommands>(),
    area_rows<&AreaContexts::lsp, editor::lsp::kFeatureCommands>(),
    area_rows<&AreaContexts::format, editor::format::kCommands>(),
    area_rows<&AreaContexts::inspect, editor::inspect::kCommands>(),
    area_rows<&AreaContexts::edits, editor::edits::kCommands>(),
    area_rows<&AreaContexts::vcs, vcs::kDiffCommands>(),
    area_rows<&AreaContexts::vcs, vcs::kBranchCommands>(), area_rows<&AreaContexts::vcs, vcs::kLogCommands>(),
    area_rows<&AreaContexts::vcs, vcs::kRemoteCommands>(),
    area_rows<&AreaContexts::vcs, vcs::kShelfCommands>(),
    area_rows<&AreaContexts::mobile, mobile::kCommands>(),
    area_rows<&AreaContexts::languages, editor::kRequestCommands>(),
    area_rows<&AreaContexts::index, editor::index::kCommands>(),
    area_rows<&AreaContexts::search, editor::search::kCommands>(),
    area_rows<&AreaContexts::tools, tools::kCommands>(),
    area_rows<&AreaContexts::plugins, plugins::kManagerCommands>(),
    area_rows<&AreaContexts::plugin_commands, plugins::kPluginCommands>(),
    area_rows<&AreaContexts::plugins, plugins::kAgentRequestCommands>(),
    area_rows<&AreaContexts::plugin_views, plugins::runviewer::kCommands>(),
    area_rows<&AreaContexts::initiatives, stellwort::initiatives::kCommands>(), kOwnCommands);

// These handlers take the App handle directly, as those in kOwnCommands do, so they need no
// wrapping through area_rows. Keeping them out of kCommands means find_app_command does not see
// them.
constexpr auto kE2eCommands = std::to_array<CommandSpec>({
    {"e2e_agent_watches", synchronous, &e2e_agent_watches},
    {"e2e_channel", asynchronous, &e2e_channel},
    {"e2e_echo", synchronous, &e2e_echo},
    {"e2e_emit", asynchronous, &e2e_emit},
    {"e2e_fail", asynchronous, &e2e_fail},
    {"e2e_hold", asynchronous, &e2e_hold},
    {"e2e_holding", synchronous, &e2e_holding},
    {"e2e_release", synchronous, &e2e_release},
});

// Being constexpr, both indexes are finished when the program is built, so a lookup does not
// depend on the order in which static objects are initialised.
constexpr CommandIndex kCommandIndex(kCommands);
constexpr CommandIndex kE2eIndex(kE2eCommands);

}  // namespace

const CommandSpec* find_app_command(std::string_view name) { return kCommandIndex.find(name); }

// AppOptions::e2e_hooks is not read here: the answer for a name is the same whether or not the
// option is set.
const CommandSpec* find_e2e_command(std::string_view name) { return kE2eIndex.find(name); }

}  // namespace tarnwick::app
