/*
 * Answers file requests made against a thread: listing a folder, reading a byte range as base64,
 * and turning an image into a data URL. A request names a root and a path below it. The root is
 * first matched against the folders the thread works in, then the path is joined to it part by
 * part and checked again with links resolved; only the path that comes out of this is listed or
 * opened. Folder listing can also go without a thread, trying the known threads and then the
 * project's own folders. Failures found here are reported as editor errors, whose kind tells a
 * foreign root, a path leaving its root, a missing file and other trouble apart.
 */
#include "threads/file_reads.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include "core/editor_error.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/regular_file.h"
#include "core/try.h"
#include "core/utf8.h"
#include "threads/roots.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;
using editor::EditorError;
using editor::EditorErrorKind;

namespace {

// Size and limit are not set here; read_thread_data_url builds its own error for a file over the
// limit because it needs both.
AppError file_read_error(EditorErrorKind kind, std::string message, std::string path = {},
                         std::string root = {}, std::string thread_id = {}) {
    EditorError error;
    error.kind = kind;
    error.message = std::move(message);
    error.path = std::move(path);
    error.root = std::move(root);
    error.thread_id = std::move(thread_id);
    return errors::editor_failure(std::move(error));
}

AppError file_read_io(const fs::path& file, const std::error_code& ec) {
    // Only a missing entry counts as not found; a denied permission, for example, is editor_io.
    auto kind = ec == std::errc::no_such_file_or_directory ? EditorErrorKind::editor_not_found
                                                           : EditorErrorKind::editor_io;
    return file_read_error(kind, file.string() + ": " + ec.message(), file.string());
}

// The file opened for a read only when it is a regular file, never waiting on a FIFO or a device.
Result<app::RegularFile> open_file_to_read(const fs::path& file) {
    auto opened = app::open_regular_file(file);
    if (opened) return std::move(*opened);
    // An error with a kind explains itself through cause(); one without carries a system error
    // code, which file_read_io sorts so that a missing file stays "not found".
    if (!opened.error().kind.empty())
        return std::unexpected(file_read_error(EditorErrorKind::editor_io,
                                               file.string() + ": " + opened.error().cause(), file.string()));
    return std::unexpected(file_read_io(file, opened.error().error));
}

// Compares whole path components, not text: against "/r/app", the candidate "/r/app2" gives
// "../app2" and is outside, while "/r/app/src" gives "src" and the folder itself gives ".". Both
// sides should come from file_read_canonical, since links are not followed here.
bool file_read_inside(const fs::path& base, const fs::path& candidate) {
    const fs::path folder = base.has_filename() ? base : base.parent_path();
    const auto rel = candidate.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// Resolves links in the part of the path that exists and normalises the rest, so a path to
// something not yet there can still be compared. On an error it only normalises the text.
fs::path file_read_canonical(const fs::path& p) {
    std::error_code ec;
    auto out = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : out;
}

// The thread's own roots, and for a thread of a development the development's (thread_roots),
// which its role threads work in.
std::vector<fs::path> file_read_roots(const ThreadRecord& thread) {
    // Both the worktree and the repository of a root count. Empty and relative entries are
    // skipped, as a relative one would depend on the process's working directory. Duplicates may
    // remain, which does not matter to a search for any match.
    std::vector<fs::path> roots;
    auto add = [&](const std::vector<Root>& listed) {
        for (const auto& r : listed)
            for (const std::string* folder : {&r.worktree, &r.repo})
                if (!folder->empty() && fs::path(*folder).is_absolute())
                    roots.push_back(file_read_canonical(*folder));
    };
    add(thread.roots);
    if (thread.development_id) {
        auto folder = app::developments_dir();
        // When the folder or the record cannot be had, the thread's own roots still stand and no
        // error is raised.
        auto development = folder ? read_development(*folder, *thread.development_id) : std::nullopt;
        if (development) add(thread_roots(thread, {*development}));
    }
    return roots;
}

// The root asked for may be a folder below a thread's root, not just the root itself: with
// "/r/app" listed, "/r/app/src" passes and "/r" does not. It must be canonical already, as the
// listed roots are.
bool file_read_root_of(const ThreadRecord& thread, const fs::path& root) {
    auto roots = file_read_roots(thread);
    return std::ranges::any_of(roots, [&](const fs::path& r) { return file_read_inside(r, root); });
}

std::optional<std::string_view> file_read_mime(const fs::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"bmp", "image/bmp"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
    }};
    // The type comes from the extension alone, so only an extension that is not valid UTF-8 has none.
    auto ext = file.extension().string();
    if (!app::is_valid_utf8(ext)) return std::nullopt;
    // Covers a name without an extension and one ending in a bare dot; a name such as ".png" has
    // no extension either.
    if (ext.size() < 2) return std::nullopt;
    std::string lower;
    // Lowers ASCII letters only, whatever the locale: "Photo.JPG" becomes "jpg" and gets
    // image/jpeg.
    for (char ch : ext.substr(1)) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    for (const auto& [e, mime] : kTypes)
        if (e == lower) return mime;
    return std::nullopt;
}

