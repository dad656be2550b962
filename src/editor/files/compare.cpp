/*
 * Compares two folder trees and answers one row for each path found on either side, in byte order.
 * `run_compare_request` ties the work to a cancellable request; `compare_directories` walks both
 * sides into sorted lists, merges them, and reads file contents only where kind and size already
 * agree. A last pass marks folders that hold a difference. `CompareRun` carries the token,
 * counters and read buffers through these steps, and must walk both sides first, since the walk
 * opens the root descriptors that content reads start from. Any read error or cancellation ends
 * the comparison without rows.
 */
#include "editor/files/compare.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/beneath.h"
#include "core/editor_error.h"
#include "core/regular_file.h"
#include "core/utf8.h"
#include "editor/files/errors.h"
#include "editor/files/ignore.h"

namespace tarnwick::editor::files {

using app::beneath::Fd;
using app::beneath::last_errno;
using app::beneath::open_beneath_no_links;
using app::beneath::read_full;
using app::beneath::read_link;
using app::beneath::SysResult;

namespace {

// There is no default case, so a compiler that warns about switches can point at a kind added
// later; the last return serves only values outside the enum.
std::string_view compare_kind_name(CompareKind kind) {
    switch (kind) {
        case CompareKind::file:
            return "file";
        case CompareKind::dir:
            return "dir";
        case CompareKind::symlink:
            return "symlink";
    }
    return "file";
}

std::string_view compare_status_name(CompareStatus status) {
    switch (status) {
        case CompareStatus::left_only:
            return "leftOnly";
        case CompareStatus::right_only:
            return "rightOnly";
        case CompareStatus::different:
            return "different";
        case CompareStatus::equal:
            return "equal";
    }
    return "equal";
}

// File names may hold any bytes, so the path is turned into valid UTF-8 before it goes into the
// message and the error's path.
AppError compare_io(const fs::path& path, const std::error_code& ec) {
    const auto shown = app::to_valid_utf8(path.string());
    return file_error(EditorErrorKind::editor_io, shown + ": " + ec.message(), shown);
}

AppError compare_cancelled() {
    return file_error(EditorErrorKind::editor_cancelled, "the request was cancelled", "");
}

// One entry of one side. `path` is relative to the side's folder and joined with "/", so equal
// paths on both sides pair up; `link` is set for symlinks only.
struct TreeEntry {
    std::string path;
    CompareKind kind = CompareKind::file;
    std::uint64_t size = 0;
    std::optional<std::string> link;
};

// The state of one comparison. It keeps references to the token and the reporter, so both must
// outlive it. The counters add up over both sides, and the two buffers serve one file pair at a
// time.
class CompareRun {
public:
    CompareRun(const app::CancelToken& token, CompareReporter& reporter)
        : token_(token), reporter_(reporter) {}

    bool cancelled() const { return token_.cancelled(); }

