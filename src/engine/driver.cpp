/*
 * Finds the `quorrel` program, runs it under a time and output limit, and turns what came back
 * into text, versions or errors. Every start here goes through run_engine, which reports only that
 * a run did not end by itself; judging the exit status is left to engine_run_output,
 * command_outcome or ask_version. The version checks rest on engine_version, whose answers sit in
 * a map shared by all threads under a mutex. A subcommand with a least version calls
 * require_engine before its run, so an old or missing tool is refused without the subcommand being
 * started.
 */
#include "engine/driver.h"

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "core/shared_ops.h"
#include "core/try.h"
#include "core/utf8.h"
#include "platform/process_lookup.h"

namespace tarnwick::governance {
namespace {

// Repairs the bytes before trimming, because the tool may print any bytes and these strings later
// go into JSON, whose encoder throws on invalid UTF-8 by default. The result is an owned copy, so
// nothing refers to the repaired temporary.
std::string lenient_trimmed(std::string_view bytes) {
    return std::string(app::trim_unicode_space(app::to_valid_utf8(bytes)));
}

// sigabbrev_np gives the name without its prefix ("KILL" for 9, hence "SIGKILL") and null for a
// number it has no name for, such as a real-time signal; that one is shown as its number.
std::string signal_name(int signal) {
    const char* abbrev = ::sigabbrev_np(signal);
    return abbrev ? "SIG" + std::string(abbrev) : "signal " + std::to_string(signal);
}

// The program file's identity: a new install (or a replaced shim) is asked again.
struct ProgramStamp {
    std::string path;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    // The defaulted ordering is what lets the stamp be a map key: two stamps match only when path,
    // size and time all agree.
    auto operator<=>(const ProgramStamp&) const = default;
};

// stat follows symbolic links, so size and time are those of the file behind a link while the path
// stays the one found on PATH. None when the file cannot be read; engine_version then asks the
// tool without consulting or filling the map.
std::optional<ProgramStamp> stamp_of(const fs::path& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return std::nullopt;
    return ProgramStamp{program.string(), static_cast<std::int64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Atomic because runs on several threads read it while set_report_limit may change it. A run
// copies the limit when it starts, so a change touches later runs only.
std::atomic<std::int64_t> report_limit_ms{kReportLimit.count()};

std::mutex versions_mutex;
std::map<ProgramStamp, std::optional<std::string>> versions;

// Splits at the dots and reads the leading digits of each part, stopping at the first other
// character: "v0.14.0-rc" gives {0, 14, 0}. A part without leading digits counts as 0, so the list
// has at least one element even for empty text.
std::vector<std::uint64_t> version_parts(std::string_view text) {
    std::string version = app::trimmed(text);
    std::string_view rest = version;
    while (rest.starts_with('v')) rest.remove_prefix(1);
    std::vector<std::uint64_t> parts;
    while (true) {
        auto end = rest.find('.');
        auto part = rest.substr(0, end);
        std::uint64_t value = 0;
        bool overflow = false;
        for (char c : part) {
            if (c < '0' || c > '9') break;
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // Tested before the multiplication, since unsigned arithmetic would wrap silently.
            // With value 1844674407370955161 a digit 5 still fits (it makes UINT64_MAX), while a
            // digit 6 sets the flag.
            if (value > (UINT64_MAX - digit) / 10) overflow = true;
            value = value * 10 + digit;
        }
        // A part too large for 64 bits counts as 0, so an absurd number rates as old rather than
        // as new enough.
        parts.push_back(overflow ? 0 : value);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return parts;
}

// Uses the short kVersionLimit instead of the report limit. A failed start, a timeout, a status
// other than 0 and blank output all end as none; the reason is dropped here.
std::optional<std::string> ask_version(const fs::path& program) {
    auto run = run_engine({"--version"}, kVersionLimit);
    (void)program;
    if (!run || !run->status.success()) return std::nullopt;
    auto version = lenient_trimmed(run->out);
    if (version.empty()) return std::nullopt;
    return version;
}

}  // namespace

std::optional<fs::path> find_engine() { return platform::find_program_on_path(kEngineName); }

std::chrono::milliseconds report_limit() { return std::chrono::milliseconds(report_limit_ms.load()); }

void set_report_limit(std::chrono::milliseconds limit) { report_limit_ms.store(limit.count()); }

// An error means the run gave no usable end: not started, out of time, or too much output. A run
// that ended with a failing status is still a value, so callers must look at the status
// themselves.
Result<EngineRun> run_engine(std::vector<std::string> arguments,
                             std::optional<std::chrono::milliseconds> wait,
                             const std::optional<fs::path>& cwd) {
    const auto limit = wait.value_or(report_limit());
    platform::SpawnOptions options;
    auto program = find_engine();
    // With nothing on PATH the bare name is tried anyway, so the caller gets the system's own
    // reason for the failed start.
    options.argv.push_back(program ? program->string() : std::string(kEngineName));
    for (auto& argument : arguments) options.argv.push_back(std::move(argument));
    options.cwd = cwd;
    // Without this the tool could wait for input nobody will type; with null input a read ends at
    // once.
    options.in = platform::Stdio::null;
    auto run = platform::run_and_capture_within(options, {.time = limit, .output_bytes = kOutputLimit});
    if (!run) return std::unexpected(errors::engine_run_unfinished(run.error().message()));
    if (run->timed_out)
        return std::unexpected(errors::engine_run_unfinished(
            "it did not finish within " + std::to_string(limit.count()) + " ms and was stopped"));
    if (run->too_much_output)
        return std::unexpected(errors::engine_run_unfinished(
            "it printed more than " + std::to_string(kOutputLimit >> 20) + " MiB and was stopped"));
    return EngineRun{run->status, std::move(run->out), std::move(run->err)};
}

AppError could_not_run(std::string_view label, std::string_view cause) {
    return errors::engine_failed("could not run `" + std::string(kEngineName) + " " + std::string(label) +
                                 "`: " + std::string(cause));
}

// For callers that hold a plain code; the overload below adds the signal's name. Blank output
// leaves the colon off.
std::string engine_exit_text(std::string_view label, std::int32_t code, std::string_view output) {
    std::string text =
        "`" + std::string(kEngineName) + " " + std::string(label) + "` salió con " + std::to_string(code);
    if (auto trimmed = lenient_trimmed(output); !trimmed.empty()) text += ": " + trimmed;
    return text;
}

std::string engine_exit_text(std::string_view label, const platform::ExitStatus& status,
                             std::string_view output) {
    if (!status.signal) return engine_exit_text(label, status.as_code(), output);
    std::string text = "`" + std::string(kEngineName) + " " + std::string(label) + "` salió con " +
                       std::to_string(status.as_code()) + " (" + signal_name(*status.signal) + ")";
    if (auto trimmed = lenient_trimmed(output); !trimmed.empty()) text += ": " + trimmed;
    return text;
}

// The outer result tells failure, the inner optional tells whether there is governance. Status 0
// with nothing printed is therefore an empty string, not none, and the text is passed on
// untrimmed.
Result<std::optional<std::string>> engine_run_output(std::string_view label, const EngineRun& run) {
    // Must come before the success test, which would turn this expected answer into an error.
    if (run.status.code == 3) return std::optional<std::string>{};
    if (!run.status.success())
        return std::unexpected(errors::engine_failed(engine_exit_text(label, run.status, run.err)));
    return std::optional<std::string>(run.out);
}

Result<std::optional<std::string>> engine_output(std::string_view label, std::vector<std::string> arguments) {
    auto run = run_engine(std::move(arguments));
    if (!run) return std::unexpected(could_not_run(label, run.error().message()));
    return engine_run_output(label, *run);
}

// The stamp is taken before the tool is asked: if the file is replaced meanwhile, the answer is
// filed under the old stamp and the next call, seeing a new one, asks again.
std::optional<std::string> engine_version() {
    auto program = find_engine();
    if (!program) return std::nullopt;
    auto stamp = stamp_of(*program);
    if (stamp) {
        // The lock covers the lookup only and is released before the child starts, so a slow
        // `--version` does not hold up callers whose answer is known. Two first callers may both
        // ask; they store under the same key.
        std::lock_guard lock(versions_mutex);
        if (auto known = versions.find(*stamp); known != versions.end()) return known->second;
    }
    auto version = ask_version(*program);
    // A failed start may be passing (a busy machine): only a version that answered is kept.
    if (stamp && version) {
        std::lock_guard lock(versions_mutex);
        versions[*stamp] = version;
    }
    return version;
}

void forget_engine_versions() {
    std::lock_guard lock(versions_mutex);
    versions.clear();
}

bool version_at_least(std::string_view version, std::string_view minimum) {
    auto have = version_parts(version);
    auto need = version_parts(minimum);
    // Runs to the longer list and pads the shorter with 0, so "0.3" satisfies "0.3.0". The first
    // differing part decides: "0.14.0" against "0.9.0" is settled by 14 > 9, where comparing text
    // would say the opposite.
    for (std::size_t i = 0; i < std::max(have.size(), need.size()); ++i) {
        const std::uint64_t a = i < have.size() ? have[i] : 0;
        const std::uint64_t b = i < need.size() ? need[i] : 0;
        if (a != b) return a > b;
    }
    return true;
}

Result<void> require_engine(std::string_view minimum) {
    auto version = engine_version();
    if (!version) return std::unexpected(errors::engine_unavailable(std::string(minimum)));
    if (!version_at_least(*version, minimum))
        return std::unexpected(errors::engine_too_old(*version, std::string(minimum)));
    return {};
}

bool engine_at_least(std::string_view minimum) {
    auto version = engine_version();
    return version && version_at_least(*version, minimum);
}

Result<void> refuse_option_like(std::string_view label, std::string_view what, std::string_view value) {
    if (!value.starts_with('-')) return {};
    return std::unexpected(errors::engine_failed(
        "`" + std::string(kEngineName) + " " + std::string(label) + "` was not run: " + std::string(what) +
        " '" + std::string(value) + "' begins with '-' and would be read as an option"));
}

// "outdated" covers two cases: a version below kModelMinimum, and a tool that is there but gave no
// readable version. In the second the version stays null, while the path is set in both.
EngineAvailability probe_engine() {
    EngineAvailability out;
    auto program = find_engine();
    if (!program) {
        out.state = "missing";
        return out;
    }
    out.path = program->string();
    auto version = engine_version();
    if (version) {
        std::string_view rest = *version;
        while (rest.starts_with('v')) rest.remove_prefix(1);
        // version_parts would read such text as zeros; dropping it keeps words that are no version
        // out of the front end.
        if (rest.empty() || rest.front() < '0' || rest.front() > '9') version.reset();
    }
    out.version = version;
    if (!version) {
        out.state = "outdated";
        return out;
    }
    out.available = version_at_least(*version, kModelMinimum);
    // Rated apart from the state: 0.9.0 is "usable" yet has no test support, which begins at
    // 0.14.0.
    out.test_available = version_at_least(*version, kTestMinimum);
    out.state = out.available ? "usable" : "outdated";
    return out;
}

nlohmann::ordered_json to_json(const EngineAvailability& a) {
    using nlohmann::ordered_json;
    return {{"available", a.available},
            {"state", a.state},
            {"version", a.version ? ordered_json(*a.version) : ordered_json(nullptr)},
            {"minimum", a.minimum},
            {"path", a.path ? ordered_json(*a.path) : ordered_json(nullptr)},
            {"testAvailable", a.test_available},
            {"testMinimum", a.test_minimum}};
}

// A failing exit is kept as data, so the caller can show what the tool printed. The separating
// blank line appears only when both streams have text.
EngineCommandOutcome command_outcome(const EngineRun& run) {
    EngineCommandOutcome outcome;
    outcome.output = lenient_trimmed(run.out);
    if (auto err = lenient_trimmed(run.err); !err.empty())
        outcome.output += (outcome.output.empty() ? "" : "\n\n") + err;
    outcome.exit_code = run.status.as_code();
    outcome.success = run.status.success();
    return outcome;
}

// The values are checked first, so a refused one starts no process, not even the version question.
// An error means init did not run to its end; an init that ended badly comes back with `success`
// false.
Result<EngineCommandOutcome> engine_init(std::string_view name, std::string_view foundational,
                                         const fs::path& root) {
    // Each value is one argument after its option; the tool would still read one that begins with
    // '-' as an option of its own.
    TRY_VOID(refuse_option_like("init", "the name", name));
    TRY_VOID(refuse_option_like("init", "the foundational document", foundational));
    TRY_VOID(refuse_option_like("init", "the folder", root.string()));
    TRY_VOID(require_engine(kInitMinimum));
    auto run =
        run_engine({"init", "-n", std::string(name), "-f", std::string(foundational), "-d", root.string()});
    if (!run) return std::unexpected(could_not_run("init", run.error().message()));
    return command_outcome(*run);
}

Result<EngineCommandOutcome> engine_adopt(const fs::path& folder) {
    TRY_VOID(refuse_option_like("adopt", "the folder", folder.string()));
    TRY_VOID(require_engine(kAdoptMinimum));
    // The folder is both the argument and the working directory, so it should be absolute: a
    // relative one would be looked up from inside the folder itself.
    auto run = run_engine({"adopt", "-s", folder.string()}, std::nullopt, folder);
    if (!run) return std::unexpected(could_not_run("adopt", run.error().message()));
    return command_outcome(*run);
}

}  // namespace tarnwick::governance
