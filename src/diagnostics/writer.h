// The diagnostics log writer: the one thread ("tarnwick-log") that takes finished lines off the log
// channel and appends them to the day file of their date in the log folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/log_channel.h"

namespace tarnwick::diagnostics {

namespace fs = std::filesystem;
using app::LogDate;

// Past this many bytes a day file takes only forced lines.
inline constexpr std::uint64_t kLogSizeCap = 67'108'864;
// Day files this many days old or older are deleted when the writer starts.
inline constexpr std::int64_t kLogRetentionDays = 7;

class DiagnosticsWriter {
public:
    // open_fields: the fields of the "open" record at the head of each file this process opens.
    // The cap is a parameter so tests can reach it without writing 64 MiB.
    DiagnosticsWriter(fs::path folder, std::vector<app::LogField> open_fields,
                      std::uint64_t cap = kLogSizeCap);
    DiagnosticsWriter(DiagnosticsWriter&& other) noexcept;
    DiagnosticsWriter& operator=(DiagnosticsWriter&&) = delete;
    ~DiagnosticsWriter();

    // Deletes the day files dated kLogRetentionDays or more before today; passes over what fails.
    void remove_old_files(const LogDate& today);
    // A line goes to the file of its date; a checkpoint (no text) opens today's file. Either one
    // is preceded by a "dropped" record when records were refused since the last one.
    void handle(app::LogLine message);
    // Writes the terminal-output statistics gathered since the last tick.
    void tick();

    bool failed() const { return failed_; }

private:
    enum class FileState { none, open, capped };

    bool open_day_file(const LogDate& date);
    void write_line(const LogDate& date, bool force, std::string_view line);
    void write_dropped();
    std::string entry_now(std::string_view kind, std::optional<std::string_view> thread,
                          std::span<const app::LogField> fields) const;
    // One write of line + line feed, retried when interrupted; true when all of it went out.
    bool append(int fd, std::string_view line);

    fs::path folder_;
    std::vector<app::LogField> open_fields_;
    std::uint64_t cap_;
    LogDate date_{};
    int fd_ = -1;
    std::uint64_t bytes_ = 0;
    FileState state_ = FileState::none;
    bool failed_ = false;
};

// The writer thread's body: removes old files, then handles messages in channel order, ticking
// every five seconds of quiet, until every sending end is gone.
void diagnostics_writer(app::LogReceiver receiver, DiagnosticsWriter writer);

// Starts the writer thread "tarnwick-log" over `folder`, its files opened with the boot fields;
// false when the thread could not be made.
bool start_log_writer(app::LogReceiver receiver, const fs::path& folder);
// Makes this process's log start that writer on first use (app::install_log_writer): the assembly
// calls it at start-up, before the first record; a test that reads the day files calls it first.
void install_log_writer();

}  // namespace tarnwick::diagnostics
