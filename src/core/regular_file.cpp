/*
 * Opens a path, alone or beneath an open folder, and lets check_regular judge it by fstat on the
 * open descriptor, so a path swapped afterwards changes nothing. Failures travel as an OpenRefusal
 * and become text with the path in read_regular_file. That function reads under a byte limit of
 * its own, because the size in the status can be out of date.
 */
#include "core/regular_file.h"
#include "core/expected.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::app {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

// The kind wins over the error code: check_regular pairs a kind with invalid_argument, whose
// message would say little.
std::string OpenRefusal::cause() const {
    if (!kind.empty()) return "it is " + kind + ", not a regular file";
    return error.message();
}

// ENOTDIR counts as absent too: for "a/b" it means that "a" is no folder. A refusal with a kind is
// never absent, since something stands there.
bool OpenRefusal::absent() const {
    return kind.empty() && (error.value() == ENOENT || error.value() == ENOTDIR);
}

// A regular file would come out as "something else", so callers test S_ISREG first.
std::string_view special_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISLNK(mode)) return "a link";
    return "something else";
}

// Links and unknown types also answer empty, so an empty result does not prove a regular file.
std::string_view special_kind_of(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "fifo";
        case fs::file_type::socket:
            return "socket";
        case fs::file_type::character:
        case fs::file_type::block:
            return "device";
        default:
            return "";
    }
}

Expected<struct stat, OpenRefusal> check_regular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(OpenRefusal{beneath::last_errno(), {}});
    if (!S_ISREG(st.st_mode))
        return std::unexpected(OpenRefusal{std::make_error_code(std::errc::invalid_argument),
                                           std::string(special_kind(st.st_mode))});
    // Reads of a regular file do not block anyway; the flag is taken off so callers see plain reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return st;
}

Expected<RegularFile, OpenRefusal> open_regular_file(const fs::path& file, bool no_links) {
    beneath::Fd fd(::open(file.c_str(), kReadFlags | (no_links ? O_NOFOLLOW : 0)));
    if (!fd) {
        // Saved at once, since the stat below may overwrite errno.
        const auto error = beneath::last_errno();
        // A socket does not open at all: what is there is told by its kind, not by "no such device".
        struct stat st {};
        if (error.value() == ENXIO && ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return std::unexpected(OpenRefusal{error, std::string(special_kind(st.st_mode))});
        return std::unexpected(OpenRefusal{error, {}});
    }
    auto status = check_regular(fd.get());
    if (!status) return std::unexpected(std::move(status).error());
    return RegularFile{std::move(fd), *status};
}

Expected<RegularFile, OpenRefusal> open_regular_file_beneath(int folder, std::string_view relative) {
    auto fd = beneath::open_beneath(folder, relative, kReadFlags);
    if (!fd) return std::unexpected(OpenRefusal{fd.error(), {}});
    auto status = check_regular(fd->get());
    if (!status) return std::unexpected(std::move(status).error());
    return RegularFile{std::move(*fd), *status};
}

Expected<std::string, std::string> read_regular_file(const fs::path& file, std::size_t limit) {
    auto opened = open_regular_file(file);
    if (!opened) return std::unexpected(file.string() + ": " + opened.error().cause());
    const auto size = static_cast<std::uint64_t>(opened->status.st_size);
    const auto too_large = [&] {
        return std::unexpected(file.string() + ": larger than " + std::to_string(limit) + " bytes");
    };
    if (size > limit) return too_large();
    // One byte more than the reported size lets an unchanged file reach its end without growing
    // the buffer: for 4 bytes it holds 5, and after 4 bytes the next read gives 0.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > limit) return too_large();
            // With limit 10 and a 4-byte file that keeps growing, the buffer goes 5, 10, 11;
            // filling the 11th byte proves the file too large.
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(opened->fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(file.string() + ": " + beneath::last_errno().message());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return too_large();
    bytes.resize(got);
    return bytes;
}

}  // namespace tarnwick::app
