/*
 * Turns archive entries into files, folders and links beneath one root descriptor, walking each
 * path a part at a time so that no link on the way is followed. An entry name first becomes a
 * RelPath; folder_at then opens the folder above it, and prepare_file_path clears the entry's own
 * place before a file or link is made there. File data goes through begin_file, write and end_file
 * in that order, with the budget charged in begin_file. Whatever gets created is recorded in
 * made_, which discard walks backwards to undo a refused archive.
 */
#include "installer/unpack_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/try.h"

namespace tarnwick::installer {

namespace {

using platform::UniqueFd;

// The default argument is evaluated at the call, so call this straight after the failing system
// call, before anything else can change errno.
AppError system_error(int code = errno) {
    return errors::install_io(std::error_code(code, std::system_category()).message());
}

// A part the platform would read as a drive ("C:").
bool names_drive(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// The parts are views into text, which must outlive them. Empty parts are dropped: "a//b/" gives
// "a" and "b".
std::vector<std::string_view> split_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Start may equal the size, as after a trailing slash; that round finds an empty part, and the
    // next start ends the loop.
    while (start <= text.size()) {
        const auto slash = text.find('/', start);
        const auto end = slash == std::string_view::npos ? text.size() : slash;
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Count must not exceed rel.size().
RelPath first_parts(const RelPath& rel, std::size_t count) {
    return RelPath(rel.begin(), rel.begin() + count);
}

const std::string too_much = "the archive unpacks to more than the editor allows";

}  // namespace

std::string rel_text(const RelPath& rel) {
    std::string text;
    for (const auto& part : rel) {
        if (!text.empty()) text += '/';
        text += part;
    }
    return text;
}

// Backslashes are turned in a copy, while messages quote the name as the archive gave it.
Result<RelPath> sanitize_entry_path(std::string_view name) {
    std::string copy(name);
    for (auto& c : copy)
        if (c == '\\') c = '/';
    const std::string absolute = std::string(name) + " is an absolute path";
    if (copy.starts_with('/') || names_drive(copy) || copy.find('\0') != std::string::npos)
        return std::unexpected(errors::archive_entry_refused(absolute));
    const auto parts = split_parts(copy);
    // A ".." is refused wherever it stands, even in "a/../b", which would stay inside.
    for (auto part : parts)
        if (part == "..")
            return std::unexpected(errors::archive_entry_refused(
                std::string(name) + " leaves the folder the archive is unpacked into"));
    RelPath rel;
    for (auto part : parts) {
        if (part == ".") continue;
        // The earlier drive test sees just the start of the name; this one also refuses "a/C:/b"
        // and "./C:".
        if (names_drive(part)) return std::unexpected(errors::archive_entry_refused(absolute));
        rel.emplace_back(part);
    }
    // Names such as "." or "./" end up with no parts, meaning the root itself, so a caller must
    // test for that before using rel.back().
    return rel;
}

// Links in the folder's own path are resolved here, once. Later work starts from the descriptor
// and not from the path text.
Unpacked<UnpackTarget> UnpackTarget::open(const fs::path& folder, std::uint64_t budget) {
    std::error_code ec;
    auto root = fs::canonical(folder, ec);
    if (ec) return std::unexpected(errors::install_io(ec.message()));
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::unexpected(system_error());
    return UnpackTarget(std::move(root), std::move(fd), budget);
}

void UnpackTarget::made(const RelPath& rel, bool folder) { made_.emplace_back(rel, folder); }

// Opens the first count parts of rel: for a/b/c and 2 it returns a descriptor for a/b, and for 0 a
// duplicate of the root's. The duplicate leaves root_fd_ open for the next walk.
Unpacked<UniqueFd> UnpackTarget::folder_at(const RelPath& rel, std::size_t count, bool create) {
    UniqueFd current(::fcntl(root_fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) return std::unexpected(system_error());
    for (std::size_t i = 0; i < count; ++i) {
        const char* part = rel[i].c_str();
        struct stat st {};
        if (::fstatat(current.get(), part, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !create) return std::unexpected(system_error());
            if (::mkdirat(current.get(), part, 0755) != 0) return std::unexpected(system_error());
            // Folders found already present are not recorded, so discard leaves them alone.
            made(first_parts(rel, i + 1), true);
        } else if (S_ISLNK(st.st_mode)) {
            return std::unexpected(errors::install_archive_invalid(rel_text(first_parts(rel, count)) +
                                                                   " is written through a link"));
        } else if (!S_ISDIR(st.st_mode)) {
            return std::unexpected(errors::install_archive_invalid(rel_text(first_parts(rel, i + 1)) +
                                                                   " is a file and a folder"));
        }
        // O_NOFOLLOW repeats the link test at the moment of opening, in case the part changed
        // after fstatat looked at it.
        UniqueFd next(::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return std::unexpected(system_error());
        current = std::move(next);
    }
    return current;
}

// An existing folder is accepted as it is, and an empty rel succeeds without creating anything.
Unpacked<> UnpackTarget::make_folder(const RelPath& rel) {
    auto folder = folder_at(rel, rel.size(), true);
    if (!folder) return std::unexpected(std::move(folder).error());
    return {};
}

// rel needs at least one part, since its size less one is the number of folders to open.
Unpacked<UniqueFd> UnpackTarget::prepare_file_path(const RelPath& rel) {
    auto folder = folder_at(rel, rel.size() - 1, true);
    if (!folder) return folder;
    const char* name = rel.back().c_str();
    struct stat st {};
    if (::fstatat(folder->get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return folder;
        return std::unexpected(system_error());
    }
    if (S_ISDIR(st.st_mode))
        return std::unexpected(errors::install_archive_invalid(rel_text(rel) + " is a file and a folder"));
    // Removing the old name, and not truncating the file, leaves the data intact for other hard
    // links to it. If the name is a symbolic link, the link itself goes and its target stays.
    if (::unlinkat(folder->get(), name, 0) != 0) return std::unexpected(system_error());
    return folder;
}

Unpacked<> UnpackTarget::begin_file(const RelPath& rel, std::uint64_t charge, bool executable) {
    if (file_) TRY_VOID(end_file());
    // Subtracting cannot wrap because written_ never passes budget_, whereas written_ + charge
    // could. With a budget of 100 and 70 written, a charge of 40 exceeds the 30 left and is
    // refused.
    if (charge > budget_ - written_) return std::unexpected(errors::install_archive_invalid(too_much));
    written_ += charge;
    auto folder = prepare_file_path(rel);
    if (!folder) return std::unexpected(std::move(folder).error());
    // O_EXCL insists on a new file, which works because prepare_file_path has just emptied the
    // place. Mode 0600 holds until fchmod sets the final one.
    UniqueFd fd(::openat(folder->get(), rel.back().c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(system_error());
    // Recorded before fchmod, so that discard also removes a file whose mode could not be set.
    made(rel, false);
    // Set after creating, so the umask does not decide whether a program runs.
    if (::fchmod(fd.get(), executable ? 0755 : 0644) != 0) return std::unexpected(system_error());
    file_ = std::move(fd);
    file_rel_ = rel;
    return {};
}

// Needs a file opened by begin_file. One call may take just part of the piece, so the loop drops
// what was written and goes on; an interrupted call is repeated.
Unpacked<> UnpackTarget::write(std::string_view piece) {
    while (!piece.empty()) {
        const auto n = ::write(file_.get(), piece.data(), piece.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error());
        }
        if (n == 0) return std::unexpected(errors::install_io("failed to write whole buffer"));
        piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Unpacked<> UnpackTarget::end_file() {
    // The descriptor is released before close, so a failed close is not tried a second time by the
    // owner.
    if (::close(file_.release()) != 0) return std::unexpected(system_error());
    file_rel_.clear();
    return {};
}

Unpacked<> UnpackTarget::write_file(const RelPath& rel, std::string_view data, bool executable) {
    TRY_VOID(begin_file(rel, data.size(), executable));
    TRY_VOID(write(data));
    return end_file();
}

// The target is read as an entry name counted from the root, not from the folder of rel.
Unpacked<> UnpackTarget::make_hard_link(const RelPath& rel, std::string_view target) {
    auto t = sanitize_entry_path(target);
    if (!t) return std::unexpected(errors::install_archive_invalid(t.error().message()));
    const auto not_a_file = [&] {
        return std::unexpected(errors::install_archive_invalid(rel_text(rel) + " is a hard link to " +
                                                               rel_text(*t) + ", which is not a file here"));
    };
    if (t->empty()) return not_a_file();
    UniqueFd current(::fcntl(root_fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) return std::unexpected(system_error());
    // Unlike folder_at, this walk reports a missing part with a message naming both ends of the
    // link. It stops with current at the folder that holds the target, which linkat needs below.
    for (std::size_t i = 0; i < t->size(); ++i) {
        const char* part = (*t)[i].c_str();
        struct stat st {};
        if (::fstatat(current.get(), part, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return not_a_file();
            return std::unexpected(system_error());
        }
        if (S_ISLNK(st.st_mode))
            return std::unexpected(
                errors::install_archive_invalid(rel_text(rel) + " is a hard link to a link"));
        if (i + 1 == t->size()) {
            if (!S_ISREG(st.st_mode)) return not_a_file();
            break;
        }
        if (!S_ISDIR(st.st_mode)) return not_a_file();
        UniqueFd next(::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return std::unexpected(system_error());
        current = std::move(next);
    }
    auto folder = prepare_file_path(rel);
    if (!folder) return std::unexpected(std::move(folder).error());
    if (::linkat(current.get(), t->back().c_str(), folder->get(), rel.back().c_str(), 0) != 0)
        return std::unexpected(system_error());
    made(rel, false);
    return {};
}

// Follows target from base, the folder holding the link, and returns the place reached. From a/b,
// "../c" pops b and adds c, giving a/c; from a, "../../x" finds nothing left to pop and is
// refused. Each nested link adds one to depth, which ends loops.
Result<RelPath> UnpackTarget::resolve_link_target(const RelPath& base, std::string_view target, int depth) {
    if (depth > 32) return std::unexpected(errors::install_archive_invalid("links that lead to one another"));
    const auto leaves = [&] {
        return std::unexpected(errors::install_archive_invalid("the link to " + std::string(target) +
                                                               " leaves the destination"));
    };
    if (target.starts_with('/')) return leaves();
    RelPath cur = base;
    for (auto part : split_parts(target)) {
        if (names_drive(part)) return leaves();
        if (part == ".") continue;
        if (part == "..") {
            if (cur.empty()) return leaves();
            cur.pop_back();
            continue;
        }
        const std::string name(part);
        // Where cur does not lead to a folder, nothing below it exists and cur/name is absent.
        auto folder = folder_at(cur, cur.size(), false);
        struct stat st {};
        if (folder && ::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            std::string inner(static_cast<std::size_t>(st.st_size) + 1, '\0');
            const auto n = ::readlinkat(folder->get(), name.c_str(), inner.data(), inner.size());
            if (n < 0) return std::unexpected(system_error());
            // readlinkat writes no terminating NUL, so its count sets the length.
            inner.resize(static_cast<std::size_t>(n));
            // The inner link counts from its own folder, cur. Replacing cur with its destination
            // makes a following ".." step up from there, as the system would.
            auto next = resolve_link_target(cur, inner, depth + 1);
            if (!next) return next;
            cur = std::move(*next);
        } else {
            // An absent name is kept as written, so a link may come before the entry it points to.
            cur.push_back(name);
        }
    }
    return cur;
}

Unpacked<> UnpackTarget::unpack_symlink(const RelPath& rel, std::string_view target) {
    auto folder = prepare_file_path(rel);
    if (!folder) return std::unexpected(std::move(folder).error());
    // Resolved after the place is cleared, so an older link under the same name plays no part.
    auto inside = resolve_link_target(first_parts(rel, rel.size() - 1), target, 0);
    if (!inside) return std::unexpected(std::move(inside).error());
    // The link stores the archive's own text, not the resolved path. The copy supplies the
    // terminating NUL that a string_view need not have.
    if (::symlinkat(std::string(target).c_str(), folder->get(), rel.back().c_str()) != 0)
        return std::unexpected(system_error());
    made(rel, false);
    return {};
}

void UnpackTarget::discard() {
    file_.reset();
    file_rel_.clear();
    // Going backwards empties a folder before its own turn comes. AT_REMOVEDIR fails on a folder
    // that still holds something else, which therefore stays.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        const auto& [rel, folder] = *it;
        // Create is false so that nothing is remade, and so that made_ does not grow while it is
        // being iterated.
        auto parent = folder_at(rel, rel.size() - 1, false);
        if (parent) ::unlinkat(parent->get(), rel.back().c_str(), folder ? AT_REMOVEDIR : 0);
    }
    made_.clear();
}

}  // namespace tarnwick::installer
