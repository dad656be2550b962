// The run-configuration processes: every program a thread's run configurations started, in one table
// by run id, from its start until it is pruned or the table is cleared. A program runs as the leader
// of its own process group, on pipes or on a pseudo terminal; ending the group ends its tree.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "platform/process.h"
#include "platform/pty.h"
#include "runconfig/record.h"
#include "term/output_pump.h"
#include "threads/record.h"

namespace tarnwick::runconfig {

enum class OutputKind : std::uint8_t { stdout_text, stderr_text, system };
std::string_view output_kind_name(OutputKind kind);
// The onOutput message {kind, text}.
std::string output_event_json(OutputKind kind, std::string_view text);

// How a run is stopped gently: its stop command, run by the shell in the run's folder and environment.
struct StopRecipe {
    std::string command;  // trimmed, never empty
    fs::path cwd;
    std::map<std::string, std::string> env;
    bool clear_env = false;
};

// The record of a run for the page.
struct ProcessInfo {
    std::uint64_t id = 0;
    std::string thread_id, config_id, name;
    std::optional<std::uint32_t> pid;
    bool running = false;
    bool pty = false;
    std::optional<std::int32_t> exit_code;
};
nlohmann::ordered_json to_json(const ProcessInfo& info);

// The payload of runconfig_exited.
struct ProcessExit {
    std::uint64_t run_id = 0;
    std::string thread_id;
    std::optional<std::int32_t> code;
    bool stopped = false;
};
nlohmann::ordered_json to_json(const ProcessExit& exit);

// The credit window of a run drawn in a terminal of the Run window: four times a terminal's. The Run
// window hands its xterm.js slices while the user acts, and the page reads its event stream only
// between them, so a grant takes longer to come back as output: at a terminal's window, a flood beside
// a key every 50 ms drew at 0.47x the bare page where it drew at 0.54x unheld.
inline constexpr std::uint64_t run_credit_window = 4 * term::credit_window;

// Where a run's messages go (the onOutput channel) and where its end is told.
struct RunSinks {
    term::OutputTarget output;
    std::function<void(const ProcessExit&)> exited;
};

// One started program, shared by the table, its pump and whoever found it.
struct ManagedProcess {
    std::uint64_t run_id = 0;
    bool pty = false;
    std::string thread_id, config_id, name;
    std::optional<StopRecipe> stop;
    std::optional<std::uint32_t> pid;
    RunSinks sinks;
    // The program, for ending its group (piped), and its terminal (pty).
    std::shared_ptr<platform::Child> child;
    std::mutex console_mutex;
    std::shared_ptr<platform::Pty> console;
    // The input: the pipe's write end, or the terminal; gone once closed or the program ended.
    std::mutex input_mutex;
    std::shared_ptr<platform::UniqueFd> input_pipe;
    std::shared_ptr<platform::Pty> input_pty;
    mutable std::mutex exit_mutex;
    std::optional<std::int32_t> exit_code;
    std::atomic<bool> exited{false};
    std::atomic<bool> stopping{false};

    // SIGKILL to the whole tree: the group (and on a terminal its session's other groups). Only a
    // program that is not reaped yet is signalled, so its number names nothing else. What it wrote
    // goes on without waiting for credit.
    void end_tree();
    void send(OutputKind kind, std::string_view text) const;
};

ProcessInfo process_info_of(const ManagedProcess& process);

// The table. Its map is shared with the pumps, which prune it after the manager's call returned.
class ProcessManager {
public:
    ProcessManager();
    // Ends every run still running (shutdown).
    ~ProcessManager();
    ProcessManager(const ProcessManager&) = delete;
    ProcessManager& operator=(const ProcessManager&) = delete;

    std::uint64_t next_run_id() { return next_id_.fetch_add(1) + 1; }
    void insert(std::shared_ptr<ManagedProcess> process);
    void remove(std::uint64_t run_id);
    Result<std::shared_ptr<ManagedProcess>> find(std::uint64_t run_id) const;
    // The thread's runs, running or ended, by run id.
    std::vector<ProcessInfo> thread_processes(std::string_view thread_id) const;
    // How many of the thread's runs are still running.
    std::size_t running_count(std::string_view thread_id) const;
    // Takes the thread's runs out of the table, ends them and waits for them (5 s each at most).
    void kill_thread_processes(std::string_view thread_id);
    // The same for every run; the program's exit.
    void shutdown();

    // How long a stop waits after each step, and how long a stop command may run.
    std::chrono::milliseconds stop_grace{3000};
    std::chrono::milliseconds stop_command_limit{60000};
    // Starts a run's threads (none: detached threads); a test puts one in that fails.
    std::function<void(const std::string& name, std::function<void()> body)> start_thread;

    struct Table;
    const std::shared_ptr<Table>& table() const { return table_; }

private:
    std::shared_ptr<Table> table_;
    std::atomic<std::uint64_t> next_id_{0};
};

// Finished runs of a thread beyond the 20 newest leave the table.
inline constexpr std::size_t kept_finished_runs = 20;

// Ends each run's tree and waits until each has been marked finished (5 s each at most).
void kill_process_jobs(const std::vector<std::shared_ptr<ManagedProcess>>& processes);

// Starts a configuration of a thread whose roots are given: checks the root and the working folder,
// reads the environment files, resolves the program, starts it and its threads; its first message is
// the command line. Errors: rootMissing, runCwdOutside, runSpawnFailed.
Result<ProcessInfo> start_run_process(ProcessManager& manager, std::string_view thread_id,
                                      const std::vector<threads::Root>& roots, const RunConfig& config,
                                      RunSinks sinks);

// The stop: the stop command (up to its limit) and a grace, then the tree ended and a grace again.
// A run that ended already, or whose stop is under way, is left alone.
Result<void> stop_process(ProcessManager& manager, std::uint64_t run_id);
Result<void> write_process_stdin(ProcessManager& manager, std::uint64_t run_id, std::string_view bytes);
// A pipe is closed; a terminal gets the end-of-transmission byte (4).
Result<void> close_process_stdin(ProcessManager& manager, std::uint64_t run_id);
// A page of window `label` drew the grant's units of the run's output (0: it follows from now on), or
// leaves; a run whose pump has no credit is left as it is.
Result<void> grant_process_credit(ProcessManager& manager, std::uint64_t run_id, std::string_view label,
                                  const term::CreditGrant& grant);
// 0 stands for 120 columns or 30 rows; a run without a terminal is left as it is.
Result<void> resize_process_console(ProcessManager& manager, std::uint64_t run_id, std::uint16_t cols,
                                    std::uint16_t rows);

// The exit line's text and the exit code of how the waiter saw the program end.
struct ExitText {
    std::string text;
    std::optional<std::int32_t> code;
};
ExitText exit_text(const term::ProgramEnd& end);

}  // namespace tarnwick::runconfig