    // One side's entries, sorted by path. The side's folder is followed when it is a link.
    Result<std::vector<TreeEntry>> walk(const CompareSide& side, Fd& root) {
        const auto shown = app::to_valid_utf8(side.folder.string());
        struct stat st {};
        if (::stat(side.folder.c_str(), &st) != 0) {
            // Only a missing folder, or one that is not a folder, answers "not found"; a refused
            // permission, for instance, stays an I/O error.
            if (errno == ENOENT)
                return std::unexpected(
                    file_error(EditorErrorKind::editor_not_found, shown + " does not exist", shown));
            return std::unexpected(compare_io(side.folder, last_errno()));
        }
        if (!S_ISDIR(st.st_mode))
            return std::unexpected(
                file_error(EditorErrorKind::editor_not_found, shown + " is not a folder", shown));
        // `O_DIRECTORY` makes the open fail if the folder was replaced by something else after the
        // check above.
        const int fd = ::open(side.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(compare_io(side.folder, last_errno()));
        // Handed to the caller, who must keep it open until the contents are compared: folders and
        // files are opened relative to it, so both phases read the same tree even if the folder is
        // renamed meanwhile.
        root = Fd(fd);
        IgnoreRules rules(side.folder, side.exclude_globs);
        std::vector<TreeEntry> entries;
        // Folders still to be read, relative to the root; "" is the root itself. An explicit stack
        // keeps deep trees off the call stack.
        std::vector<std::string> stack{""};
        while (!stack.empty()) {
            if (cancelled()) return std::unexpected(compare_cancelled());
            const auto folder = std::move(stack.back());
            stack.pop_back();
            const auto folder_path = folder.empty() ? side.folder : side.folder / folder;
            auto opened = open_beneath_no_links(root.get(), folder, O_RDONLY | O_DIRECTORY);
            if (!opened) return std::unexpected(compare_io(folder_path, opened.error()));
            // If this fails, the descriptor still belongs to `opened`, which closes it on return.
            // It is released only after success, so it is never closed twice.
            DIR* listing = ::fdopendir(opened->get());
            if (!listing) return std::unexpected(compare_io(folder_path, last_errno()));
            // The listing owns the descriptor now; closedir closes it.
            const int dir_fd = opened->release();
            std::unique_ptr<DIR, int (*)(DIR*)> owned(listing, ::closedir);
            for (;;) {
                // `readdir` returns null both at the end and on an error. Only `errno` tells them
                // apart, so it must be cleared before each call.
                errno = 0;
                auto* item = ::readdir(listing);
                if (!item) {
                    if (errno != 0) return std::unexpected(compare_io(folder_path, last_errno()));
                    break;
                }
                const std::string_view name = item->d_name;
                if (name == "." || name == "..") continue;
                if (cancelled()) return std::unexpected(compare_cancelled());
                std::string rel = folder.empty() ? std::string(name) : folder + "/" + std::string(name);
                struct stat own {};
                // Looks at the entry itself, not at a link's target. A link to a folder is
                // therefore listed as a symlink and never entered, so links can't lead the walk in
                // circles.
                if (::fstatat(dir_fd, item->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0)
                    return std::unexpected(compare_io(side.folder / rel, last_errno()));
                const bool is_dir = S_ISDIR(own.st_mode);
                // Skipped before the entry is counted or pushed, so nothing below an ignored
                // folder is visited either.
                if (rules.ignored(rel, is_dir)) continue;
                TreeEntry entry;
                entry.size = static_cast<std::uint64_t>(own.st_size);
                if (S_ISLNK(own.st_mode)) {
                    entry.kind = CompareKind::symlink;
                    auto target = read_link(dir_fd, std::string(name));
                    if (!target) return std::unexpected(compare_io(side.folder / rel, target.error()));
                    entry.link = app::to_valid_utf8(*target);
                } else if (is_dir) {
                    entry.kind = CompareKind::dir;
                    stack.push_back(rel);
                } else {
                    // Everything that is neither a link nor a folder lands here, FIFOs and devices
                    // included; `same_content` sorts those out later.
                    entry.kind = CompareKind::file;
                }
                entry.path = app::to_valid_utf8(rel);
                ++progress_.scanned;
                progress_.path = entry.path;
                entries.push_back(std::move(entry));
                // The limit holds for each side alone. Exactly `kCompareEntryLimit` entries pass;
                // one more ends the comparison with an error instead of a shortened list.
                if (entries.size() > kCompareEntryLimit)
                    return std::unexpected(file_error(
                        EditorErrorKind::editor_io,
                        shown + ": more than " + std::to_string(kCompareEntryLimit) + " entries to compare",
                        shown));
                reporter_.report(progress_);
            }
        }
        // The merge and the parent search both need this byte order. It does not keep a folder
        // next to its contents: "a", "a.txt", "a/b" is sorted, because "." comes before "/".
        std::ranges::sort(entries, {}, &TreeEntry::path);
        return entries;
    }

    // Whether the two files of one size hold the same bytes.
    Result<bool> same_content(int left_root, const CompareSide& left, int right_root,
                              const CompareSide& right, const std::string& rel) {
        // Without blocking: a FIFO is compared by its kind, never read.
        auto a = open_beneath_no_links(left_root, rel, O_RDONLY | O_NONBLOCK);
        if (!a) return std::unexpected(compare_io(left.folder / rel, a.error()));
        auto b = open_beneath_no_links(right_root, rel, O_RDONLY | O_NONBLOCK);
        if (!b) return std::unexpected(compare_io(right.folder / rel, b.error()));
        auto regular_a = app::check_regular(a->get());
        auto regular_b = app::check_regular(b->get());
        // When either side is not a regular file nothing is read: they are equal only if both were
        // refused with the same non-empty kind. Two FIFOs can match; a FIFO and a regular file
        // can't.
        if (!regular_a || !regular_b)
            return !regular_a && !regular_b && regular_a.error().kind == regular_b.error().kind &&
                   !regular_a.error().kind.empty();
        for (;;) {
            if (cancelled()) return std::unexpected(compare_cancelled());
            // Each side must fill its whole chunk unless the file ends, because the test below
            // takes unequal counts as a difference.
            auto na = fill(a->get(), left_buffer_.get());
            if (!na) return std::unexpected(compare_io(left.folder / rel, na.error()));
            auto nb = fill(b->get(), right_buffer_.get());
            if (!nb) return std::unexpected(compare_io(right.folder / rel, nb.error()));
            // Counts both sides: an equal pair of 10-byte files adds 20.
            progress_.bytes_read += *na + *nb;
            reporter_.report(progress_);
            // The counts are compared first, as a file may have changed size since the walk;
            // `memcmp` then stays within what both reads delivered.
            if (*na != *nb || std::memcmp(left_buffer_.get(), right_buffer_.get(), *na) != 0) return false;
            // Both sides ended together. Two files of exactly one chunk need a second round, which
            // reads 0 and 0, to get here; empty files get here in the first.
            if (*na == 0) return true;
        }
    }

    // A reference to the run's own counters, so what `compare_directories` sets in it also shows
    // in the reports sent while contents are read.
    CompareProgress& progress() { return progress_; }

private:
    static SysResult<std::size_t> fill(int fd, char* buffer) { return read_full(fd, buffer, kCompareChunk); }

    const app::CancelToken& token_;
    CompareReporter& reporter_;
    CompareProgress progress_;
    std::unique_ptr<char[]> left_buffer_ = std::make_unique<char[]>(kCompareChunk);
    std::unique_ptr<char[]> right_buffer_ = std::make_unique<char[]>(kCompareChunk);
};

}  // namespace

// Both kinds are always written, with null for a side that lacks the path, whereas a link's key is
// left out when there is none.
nlohmann::ordered_json to_json(const CompareEntry& entry) {
    nlohmann::ordered_json out;
    out["path"] = entry.path;
    out["status"] = compare_status_name(entry.status);
    out["leftKind"] = entry.left_kind ? nlohmann::ordered_json(compare_kind_name(*entry.left_kind)) : nullptr;
    out["rightKind"] =
        entry.right_kind ? nlohmann::ordered_json(compare_kind_name(*entry.right_kind)) : nullptr;
    if (entry.left_link) out["leftLink"] = *entry.left_link;
    if (entry.right_link) out["rightLink"] = *entry.right_link;
    return out;
}

nlohmann::ordered_json to_json(const CompareProgress& progress) {
    nlohmann::ordered_json out;
    out["scanned"] = progress.scanned;
    out["compared"] = progress.compared;
    // Null until both sides have been walked, since the number of rows isn't known before that.
    out["total"] = progress.total ? nlohmann::ordered_json(*progress.total) : nullptr;
    out["bytesRead"] = progress.bytes_read;
    out["path"] = progress.path;
    return out;
}

CompareReporter::CompareReporter(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {}

// Limits how often the sink is called. The first report always goes out; one that comes sooner
// than `kProgressInterval` after the last sent is dropped, not queued. With reports at 0, 0.5 and
// 1.2 intervals, the first and third are sent.
void CompareReporter::report(const CompareProgress& progress) {
    const auto now = clock_();
    if (last_sent_ && now - *last_sent_ < kProgressInterval) return;
    last_sent_ = now;
    if (sink_) sink_(progress);
}

// Sends whatever the interval says, so that the closing counts can't be lost to the limit in
// `report`.
void CompareReporter::flush(const CompareProgress& progress) {
    last_sent_ = clock_();
    if (sink_) sink_(progress);
}

Result<std::vector<CompareEntry>> compare_directories(const CompareSide& left, const CompareSide& right,
                                                      const app::CancelToken& token,
                                                      CompareReporter& reporter) {
    CompareRun run(token, reporter);
    if (run.cancelled()) return std::unexpected(compare_cancelled());
    reporter.report(run.progress());
    Fd left_root, right_root;
    auto lefts = run.walk(left, left_root);
    if (!lefts) return std::unexpected(lefts.error());
    auto rights = run.walk(right, right_root);
    if (!rights) return std::unexpected(rights.error());

    // The union, in byte order, counted before any row is decided.
    std::uint64_t total = 0;
    // A merge of two sorted lists that only counts: a, b on the left and b, c on the right give 3.
    // The end of a list is tested before its entry is read, so an empty side is fine.
    for (std::size_t i = 0, j = 0; i < lefts->size() || j < rights->size(); ++total) {
        if (j == rights->size() || (i < lefts->size() && (*lefts)[i].path < (*rights)[j].path)) {
            ++i;
        } else if (i == lefts->size() || (*rights)[j].path < (*lefts)[i].path) {
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    auto& progress = run.progress();
    progress.total = total;
    reporter.report(progress);

    std::vector<CompareEntry> rows;
    rows.reserve(total);
    for (std::size_t i = 0, j = 0; i < lefts->size() || j < rights->size();) {
        if (run.cancelled()) return std::unexpected(compare_cancelled());
        const TreeEntry* l = nullptr;
        const TreeEntry* r = nullptr;
        // Picks sides by the same tests as the counting loop. The two must stay alike, or
        // `compared` would not end at `total`.
        if (j == rights->size() || (i < lefts->size() && (*lefts)[i].path < (*rights)[j].path)) {
            l = &(*lefts)[i++];
        } else if (i == lefts->size() || (*rights)[j].path < (*lefts)[i].path) {
            r = &(*rights)[j++];
        } else {
            l = &(*lefts)[i++];
            r = &(*rights)[j++];
        }
        CompareEntry row;
        row.path = l ? l->path : r->path;
        progress.path = row.path;
        if (l) {
            row.left_kind = l->kind;
            row.left_link = l->link;
        }
        if (r) {
            row.right_kind = r->kind;
            row.right_link = r->link;
        }
        if (!r) {
            row.status = CompareStatus::left_only;
        } else if (!l) {
            row.status = CompareStatus::right_only;
        } else if (l->kind != r->kind) {
            row.status = CompareStatus::different;
        } else if (l->kind == CompareKind::dir) {
            // Two folders start out equal here; the pass after this loop changes that if something
            // inside them differs.
            row.status = CompareStatus::equal;
        } else if (l->kind == CompareKind::symlink) {
            // Compares the link texts, not what they point to: "x" and "./x" differ even if both
            // reach the same file.
            row.status = l->link == r->link ? CompareStatus::equal : CompareStatus::different;
        } else if (l->size != r->size) {
            // Unequal sizes settle it without opening either file.
            row.status = CompareStatus::different;
        } else {
            auto same = run.same_content(left_root.get(), left, right_root.get(), right, row.path);
            if (!same) return std::unexpected(same.error());
            row.status = *same ? CompareStatus::equal : CompareStatus::different;
        }
        rows.push_back(std::move(row));
        ++progress.compared;
        reporter.report(progress);
    }

    // A folder holding a difference differs: rows are in byte order, so each parent is found by search.
    auto find_row = [&](std::string_view path) -> CompareEntry* {
        auto it = std::ranges::lower_bound(rows, path, {},
                                           [](const CompareEntry& e) -> std::string_view { return e.path; });
        return it != rows.end() && it->path == path ? &*it : nullptr;
    };
    // Collected before any parent is marked, so the pass below starts only from differences the
    // comparison itself found.
    std::vector<std::string> differing;
    for (const auto& row : rows)
        if (row.status != CompareStatus::equal) differing.push_back(row.path);
    for (const auto& path : differing) {
        std::string_view up = path;
        // Climbs one folder at a time: for "a/b/c.txt" it marks "a/b", then "a". A top-level path
        // has no slash and marks nothing.
        for (auto slash = up.rfind('/'); slash != std::string_view::npos; slash = up.rfind('/')) {
            up = up.substr(0, slash);
            auto* parent = find_row(up);
            // Climbing can stop at a parent that isn't equal: either an earlier climb marked it
            // and went on upwards, or it is in `differing` itself and its own climb covers the
            // folders above. This also keeps a one-sided folder's status from being overwritten.
            if (!parent || parent->status != CompareStatus::equal) break;
            parent->status = CompareStatus::different;
        }
    }
    if (run.cancelled()) return std::unexpected(compare_cancelled());
    reporter.flush(progress);
    return rows;
}

Result<std::vector<CompareEntry>> run_compare_request(std::uint32_t request, const CompareSide& left,
                                                      const CompareSide& right, CompareReporter& reporter) {
    // Lives until the function returns, so the request can be cancelled by its number during the
    // whole comparison.
    app::RunningRequest running(request);
    auto rows = compare_directories(left, right, running.token(), reporter);
    // Asked once more because a cancel may arrive after the last check inside; finished rows or
    // another error then give way to the cancellation.
    if (running.token().cancelled()) {
        ignore_failure(rows, "a cancelled comparison answers its cancellation, whatever it found");
        return std::unexpected(compare_cancelled());
    }
    return rows;
}

}  // namespace tarnwick::editor::files
