/*
 * Runs the background thread that appends log lines to day files and, on a five-second deadline,
 * adds the output statistics. Lines pass through write_line, which first switches to the file of
 * the line's date and then applies the size cap. A day file that cannot be opened marks the writer
 * failed for good, and later lines are discarded. The writer object is moved into its thread, so
 * its fields need no lock.
 */
#include "diagnostics/writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/log_record.h"
#include "diagnostics/log_file.h"
#include "diagnostics/output_stats.h"

namespace tarnwick::diagnostics {

DiagnosticsWriter::DiagnosticsWriter(fs::path folder, std::vector<app::LogField> open_fields,
                                     std::uint64_t cap)
    : folder_(std::move(folder)), open_fields_(std::move(open_fields)), cap_(cap) {}

// The source is left with descriptor -1 and no open file; otherwise both destructors would close
// the same descriptor.
DiagnosticsWriter::DiagnosticsWriter(DiagnosticsWriter&& other) noexcept
    : folder_(std::move(other.folder_)),
      open_fields_(std::move(other.open_fields_)),
      cap_(other.cap_),
      date_(other.date_),
      fd_(std::exchange(other.fd_, -1)),
      bytes_(other.bytes_),
      state_(std::exchange(other.state_, FileState::none)),
      failed_(other.failed_) {}

DiagnosticsWriter::~DiagnosticsWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void DiagnosticsWriter::remove_old_files(const LogDate& today) {
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        auto date = parse_log_file_name(it->path().filename().string());
        // With today at 2026-03-10, the file of 03-03 is 7 days old and goes, while 03-04 is 6 and
        // stays. Names that do not parse are left alone, and future dates give negative counts and
        // stay too.
        if (date && days_between(*date, today) >= kLogRetentionDays) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

void DiagnosticsWriter::handle(app::LogLine message) {
    if (message.text) {
        // Written first so that the gap is noted ahead of the line that follows it. This may open
        // today's file, after which write_line switches to the line's own date if that differs.
        write_dropped();
        write_line(message.date, message.force, *message.text);
    } else {
        open_day_file(local_today());
        write_dropped();
    }
}

void DiagnosticsWriter::tick() {
    // The table is emptied before anything is written, so figures that write_line turns away at
    // the cap are not carried to the next tick.
    OutputStats stats = take_output_stats();
    for (const auto& [key, s] : stats) {
        if (s.chunks == 0) continue;
        const app::LogField fields[] = {
            {"chunks", s.chunks},
            {"bytes", s.bytes},
            {"largest", s.largest},
            {"emitUnder1ms", s.emit_under_1ms},
            {"emitUnder10ms", s.emit_under_10ms},
            {"emitUnder100ms", s.emit_under_100ms},
            {"emitUnder1s", s.emit_under_1s},
            {"emitFrom1s", s.emit_from_1s},
            {"emitMaxMicros", s.emit_max_micros},
        };
        // One reading of the clock gives both the file's date and the line's time, so the two
        // agree even around midnight.
        LocalTime now = local_now();
        write_line(now.date, false, diagnostic_line(now, "output", key, fields));
    }
}

bool DiagnosticsWriter::open_day_file(const LogDate& date) {
    if (failed_) return false;
    // A capped file also counts as open here; opening it again would reset the state and repeat
    // the "truncated" record.
    if (state_ != FileState::none && date_ == date) return true;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        failed_ = true;
        return false;
    }
    fs::path file = folder_ / log_file_name(date);
    int fd;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failed_ = true;
        return false;
    }
    struct stat info {};
    // Starting from the size on disk makes the cap cover what earlier runs wrote to the same day
    // file; if the size cannot be read, counting starts at 0.
    std::uint64_t bytes = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    std::string open = entry_now("open", std::nullopt, open_fields_);
    // Goes straight to append, because write_line would call back into this method; the "open"
    // record therefore appears even in a file already past the cap.
    if (append(fd, open)) bytes += open.size() + 1;

    // The old file is given up only once the new one is open, and the descriptor, date, size and
    // state then change together.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    date_ = date;
    bytes_ = bytes;
    state_ = FileState::open;
    return true;
}

void DiagnosticsWriter::write_line(const LogDate& date, bool force, std::string_view line) {
    if (!open_day_file(date)) return;
    // Tested before the write, so the last line may overshoot: with a cap of 100 and 95 bytes
    // used, a 20-character line is still written and brings the count to 116. The next unforced
    // line is refused.
    if (bytes_ >= cap_) {
        if (state_ == FileState::open) {
            // Set before the record is written, so "truncated" is tried once per opened file;
            // forced lines go on being appended after it.
            state_ = FileState::capped;
            const app::LogField fields[] = {{"cap", cap_}, {"bytes", bytes_}};
            std::string truncated = entry_now("truncated", std::nullopt, fields);
            if (append(fd_, truncated)) bytes_ += truncated.size() + 1;
        }
        if (!force) return;
    }
    if (append(fd_, line)) bytes_ += line.size() + 1;
}

void DiagnosticsWriter::write_dropped() {
    std::uint64_t dropped = take_dropped_records();
    if (dropped == 0) return;
    const app::LogField fields[] = {{"records", dropped}};
    LocalTime now = local_now();
    // Forced, so that the count of lost records gets into a file that is already capped.
    write_line(now.date, true, diagnostic_line(now, "dropped", std::nullopt, fields));
}

std::string DiagnosticsWriter::entry_now(std::string_view kind, std::optional<std::string_view> thread,
                                         std::span<const app::LogField> fields) const {
    return diagnostic_line(local_now(), kind, thread, fields);
}

bool DiagnosticsWriter::append(int fd, std::string_view line) {
    // One write call per line, so lines of two processes appending to one file do not interleave.
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    std::size_t done = 0;
    while (done < buffer.size()) {
        // After a short write the loop goes on from the bytes already out. On a real error part of
        // the line may be in the file, yet callers leave it out of their byte count.
        ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void diagnostics_writer(app::LogReceiver receiver, DiagnosticsWriter writer) {
    using clock = std::chrono::steady_clock;
    constexpr auto tick_interval = std::chrono::seconds(5);
    writer.remove_old_files(local_today());
    // An absolute deadline that moves only after a timeout: handling a line does not push the next
    // tick back.
    auto next_tick = clock::now() + tick_interval;
    for (;;) {
        app::LogReceived received = receiver.receive_until(next_tick);
        if (auto* line = std::get_if<app::LogLine>(&received)) {
            writer.handle(std::move(*line));
        } else if (std::holds_alternative<app::LogTimeout>(received)) {
            next_tick = clock::now() + tick_interval;
            writer.tick();
        } else {
            // Returning destroys the writer, whose destructor closes the day file.
            return;
        }
    }
}

bool start_log_writer(app::LogReceiver receiver, const fs::path& folder) {
    DiagnosticsWriter writer(folder, app::boot_fields());
    try {
        // Receiver and writer are moved into the closure, and `mutable` lets the body move them on
        // into diagnostics_writer.
        std::thread thread([receiver = std::move(receiver), writer = std::move(writer)]() mutable {
            ::pthread_setname_np(::pthread_self(), "tarnwick-log");
            diagnostics_writer(std::move(receiver), std::move(writer));
        });
        // Nothing joins this thread, so it may still be running while the process exits; state it
        // uses must outlive static destruction.
        thread.detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void install_log_writer() { app::install_log_writer(&start_log_writer); }

}  // namespace tarnwick::diagnostics
