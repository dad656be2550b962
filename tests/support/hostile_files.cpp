/*
 * Plants files that can block or flood a reader, and measures a read in a child process.
 * run_bounded passes measured to run_in_child, so the address-space limit falls on the child and
 * not on the test process. Both sides share one text format: the marker, the growth in bytes, a
 * newline, then the answer. Text without the marker counts as a read that did not finish.
 */
#include "support/hostile_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

#include "support/unprivileged.h"

namespace tarnwick::testing {
namespace {

constexpr std::string_view kMeasured = "measured ";

// A member of /proc/self/status in bytes ("VmRSS:    1234 kB"); 0 when it is not there.
std::uint64_t status_bytes(std::string_view member) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon must follow directly, so a longer member name with the same beginning does not
        // match.
        if (!line.starts_with(member) || line.size() <= member.size() || line[member.size()] != ':') continue;
        // stoull skips the blanks and stops before " kB": 1234 kB gives 1263616.
        return std::stoull(line.substr(member.size() + 1)) * 1024;
    }
    return 0;
}

// The read in the child: its answer after how far the peak resident set grew, on a line of its own.
std::string measured(const std::function<std::string()>& read) {
    // Room for the read, but not for a reader that takes the endless device whole.
    const std::uint64_t cap = status_bytes("VmSize") + (1ull << 30);
    // The limit counts what is already mapped, hence the current size plus 1 GiB.
    const rlimit limit{cap, cap};
    ::setrlimit(RLIMIT_AS, &limit);
    // The peak starts again from what the process holds now.
    if (std::ofstream clear("/proc/self/clear_refs"); clear) clear << "5";
    const std::uint64_t before = status_bytes("VmRSS");
    std::string answer;
    try {
        answer = read();
    } catch (const std::bad_alloc&) {
        // Returned without the marker, so run_bounded leaves finished false and keeps this text as
        // the answer.
        return "the read ran out of memory";
    }
    const std::uint64_t peak = status_bytes("VmHWM");
    // The values are unsigned: a peak below the start must give 0, not wrap round.
    return std::string(kMeasured) + std::to_string(peak > before ? peak - before : 0) + "\n" + answer;
}

}  // namespace

std::vector<Hostile> every_hostile() { return {Hostile::dev_zero_link, Hostile::fifo, Hostile::huge_file}; }

std::string_view hostile_name(Hostile kind) {
    switch (kind) {
        case Hostile::dev_zero_link:
            return "a link to /dev/zero";
        case Hostile::fifo:
            return "a FIFO";
        case Hostile::huge_file:
            return "a 200 MB file";
    }
    return "?";
}

void plant_hostile(const fs::path& path, Hostile kind) {
    fs::create_directories(path.parent_path());
    switch (kind) {
        case Hostile::dev_zero_link:
            fs::create_symlink("/dev/zero", path);
            return;
        case Hostile::fifo:
            if (::mkfifo(path.c_str(), 0644) != 0)
                throw std::runtime_error("mkfifo " + path.string() + ": " + std::strerror(errno));
            return;
        case Hostile::huge_file: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // Extending the empty file leaves a hole that reads as zeros.
            if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kHugeFileBytes)) != 0)
                throw std::runtime_error("a huge file at " + path.string() + ": " + std::strerror(errno));
            ::close(fd);
            return;
        }
    }
}

BoundedRun run_bounded(const std::function<std::string()>& read, std::chrono::seconds deadline) {
    const std::string text =
        run_in_child([&] { return measured(read); }, static_cast<unsigned>(deadline.count()));
    BoundedRun run;
    const auto newline = text.find('\n');
    if (!text.starts_with(kMeasured) || newline == std::string::npos) {
        run.answer = text;
        return run;
    }
    run.finished = true;
    // For "measured 4096\nabc" the newline is at 13 and the marker is 9 long, so 4 digits are
    // parsed and "abc" is the answer. Later newlines stay in the answer.
    run.peak_growth = std::stoull(text.substr(kMeasured.size(), newline - kMeasured.size()));
    run.answer = text.substr(newline + 1);
    return run;
}

}  // namespace tarnwick::testing
