/*
 * Works out which package manager would install or update the engine, runs that command and
 * gathers what it prints. A plan comes from probe_engine's rating and the managers found on the
 * PATH; a run builds its plan afresh, starts the manager and lets two pump threads feed one
 * Collector until both pipes end. A process-wide guarded flag admits one run at a time: it is set
 * before the planning and cleared by InstallSlot's destructor, after the pumps are joined.
 * Refusals and spawn trouble are errors, whereas a manager that exits with a failure still gives
 * an ordinary result.
 */
#include "engine/install.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/poison_lock.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "platform/line_reader.h"
#include "platform/process.h"
#include "platform/process_lookup.h"

namespace tarnwick::governance {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kPackage = "quorrel@latest";
// A line longer than this is handed on in pieces of this size.
constexpr std::size_t kLineLimit = 1u << 20;

// None becomes an explicit null, so the key stays in the object; an empty string stays a string.
ordered_json optional_text_json(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

struct InstallerState {
    // True from the moment a run takes the slot until its InstallSlot is destroyed; a run that
    // finds it true is refused, not queued.
    bool running = false;
    // Written once the manager has ended and its output has been judged, so a run that stops
    // earlier leaves the previous value.
    bool last_denied = false;
};

app::Guarded<InstallerState>& installer_state() {
    static app::Guarded<InstallerState> state;
    return state;
}

void release_install_slot() {
    ignore_failure(installer_state().change([](InstallerState& s) { s.running = false; }),
                   "a poisoned state has no install left to mark as ended");
}

// The slot taken for one install, given back on every way out.
struct InstallSlot {
    InstallSlot() = default;
    // A copy would clear the running flag a second time, perhaps while another run holds it.
    InstallSlot(const InstallSlot&) = delete;
    InstallSlot& operator=(const InstallSlot&) = delete;
    ~InstallSlot() { release_install_slot(); }
};

// Gives none for a missing program, a failed start, a timeout, more than 1 MiB of output, a failed
// exit or text that is not UTF-8; callers cannot tell these apart.
std::optional<std::string> run_capture_stdout(std::string_view program, std::string_view first,
                                              std::string_view second) {
    auto found = platform::find_program_on_path(program);
    if (!found) return std::nullopt;
    platform::SpawnOptions options{.argv = {found->string(), std::string(first), std::string(second)},
                                   .err = platform::Stdio::null};
    auto run = platform::run_and_capture_within(
        options, {.time = std::chrono::duration_cast<std::chrono::milliseconds>(kManagerQueryLimit),
                  .output_bytes = 1u << 20});
    if (!run || run->timed_out || run->too_much_output || !run->status.success()) return std::nullopt;
    if (!app::is_valid_utf8(run->out)) return std::nullopt;
    return std::move(run->out);
}

// The root counts as a component too: "/usr/local/bin" has four.
std::size_t component_count(const fs::path& path) {
    return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// Whole components are compared, so "/opt/bin" is no prefix of "/opt/bin2/quorrel", though its
// text is.
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
        // "/opt/bin/" iterates as "/", "opt", "bin" and an empty component, which would otherwise
        // be compared with the program's name and fail.
        if (q->empty() && std::next(q) == prefix.end()) break;  // a trailing "/"
        if (p == path.end() || *p != *q) return false;
    }
    return true;
}

// The collected output and the sink, fed by the pumps.
class Collector {
public:
    // The sink is held by reference and must outlive the collector.
    explicit Collector(const InstallLineSink& sink) : sink_(sink) {}

    // Both pumps call this at once. The sink runs outside the mutex, so its calls may overlap and
    // may come in another order than the lines in the kept output.
    void line(std::string_view stream, std::string_view raw) {
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string text = app::to_valid_utf8(raw);
        {
            std::lock_guard lock(mutex_);
            // The 1 counts the newline. A line that does not fit is left out whole, but a shorter
            // one after it may still fit, so the kept text can have gaps.
            if (output_.size() + text.size() + 1 <= kInstallOutputKept) {
                output_ += text;
                output_ += '\n';
            }
        }
        if (sink_) sink_(stream, text);
    }

    // Moves the text out, so it is meant for one call, after both pumps are joined.
    std::string take() {
        std::lock_guard lock(mutex_);
        return std::move(output_);
    }

private:
    const InstallLineSink& sink_;
    std::mutex mutex_;
    std::string output_;
};

// Reads the pipe to its end, a line at a time. Bytes that are not UTF-8 are replaced, never the end
// of the pump, so the package manager never blocks on a full pipe.
void pump(platform::UniqueFd fd, std::string_view stream, Collector& collector) {
    ignore_failure(platform::read_lines(fd.get(), kLineLimit,
                                        [&](std::string_view line) { collector.line(stream, line); }),
                   "a failed read ends the output as its end does");
}

// Leaves out the program: the plan puts the short name in front, the run puts the resolved path
// there.
std::vector<std::string> install_arguments(PackageManager manager) {
    return {manager == PackageManager::npm ? "install" : "add", "--global", std::string(kPackage)};
}

}  // namespace

