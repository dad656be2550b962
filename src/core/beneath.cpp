/*
 * Wraps Linux calls that work relative to an open folder's descriptor and hands their failures
 * back as errno codes. Paths of several names are resolved by openat2, while the calls that act on
 * one entry take the folder's descriptor and a plain name. Removing and copying recurse: they look
 * at the entry without following a link, open a folder by descriptor, list it in full and go on
 * from that descriptor, so renaming a parent meanwhile cannot redirect them. Both stop at the
 * first error they do not tolerate and leave what was done so far.
 */
#include "core/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tarnwick::app::beneath {

// Has to run straight after the failing call, as any later call may overwrite errno.
std::error_code last_errno() { return {errno, std::generic_category()}; }

// The source is left at -1, so one descriptor is closed once. Without the self check, a self-move
// would close the descriptor and keep its dead number.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

SysResult<Fd> beneath_open_how(int dir, std::string_view relative, int flags, mode_t mode,
                               std::uint64_t resolve) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 refuses a mode without O_CREAT with EINVAL, where plain openat ignores it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = resolve;
    // The kernel answers ENOENT for an empty path, so the folder itself is asked for as ".".
    const std::string path = relative.empty() ? std::string(".") : std::string(relative);
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
        if (fd >= 0) return Fd(static_cast<int>(fd));
        // Under RESOLVE_BENEATH, EAGAIN means a rename or mount raced with the resolution of "..",
        // so the same call is worth repeating.
        if (errno != EINTR && errno != EAGAIN) return std::unexpected(last_errno());
    }
}

}  // namespace

// Links inside the tree are followed as long as they stay beneath `dir`; the magic links of /proc
// are refused.
SysResult<Fd> open_beneath(int dir, std::string_view relative, int flags, mode_t mode) {
    return beneath_open_how(dir, relative, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
}

SysResult<Fd> open_beneath_no_links(int dir, std::string_view relative, int flags) {
    return beneath_open_how(dir, relative, flags, 0, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
}

// A count below `size` means the end of the file was reached, and 0 that nothing was left. An
// error after some bytes drops their count.
SysResult<std::size_t> read_full(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const auto n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_errno());
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

SysResult<void> write_all(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_errno());
        }
        // A write of 0 makes no progress and sets no errno; without this the loop could spin
        // forever.
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// "a/b/c" gives "a/b" and "c"; "c" gives "" and "c".
std::pair<std::string, std::string> split_last(std::string_view relative) {
    const auto slash = relative.rfind('/');
    if (slash == std::string_view::npos) return {"", std::string(relative)};
    return {std::string(relative.substr(0, slash)), std::string(relative.substr(slash + 1))};
}

// Walks down name by name, resolving `done` from `dir` again at each level: "a//b" makes "a", then
// "a/b". The O_PATH descriptor returned serves as a base for the other calls but cannot itself be
// read.
SysResult<Fd> make_folders_beneath(int dir, std::string_view relative) {
    std::string done;
    std::size_t at = 0;
    while (at < relative.size()) {
        auto next = relative.find('/', at);
        if (next == std::string_view::npos) next = relative.size();
        const std::string name(relative.substr(at, next - at));
        at = next + 1;
        if (name.empty()) continue;
        auto parent = open_beneath(dir, done, O_PATH | O_DIRECTORY);
        if (!parent) return std::unexpected(parent.error());
        // EEXIST also comes back when a file has the name; the next open then fails through
        // O_DIRECTORY.
        if (::mkdirat(parent->get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return std::unexpected(last_errno());
        done += done.empty() ? name : "/" + name;
    }
    return open_beneath(dir, done, O_PATH | O_DIRECTORY);
}

SysResult<struct stat> stat_entry(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_errno());
    return st;
}

SysResult<std::vector<std::string>> list_names(int folder) {
    // Opening "." anew, unlike dup, gives a read position of its own and works on an O_PATH
    // descriptor too. closedir closes this copy, and the caller's `folder` stays open.
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::unexpected(last_errno());
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        auto ec = last_errno();
        ::close(copy);
        return std::unexpected(ec);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    while (auto* item = ::readdir(listing)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    auto ec = last_errno();
    ::closedir(listing);
    if (ec.value() != 0) return std::unexpected(ec);
    return names;
}

namespace {

// O_NOFOLLOW makes the open fail when a link took the folder's place after it was looked at.
SysResult<Fd> beneath_open_folder(int dir, const std::string& name) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_errno());
    return Fd(fd);
}

}  // namespace

SysResult<void> remove_entry(int dir, const std::string& name) {
    auto st = stat_entry(dir, name);
    if (!st) return std::unexpected(st.error());
    if (!is_folder(*st)) {
        if (::unlinkat(dir, name.c_str(), 0) != 0) return std::unexpected(last_errno());
        return {};
    }
    auto folder = beneath_open_folder(dir, name);
    if (!folder) return std::unexpected(folder.error());
    // Entries of a folder without the write bit cannot be removed, even by its owner.
    if ((st->st_mode & S_IWUSR) == 0)
        (void)::fchmod(folder->get(), (st->st_mode & 07777) | S_IWUSR | S_IXUSR);
    // The names are collected before the first removal, so deleting does not disturb a running
    // listing.
    auto names = list_names(folder->get());
    if (!names) return std::unexpected(names.error());
    for (const auto& inner : *names) {
        auto removed = remove_entry(folder->get(), inner);
        // An inner entry that vanished since the listing counts as removed.
        if (!removed && removed.error() != std::errc::no_such_file_or_directory) return removed;
    }
    // Fails with ENOTEMPTY when something was added after the listing.
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(last_errno());
    return {};
}

SysResult<std::string> read_link(int dir, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        const auto n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
        if (n < 0) return std::unexpected(last_errno());
        // readlinkat cuts a long target silently, so a full buffer may hold only part of it. A
        // target of exactly 256 bytes fills the first buffer and is read again with 512.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() >= 65536)
            return std::unexpected(std::make_error_code(std::errc::filename_too_long));
        target.resize(target.size() * 2);
    }
}

