// Producing diagnostics records: any thread turns its entry into one finished JSON line and offers
// it to the log channel without waiting. Nothing here ever fails its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/log_time.h"

namespace tarnwick::diagnostics {

using Field = app::LogField;

// {"ts":…,"kind":…[,"thread":…],<fields in the given order>} without spaces or a line end.
std::string diagnostic_line(const LocalTime& time, std::string_view kind,
                            std::optional<std::string_view> thread, std::span<const Field> fields);
inline std::string diagnostic_line(const LocalTime& time, std::string_view kind,
                                   std::optional<std::string_view> thread,
                                   std::initializer_list<Field> fields) {
    return diagnostic_line(time, kind, thread, std::span<const Field>(fields.begin(), fields.size()));
}

// Records one entry. force keeps it past the day file's size cap (failures: error, panic,
// operations); routine entries leave it unset. Does nothing while the log is off.
void record_diagnostic(bool force, std::string_view kind, std::optional<std::string_view> thread,
                       std::span<const Field> fields);
inline void record_diagnostic(bool force, std::string_view kind, std::optional<std::string_view> thread,
                              std::initializer_list<Field> fields) {
    record_diagnostic(force, kind, thread, std::span<const Field>(fields.begin(), fields.size()));
}

// Offers a finished line; a full channel refuses it and counts it as dropped, a closed one loses it.
void offer_line(const app::LogSender& sender, app::LogLine line);

// Records refused since the last "dropped" entry; the writer takes and resets the count.
std::uint64_t dropped_record_count();
std::uint64_t take_dropped_records();

// "operations": forced, `event` first, then the caller's fields.
void record_operations_event(std::string_view event, std::vector<Field> fields);
// "run": the variables removed from a run's environment, under the run launcher's key.
void record_run_env(std::string_view key, std::span<const std::string> removed);

// An unrecoverable failure raised by the code itself, where it was raised and its message.
struct PanicInfo {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::optional<std::string> message;
};
PanicInfo panic_here(std::optional<std::string> message,
                     std::source_location where = std::source_location::current());
// Records the "panic" entry (forced): `at` = file:line, `text` = "panicked at file:line:column" and,
// with a message, ":\n" and the message.
void diagnostics_panic_hook(const PanicInfo& info);
// Puts a terminate handler in place that records the escaping exception as a panic and then runs
// the handler that was there before. std::terminate knows no source location, so `at` reads
// "<unknown>:0".
void install_diagnostics_panic_hook();

}  // namespace tarnwick::diagnostics
