/*
 * Decides once whether this process logs, and builds the channel and the boot fields the log
 * needs. The first call of diagnostics_sender runs the set-up and keeps its result, null included,
 * so the writer must be installed before that. The switches and the boot fields are likewise held
 * in function statics, which makes a first use from several threads at once run each of them a
 * single time.
 */
#include "core/log.h"

#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>

#include "core/folders.h"
#include "core/log_time.h"
#include "core/uuid.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;

std::atomic<LogWriterStart> log_writer{nullptr};

// An empty value does not count here, while the homeOverride boot field asks only whether the
// variable is present.
bool quorrel_home_set_and_not_empty() {
    const char* value = std::getenv("QUORREL_HOME");
    return value != nullptr && *value != '\0';
}

std::optional<fs::path> own_executable() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

std::string os_version() {
    utsname names{};
    if (::uname(&names) != 0) return "0.0.0";
    return os_version_from_release(names.release);
}

// Counts every entry of the folder, whatever its kind; 0 when there is no folder or it cannot be
// opened. An error midway ends the count with what was found so far.
std::uint64_t thread_record_count() {
    auto dir = threads_dir();
    if (!dir) return 0;
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    if (ec) return 0;
    std::uint64_t count = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        ++count;
    }
    return count;
}

std::vector<LogField> build_boot_fields() {
    std::vector<LogField> fields;
    fields.push_back({"fmt", 1});
    fields.push_back({"app", TARNWICK_VERSION});
    // The log format names the platform; this build runs on Linux.
    fields.push_back({"os", "linux"});
    fields.push_back({"osVersion", os_version()});
    fields.push_back({"clock", "local"});
    fields.push_back({"homeOverride", std::getenv("QUORREL_HOME") != nullptr});
    fields.push_back({"threads", thread_record_count()});
    fields.push_back({"boot", random_uuid_v4()});
    return fields;
}

// Set-up; null means no log for the rest of the process. Never says why: a missing log is silent.
const LogSender* set_up_log() {
    if (!diagnostics_enabled()) return nullptr;
    // With the variable set, the "deps" check is skipped, so an executable in such a folder can
    // still log.
    if (!quorrel_home_set_and_not_empty()) {
        if (auto exe = own_executable(); exe && executable_in_deps_folder(*exe)) return nullptr;
    }
    auto data_dir = ui_state_dir();
    if (!data_dir) return nullptr;
    fs::path folder = *data_dir / "logs";

    // The acquire pairs with the release in install_log_writer.
    const LogWriterStart start = log_writer.load(std::memory_order_acquire);
    if (start == nullptr) return nullptr;
    auto channel = make_log_channel(kLogChannelCapacity);
    // The receiver goes to the writer, while channel.sender stays alive here until the return, so
    // the writer cannot find the channel without senders during set-up.
    if (!start(std::move(channel.receiver), folder)) return nullptr;
    // Kept for the life of the process and never destroyed, so the writer outlives static clean-up.
    return new LogSender(channel.sender);
}

}  // namespace

void install_log_writer(LogWriterStart start) { log_writer.store(start, std::memory_order_release); }

// An unset or empty variable leaves the log on, as does any text other than the three letters:
// "OFF" and "Off" switch it off, "off " does not.
bool log_switch_off(const char* value) {
    if (value == nullptr) return false;
    std::string_view text(value);
    if (text.size() != 3) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(text[0]) == 'o' && lower(text[1]) == 'f' && lower(text[2]) == 'f';
}

// Looks only at the folder directly above: x/deps/tool matches, x/deps/bin/tool does not.
bool executable_in_deps_folder(const fs::path& executable) {
    if (!executable.has_parent_path() || !executable.has_filename()) return false;
    return executable.parent_path().filename() == "deps";
}

// Each round reads one run of digits and goes on only past a dot, and parts not reached stay 0:
// "6.1-rc3" stops at the dash and gives "6.1.0", and a text with no leading digit gives "0.0.0".
std::string os_version_from_release(std::string_view release) {
    std::array<std::uint64_t, 3> parts{};
    std::size_t index = 0, i = 0;
    while (index < parts.size() && i < release.size() && release[i] >= '0' && release[i] <= '9') {
        while (i < release.size() && release[i] >= '0' && release[i] <= '9')
            parts[index] = parts[index] * 10 + static_cast<std::uint64_t>(release[i++] - '0');
        ++index;
        if (i < release.size() && release[i] == '.')
            ++i;
        else
            break;
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

bool diagnostics_enabled() {
    // Read once, so a later change of the environment has no effect.
    static const bool enabled = !log_switch_off(std::getenv("TARNWICK_LOG"));
    return enabled;
}

bool trace_enabled() {
    static const bool enabled = std::getenv("TARNWICK_TRACE") != nullptr;
    return enabled;
}

const LogSender* diagnostics_sender() {
    static const LogSender* const sender = set_up_log();
    return sender;
}

const std::vector<LogField>& boot_fields() {
    // Never destroyed, so the reference stays good even during static clean-up.
    static const auto* const fields = new std::vector<LogField>(build_boot_fields());
    return *fields;
}

void open_diagnostics_log() {
    // The result of the offer is dropped, so start-up neither waits nor fails when the line is
    // refused.
    if (const LogSender* sender = diagnostics_sender())
        sender->offer(LogLine{std::nullopt, diagnostics::local_today(), false});
}

}  // namespace tarnwick::app