std::string_view to_text(PackageManager manager) { return manager == PackageManager::npm ? "npm" : "pnpm"; }

ordered_json to_json(const EngineInstallPlan& plan) {
    ordered_json out;
    out["state"] = plan.state;
    out["manager"] = plan.manager ? ordered_json(to_text(*plan.manager)) : ordered_json(nullptr);
    out["argv"] = plan.argv;
    out["display"] = plan.display;
    out["globalBinDir"] = optional_text_json(plan.global_bin_dir);
    out["network"] = plan.network;
    return out;
}

ordered_json to_json(const EngineInstallResult& result) {
    ordered_json out;
    out["exitCode"] = result.exit_code ? ordered_json(*result.exit_code) : ordered_json(nullptr);
    out["elevated"] = result.elevated;
    out["cancelled"] = result.cancelled;
    out["permissionDenied"] = result.permission_denied;
    out["output"] = result.output;
    out["installedAt"] = optional_text_json(result.installed_at);
    out["status"] = to_json(result.status);
    return out;
}

// "/usr/local\r\nmore" gives "/usr/local", while "\n/usr/local" gives none, since later lines are
// not looked at.
std::optional<std::string> first_line_of(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (auto end = text.find('\n'); end != std::string_view::npos) {
        text = text.substr(0, end);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    std::string line = app::trimmed(text);
    if (line.empty()) return std::nullopt;
    return line;
}

std::optional<fs::path> global_bin_dir(PackageManager manager) {
    auto text = manager == PackageManager::pnpm ? run_capture_stdout("pnpm", "bin", "--global")
                                                : run_capture_stdout("npm", "prefix", "--global");
    if (!text) return std::nullopt;
    auto line = first_line_of(*text);
    if (!line) return std::nullopt;
    // npm answers its prefix; its global programs are in the prefix's "bin" here.
    return manager == PackageManager::pnpm ? fs::path(*line) : fs::path(*line) / "bin";
}

// A manager whose folder query fails is still listed, without a folder. Each query runs a process
// and may take up to kManagerQueryLimit.
std::vector<DetectedManager> detect_package_managers() {
    std::vector<DetectedManager> found;
    for (auto manager : {PackageManager::npm, PackageManager::pnpm})
        if (platform::find_program_on_path(to_text(manager)))
            found.push_back({.manager = manager, .global_bin = global_bin_dir(manager)});
    return found;
}

bool bin_dir_holds(const fs::path& folder, const fs::path& program) {
    if (starts_with_components(program, folder)) return true;
    std::error_code ec;
    const fs::path canonical_folder = fs::canonical(folder, ec);
    if (ec) return false;
    // The parent is resolved, not the program: a global program is often a link to a file
    // elsewhere, and following it would lead out of the folder.
    const fs::path canonical_parent = fs::canonical(program.parent_path(), ec);
    if (ec) return false;
    return starts_with_components(canonical_parent, canonical_folder);
}

EngineInstallPlan choose_install_plan(const EngineAvailability& availability,
                                      const std::vector<DetectedManager>& managers) {
    EngineInstallPlan plan{.state = availability.state};
    const DetectedManager* chosen = nullptr;
    // An outdated engine is updated by the manager whose folder holds it. For
    // "/home/u/bin/quorrel", a folder "/home/u/bin" (4 components) beats "/home/u" (3).
    if (availability.state == "outdated" && availability.path) {
        std::size_t deepest = 0;
        for (const auto& entry : managers) {
            if (!entry.global_bin || !bin_dir_holds(*entry.global_bin, *availability.path)) continue;
            // On a tie the later entry wins.
            if (const auto depth = component_count(*entry.global_bin); !chosen || depth >= deepest) {
                chosen = &entry;
                deepest = depth;
            }
        }
    }
    // Reached without a choice when the engine is not outdated or no known folder holds it; npm
    // then goes before pnpm, whatever the order of the list.
    for (auto manager : {PackageManager::npm, PackageManager::pnpm}) {
        if (chosen) break;
        auto it = std::ranges::find(managers, manager, &DetectedManager::manager);
        if (it != managers.end()) chosen = &*it;
    }
    // With no manager the plan carries just the state, and engine_install_body takes the unset
    // manager as its reason to refuse.
    if (!chosen) return plan;
    plan.manager = chosen->manager;
    plan.argv = install_arguments(chosen->manager);
    plan.argv.insert(plan.argv.begin(), std::string(to_text(chosen->manager)));
    plan.display = app::joined(plan.argv, " ");
    if (chosen->global_bin) plan.global_bin_dir = chosen->global_bin->string();
    return plan;
}

EngineInstallPlan engine_install_plan_body() {
    return choose_install_plan(probe_engine(), detect_package_managers());
}

bool is_permission_denied(std::optional<std::int32_t> exit_code, std::string_view output) {
    // An absent exit code does not equal 0, so its output is still searched.
    if (exit_code == 0) return false;
    std::string lower(output);
    // The words below are in lower case, so "EACCES" matches "eacces". The unsigned char parameter
    // keeps bytes above 127 from reaching tolower as negative values.
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view word : {"eacces", "eperm", "permission denied", "access is denied"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Nests three layers: each program and argument in double quotes, the whole as one cmd.exe /C
// text, and that text in a PowerShell single-quoted literal. Both output streams go to the log
// file.
std::vector<std::string> elevated_command(std::string_view program, const std::vector<std::string>& args,
                                          std::string_view path_value, std::string_view log_path) {
    std::string command = "\"" + std::string(program) + "\"";
    for (const auto& arg : args) command += " \"" + arg + "\"";
    const std::string text = "/C \"set \"PATH=" + std::string(path_value) + "\" && " + command + " > \"" +
                             std::string(log_path) + "\" 2>&1\"";
    // Inside a single-quoted PowerShell literal a quote is written twice; a lone one in a path
    // such as "C:\O'Neil" would end the literal early.
    const std::string quoted = app::replace_all(text, "'", "''");
    // -Wait and -PassThru let the script leave with the command's own exit code. If the start
    // itself throws, 1223 is passed on and every other failure becomes 1.
    const std::string script =
        "try { $p = Start-Process -FilePath cmd.exe -ArgumentList '" + quoted +
        "' -Verb RunAs -Wait -PassThru -WindowStyle Hidden; exit $p.ExitCode } catch { if "
        "($_.Exception.NativeErrorCode -eq 1223) { exit 1223 } else { exit 1 } }";
    return {"powershell.exe", "-NoProfile", "-NonInteractive", "-Command", script};
}

Result<EngineInstallResult> engine_install_body(bool elevated, const InstallLineSink& sink) {
    auto taken = installer_state().change([&](InstallerState& s) -> Result<void> {
        // Installing as administrator goes through the Windows elevation prompt, which Linux has not.
        if (elevated) return std::unexpected(errors::engine_install_elevation_not_offered());
        if (s.running) return std::unexpected(errors::engine_install_busy());
        s.running = true;
        return {};
    });
    // The outer error is a poisoned state, the inner one a refusal decided under the lock.
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return std::unexpected(taken->error());
    // Made only after the slot was taken: on a refused call its destructor would clear the flag of
    // the run in progress.
    InstallSlot slot;

    const EngineInstallPlan plan = engine_install_plan_body();
    if (!plan.manager) return std::unexpected(errors::engine_install_no_manager());
    auto program = platform::find_program_on_path(to_text(*plan.manager));
    if (!program) return std::unexpected(errors::engine_install_no_manager());
    std::vector<std::string> argv = install_arguments(*plan.manager);
    argv.insert(argv.begin(), program->string());
    auto process = platform::spawn_process({.argv = std::move(argv)});
    if (!process) return std::unexpected(errors::engine_install_spawn_failed(process.error().message()));

    // Declared before the pumps, so that on an early return the jthread destructors join while the
    // collector still exists.
    Collector collector(sink);
    std::jthread out_pump(pump, std::move(process->stdout_pipe()), "stdout", std::ref(collector));
    std::jthread err_pump(pump, std::move(process->stderr_pipe()), "stderr", std::ref(collector));
    // Polled rather than waited on, so the group is ended before the manager is reaped: a child it
    // left behind holding the pipes would keep the pumps from their end.
    platform::SysResult<std::optional<platform::ExitStatus>> status;
    while ((status = process->child()->try_wait_ending_group()) && !*status)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!status) {
        // Ending the group lets the pipes close; the pumps' destructors wait for that on the way
        // out.
        process->kill_group();
        return std::unexpected(errors::engine_install_spawn_failed(status.error().message()));
    }
    // Both joins come before take(), or the last lines could be missing from the answer and from
    // the permission check.
    out_pump.join();
    err_pump.join();

    EngineInstallResult result{.exit_code = (*status)->as_code(), .elevated = false};
    result.output = collector.take();
    result.permission_denied = is_permission_denied(result.exit_code, result.output);
    ignore_failure(
        installer_state().change([&](InstallerState& s) { s.last_denied = result.permission_denied; }),
        "a poisoned state answers poisoned to every reader; the install's own answer carries the denial");
    if (plan.global_bin_dir) {
        const fs::path installed = fs::path(*plan.global_bin_dir) / kEngineName;
        std::error_code ec;
        if (fs::is_regular_file(installed, ec)) result.installed_at = installed.string();
    }
    // Probed again, so the answer shows the engine as it is after the run, not the rating the plan
    // was made from.
    result.status = probe_engine();
    return result;
}

}  // namespace tarnwick::governance
