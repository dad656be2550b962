// The only way entries of a tar or ZIP archive reach the disk. The readers decide what an entry is;
// the target decides where it may go: every name stays inside the install folder, every entry is
// made beneath the folder's descriptor without following a link, a link is made only when it leads
// to a place inside, and the file bytes one archive writes are counted against a budget. What the
// target made is removed again when the archive is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "installer/install_error.h"
#include "platform/process.h"

namespace tarnwick::installer {

namespace fs = std::filesystem;

// A path inside the folder: plain name parts only, possibly none.
using RelPath = std::vector<std::string>;

// The parts joined by "/", as messages show them.
std::string rel_text(const RelPath& rel);

// An entry name as an archive gives it, made a relative path: "\" counts as "/", empty and "."
// parts are dropped. An absolute name, a drive, a NUL byte or a ".." part refuses the name with
// the message the archive reports (errors::archive_entry_refused).
Result<RelPath> sanitize_entry_path(std::string_view name);

class UnpackTarget {
public:
    // `folder` must exist; it is resolved once to its canonical form. `budget` bounds the file bytes
    // the archive writes (tests lower it).
    static Unpacked<UnpackTarget> open(const fs::path& folder, std::uint64_t budget = unpack_budget);

    UnpackTarget(UnpackTarget&&) = default;
    UnpackTarget& operator=(UnpackTarget&&) = default;

    const fs::path& root() const { return root_; }
    std::uint64_t written() const { return written_; }
    std::uint64_t budget() const { return budget_; }

    // Creates root/rel and the folders above it, one level at a time.
    Unpacked<> make_folder(const RelPath& rel);

    // A file in three steps, so that a reader hands over its data as it decodes it. `charge` is
    // counted against the budget before anything is written (a tar or ZIP entry's size). An
    // executable file gets 0755, any other 0644: no set-id or sticky bit is ever kept.
    Unpacked<> begin_file(const RelPath& rel, std::uint64_t charge, bool executable);
    Unpacked<> write(std::string_view piece);
    Unpacked<> end_file();
    Unpacked<> write_file(const RelPath& rel, std::string_view data, bool executable);

    // rel as a hard link to a file an earlier entry unpacked (`target` is an entry name).
    Unpacked<> make_hard_link(const RelPath& rel, std::string_view target);
    // rel as a symbolic link to `target`, made only when the link resolves inside the folder.
    Unpacked<> unpack_symlink(const RelPath& rel, std::string_view target);

    // Removes everything the target made, newest first; failures are not reported (the archive's
    // own failure is the one the user reads).
    void discard();

private:
    UnpackTarget(fs::path root, platform::UniqueFd fd, std::uint64_t budget)
        : root_(std::move(root)), root_fd_(std::move(fd)), budget_(budget) {}

    // The folder at rel (made when `create`), opened without following links.
    Unpacked<platform::UniqueFd> folder_at(const RelPath& rel, std::size_t count, bool create);
    // Makes the folders above rel and clears rel's own place; the descriptor of its folder.
    Unpacked<platform::UniqueFd> prepare_file_path(const RelPath& rel);
    Result<RelPath> resolve_link_target(const RelPath& base, std::string_view target, int depth);
    void made(const RelPath& rel, bool folder);

    fs::path root_;
    platform::UniqueFd root_fd_;
    std::uint64_t budget_ = unpack_budget;
    std::uint64_t written_ = 0;
    // The file being written, with its name kept for messages.
    platform::UniqueFd file_;
    RelPath file_rel_;
    // What was made, in order: the path and whether it is a folder.
    std::vector<std::pair<RelPath, bool>> made_;
};

}  // namespace tarnwick::installer
