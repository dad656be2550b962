// What a hostile repository can put where a reader expects a small text file, and a way to run the
// read so that a reader that hangs on it or eats memory fails the test instead of the machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

namespace fs = std::filesystem;

enum class Hostile {
    dev_zero_link,  // a link to /dev/zero: endless bytes, and a size of 0
    fifo,           // a FIFO nobody writes: an open or a read that waits blocks for ever
    huge_file,      // a regular file of 200 MB (sparse, so it costs no disk)
};
inline constexpr std::uint64_t kHugeFileBytes = 200ull << 20;

// Every kind, for a table of cases.
std::vector<Hostile> every_hostile();
std::string_view hostile_name(Hostile kind);
// Puts the kind at `path`, creating its folder.
void plant_hostile(const fs::path& path, Hostile kind);

struct BoundedRun {
    bool finished = false;          // the read came back before the deadline
    std::string answer;             // what the read answered (or how the child ended)
    std::uint64_t peak_growth = 0;  // how far the peak resident set grew during the read, in bytes
};

// Runs `read` in a child process (support/unprivileged.h's run_in_child) under an address-space
// cap, ended when it has not answered by the deadline; `read` must not need a thread of the parent's.
BoundedRun run_bounded(const std::function<std::string()>& read,
                       std::chrono::seconds deadline = std::chrono::seconds(30));

// Far under the huge file: what a reader may grow by while it refuses one.
inline constexpr std::uint64_t kBoundedGrowth = 64ull << 20;

}  // namespace tarnwick::testing
