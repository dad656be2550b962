// One workbench per data folder: the first program holds a lock on a file there for its whole life,
// taken before any store is read or written, and leaves where it can be found beside it. A second
// program on the same folder learns that and stops before it touches anything.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

inline constexpr std::string_view kInstanceLockName = "tarnwick.lock";
// The running program's address (a loopback page without its token, or its desktop window) and
// process id: the token is a secret and stays in the first program's own output.
inline constexpr std::string_view kInstanceAddressName = "tarnwick.address";

class InstanceLock {
public:
    InstanceLock() = default;
    explicit InstanceLock(int fd, fs::path folder) : fd_(fd), folder_(std::move(folder)) {}
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Writes the address file (mode 0600): the address and this process's id; a failure is logged.
    void announce(std::string_view address) const;

private:
    int fd_ = -1;
    fs::path folder_;
};

struct InstanceRefusal {
    bool running = false;  // another program holds the folder (else the lock could not be taken)
    std::string message;   // the line for the terminal and the desktop's dialog
};

// Takes the lock on <folder>/tarnwick.lock, creating the folder and the file when missing.
Expected<InstanceLock, InstanceRefusal> take_instance_lock(const fs::path& folder);

// "http://127.0.0.1:PORT/": the page's address without its token.
std::string loopback_address(std::uint16_t port);

}  // namespace tarnwick::app
