#include "app/application.h"

#include "app/guide.h"
#include "core/try.h"
#include "projects/state_store.h"
#include "sessions/operations.h"
#include "threads/roots.h"
#include "threads/thread_ids.h"
#include "windows/closing.h"
#include "windows/queries.h"

namespace tarnwick::app {

namespace {
// tarnwick_mcp beside this program, which the agents' MCP configurations name.
std::optional<std::filesystem::path> mcp_server_program() {
    const auto folder = program_dir();
    if (!folder) return std::nullopt;
    std::error_code ec;
    auto program = *folder / "tarnwick_mcp";
    if (!std::filesystem::is_regular_file(program, ec)) return std::nullopt;
    return program;
}
}  // namespace

App::App(shell::Shell& shell, Runtime& runtime, AppState& state, AppOptions options)
    : shell(shell),
      runtime(runtime),
      state(state),
      options(options),
      areas{
          .dialogs = {.shell = shell, .runtime = runtime},
          .diagnostics = {.shell = shell, .runtime = runtime},
          .languages = {.shell = shell},
          .machine = {},
          .profiles = {.shell = shell, .threads = state.threads},
          .projects = {
              .projects = state.projects,
              .known_thread_ids = [&threads = state.threads] { return threads::known_thread_ids(threads); },
              .check_window = [&windows = state.windows](std::string_view label) -> Result<void> {
                  (void)TRY(windows.app_window_entry(label));
                  return {};
              },
              .close_in_window =
                  [this](std::string_view label, std::string_view project_id, bool confirm_live) -> Result<void> {
                      // The project's threads, read before the close forgets them; their agent
                      // sessions end with it.
                      std::vector<std::string> thread_ids;
                      if (auto stored = projects::load_project_state(project_id); stored && *stored)
                          thread_ids = (*stored)->thread_ids;
                      TRY_VOID(windows::project_close(areas.windows, label, project_id, confirm_live));
                      sessions::stop_threads_sessions(areas.sessions, thread_ids);
                      return {};
                  },
          },
          .term =
              {
                  .terminals = state.terminals,
                  .shell = shell,
                  .window_project_folder =
                      [this](std::string_view label) {
                          return windows::app_window_project_folder(areas.windows, label);
                      },
                  .thread_folder =
                      [&threads = state.threads](const std::string& thread_id) {
                          return threads::thread_session_folder_by_id(threads, thread_id);
                      },
              },
          .sessions =
              {
                  .sessions = state.sessions,
                  .threads = state.threads,
                  .facts = state.work_facts,
                  .history = state.request_history,
                  .reports = state.prompt_reports,
                  .statuses = state.session_statuses,
                  .emit = events::app_events(),
                  .wait_for_room =
                      [&shell](std::chrono::steady_clock::time_point deadline) {
                          for (const auto& label : shell.window_labels())
                              if (!events::wait_for_room(label, deadline)) return false;
                          return true;
                      },
                  .mcp_server = mcp_server_program(),
              },
          .threads = {.threads = state.threads, .projects = state.projects, .queue = state.queue},
          .uistate =
              {
                  .projects = state.projects,
                  .threads = state.threads,
                  .window_project =
                      [this](std::string_view label) {
                          return windows::app_window_project(areas.windows, label);
                      },
              },
          .windows =
              {
                  .shell = shell,
                  .windows = state.windows,
                  .settings_windows = state.settings_windows,
                  .editor_settings = state.editor_settings,
                  .projects = state.projects,
                  .threads = state.threads,
              },
      } {
    state.work_facts.set_session_test([&sessions = state.sessions](std::string_view id) { return sessions.exists(id); });
}

}  // namespace tarnwick::app
