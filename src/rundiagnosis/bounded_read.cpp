/*
 * Reads small files whole under a size limit, refusing links, special files and files that change
 * during the read. Both readers take the same path: look at the name's attributes, open without
 * following a link or blocking, then let read_open check the descriptor and read from it. The
 * checks are repeated on the descriptor because the name may lead to another file by the time it
 * is opened. A symbolic link check for whole paths and a sorted folder listing complete the set.
 */
#include "rundiagnosis/bounded_read.h"
#include "core/expected.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "core/utf8.h"

namespace tarnwick::rundiagnosis {
namespace {

bool same_stamp(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The checks on the open file and the read itself, once the path's own attributes have passed.
Expected<std::string, Refusal> read_open(int fd, std::uint64_t limit) {
    // Taken from the descriptor, so it describes the file being read; it is also the stamp
    // compared after the read.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return std::unexpected(Refusal::unreadable);
    if (static_cast<std::uint64_t>(opened.st_size) > limit) return std::unexpected(Refusal::too_large);
    // A fifo or a device is no run file either; it was opened without blocking.
    if (!S_ISREG(opened.st_mode)) return std::unexpected(Refusal::special_file);
    std::string bytes;
    // One byte more than the file's size leaves room for the read that reports the end: a 100-byte
    // file gets 101 bytes, the first read brings 100 and the next returns 0 without growing the
    // buffer.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, opened.st_size + 1)));
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            // The buffer never exceeds limit + 1 bytes, and filling that last byte proves the file
            // too large without reading the rest.
            if (have > limit) break;
            // Reached when the file holds more than its reported size: with a limit of 1000 and
            // 101 bytes read, the buffer grows to min(1001, 4298) = 1001.
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, have * 2 + 4096)));
        }
        const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Refusal::unreadable);
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    if (have > limit) return std::unexpected(Refusal::too_large);
    bytes.resize(have);
    struct stat after {};
    if (::fstat(fd, &after) != 0) return std::unexpected(Refusal::unreadable);
    // A write during the read could leave old and new content mixed in the buffer, so a moved size
    // or modification time discards it.
    if (!same_stamp(opened, after)) return std::unexpected(Refusal::changed);
    return bytes;
}

// Judges the name itself without following a final link. Any failure to examine it counts as
// missing; a fifo or device passes here and is refused in read_open.
std::optional<Refusal> first_checks(int at, const char* path, std::uint64_t limit, struct stat& own) {
    if (::fstatat(at, path, &own, AT_SYMLINK_NOFOLLOW) != 0) return Refusal::missing;
    if (S_ISLNK(own.st_mode)) return Refusal::symlink;
    if (S_ISDIR(own.st_mode)) return Refusal::special_file;
    if (static_cast<std::uint64_t>(own.st_size) > limit) return Refusal::too_large;
    return std::nullopt;
}

// O_NONBLOCK keeps the open from waiting for a writer on a fifo, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

// A negative descriptor stands for a failed open and is left alone, so callers can wrap the result
// before testing it.
Fd::~Fd() {
    if (fd >= 0) ::close(fd);
}

// Has to be called right after the failed call, before anything else can overwrite errno.
AppError io_from_errno() { return app_error_from_io(std::error_code(errno, std::generic_category())); }

std::string_view refusal_word(Refusal refusal) {
    // The enumerator's value is the index, so the words must stay in the order of Refusal.
    static constexpr std::array<std::string_view, 6> words{"missing",  "symlink",    "specialFile",
                                                           "tooLarge", "unreadable", "changed"};
    return words[static_cast<std::size_t>(refusal)];
}

Expected<std::string, Refusal> read_bounded_file(const fs::path& path, std::uint64_t limit) {
    struct stat own {};
    if (auto refused = first_checks(AT_FDCWD, path.c_str(), limit, own)) return std::unexpected(*refused);
    Fd file{::open(path.c_str(), kOpenFlags)};
    if (file.fd < 0) return std::unexpected(errno == ELOOP ? Refusal::symlink : Refusal::unreadable);
    return read_open(file.fd, limit);
}

Expected<std::string, Refusal> read_bounded_beneath(int dirfd, const fs::path& relative,
                                                    std::uint64_t limit) {
    struct stat own {};
    if (auto refused = first_checks(dirfd, relative.c_str(), limit, own)) return std::unexpected(*refused);
    struct open_how how {};
    how.flags = kOpenFlags;
    // O_NOFOLLOW guards only the last part; these flags refuse a link in any part, with ELOOP, and
    // a path that leaves dirfd, which ends as unreadable.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    Fd file{static_cast<int>(::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how))};
    if (file.fd < 0) return std::unexpected(errno == ELOOP ? Refusal::symlink : Refusal::unreadable);
    return read_open(file.fd, limit);
}

// True also when `path` does not start with the parts of `root` or a part cannot be examined. For
// `/srv/app` and `/srv/app/.drovik/runs` it examines `/srv/app`, then `.drovik`, then `runs`; the
// folders above the root are not looked at.
bool crosses_symlink(const fs::path& root, const fs::path& path) {
    auto at = path.begin();
    for (const auto& part : root) {
        // A trailing separator gives an empty last part, which must not count as a mismatch.
        if (part.empty()) continue;
        while (at != path.end() && at->empty()) ++at;
        if (at == path.end() || *at != part) return true;
        ++at;
    }
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return true;
    fs::path walked = root;
    for (; at != path.end(); ++at) {
        if (at->empty()) continue;
        walked /= *at;
        if (::lstat(walked.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

Result<std::vector<std::string>> list_dir_sorted(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return std::unexpected(errors::run_folder_unlistable(folder.string(), std::strerror(errno)));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool folder_entry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            // An entry that vanished since it was listed is left out.
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            folder_entry = S_ISDIR(st.st_mode);
        }
        std::string text = app::to_valid_utf8(name);
        if (folder_entry) text += '/';
        names.push_back(std::move(text));
    }
    ::closedir(dir);
    // The slash is already in place and takes part in the order: "a.txt" comes before "a/", as '.'
    // sorts below '/'.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tarnwick::rundiagnosis
