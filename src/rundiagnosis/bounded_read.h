// Reading the files of an engine run folder without following links: a bounded read that refuses a
// file that changes while it is read, the check that a path crosses no link, and a sorted listing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::rundiagnosis {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kSourceLimit = 1u << 20;    // one run file, one projected copy
inline constexpr std::uint64_t kPackageLimit = 16u << 20;  // a package, and its manifest read back

// An open descriptor, closed with its owner.
struct Fd {
    int fd = -1;
    explicit Fd(int descriptor) : fd(descriptor) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
};

// errno as ioError.
AppError io_from_errno();

enum class Refusal : std::uint8_t { missing, symlink, special_file, too_large, unreadable, changed };
// "missing", "symlink", "specialFile", "tooLarge", "unreadable", "changed".
std::string_view refusal_word(Refusal refusal);

// The whole file, at most `limit` bytes; a file of exactly `limit` bytes is read. The path itself
// must not be a link, and it is opened with O_NOFOLLOW.
Expected<std::string, Refusal> read_bounded_file(const fs::path& path, std::uint64_t limit);
// The same for `relative` below the open folder `dirfd`, opened with openat2 so that no component
// may be a link or leave the folder.
Expected<std::string, Refusal> read_bounded_beneath(int dirfd, const fs::path& relative, std::uint64_t limit);

// True when `path` is not inside `root`, or when the root or anything on the way down to the path is
// a symbolic link or cannot be examined.
bool crosses_symlink(const fs::path& root, const fs::path& path);

// The entry names in ascending byte order, folders with "/" appended, names made valid UTF-8; or
// runFolderUnlistable with the folder and the system's text when it cannot be listed.
Result<std::vector<std::string>> list_dir_sorted(const fs::path& folder);

}  // namespace tarnwick::rundiagnosis
