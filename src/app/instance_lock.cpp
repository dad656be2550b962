/*
 * Keeps a data folder to one running program with a non-blocking flock, and uses a second file to
 * tell a refused program where the holder is. Taking the lock clears a left-over address, announce
 * then writes the current one, and destruction removes it and closes the descriptor, which ends
 * the lock. The lock file itself stays behind; its presence means nothing, only the flock on it
 * counts.
 */
#include "app/instance_lock.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/error_log.h"
#include "core/store.h"

namespace tarnwick::app {

namespace {

constexpr std::size_t kAddressLimit = 4096;

std::string running_instance_text(const fs::path& folder) {
    std::ifstream in(folder / kInstanceAddressName, std::ios::binary);
    std::string text(kAddressLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cut to what was really read: a missing file gives a count of 0 and so an empty text, which
    // the caller reports as still starting.
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // One line only: the file is ours, but a line break would let it write more than the address.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
}

}  // namespace

// The source is left with -1, so its destructor returns early and neither removes the address nor
// closes the descriptor now held here.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::move(other.folder_);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ < 0) return;
    // The address goes before the lock, so a program that gets the lock never reads a stale one.
    std::error_code ec;
    fs::remove(folder_ / kInstanceAddressName, ec);
    ::close(fd_);
}

void InstanceLock::announce(std::string_view address) const {
    if (fd_ < 0) return;
    std::string text(address);
    // For process 812 the file reads "ADDRESS (process 812)" and a newline, which the reader
    // strips again.
    text += " (process " + std::to_string(::getpid()) + ")\n";
    if (auto saved = save_text_atomic(folder_ / kInstanceAddressName, text, 0600); !saved)
        log_error("[instance] the address of this workbench could not be written: " +
                  saved.error().message());
}

Expected<InstanceLock, InstanceRefusal> take_instance_lock(const fs::path& folder) {
    std::error_code ec;
    // The error is not looked at here: if the folder could not be made, the open below fails and
    // reports it.
    fs::create_directories(folder, ec);
    const fs::path file = folder / kInstanceLockName;
    // The flock belongs to the open file description, so without O_CLOEXEC a program started from
    // here could keep the folder locked after this one ends. O_NOFOLLOW makes the open fail if the
    // lock's name is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(InstanceRefusal{
            false, "cannot open " + file.string() + " to hold the data folder: " + std::strerror(errno)});
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Saved before the close, which may change errno.
        const int cause = errno;
        ::close(fd);
        // Only EWOULDBLOCK means that someone else holds the lock; other causes are refused with
        // running left false.
        if (cause != EWOULDBLOCK)
            return std::unexpected(InstanceRefusal{
                false, "cannot lock " + file.string() + " to hold the data folder: " + std::strerror(cause)});
        std::string where = running_instance_text(folder);
        if (where.empty()) where = "it is still starting";
        return std::unexpected(
            InstanceRefusal{true, "the workbench is already running on the data folder " + folder.string() +
                                      ": " + where + ". Use that one, or end it before starting another."});
    }
    // Left by a program that was killed: it names nobody now.
    fs::remove(folder / kInstanceAddressName, ec);
    return InstanceLock(fd, folder);
}

std::string loopback_address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace tarnwick::app
