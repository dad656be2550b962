#include "runconfig/process.h"

#include <signal.h>
#include <string.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "core/json_text.h"
#include "core/poison_lock.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "runconfig/commands.h"
#include "runconfig/envfile.h"
#include "runconfig/launch.h"
#include "term/shells.h"
#include "term/utf8.h"

namespace tarnwick::runconfig {

struct ProcessManager::Table {
    mutable std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<ManagedProcess>> processes;
};

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto poll_interval = 20ms;
constexpr auto kill_wait = 5s;
// Output still taken after the program has ended: a grandchild that holds a pipe does not keep the
// run going.
constexpr auto run_drain = 500ms;
// What a stop command may write to its error output before the rest is dropped.
constexpr std::size_t stop_output_limit = 1024 * 1024;

// Waits until the run is marked finished or the time is over; whether it is.
bool wait_until_exited(const ManagedProcess& process, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (!process.exited.load()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

void prune_finished(ProcessManager::Table& table, const std::string& thread_id) {
    std::lock_guard lock(table.mutex);
    std::vector<std::uint64_t> finished;
    for (const auto& [id, process] : table.processes)
        if (process->thread_id == thread_id && process->exited.load()) finished.push_back(id);
    for (std::size_t i = 0; i + kept_finished_runs < finished.size(); ++i) table.processes.erase(finished[i]);
}

std::vector<std::shared_ptr<ManagedProcess>> take_out(
    ProcessManager::Table& table, const std::function<bool(const ManagedProcess&)>& which) {
    std::vector<std::shared_ptr<ManagedProcess>> taken;
    std::lock_guard lock(table.mutex);
    for (auto it = table.processes.begin(); it != table.processes.end();) {
        if (which(*it->second)) {
            taken.push_back(it->second);
            it = table.processes.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

std::string signal_text(int signal) {
    const char* described = ::sigdescr_np(signal);
    return described ? described : "signal " + std::to_string(signal);
}

// The steps after the pump's last output message, on the pump thread, in this order.
void finish_run(const std::shared_ptr<ManagedProcess>& process,
                const std::weak_ptr<ProcessManager::Table>& table, const term::ProgramEnd& end) {
    const ExitText exit = exit_text(end);
    process->send(OutputKind::system, "\n" + exit.text + "\n");
    {
        std::lock_guard lock(process->input_mutex);
        process->input_pipe.reset();
        process->input_pty.reset();
    }
    std::shared_ptr<platform::Pty> console;
    {
        std::lock_guard lock(process->console_mutex);
        console = std::exchange(process->console, nullptr);
    }
    if (console) console->close();
    {
        std::lock_guard lock(process->exit_mutex);
        process->exit_code = exit.code;
    }
    process->exited.store(true);
    if (auto shared = table.lock()) prune_finished(*shared, process->thread_id);
    if (process->sinks.exited)
        process->sinks.exited(
            ProcessExit{process->run_id, process->thread_id, exit.code, process->stopping.load()});
}

// Where the start stands when it fails: what it answers.
AppError spawn_failed(const RunConfig& config, std::string detail) {
    return errors::run_spawn_failed(config.command, std::move(detail));
}

bool inside(const fs::path& folder, const fs::path& root) {
    auto f = folder.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
        if (f == folder.end() || *f != *r) return false;
    }
    return true;
}

// The folder made canonical as far as it exists: its longest existing ancestor canonical, the rest
// appended as written (lexically resolved).
fs::path resolve_missing(const fs::path& folder) {
    const fs::path lexical = app::normalize_lexically(folder);
    std::vector<fs::path> cut;
    fs::path known = lexical;
    std::error_code ec;
    while (!known.empty() && !fs::exists(known, ec)) {
        cut.push_back(known.filename());
        if (known == known.parent_path()) break;
        known = known.parent_path();
    }
    auto canonical = fs::canonical(known, ec);
    if (ec) return lexical;
    for (auto it = cut.rbegin(); it != cut.rend(); ++it) canonical /= *it;
    return canonical;
}

struct RunPlace {
    fs::path root;  // canonical
    fs::path cwd;   // canonical
};

Result<RunPlace> run_place(const std::vector<threads::Root>& roots, const RunConfig& config) {
    auto root = TRY(find_thread_root(roots, config.root));
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(fs::path(root.worktree), ec);
    if (ec)
        return std::unexpected(
            spawn_failed(config, "the root " + root.worktree + " cannot be read: " + ec.message()));
    fs::path cwd = canonical_root;
    if (config.cwd && !config.cwd->empty()) {
        const fs::path given(*config.cwd);
        cwd = given.is_absolute() ? given : canonical_root / given;
    }
    std::vector<fs::path> canonical_roots;
    for (const auto& each : roots) {
        std::error_code failed;
        auto path = fs::canonical(fs::path(each.worktree), failed);
        if (!failed) canonical_roots.push_back(std::move(path));
    }
    const auto within_roots = [&](const fs::path& folder) {
        return std::ranges::any_of(canonical_roots, [&](const fs::path& r) { return inside(folder, r); });
    };
    const fs::path canonical_cwd = fs::canonical(cwd, ec);
    if (ec) {
        const fs::path resolved = resolve_missing(cwd);
        if (!within_roots(resolved)) return std::unexpected(errors::run_cwd_outside(resolved.string()));
        return std::unexpected(spawn_failed(config, "the working directory does not exist: " +
                                                        resolved.string() + " (" + ec.message() + ")"));
    }
    if (!within_roots(canonical_cwd)) return std::unexpected(errors::run_cwd_outside(canonical_cwd.string()));
    if (!fs::is_directory(canonical_cwd, ec))
        return std::unexpected(
            spawn_failed(config, "the working directory is not a folder: " + canonical_cwd.string()));
    return RunPlace{canonical_root, canonical_cwd};
}

std::optional<std::string> process_path() {
    if (const char* path = std::getenv("PATH")) return std::string(path);
    return std::nullopt;
}

// The variables of the environment files, then `env`; the base is this program's own environment
// when the configuration keeps it.
Result<EnvMap> run_environment(const RunConfig& config, const fs::path& root) {
    EnvMap env;
    if (!config.options.env_files.empty()) {
        std::vector<fs::path> paths;
        for (const auto& entry : config.options.env_files) {
            const fs::path path(entry);
            paths.push_back(path.is_absolute() ? path : root / path);
        }
        EnvMap base;
        if (config.options.include_system_env)
            for (auto& [name, value] : platform::current_environment()) base.emplace(name, value);
        auto loaded = load_env_files(paths, base);
        if (!loaded)
            return std::unexpected(
                spawn_failed(config, "cannot read .env file: " + loaded.error().message()));
        env = std::move(*loaded);
    }
    for (const auto& [name, value] : config.env) env[name] = value;
    return env;
}

std::string frame_before(OutputKind kind) {
    return std::string(R"({"kind":")") + std::string(output_kind_name(kind)) + R"(","text":)";
}

// The pump's message of a stream: {kind, text} around its string literal.
term::OutputSource framed(term::OutputSource source, OutputKind kind) {
    source.before = frame_before(kind);
    source.after = "}";
    return source;
}

// The threads of a run: its readers, its pump, its waiter. On a failure nothing is told of the run
// (the start answers it) and its tree is ended by the caller.
std::optional<std::string> start_threads(ProcessManager& manager,
                                         const std::shared_ptr<ManagedProcess>& process,
                                         term::PumpPlan plan) {
    const std::string id = std::to_string(process->run_id);
    plan.wait_thread = "tarnwick-run-wait-" + id;
    plan.pump_thread = "tarnwick-run-pump-" + id;
    plan.drain = run_drain;
    plan.start_thread = manager.start_thread;
    term::PumpHooks hooks{
        .ended = [process, table = std::weak_ptr(manager.table())](
                     const term::ProgramEnd& end) { finish_run(process, table, end); },
    };
    auto started = term::start_output_pump_or_fail(std::move(plan), process->sinks.output, std::move(hooks));
    if (!started) return started.error().message();
    return std::nullopt;
}

std::shared_ptr<ManagedProcess> new_entry(ProcessManager& manager, std::string_view thread_id,
                                          const RunConfig& config, std::optional<StopRecipe> stop,
                                          RunSinks sinks) {
    auto process = std::make_shared<ManagedProcess>();
    process->run_id = manager.next_run_id();
    process->thread_id = std::string(thread_id);
    process->config_id = config.id;
    process->name = config.name;
    process->stop = std::move(stop);
    process->sinks = std::move(sinks);
    return process;
}

Result<ProcessInfo> start_piped(ProcessManager& manager, std::string_view thread_id, const RunConfig& config,
                                const LaunchSpec& launch, const fs::path& cwd, const EnvMap& env,
                                std::optional<StopRecipe> stop, RunSinks sinks) {
    platform::SpawnOptions options{.cwd = cwd, .in = platform::Stdio::pipe};
    options.argv.push_back(launch.program);
    options.argv.insert(options.argv.end(), launch.args.begin(), launch.args.end());
    options.env.inherit = config.options.include_system_env;
    options.env.set.assign(env.begin(), env.end());
    auto spawned = platform::spawn_process(options);
    if (!spawned) return std::unexpected(spawn_failed(config, spawned.error().message()));
    auto process = new_entry(manager, thread_id, config, std::move(stop), std::move(sinks));
    process->child = spawned->child();
    process->pid = static_cast<std::uint32_t>(spawned->pid());
    process->input_pipe = std::make_shared<platform::UniqueFd>(std::move(spawned->stdin_pipe()));
    manager.insert(process);
    process->send(OutputKind::system, launch.display + "\n");

    const std::string id = std::to_string(process->run_id);
    term::PumpPlan plan{.wait = [child = process->child] { return child->wait_ending_group(); }};
    plan.sources.push_back(
        framed(term::pipe_source(std::move(spawned->stdout_pipe()), "tarnwick-run-out-" + id),
               OutputKind::stdout_text));
    plan.sources.push_back(
        framed(term::pipe_source(std::move(spawned->stderr_pipe()), "tarnwick-run-err-" + id),
               OutputKind::stderr_text));
    if (auto failed = start_threads(manager, process, std::move(plan))) {
        process->end_tree();
        ignore_failure(process->child->wait(), "the failure to start is what is answered; waiting reaps it");
        manager.remove(process->run_id);
        return std::unexpected(spawn_failed(config, *failed));
    }
    return process_info_of(*process);
}

Result<ProcessInfo> start_console(ProcessManager& manager, std::string_view thread_id,
                                  const RunConfig& config, const LaunchSpec& launch, const fs::path& cwd,
                                  const EnvMap& env, std::optional<StopRecipe> stop, RunSinks sinks) {
    auto pair = platform::open_pty({.rows = 30, .cols = 120});
    if (!pair) return std::unexpected(spawn_failed(config, "openpty failed: " + pair.error().message()));
    platform::PtyCommand command{.program = launch.program, .args = launch.args, .cwd = cwd};
    command.env.inherit = config.options.include_system_env;
    // The plain terminals' variables, under the configuration's own.
    for (const auto& [name, value] : term::terminal_environment({}))
        command.env.set.emplace_back(name, value);
    command.env.set.insert(command.env.set.end(), env.begin(), env.end());
    auto pty = platform::Pty::spawn(std::move(*pair), command);
    if (!pty) return std::unexpected(spawn_failed(config, pty.error().message()));
    auto process = new_entry(manager, thread_id, config, std::move(stop), std::move(sinks));
    process->pty = true;
    process->child = (*pty)->child();
    process->pid = static_cast<std::uint32_t>((*pty)->pid());
    process->console = *pty;
    process->input_pty = *pty;
    manager.insert(process);
    process->send(OutputKind::system, launch.display + "\n");

    const std::string id = std::to_string(process->run_id);
    term::PumpPlan plan{.wait = [child = process->child] { return child->wait_ending_group(); }};
    plan.sources.push_back(framed(term::OutputSource{.read =
                                                         [terminal = *pty](char* buffer, std::size_t size) {
                                                             return terminal->read(buffer, size);
                                                         },
                                                     .thread_name = "tarnwick-run-out-" + id},
                                  OutputKind::stdout_text));
    if (auto failed = start_threads(manager, process, std::move(plan))) {
        process->end_tree();
        ignore_failure(process->child->wait(), "the failure to start is what is answered; waiting reaps it");
        (*pty)->close();
        manager.remove(process->run_id);
        return std::unexpected(spawn_failed(config, *failed));
    }
    return process_info_of(*process);
}

// The stop command, run by the shell with its error output collected; what it wrote is shown when
// it failed or was stopped.
void run_stop_command(const ManagedProcess& process, const StopRecipe& recipe,
                      std::chrono::milliseconds limit) {
    process.send(OutputKind::system, recipe.command + "\n");
    const LaunchSpec launch = shell_launch_spec(recipe.command);
    platform::SpawnOptions options{
        .cwd = recipe.cwd, .in = platform::Stdio::null, .out = platform::Stdio::null};
    options.argv.push_back(launch.program);
    options.argv.insert(options.argv.end(), launch.args.begin(), launch.args.end());
    options.env.inherit = !recipe.clear_env;
    options.env.set.assign(recipe.env.begin(), recipe.env.end());
    auto ran = platform::run_and_capture_within(options, {.time = limit, .output_bytes = stop_output_limit});
    if (!ran) {
        process.send(OutputKind::stderr_text, "Cannot run the stop command: " + ran.error().message() + "\n");
        return;
    }
    const bool failed = ran->timed_out || ran->too_much_output || !ran->status.success();
    const std::string text = term::decode_utf8_lossy(ran->err);
    const std::string_view kept = app::trim_unicode_space(text);
    if (failed && !kept.empty()) {
        // Trailing white space off, one line feed after it.
        const std::string_view head(text.data(),
                                    static_cast<std::size_t>(kept.data() - text.data()) + kept.size());
        process.send(OutputKind::stderr_text, std::string(head) + "\n");
    }
}

}  // namespace

std::string_view output_kind_name(OutputKind kind) {
    switch (kind) {
        case OutputKind::stdout_text:
            return "stdout";
        case OutputKind::stderr_text:
            return "stderr";
        case OutputKind::system:
            return "system";
    }
    return "system";
}

std::string output_event_json(OutputKind kind, std::string_view text) {
    std::string out = frame_before(kind);
    app::append_json_string(out, text);
    out += '}';
    return out;
}

nlohmann::ordered_json to_json(const ProcessInfo& info) {
    using ojson = nlohmann::ordered_json;
    return ojson{{"id", info.id},
                 {"threadId", info.thread_id},
                 {"configId", info.config_id},
                 {"name", info.name},
                 {"pid", info.pid ? ojson(*info.pid) : ojson(nullptr)},
                 {"running", info.running},
                 {"pty", info.pty},
                 {"exitCode", info.exit_code ? ojson(*info.exit_code) : ojson(nullptr)}};
}

nlohmann::ordered_json to_json(const ProcessExit& exit) {
    using ojson = nlohmann::ordered_json;
    return ojson{{"runId", exit.run_id},
                 {"threadId", exit.thread_id},
                 {"code", exit.code ? ojson(*exit.code) : ojson(nullptr)},
                 {"stopped", exit.stopped}};
}

void ManagedProcess::end_tree() {
    if (sinks.output.credit) sinks.output.credit->close();
    if (!pid || *pid <= 1 || !child) return;
    if (pty) {
        std::shared_ptr<platform::Pty> terminal;
        {
            std::lock_guard lock(console_mutex);
            terminal = console;
        }
        if (terminal) {
            ignore_failure(terminal->kill(), "a console gone already needs no kill");
            return;
        }
    }
    child->signal_group(SIGKILL);
}

void ManagedProcess::send(OutputKind kind, std::string_view text) const {
    if (sinks.output.send) (void)sinks.output.send(output_event_json(kind, text));
}

ProcessInfo process_info_of(const ManagedProcess& process) {
    ProcessInfo info{.id = process.run_id,
                     .thread_id = process.thread_id,
                     .config_id = process.config_id,
                     .name = process.name,
                     .pid = process.pid,
                     .running = !process.exited.load(),
                     .pty = process.pty};
    std::lock_guard lock(process.exit_mutex);
    info.exit_code = process.exit_code;
    return info;
}

ExitText exit_text(const term::ProgramEnd& end) {
    if (end.status && end.status->code)
        return {"Process finished with exit code " + std::to_string(*end.status->code), *end.status->code};
    if (end.status && end.status->signal)
        return {"Process finished (" + signal_text(*end.status->signal) + ")", {}};
    if (end.wait_error) return {"Process finished with unknown exit status: " + end.wait_error.message(), {}};
    return {"Process finished", {}};
}

ProcessManager::ProcessManager() : table_(std::make_shared<Table>()) {}

ProcessManager::~ProcessManager() { shutdown(); }

void ProcessManager::insert(std::shared_ptr<ManagedProcess> process) {
    std::lock_guard lock(table_->mutex);
    const auto id = process->run_id;
    table_->processes.emplace(id, std::move(process));
}

void ProcessManager::remove(std::uint64_t run_id) {
    std::lock_guard lock(table_->mutex);
    table_->processes.erase(run_id);
}

Result<std::shared_ptr<ManagedProcess>> ProcessManager::find(std::uint64_t run_id) const {
    std::lock_guard lock(table_->mutex);
    auto it = table_->processes.find(run_id);
    if (it == table_->processes.end()) return std::unexpected(errors::run_not_found(run_id));
    return it->second;
}

std::vector<ProcessInfo> ProcessManager::thread_processes(std::string_view thread_id) const {
    std::vector<ProcessInfo> out;
    std::lock_guard lock(table_->mutex);
    for (const auto& [id, process] : table_->processes)
        if (process->thread_id == thread_id) out.push_back(process_info_of(*process));
    return out;
}

std::size_t ProcessManager::running_count(std::string_view thread_id) const {
    std::lock_guard lock(table_->mutex);
    return static_cast<std::size_t>(std::ranges::count_if(table_->processes, [&](const auto& entry) {
        return entry.second->thread_id == thread_id && !entry.second->exited.load();
    }));
}

void ProcessManager::kill_thread_processes(std::string_view thread_id) {
    kill_process_jobs(take_out(*table_, [&](const ManagedProcess& p) { return p.thread_id == thread_id; }));
}

void ProcessManager::shutdown() {
    kill_process_jobs(take_out(*table_, [](const ManagedProcess&) { return true; }));
}

void kill_process_jobs(const std::vector<std::shared_ptr<ManagedProcess>>& processes) {
    for (const auto& process : processes) {
        process->stopping.store(true);
        if (!process->exited.load()) process->end_tree();
    }
    // All are ended before the first wait, so the waits overlap.
    for (const auto& process : processes)
        if (process->pid) (void)wait_until_exited(*process, kill_wait);
}

Result<ProcessInfo> start_run_process(ProcessManager& manager, std::string_view thread_id,
                                      const std::vector<threads::Root>& roots, const RunConfig& config,
                                      RunSinks sinks) {
    const std::string command(app::trim_unicode_space(config.command));
    if (command.empty())
        return std::unexpected(errors::run_spawn_failed("", "run configuration has no command"));
    const RunPlace place = TRY(run_place(roots, config));
    const LaunchSpec launch = resolve_launch(command, config.args, place.cwd, config.env, process_path());
    const EnvMap env = TRY(run_environment(config, place.root));
    std::optional<StopRecipe> stop;
    if (config.options.stop_command) {
        const std::string trimmed(app::trim_unicode_space(*config.options.stop_command));
        if (!trimmed.empty()) stop = StopRecipe{trimmed, place.cwd, env, !config.options.include_system_env};
    }
    return config.options.emulate_terminal ? start_console(manager, thread_id, config, launch, place.cwd, env,
                                                           std::move(stop), std::move(sinks))
                                           : start_piped(manager, thread_id, config, launch, place.cwd, env,
                                                         std::move(stop), std::move(sinks));
}

Result<void> stop_process(ProcessManager& manager, std::uint64_t run_id) {
    auto process = TRY(manager.find(run_id));
    // An ended run, or one whose stop is under way, is left alone.
    if (process->exited.load() || process->stopping.exchange(true)) return {};
    if (!process->pid) {
        process->end_tree();
        return {};
    }
    if (process->stop) {
        run_stop_command(*process, *process->stop, manager.stop_command_limit);
        if (wait_until_exited(*process, manager.stop_grace)) return {};
    }
    process->end_tree();
    (void)wait_until_exited(*process, manager.stop_grace);
    return {};
}

Result<void> grant_process_credit(ProcessManager& manager, std::uint64_t run_id, std::string_view label,
                                  const term::CreditGrant& grant) {
    auto process = TRY(manager.find(run_id));
    if (process->sinks.output.credit) process->sinks.output.credit->take(label, grant);
    return {};
}

Result<void> write_process_stdin(ProcessManager& manager, std::uint64_t run_id, std::string_view bytes) {
    auto process = TRY(manager.find(run_id));
    std::shared_ptr<platform::UniqueFd> pipe;
    std::shared_ptr<platform::Pty> terminal;
    {
        std::lock_guard lock(process->input_mutex);
        pipe = process->input_pipe;
        terminal = process->input_pty;
    }
    if (process->exited.load() || (!pipe && !terminal)) return std::unexpected(errors::run_not_found(run_id));
    if (bytes.empty()) return {};
    // Written without the input's lock: a program that does not read holds up its writer only.
    if (terminal) {
        auto written = terminal->write_all(bytes);
        if (!written) return std::unexpected(errors::io_error(written.error().message()));
        return {};
    }
    errno = 0;
    if (platform::write_all_to_pipe(pipe->get(), bytes)) return {};
    const int cause = errno;
    if (cause == EPIPE || cause == 0) {
        std::lock_guard lock(process->input_mutex);
        if (process->input_pipe == pipe) process->input_pipe.reset();
        return std::unexpected(errors::run_not_found(run_id));
    }
    return std::unexpected(errors::io_error(std::error_code(cause, std::generic_category()).message()));
}

Result<void> close_process_stdin(ProcessManager& manager, std::uint64_t run_id) {
    auto process = TRY(manager.find(run_id));
    if (process->exited.load()) return std::unexpected(errors::run_not_found(run_id));
    if (process->pty) return write_process_stdin(manager, run_id, "\x04");
    std::lock_guard lock(process->input_mutex);
    process->input_pipe.reset();
    return {};
}

Result<void> resize_process_console(ProcessManager& manager, std::uint64_t run_id, std::uint16_t cols,
                                    std::uint16_t rows) {
    auto process = TRY(manager.find(run_id));
    std::lock_guard lock(process->console_mutex);
    if (!process->console) return {};
    auto resized = process->console->resize(
        {.rows = rows == 0 ? std::uint16_t{30} : rows, .cols = cols == 0 ? std::uint16_t{120} : cols});
    if (!resized) return std::unexpected(errors::io_error("resize failed: " + resized.error().message()));
    return {};
}

}  // namespace tarnwick::runconfig