// The thread is looked up anew for each request, so a change of its roots counts from the next
// read on.
Result<fs::path> file_read_in_thread(const ThreadSource& threads, std::string_view thread_id,
                                     std::string_view root, std::string_view path) {
    auto thread = threads.get_thread(thread_id);
    if (!thread) return std::unexpected(thread.error());
    return confine_to_thread(*thread, root, path);
}

}  // namespace

nlohmann::ordered_json to_json(const FileEntry& entry) {
    nlohmann::ordered_json out;
    out["path"] = entry.path;
    out["name"] = entry.name;
    out["isDir"] = entry.is_dir;
    out["size"] = entry.size;
    // Null when the time could not be read, so it cannot be mistaken for a real time of 0.
    out["modifiedMs"] = entry.modified_ms ? nlohmann::ordered_json(*entry.modified_ms) : nullptr;
    out["symlink"] = entry.symlink;
    return out;
}

nlohmann::ordered_json to_json(const FileRange& range) {
    nlohmann::ordered_json out;
    out["offset"] = range.offset;
    out["data"] = range.data;
    out["total"] = range.total;
    return out;
}

namespace {

// A NUL is refused because system calls stop at it and would see a shorter path than the one
// checked.
bool file_read_plain_root(std::string_view root) {
    return !root.empty() && fs::path(root).is_absolute() && root.find('\0') == std::string_view::npos;
}

// `path` (plain names and ".") joined to `root`, which the caller has checked; inside it once links
// are resolved.
Result<fs::path> confine_below_root(std::string_view root, std::string_view path) {
    const fs::path root_path(root);
    auto outside = [&] {
        return file_read_error(EditorErrorKind::editor_outside_roots,
                               std::string(path) + " leaves the root " + std::string(root), std::string(path),
                               std::string(root));
    };
    fs::path rel(path);
    // An absolute path has to be refused before the loop, since joining its root part with /=
    // would replace the root altogether.
    if (rel.is_absolute() || rel.has_root_name() || path.find('\0') != std::string_view::npos)
        return std::unexpected(outside());
    fs::path joined = root_path;
    // "src/./a.txt" is joined as src, then a.txt, and an empty path leaves the root itself. A ".."
    // is refused even where the result would stay inside, as in "a/../b".
    for (const auto& part : rel) {
        auto name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == ".." || name.find('\\') != std::string::npos) return std::unexpected(outside());
        joined /= part;
    }
    // A link inside the root may point out of it.
    if (!file_read_inside(file_read_canonical(root_path), file_read_canonical(joined)))
        return std::unexpected(outside());
    return joined;
}

}  // namespace

Result<fs::path> confine_to_thread(const ThreadRecord& thread, std::string_view root, std::string_view path) {
    // The plain check must come first: an empty or relative root is turned down before it is
    // resolved.
    if (!file_read_plain_root(root) || !file_read_root_of(thread, file_read_canonical(fs::path(root))))
        return std::unexpected(
            file_read_error(EditorErrorKind::editor_root_foreign,
                            std::string(root) + " is not a root of thread '" + thread.id + "'", {},
                            std::string(root), thread.id));
    return confine_below_root(root, path);
}

