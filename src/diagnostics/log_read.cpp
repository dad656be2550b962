/*
 * Lists the days that have a log file and reads one page of a day's lines. A read streams the
 * whole file through a fixed buffer into a bounded window that keeps the newest lines asked for,
 * so memory follows the page size and line lengths while the total still counts the full file. An
 * absent state folder or day file yields an empty answer rather than an error.
 */
#include "diagnostics/log_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <system_error>

#include "core/folders.h"
#include "core/utf8.h"
#include "diagnostics/log_file.h"

namespace tarnwick::diagnostics {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBuffer = 8192;

DiagnosticsPage missing_page() { return DiagnosticsPage{{}, 0, 0, true}; }

// The window of the last `capacity` kept lines of a file, numbered from 0.
class LineWindow {
public:
    LineWindow(std::size_t capacity, std::optional<std::uint64_t> before)
        : capacity_(capacity), before_(before) {}

    void line(std::string_view bytes) {
        std::uint64_t index = total_++;
        if (before_ && index >= *before_) return;
        // Needs a capacity of at least 1, since 0 would pop from an empty deque; read_log_day
        // clamps its limit for this.
        if (lines_.size() == capacity_) {
            lines_.pop_front();
            ++offset_;
        }
        if (lines_.empty()) offset_ = index;
        lines_.push_back(app::to_valid_utf8(bytes));
    }

    DiagnosticsPage page() && {
        DiagnosticsPage page;
        // Only without `before` is the last kept line also the last of the file, so only then is a
        // blank one dropped and taken off the total.
        if (!before_ && !lines_.empty() && lines_.back().empty()) {
            lines_.pop_back();
            if (total_ > 0) --total_;
        }
        page.total = total_;
        page.offset = lines_.empty() ? 0 : offset_;
        page.lines.assign(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
        return page;
    }

private:
    std::size_t capacity_;
    std::optional<std::uint64_t> before_;
    std::deque<std::string> lines_;
    std::uint64_t total_ = 0;
    std::uint64_t offset_ = 0;
};

}  // namespace

nlohmann::ordered_json to_json(const DiagnosticsPage& page) {
    nlohmann::ordered_json json;
    json["lines"] = page.lines;
    json["total"] = page.total;
    json["offset"] = page.offset;
    json["missing"] = page.missing;
    return json;
}

std::vector<std::string> list_log_days() {
    std::vector<std::string> days;
    auto data_dir = app::ui_state_dir();
    if (!data_dir) return days;
    std::error_code ec;
    fs::directory_iterator it(*data_dir / "logs", ec);
    if (ec) return days;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (auto day = log_file_day(*it)) days.push_back(std::move(*day));
    }
    // Sorting the text sorts the dates, because a day reads year, month, day, as in 2025-03-07.
    std::sort(days.begin(), days.end(), std::greater<>());
    return days;
}

Result<DiagnosticsPage> read_log_day(std::optional<std::string_view> day, std::optional<std::uint64_t> before,
                                     std::optional<std::uint64_t> limit) {
    LogDate date;
    if (day) {
        // The day goes through the file name parser, and the path is then rebuilt from the parsed
        // numbers, so the caller's text never becomes part of the path.
        auto parsed = parse_log_file_name("tarnwick-" + std::string(*day) + ".log");
        if (!parsed) return missing_page();
        date = *parsed;
    } else {
        date = local_today();
    }
    auto data_dir = app::ui_state_dir();
    if (!data_dir) return missing_page();
    fs::path file = *data_dir / "logs" / log_file_name(date);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return missing_page();

    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(app_error_from_io(std::error_code(errno, std::generic_category())));

    // A limit of 0 becomes 1 and 5000 becomes 2000.
    const std::uint64_t window =
        limit ? std::clamp<std::uint64_t>(*limit, 1, kDiagnosticsPageMax) : kDiagnosticsPageMax;
    LineWindow lines(static_cast<std::size_t>(window), before);
    // Holds the start of a line that crosses a buffer boundary: chunks "ab\ncd" and "e\n" give the
    // lines "ab" and "cde".
    std::string pending;
    char buffer[kReadBuffer];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file, or a read error: keep what was read
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        for (std::size_t lf; (lf = chunk.find('\n')) != std::string_view::npos;) {
            if (pending.empty()) {
                lines.line(chunk.substr(0, lf));
            } else {
                pending.append(chunk.substr(0, lf));
                lines.line(pending);
                pending.clear();
            }
            chunk.remove_prefix(lf + 1);
        }
        pending.append(chunk);
    }
    ::close(fd);
    // A last piece without a line feed still counts as a line.
    if (!pending.empty()) lines.line(pending);
    return std::move(lines).page();
}

}  // namespace tarnwick::diagnostics
