// File-system calls that cannot leave a folder: every path is resolved under a root's descriptor with
// openat2(RESOLVE_BENEATH), so a link planted between the check and the write (or `..` through one)
// fails instead of reaching outside; the last name of each call is acted on through its folder's
// descriptor without following a link there.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/expected.h"

namespace tarnwick::app::beneath {

namespace fs = std::filesystem;

template <class T>
using SysResult = Expected<T, std::error_code>;

std::error_code last_errno();

// A file descriptor, closed when dropped.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    // Hands the descriptor over (to a listing that closes it).
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// `relative` ("/"-joined plain names, "" for the folder itself) opened under `dir` with `flags`; EXDEV
// when the way there leaves `dir`.
SysResult<Fd> open_beneath(int dir, std::string_view relative, int flags, mode_t mode = 0);
// The same following no link at all on the way (ELOOP at the first).
SysResult<Fd> open_beneath_no_links(int dir, std::string_view relative, int flags);

// Reads until `size` bytes or the end of the file: the count read.
SysResult<std::size_t> read_full(int fd, char* buffer, std::size_t size);
// Writes all of `bytes`, retrying short writes.
SysResult<void> write_all(int fd, std::string_view bytes);
// The folder `relative` under `dir` and every missing folder on the way, each made beneath `dir`.
SysResult<Fd> make_folders_beneath(int dir, std::string_view relative);

// The entry `name` of the folder `dir` itself, a link not followed; ENOENT when nothing stands there.
SysResult<struct stat> stat_entry(int dir, const std::string& name);
inline bool is_folder(const struct stat& st) { return S_ISDIR(st.st_mode); }
inline bool is_link(const struct stat& st) { return S_ISLNK(st.st_mode); }

// The names in the open folder `folder` but "." and "..".
SysResult<std::vector<std::string>> list_names(int folder);

// Removes `name` of `dir`: a real folder with everything inside (read-only folders made writable for
// their owner first), anything else as the entry itself. ENOENT when it is gone already.
SysResult<void> remove_entry(int dir, const std::string& name);

// The link's target as it stores it.
SysResult<std::string> read_link(int dir, const std::string& name);

// Copies the regular file `from` (an open descriptor) into the new file `name` of `dir` with the
// source's permission bits; the new file is removed again when the copy fails.
SysResult<void> copy_file_into(int from, const struct stat& source, int dir, const std::string& name);

// Copies the entry `name` of `from_dir` to the new entry `to_name` of `to_dir`: folders entry by
// entry, links as links, files with their content. `visited` holds the (device, inode) of each folder
// on the way, so a folder met twice (a bind mount of an ancestor) is not copied again.
using Visited = std::set<std::pair<dev_t, ino_t>>;
SysResult<void> copy_entry(int from_dir, const std::string& name, int to_dir, const std::string& to_name,
                           Visited& visited);

// renameat2 with RENAME_NOREPLACE: EEXIST when anything stands at the new name, also one made after
// a check.
SysResult<void> rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to);
// Replaces what stands at `to` (a file or a link; never a folder).
SysResult<void> rename_replacing(int from_dir, const std::string& from, int to_dir, const std::string& to);

// The parent part of a "/"-joined relative path ("" at the top) and its last name.
std::pair<std::string, std::string> split_last(std::string_view relative);

}  // namespace tarnwick::app::beneath
