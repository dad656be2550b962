// The numbered lines the flood benchmarks write, the check of what arrives for them, and a
// process's resident size.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace tarnwick::bench {

inline constexpr std::size_t kFloodLine = 80;  // bytes per line, the line feed included

// Line k: its number, then letters that change with it, then a line feed.
inline void append_numbered_line(std::string& out, std::uint64_t k) {
    char head[32];
    const int n = std::snprintf(head, sizeof head, "%010llu ", static_cast<unsigned long long>(k));
    out.append(head, static_cast<std::size_t>(n));
    for (std::size_t i = static_cast<std::size_t>(n); i + 1 < kFloodLine; ++i)
        out += static_cast<char>('a' + (k + i) % 26);
    out += '\n';
}

// Lines 0 to count - 1 into a file.
inline void write_numbered_lines(const std::string& path, std::uint64_t count) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (std::uint64_t k = 0; k < count; ++k) {
        append_numbered_line(block, k);
        if (block.size() >= (1 << 20)) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// What arrives for the lines, checked piece by piece; through a terminal each line feed comes as
// CR LF.
class FloodChecker {
public:
    explicit FloodChecker(bool crlf = true) : crlf_(crlf) {}
    // False at the first byte that differs.
    bool take(std::string_view piece) {
        while (!piece.empty()) {
            if (at_ == line_.size()) {
                line_.clear();
                append_numbered_line(line_, next_++);
                if (crlf_) line_.insert(line_.size() - 1, 1, '\r');
                at_ = 0;
            }
            const std::size_t n = std::min(piece.size(), line_.size() - at_);
            if (piece.compare(0, n, std::string_view(line_).substr(at_, n)) != 0) return false;
            at_ += n;
            arrived_ += n;
            piece.remove_prefix(n);
        }
        return true;
    }
    std::uint64_t arrived() const { return arrived_; }

private:
    bool crlf_;
    std::string line_;
    std::size_t at_ = 0;
    std::uint64_t next_ = 0;
    std::uint64_t arrived_ = 0;
};

inline std::size_t resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// The most the process holds resident over `seconds`, sampled every 100 ms (a stalled client's wait).
inline std::size_t peak_resident_over(pid_t pid, int seconds) {
    std::size_t peak = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        peak = std::max(peak, resident_bytes(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return peak;
}

// The stall's line of the report; the growth in MB.
inline double report_stall(int seconds, std::size_t before, std::size_t peak, bool intact) {
    const double growth = (static_cast<double>(peak) - static_cast<double>(before)) / 1e6;
    std::printf(
        "a client stalled %d s: resident %.1f MB before, %.1f MB at most, growth %.1f MB (target under 20); "
        "%s\n",
        seconds, static_cast<double>(before) / 1e6, static_cast<double>(peak) / 1e6, growth,
        intact ? "every byte arrived in order" : "BYTES LOST OR CHANGED");
    return growth;
}

}  // namespace tarnwick::bench
