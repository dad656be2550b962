// Set-up of the diagnostics log: the process-wide switches read from the environment, the channel
// to the writer thread "tarnwick-log", and the boot description at the head of every day file.
// All of it is decided once per process, on first use, and never changes afterwards. The writer
// itself belongs to the diagnostics area: the assembly installs it before the first record.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log_channel.h"

namespace tarnwick::app {

// One named value of a log record. Keys are fixed texts or interned ones, so a view is enough.
struct LogField {
    std::string_view key;
    nlohmann::json value;
};

// Starts the thread that takes the lines off `receiver` and appends them to the day files in
// `folder`; false when no thread could be started.
using LogWriterStart = bool (*)(LogReceiver receiver, const std::filesystem::path& folder);
// The writer the log starts on first use. Without one, this process keeps no log; one installed
// after the first use changes nothing.
void install_log_writer(LogWriterStart start);

// False when TARNWICK_LOG is "off" in any ASCII letter case.
bool diagnostics_enabled();
// True when TARNWICK_TRACE is present, whatever its value.
bool trace_enabled();

// The sending end of the log channel, or null when this process keeps no log (switched off, the
// executable in a "deps" folder without QUORREL_HOME, no data folder, no writer installed or no
// writer thread).
// The first call sets the log up and starts the writer.
const LogSender* diagnostics_sender();

// fmt, app, os, osVersion, clock, homeOverride, threads, boot: the fields of every "open" record.
// Built once per process.
const std::vector<LogField>& boot_fields();

// Called once at start-up: sets the log up and asks the writer to open today's file now. A log
// that is off or a full channel make it do nothing.
void open_diagnostics_log();

// The pure rules behind the set-up, for the tests.
bool log_switch_off(const char* value);
bool executable_in_deps_folder(const std::filesystem::path& executable);
// "6.1.0-18-amd64" -> "6.1.0": the leading major.minor.build numbers of a kernel release.
std::string os_version_from_release(std::string_view release);

}  // namespace tarnwick::app