// Reads `from` from its current position and leaves it open for the caller. O_EXCL refuses an
// existing name before `fail` can be reached, so the clean-up does not delete a file that already
// stood there. Set-id and sticky bits are not carried over.
SysResult<void> copy_file_into(int from, const struct stat& source, int dir, const std::string& name) {
    const int out = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             source.st_mode & 0777);
    if (out < 0) return std::unexpected(last_errno());
    Fd target(out);
    auto fail = [&](std::error_code ec) -> SysResult<void> {
        ::unlinkat(dir, name.c_str(), 0);
        return std::unexpected(ec);
    };
    std::array<char, 1 << 16> buffer;
    for (;;) {
        auto n = read_full(from, buffer.data(), buffer.size());
        if (!n) return fail(n.error());
        if (*n == 0) break;
        if (auto written = write_all(out, {buffer.data(), *n}); !written) return fail(written.error());
    }
    // The mode the creation was given is masked by the umask; the copy keeps the source's.
    if (::fchmod(out, source.st_mode & 0777) != 0) return fail(last_errno());
    return {};
}

SysResult<void> copy_entry(int from_dir, const std::string& name, int to_dir, const std::string& to_name,
                           Visited& visited) {
    auto st = stat_entry(from_dir, name);
    if (!st) return std::unexpected(st.error());
    if (is_link(*st)) {
        auto target = read_link(from_dir, name);
        if (!target) return std::unexpected(target.error());
        if (::symlinkat(target->c_str(), to_dir, to_name.c_str()) != 0) return std::unexpected(last_errno());
        return {};
    }
    if (is_folder(*st)) {
        // `visited` is kept for the whole copy, and a folder already in it answers success with
        // nothing made at the target. The device belongs to the key because inode numbers repeat
        // across file systems.
        if (!visited.insert({st->st_dev, st->st_ino}).second) return {};
        auto source = beneath_open_folder(from_dir, name);
        if (!source) return std::unexpected(source.error());
        // Made with 0700 so that it can be filled even when the source is, say, 0555; the real
        // mode follows once all entries are in.
        if (::mkdirat(to_dir, to_name.c_str(), 0700) != 0) return std::unexpected(last_errno());
        auto made = beneath_open_folder(to_dir, to_name);
        if (!made) return std::unexpected(made.error());
        auto names = list_names(source->get());
        if (!names) return std::unexpected(names.error());
        for (const auto& inner : *names) {
            auto copied = copy_entry(source->get(), inner, made->get(), inner, visited);
            if (!copied) return copied;
        }
        if (::fchmod(made->get(), st->st_mode & 07777) != 0) return std::unexpected(last_errno());
        return {};
    }
    // Pipes, sockets and devices are refused before the open, which could block on a pipe without
    // a writer.
    if (!S_ISREG(st->st_mode))
        return std::unexpected(std::make_error_code(std::errc::operation_not_supported));
    const int in = ::openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return std::unexpected(last_errno());
    Fd source(in);
    return copy_file_into(in, *st, to_dir, to_name);
}

// The kernel checks and renames in one step. Both folders must lie on one file system, else it
// answers EXDEV.
SysResult<void> rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(last_errno());
    return {};
}

SysResult<void> rename_replacing(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return std::unexpected(last_errno());
    return {};
}

}  // namespace tarnwick::app::beneath