Result<std::vector<FileEntry>> list_thread_folder(const ThreadSource& threads,
                                                  const std::optional<std::string>& thread_id,
                                                  std::string_view root, std::string_view path,
                                                  const std::vector<fs::path>& own_folders) {
    Result<fs::path> folder = std::unexpected(
        file_read_error(EditorErrorKind::editor_root_foreign,
                        std::string(root) + " is not a root of any thread", {}, std::string(root)));
    ignore_failure(folder, "the answer when no thread has the root, written over by the one that has it");
    // With a thread given, only its roots count and own_folders is not consulted.
    if (thread_id) {
        folder = file_read_in_thread(threads, *thread_id, root, path);
    } else {
        auto all = threads.list_threads();
        if (!all) return std::unexpected(all.error());
        const fs::path wanted = file_read_canonical(fs::path(root));
        bool found = false;
        for (const auto& t : *all) {
            // The first listed thread that holds the root decides, and a refusal of the path by
            // confine_to_thread is then the final answer.
            if (!file_read_root_of(t, wanted)) continue;
            folder = confine_to_thread(t, root, path);
            found = true;
            break;
        }
        // A project's own folder is read before any thread works in it.
        if (!found && file_read_plain_root(root) &&
            std::ranges::any_of(own_folders, [&](const fs::path& own) {
                return file_read_inside(file_read_canonical(own), wanted);
            }))
            folder = confine_below_root(root, path);
    }
    if (!folder) return std::unexpected(folder.error());
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return std::unexpected(file_read_io(*folder, ec));
    std::vector<FileEntry> entries;
    // Rebuilds the folder part of the entry paths in a tidy form: "./src//lib/" gives "src/lib/",
    // so a.cpp gets the path "src/lib/a.cpp". For the root itself it is empty.
    std::string prefix;
    for (const auto& part : fs::path(path))
        if (auto n = part.string(); !n.empty() && n != ".") prefix += n + "/";
    // The limit applies before sorting, so in a folder with more entries the ones kept depend on
    // the order the file system gives them in.
    for (; it != fs::directory_iterator() && entries.size() < kListLimit; it.increment(ec)) {
        if (ec) return std::unexpected(file_read_io(*folder, ec));
        const auto& item = *it;
        FileEntry entry;
        // Names that are not UTF-8 go without loss (core/path_text), so they can be opened again.
        entry.name = app::path_to_text(item.path().filename().native());
        entry.path = app::path_to_text(prefix) + entry.name;
        // Trouble with one entry does not fail the listing. A link whose target is gone still
        // appears, with size 0 and no time.
        std::error_code e2;
        entry.symlink = item.is_symlink(e2);
        // This follows links, so a link to a folder has both symlink and is_dir set.
        entry.is_dir = item.is_directory(e2);
        if (!entry.is_dir) {
            auto size = item.file_size(e2);
            entry.size = e2 ? 0 : size;
        }
        auto when = item.last_write_time(e2);
        if (!e2) {
            // The file clock may count from another epoch, so the time is converted to the system
            // clock before milliseconds are taken.
            auto sys = std::chrono::file_clock::to_sys(when);
            entry.modified_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
        }
        entries.push_back(std::move(entry));
    }
    // A failed step can end the loop by itself; without this check a partial listing would pass
    // for a full one.
    if (ec) return std::unexpected(file_read_io(*folder, ec));
    // Folders come first, then names in byte order, so "Z" sorts before "a".
    std::ranges::sort(entries, [](const FileEntry& a, const FileEntry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return a.name < b.name;
    });
    return entries;
}

Result<FileRange> read_thread_range(const ThreadSource& threads, std::string_view thread_id,
                                    std::string_view root, std::string_view path, std::uint64_t offset,
                                    std::uint32_t len) {
    auto file = file_read_in_thread(threads, thread_id, root, path);
    if (!file) return std::unexpected(file.error());
    auto opened = TRY(open_file_to_read(*file));
    auto size = static_cast<std::uint64_t>(opened.status.st_size);
    FileRange range;
    range.total = size;
    // Clamping first keeps size - range.offset from wrapping below. For a file of 1000 bytes,
    // offset 1200 becomes 1000 and yields empty data; offset 900 with len 300 leaves at most 100
    // bytes.
    range.offset = std::min(offset, size);
    auto count = std::min<std::uint64_t>({len, kRangeCap, size - range.offset});
    std::string bytes(count, '\0');
    std::size_t got = 0;
    // pread may return less than asked, so it repeats from where it stopped, and again after a
    // signal. A return of 0 means the file ended earlier than its size said.
    while (got < bytes.size()) {
        const ssize_t n = ::pread(opened.fd.get(), bytes.data() + got, bytes.size() - got,
                                  static_cast<off_t>(range.offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(file_read_io(*file, app::beneath::last_errno()));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Drops the zero filler after a short read, so the data holds only bytes from the file. A
    // caller should move on by the decoded length, not by len.
    bytes.resize(got);
    range.data = base64_encode(bytes);
    return range;
}

Result<std::string> read_thread_data_url(const ThreadSource& threads, std::string_view thread_id,
                                         std::string_view root, std::string_view path) {
    auto file = file_read_in_thread(threads, thread_id, root, path);
    if (!file) return std::unexpected(file.error());
    // Checked before opening, so an unsupported name is refused without touching the file.
    auto mime = file_read_mime(*file);
    if (!mime)
        return std::unexpected(file_read_error(EditorErrorKind::editor_io,
                                               file->string() + " is not a supported image", file->string()));
    auto opened = TRY(open_file_to_read(*file));
    const auto size = static_cast<std::uint64_t>(opened.status.st_size);
    // The limit is tested before the buffer is allocated; a file of exactly kPreviewLimit bytes is
    // still read.
    if (size > kPreviewLimit) {
        EditorError error;
        error.kind = EditorErrorKind::editor_too_large;
        error.message =
            file->string() + " is too large to preview (" + std::to_string(size / 1'048'576) + " MiB)";
        error.path = file->string();
        error.size = size;
        error.limit = kPreviewLimit;
        return std::unexpected(errors::editor_failure(std::move(error)));
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    auto got = app::beneath::read_full(opened.fd.get(), bytes.data(), bytes.size());
    if (!got) return std::unexpected(file_read_io(*file, got.error()));
    // Fewer bytes may arrive than the size promised, and the unread tail must not be encoded as
    // zeros.
    bytes.resize(*got);
    return "data:" + std::string(*mime) + ";base64," + base64_encode(bytes);
}

}  // namespace tarnwick::threads
