/*
 * Creates, copies, merges, deletes, moves and probes entries below a thread's roots. An operation
 * looks up the thread, has guard_path_in_root turn the page's path into a GuardedPath with an open
 * descriptor of the root, and then works relative to that descriptor, so links leading out are
 * refused on the later walks too. Deletions and overwriting merges go to the local history before
 * the disk changes. Moves tell the open documents after the rename and enter a journal per thread,
 * from which undo_last_move takes the newest.
 */
#include "editor/files/operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "core/atomic_write.h"
#include "core/editor_error.h"
#include "core/io_error.h"
#include "core/path_text.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "editor/files/errors.h"
#include "editor/files/ignore.h"
#include "editor/history/store.h"
#include "encodings/encoding.h"
#include "threads/file_reads.h"

namespace tarnwick::editor::files {

using app::beneath::copy_entry;
using app::beneath::copy_file_into;
using app::beneath::Fd;
using app::beneath::is_folder;
using app::beneath::is_link;
using app::beneath::last_errno;
using app::beneath::make_folders_beneath;
using app::beneath::open_beneath;
using app::beneath::open_beneath_no_links;
using app::beneath::read_full;
using app::beneath::read_link;
using app::beneath::remove_entry;
using app::beneath::rename_no_replace;
using app::beneath::rename_replacing;
using app::beneath::split_last;
using app::beneath::stat_entry;
using app::beneath::Visited;
using app::beneath::write_all;

using documents::IoResult;

namespace {

// A failure of the system, converted by its class; a descriptor walk that met a link leading out of
// the root (EXDEV from RESOLVE_BENEATH) says so.
AppError ops_sys_error(const std::error_code& ec, std::string_view path, std::string_view root = {}) {
    // Callers pass the root where a walk beneath it may have failed. Without one EXDEV falls
    // through to the general mapping, as there is no root to name.
    if (ec.value() == EXDEV && !root.empty())
        return file_error(
            EditorErrorKind::editor_outside_roots,
            std::string(path) + " goes through a link that leaves the root " + std::string(root), path);
    const auto io = editor_io_error_from_io(ec);
    // Callers branch on these kinds through kind_name(): delete_entries and move_within_root read
    // editorNotFound from ops_parent as a missing entry, and undo_last_move keeps a move that
    // failed with editorExists.
    auto kind = io.kind == IoErrorClass::not_found        ? EditorErrorKind::editor_not_found
                : io.kind == IoErrorClass::already_exists ? EditorErrorKind::editor_exists
                                                          : EditorErrorKind::editor_io;
    return file_error(kind, io.message, path);
}

AppError ops_missing(std::string_view path) {
    return file_error(EditorErrorKind::editor_not_found, std::string(path) + " does not exist", path);
}

AppError ops_exists(std::string_view path) {
    return file_error(EditorErrorKind::editor_exists, std::string(path) + " already exists", path);
}

// Cuts slashes at the two ends and keeps the inner ones: "/a//b/" becomes "a//b", and "///"
// becomes "".
std::string ops_trim_slashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

// The names of a "/"-separated relative path; nothing when one of them is "..", holds a backslash or
// a NUL, or the path is absolute.
std::optional<std::vector<std::string>> ops_plain_names(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::nullopt;
    std::vector<std::string> names;
    std::size_t at = 0;
    // The bound includes path.size(), so an empty path or a trailing slash gives one last empty
    // name, which is skipped. "a//./b/" yields {"a", "b"}. "" and "." yield an empty list and not
    // nullopt, so callers have to handle that case themselves.
    while (at <= path.size()) {
        auto next = path.find('/', at);
        if (next == std::string_view::npos) next = path.size();
        const auto name = path.substr(at, next - at);
        at = next + 1;
        if (name.empty() || name == ".") continue;
        if (name == ".." || name.find('\\') != std::string_view::npos ||
            name.find('\0') != std::string_view::npos)
            return std::nullopt;
        names.emplace_back(name);
    }
    return names;
}

// The canonical form of the path with its missing end kept as written.
fs::path ops_resolve_lenient(const fs::path& path) {
    // When the disk cannot be asked, the purely lexical form is returned, so callers get a path to
    // compare in either case.
    std::error_code ec;
    auto out = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : out;
}

// Compares whole names and not characters: "/r/a" holds "/r/a/b" and itself, but not "/r/ab". An
// empty outer path holds everything. Callers resolve both sides first, or two spellings of one
// folder would not match.
bool ops_within(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

Result<threads::ThreadRecord> ops_thread(const FileOps& ops, std::string_view thread_id) {
    return ops.threads.get_thread(thread_id);
}

// The folder holding the guarded entry, opened beneath the root.
Result<Fd> ops_parent(const GuardedPath& at, std::string_view shown) {
    // O_PATH is enough for the *at calls made on the folder and needs no read permission on it. A
    // missing folder comes back as editorNotFound.
    auto parent = open_beneath(at.root_fd.get(), split_last(at.relative).first, O_PATH | O_DIRECTORY);
    if (!parent) return std::unexpected(ops_sys_error(parent.error(), shown, at.root.string()));
    return std::move(*parent);
}

// The parent, made with every missing folder on the way.
Result<Fd> ops_made_parent(const GuardedPath& at, std::string_view shown) {
    // Unlike ops_parent this changes the disk, which is why move_within_root calls it after its
    // checks for a missing source and a taken target.
    auto parent = make_folders_beneath(at.root_fd.get(), split_last(at.relative).first);
    if (!parent) return std::unexpected(ops_sys_error(parent.error(), shown, at.root.string()));
    return std::move(*parent);
}

std::string ops_last_name(const GuardedPath& at) { return split_last(at.relative).second; }

// The thread root the local history keeps the file under: the one the history commands find for it.
fs::path ops_history_root(const history::commands::HistoryService& service, std::string_view thread_id,
                          const GuardedPath& at) {
    // Without a thread_roots callback, or when no root holds the path, the guarded root is used.
    auto roots = service.thread_roots ? service.thread_roots(thread_id) : std::vector<fs::path>{};
    auto found = history::commands::root_holding(roots, at.absolute);
    return found ? *found : at.root;
}

Result<std::shared_ptr<history::commands::HistoryService>> ops_history(const FileOps& ops) {
    // The caller holds the shared_ptr for as long as it uses the history. Both callers ask before
    // they touch the disk, so a history that has not been started fails the request with nothing
    // changed.
    auto service = ops.history.service();
    if (!service || !service->history)
        return std::unexpected(errors::not_implemented("the local history has not been started"));
    return service;
}

}  // namespace

// Names on disk are bytes and need not be UTF-8, which nlohmann::json refuses to dump by default;
// path_to_text gives the page's text form.
nlohmann::ordered_json to_json(const MovedEntry& moved) {
    nlohmann::ordered_json out;
    out["root"] = app::path_to_text(moved.root);
    out["from"] = app::path_to_text(moved.from);
    out["path"] = app::path_to_text(moved.path);
    return out;
}

nlohmann::ordered_json to_json(const DeleteOutcome& outcome) {
    nlohmann::ordered_json out;
    out["deleted"] = outcome.deleted;
    out["versions"] = outcome.versions;
    return out;
}

nlohmann::ordered_json to_json(const FileProbe& probe) {
    nlohmann::ordered_json out;
    out["size"] = probe.size;
    out["binary"] = probe.binary;
    out["tooLarge"] = probe.too_large;
    return out;
}

// The journal is bounded per thread. Beyond kUndoLimit the oldest move is dropped, as undo works
// from the newest end.
void FileOpsState::push(const std::string& thread_id, Move move) {
    std::lock_guard guard(lock_);
    auto& moves = journal_[thread_id];
    moves.push_back(std::move(move));
    while (moves.size() > kUndoLimit) moves.pop_front();
}

std::optional<FileOpsState::Move> FileOpsState::pop(const std::string& thread_id) {
    std::lock_guard guard(lock_);
    auto found = journal_.find(thread_id);
    // pop_back can leave an empty journal behind for a thread, so finding the thread in the map
    // does not yet mean there is a move.
    if (found == journal_.end() || found->second.empty()) return std::nullopt;
    // The move is taken out under the lock, so two undos at once cannot get the same one. A caller
    // that wants it tried again has to push it back.
    auto move = std::move(found->second.back());
    found->second.pop_back();
    return move;
}

// The entry itself need not exist; callers check that. In the result `relative` holds plain names
// only ("a//./b/" becomes "a/b"), `root` is the root as the page named it, and `absolute` lies
// below its resolved form. The result owns root_fd, and later calls relative to it reach the same
// folder even if the root is renamed meanwhile. `git_verb` merely completes the message for a
// `.git` path.
Result<GuardedPath> guard_path_in_root(const threads::ThreadRecord& thread, std::string_view root,
                                       std::string_view path, std::string_view git_verb) {
    // The root first: one of the thread's roots (or inside one).
    auto root_path = TRY(threads::confine_to_thread(thread, root, ""));
    auto names = ops_plain_names(path);
    if (!names)
        return std::unexpected(file_error(EditorErrorKind::editor_outside_roots,
                                          std::string(path) + " leaves the root " + std::string(root), path));
    // "", "." and "./" end here. Without this a delete or a move would be given the whole root as
    // its entry.
    if (names->empty())
        return std::unexpected(file_error(EditorErrorKind::editor_outside_roots,
                                          std::string(path) + " is the root itself", path));
    // A name at any depth counts, and names are compared whole: "a/.git/config" is refused,
    // ".gitignore" passes.
    if (std::ranges::find(*names, ".git") != names->end())
        return std::unexpected(file_error(
            EditorErrorKind::editor_outside_roots,
            std::string(path) + " is inside .git, which the editor does not " + std::string(git_verb), path));
    GuardedPath out;
    out.root = fs::path(root);
    out.relative = app::joined(*names, "/");
    const auto parent = split_last(out.relative).first;
    // The folder that holds the entry must stay inside once links are resolved; the entry itself is
    // acted on as it stands.
    if (auto inside = threads::confine_to_thread(thread, root, parent); !inside)
        return std::unexpected(file_error(
            EditorErrorKind::editor_outside_roots,
            std::string(path) + " goes through a link that leaves the root " + std::string(root), path));
    out.absolute = root_path / out.relative;
    // The resolved path is opened, so links on the way to the root are settled once and the walks
    // below start from this descriptor.
    const int fd = ::open(root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(ops_sys_error(last_errno(), path));
    out.root_fd = Fd(fd);
    // The same beneath the root's descriptor: a link that dangles now still points somewhere, and a
    // folder made through it later would be made there.
    std::string prefix;
    // For "a/b/c" this opens "a" and then "a/b". The last name is left out, because the entry may
    // be absent or be a link that is itself to be acted on.
    for (std::size_t i = 0; i + 1 < names->size(); ++i) {
        prefix += prefix.empty() ? (*names)[i] : "/" + (*names)[i];
        auto step = open_beneath(out.root_fd.get(), prefix, O_PATH);
        if (step) continue;
        if (step.error().value() == EXDEV || step.error().value() == ELOOP)
            return std::unexpected(file_error(
                EditorErrorKind::editor_outside_roots,
                std::string(path) + " goes through a link that leaves the root " + std::string(root), path));
        // Below a missing folder there is nothing left to check. Other failures are left to the
        // operation, which meets them when it opens or makes the parent.
        break;
    }
    return out;
}

// Accepts a path in the worktree or repository of any thread that list_threads gives, not just the
// requesting one, and returns it with links resolved. A caller that needs the link itself, as
// merge_copy does, has to rebuild the entry from the name it was given.
Result<fs::path> guard_source_path(const threads::ThreadSource& threads, std::string_view source) {
    auto refuse_form = [&] {
        return file_error(EditorErrorKind::editor_io,
                          std::string(source) + " is not an absolute path without `..`", source);
    };
    auto given = app::absolute_path_of(source);
    if (!given) return std::unexpected(refuse_form());
    // After a link, ".." means the parent of the link's target on disk but the link's own folder
    // when read as text, so such a path is refused and not interpreted.
    for (const auto& part : *given)
        if (part == "..") return std::unexpected(refuse_form());
    std::error_code ec;
    (void)fs::symlink_status(*given, ec);
    // symlink_status does not follow the last name, so a dangling link counts as present here.
    if (ec)
        return std::unexpected(ec == std::errc::no_such_file_or_directory ? ops_missing(source)
                                                                          : ops_sys_error(ec, source));
    const auto resolved = ops_resolve_lenient(*given);
    auto all = TRY(threads.list_threads());
    // The first folder found to hold the path decides, for acceptance as well as for the `.git`
    // refusal; later threads are not looked at.
    for (const auto& thread : all) {
        for (const auto& root : thread.roots)
            for (const auto* folder : {&root.worktree, &root.repo}) {
                // An unset folder has to be skipped, since ops_within takes an empty outer path as
                // holding every path.
                if (folder->empty()) continue;
                const auto canonical = ops_resolve_lenient(*folder);
                if (!ops_within(canonical, resolved)) continue;
                // Only the part below the holding folder is looked at: in "/r", the path
                // "/r/.git/config" leaves ".git/config" and is refused, while a worktree that
                // itself lies under some `.git` stays usable.
                for (const auto& part : resolved.lexically_relative(canonical))
                    if (part == ".git")
                        return std::unexpected(file_error(
                            EditorErrorKind::editor_outside_roots,
                            std::string(source) + " is inside .git, which the editor does not touch",
                            source));
                return resolved;
            }
    }
    // A page script must not read the whole disk through a copy or a comparison.
    return std::unexpected(file_error(EditorErrorKind::editor_outside_roots,
                                      std::string(source) + " is in no root of a thread", source));
}

Result<void> create_folder(const FileOps& ops, std::string_view thread_id, std::string_view root,
                           std::string_view path) {
    auto thread = TRY(ops_thread(ops, thread_id));
    auto at = TRY(guard_path_in_root(thread, root, path));
    auto parent = TRY(ops_made_parent(at, path));
    // Missing folders above are made, but the last one has to be new: mkdirat answers EEXIST for a
    // file, a folder or a link of that name. The umask narrows the mode.
    if (::mkdirat(parent.get(), ops_last_name(at).c_str(), 0777) != 0)
        return std::unexpected(errno == EEXIST ? ops_exists(path) : ops_sys_error(last_errno(), path, root));
    return {};
}

namespace {

// The new file `at`, created exclusively beneath the root (a link standing there counts as taken).
Result<Fd> ops_create_new(const GuardedPath& at, std::string_view path, std::string_view root) {
    auto parent = make_folders_beneath(at.root_fd.get(), split_last(at.relative).first);
    if (!parent) {
        if (parent.error().value() == EXDEV)
            return std::unexpected(ops_sys_error(parent.error(), path, root));
        // What failed here is a folder above the file, so the message names that folder. Through
        // ops_sys_error a code such as EEXIST would read as a statement about `path` itself.
        return std::unexpected(
            file_error(EditorErrorKind::editor_io,
                       at.absolute.parent_path().string() + ": " + parent.error().message(), path));
    }
    // O_EXCL makes the check and the creation one step: of two requests for the same name one gets
    // the file and the other editor_exists.
    const int fd = ::openat(parent->get(), ops_last_name(at).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(ops_sys_error(last_errno(), path, root));
    return Fd(fd);
}

}  // namespace

Result<void> create_empty_file(const FileOps& ops, std::string_view thread_id, std::string_view root,
                               std::string_view path) {
    auto thread = TRY(ops_thread(ops, thread_id));
    auto at = TRY(guard_path_in_root(thread, root, path));
    // The returned descriptor is dropped at once, which closes the file; that it exists is the
    // whole result.
    TRY_VOID(ops_create_new(at, path, root));
    return {};
}

Result<void> create_file_with_bytes(const FileOps& ops, std::string_view thread_id, std::string_view root,
                                    std::string_view path, std::string_view bytes) {
    auto thread = TRY(ops_thread(ops, thread_id));
    auto at = TRY(guard_path_in_root(thread, root, path, "write"));
    auto file = TRY(ops_create_new(at, path, root));
    // O_EXCL has shown that this call made the file, so a failed write may unlink it. Left behind,
    // the file would be cut short and a retry would fail with editor_exists.
    auto fail = [&](std::error_code ec) -> Result<void> {
        if (auto parent = open_beneath(at.root_fd.get(), split_last(at.relative).first, O_PATH | O_DIRECTORY))
            ::unlinkat(parent->get(), ops_last_name(at).c_str(), 0);
        return std::unexpected(ops_sys_error(ec, path));
    };
    if (auto written = write_all(file.get(), bytes); !written) return fail(written.error());
    // Errors that the kernel meets while writing data back, such as a failing disk, surface here,
    // while the file can still be withdrawn.
    if (::fsync(file.get()) != 0) return fail(last_errno());
    return {};
}

Result<void> copy_into_root(const FileOps& ops, std::string_view thread_id, std::string_view from,
                            std::string_view root, std::string_view to) {
    auto thread = TRY(ops_thread(ops, thread_id));
    auto at = TRY(guard_path_in_root(thread, root, to));
    auto source = guard_source_path(ops.threads, from);
    if (!source) return std::unexpected(source.error());
    std::error_code ec;
    const bool source_folder = fs::is_directory(*source, ec);
    // Both sides are resolved, so a folder reached through a link is recognised too. Copying
    // "/r/a" to "/r/a/b" would put the copy inside the tree being read.
    if (source_folder && ops_within(*source, ops_resolve_lenient(at.absolute)))
        return std::unexpected(
            file_error(EditorErrorKind::editor_io, std::string(from) + " cannot go into itself", to));
    // A copy never overwrites.
    if (auto parent = ops_parent(at, to); parent && stat_entry(parent->get(), ops_last_name(at)))
        return std::unexpected(ops_exists(to));

    // The folders the copy makes, so a failure takes them away again (and nothing that stood before).
    const auto [parent_rel, name] = split_last(at.relative);
    std::string highest;  // the first missing folder on the way, relative to the root
    {
        std::string done;
        const auto parts = ops_plain_names(parent_rel).value_or(std::vector<std::string>{});
        for (const auto& part : parts) {
            done += done.empty() ? part : "/" + part;
            auto probe = open_beneath(at.root_fd.get(), done, O_PATH);
            if (!probe) {
                // For "a/b/c/x.txt" with just "a" standing, "a" opens and "a/b" fails, so "a/b" is
                // kept; taking it away later covers "c" as well. Another error leaves `highest`
                // empty, and undo then removes no folder.
                if (probe.error() == std::errc::no_such_file_or_directory) highest = done;
                break;
            }
        }
    }
    // New folders hold the target, so removing the highest of them covers both. `made_target`
    // matters when every folder already stood and the target alone is new.
    auto undo = [&](std::error_code cause, bool made_target) -> Result<void> {
        const auto gone = !highest.empty() ? highest : made_target ? at.relative : std::string();
        if (!gone.empty()) {
            const auto [up, last] = split_last(gone);
            if (auto folder = open_beneath(at.root_fd.get(), up, O_PATH | O_DIRECTORY))
                ignore_failure(remove_entry(folder->get(), last),
                               "the undo is best effort; the first failure is the one answered");
        }
        return std::unexpected(ops_sys_error(cause, to, root));
    };
    auto parent = make_folders_beneath(at.root_fd.get(), parent_rel);
    // Some of the folders may have been made before the failure; `highest` covers them, and no
    // target exists yet.
    if (!parent) return undo(parent.error(), false);
    // The source's own folder, links resolved once: below it nothing is followed.
    const int source_dir = ::open(source->parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (source_dir < 0) return undo(last_errno(), false);
    Fd source_parent(source_dir);
    Visited visited;
    const auto source_name = source->filename().string();
    // The copy runs in a lambda so that its early returns all pass through the one undo check
    // below.
    auto copied = [&]() -> app::beneath::SysResult<void> {
        // A folder, a link or a failed stat goes straight to copy_entry, which writes under the
        // final name and reports its own error.
        auto st = stat_entry(source_parent.get(), source_name);
        if (!st || !S_ISREG(st->st_mode))
            return copy_entry(source_parent.get(), source_name, parent->get(), name, visited);
        // A file is filled under a temporary name the start-up sweep knows and then named: a copy
        // cut short leaves no file that looks whole and is not.
        static std::atomic<std::uint32_t> sequence{0};
        // The process id and the sequence number keep the temporary names of copies running at
        // once apart.
        const auto temp = app::atomic_temp_path(name, static_cast<std::uint32_t>(::getpid()), sequence++)
                              .filename()
                              .string();
        if (auto filled = copy_entry(source_parent.get(), source_name, parent->get(), temp, visited); !filled)
            return filled;
        // The check for a taken target was made before the copy, which can take long. An entry
        // that has appeared since makes this rename fail and is not overwritten; the temporary
        // copy is dropped.
        if (auto named = rename_no_replace(parent->get(), temp, parent->get(), name); !named) {
            ::unlinkat(parent->get(), temp.c_str(), 0);
            return named;
        }
        return {};
    }();
    // file_exists means that something else took the name, so the target is not counted as made by
    // this copy.
    if (!copied) return undo(copied.error(), copied.error() != std::errc::file_exists);
    return {};
}

namespace {

struct MergeStep {
    std::string relative;  // below the merged path, "" for the path itself
    bool folder = false;
    bool link = false;
    // Set when `overwrite` is given and something stands at the target, except for a folder
    // meeting a folder. Such an entry goes to the history before it is removed or renamed over.
    bool replaces = false;
};

}  // namespace

// The process id separates running processes and the counter the copies within one, threads
// included: process 4211 gives ".tarnwick-copy-4211-0", then ".tarnwick-copy-4211-1".
std::string merge_temp_name() {
    static std::atomic<std::uint64_t> counter{0};
    return ".tarnwick-copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

namespace {

// The source of a merge: the folder that holds it (opened), its name there, its path as shown, and
// the merged path below the roots.
struct MergeSource {
    // Borrowed from `source_parent` in merge_copy, which has to stay open until the last step is
    // written.
    int parent;
    std::string name;
    fs::path named;
    std::string path;
};

// Every entry the merge copies, folders before what they hold; a clash without `overwrite`, an entry
// that cannot be read or too many entries copy nothing.
Result<std::vector<MergeStep>> merge_plan(const MergeSource& from, const GuardedPath& at,
                                          IgnoreRules& source_rules, IgnoreRules& target_rules,
                                          bool overwrite, std::string_view path) {
    std::vector<MergeStep> plan;
    // A stack in place of recursion, so a deep tree does not use up the call stack; "" stands for
    // the merged path itself. A folder enters the plan before its children leave the stack. That
    // order matters when it replaces a file, which has to go before anything can be made below it.
    std::vector<std::string> stack{""};
    while (!stack.empty()) {
        auto rel = std::move(stack.back());
        stack.pop_back();
        const auto source_rel = rel.empty() ? from.name : from.name + "/" + rel;
        const auto shown_source = rel.empty() ? from.named : from.named / rel;
        auto st = stat_entry(from.parent, source_rel);
        if (!st) {
            // Below the source a folder must not be reached through a link (ELOOP, EXDEV).
            return std::unexpected(file_error(EditorErrorKind::editor_io,
                                              shown_source.string() + ": " + st.error().message(),
                                              shown_source.string()));
        }
        const bool folder = is_folder(*st);
        const auto tree_rel = rel.empty() ? from.path : from.path + "/" + rel;
        // One side's rules are enough to leave an entry out. The children are pushed further down,
        // so skipping a folder skips them too, which keeps the condition of IgnoreRules that the
        // folders above a tested path are kept.
        if (source_rules.ignored(tree_rel, folder) || target_rules.ignored(tree_rel, folder)) continue;
        const auto target_rel = rel.empty() ? at.relative : at.relative + "/" + rel;
        const auto shown_target_entry = (at.root / target_rel).string();
        MergeStep step{rel, folder, is_link(*st), false};
        auto [up, last] = split_last(target_rel);
        std::optional<struct stat> existing;
        // A target folder that is missing, or that is still a file, leaves `existing` empty. When
        // a folder "a" replaces a file "a", the clash is found once at "a", and "a/x" adds none.
        if (auto folder_fd = open_beneath(at.root_fd.get(), up, O_PATH | O_DIRECTORY))
            if (auto there = stat_entry(folder_fd->get(), last)) existing = *there;
        if (existing) {
            // Two folders are merged: entries at the target that the source does not have get no
            // step and stay.
            if (folder && is_folder(*existing)) {
                step.replaces = false;
            } else if (!overwrite) {
                return std::unexpected(file_error(EditorErrorKind::editor_exists,
                                                  shown_target_entry + " already exists",
                                                  shown_target_entry));
            } else {
                step.replaces = true;
            }
        }
        if (folder) {
            // The folder is opened separately from the stat above, so one swapped for a link in
            // between fails here and is not followed.
            auto opened = open_beneath_no_links(from.parent, source_rel, O_RDONLY | O_DIRECTORY);
            if (!opened)
                return std::unexpected(file_error(EditorErrorKind::editor_io,
                                                  shown_source.string() + ": " + opened.error().message(),
                                                  shown_source.string()));
            std::vector<std::string> inner;
            // The directory stream gets a duplicate because closedir closes its descriptor, while
            // `opened` closes its own.
            if (DIR* listing = ::fdopendir(::dup(opened->get()))) {
                while (auto* item = ::readdir(listing)) {
                    const std::string_view n = item->d_name;
                    if (n != "." && n != "..") inner.emplace_back(n);
                }
                ::closedir(listing);
            }
            // The order of readdir is up to the filesystem. Sorting makes the plan repeatable, and
            // with it which clash is reported first. The stack gives names out from the end, so
            // "a" and "b" are planned as "b", "a".
            std::ranges::sort(inner);
            for (const auto& n : inner) stack.push_back(rel.empty() ? n : rel + "/" + n);
        }
        plan.push_back(std::move(step));
        // Counted after the push: 1,000,000 entries pass and one more fails, with nothing written
        // yet.
        if (plan.size() > 1'000'000)
            return std::unexpected(file_error(EditorErrorKind::editor_io,
                                              from.named.string() + ": too many entries to copy", path));
    }
    return plan;
}

// One entry of the plan written: a folder made (in place of what it replaces), a link or a file
// copied to a temporary name and renamed over what stands there.
Result<void> write_merge_step(const MergeSource& from, const GuardedPath& at, const MergeStep& step) {
    const auto target_rel = step.relative.empty() ? at.relative : at.relative + "/" + step.relative;
    const auto source_rel = step.relative.empty() ? from.name : from.name + "/" + step.relative;
    const auto shown = (at.root / target_rel).string();
    auto fail = [&](std::error_code ec) {
        return std::unexpected(
            file_error(EditorErrorKind::editor_io, shown + ": " + ec.message(), target_rel));
    };
    const auto [up, last] = split_last(target_rel);
    // This makes what is missing above the merged path itself. Folders inside it have had their
    // own steps earlier in the plan.
    auto folder_fd = make_folders_beneath(at.root_fd.get(), up);
    if (!folder_fd) return fail(folder_fd.error());
    if (step.folder) {
        if (step.replaces) {
            // The first call removes a file or a link. The second takes an empty folder, which can
            // stand here if the target changed after the plan was made.
            if (::unlinkat(folder_fd->get(), last.c_str(), 0) != 0 &&
                ::unlinkat(folder_fd->get(), last.c_str(), AT_REMOVEDIR) != 0)
                return fail(last_errno());
        }
        // EEXIST is the usual case of a folder merged into one that already stands there.
        if (::mkdirat(folder_fd->get(), last.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(last_errno());
        return {};
    }
    // The temporary name lies in the entry's own folder, so the rename stays on one filesystem and
    // swaps a file or link in a single step, with no half-written file under the final name.
    const auto temp = merge_temp_name();
    auto drop_temp = [&] { ::unlinkat(folder_fd->get(), temp.c_str(), 0); };
    if (step.link) {
        auto target_text = read_link(from.parent, source_rel);
        if (!target_text) return fail(target_text.error());
        // The link's text is copied as it stands: a relative target is then read from the link's
        // new folder, and a dangling link is copied as well.
        if (::symlinkat(target_text->c_str(), folder_fd->get(), temp.c_str()) != 0) return fail(last_errno());
    } else {
        auto in = open_beneath_no_links(from.parent, source_rel, O_RDONLY);
        if (!in) return fail(in.error());
        struct stat st {};
        if (::fstat(in->get(), &st) != 0) return fail(last_errno());
        if (auto copied = copy_file_into(in->get(), st, folder_fd->get(), temp); !copied)
            return fail(copied.error());
    }
    // rename cannot put a file or a link over a folder, so the folder goes first. This waits until
    // the temporary copy is complete, so a copy that fails leaves the old folder in place.
    if (auto there = stat_entry(folder_fd->get(), last); there && is_folder(*there)) {
        if (auto removed = remove_entry(folder_fd->get(), last); !removed) {
            drop_temp();
            return fail(removed.error());
        }
    }
    if (auto renamed = rename_replacing(folder_fd->get(), temp, folder_fd->get(), last); !renamed) {
        drop_temp();
        return fail(renamed.error());
    }
    return {};
}

}  // namespace

Result<void> merge_copy(const FileOps& ops, std::string_view thread_id, std::string_view source_root,
                        std::string_view destination_root, std::string_view path, bool overwrite) {
    const auto trimmed = ops_trim_slashes(path);
    auto names = ops_plain_names(trimmed);
    // Slashes at the ends are accepted, "/a/b/" meaning "a/b". A leading "./" is refused although
    // ops_plain_names would skip it, and so is ".", which leaves no name to merge.
    if (trimmed.empty() || !names || names->empty() || trimmed.starts_with("./"))
        return std::unexpected(file_error(
            EditorErrorKind::editor_io,
            nlohmann::json(std::string(path)).dump() + " is not a relative path without `..`", path));
    for (auto root : {source_root, destination_root}) {
        auto absolute = app::absolute_path_of(root);
        bool dotted = false;
        if (absolute)
            for (const auto& part : *absolute) dotted = dotted || part == "..";
        if (!absolute || dotted)
            return std::unexpected(file_error(EditorErrorKind::editor_io,
                                              std::string(root) + " is not an absolute path without `..`",
                                              path));
    }
    auto thread = TRY(ops_thread(ops, thread_id));
    const auto shown_target = (fs::path(destination_root) / trimmed).string();
    auto at = guard_path_in_root(thread, destination_root, trimmed);
    if (!at) {
        // This one refusal is reworded to name the full target and the thread; the others pass
        // through unchanged.
        if (at.error().kind_name() == "editorRootForeign")
            return std::unexpected(
                file_error(EditorErrorKind::editor_outside_roots,
                           shown_target + " is in no root of thread '" + std::string(thread_id) + "'", path));
        return std::unexpected(at.error());
    }
    const auto source_named = fs::path(source_root) / trimmed;
    auto source = TRY(guard_source_path(ops.threads, source_named.string()));
    // The source itself is taken as it stands: its folder resolved, a link at its end kept.
    const auto source_entry = ops_resolve_lenient(source_named.parent_path()) / source_named.filename();
    const auto target = ops_resolve_lenient(at->absolute);
    // Both forms of the source count. With "/w1/x" a link to "/w2", the resolved source "/w2"
    // holds the target "/w2/x", though the entry "/w1/x" does not. Each pair is tested both ways,
    // since a target above the source would be changed while it is being read.
    if (ops_within(source_entry, target) || ops_within(target, source_entry) || ops_within(source, target) ||
        ops_within(target, source))
        return std::unexpected(file_error(EditorErrorKind::editor_io,
                                          source_named.string() + " and " + at->absolute.string() +
                                              " overlap: " + trimmed + " cannot go into itself",
                                          path));
    // The plan and the steps both name entries relative to this descriptor, so they see the same
    // folder even if its path is renamed in between.
    const int sfd = ::open(source_entry.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (sfd < 0) return std::unexpected(ops_sys_error(last_errno(), path));
    Fd source_parent(sfd);
    const std::string source_name = source_entry.filename().string();

    // The two roots may carry different ignore files for the same relative path. Both rule sets
    // are made for this one merge, because they cache what they read.
    IgnoreRules source_rules(source_root,
                             ops.exclude_globs ? ops.exclude_globs(source_root) : default_exclude_globs());
    IgnoreRules target_rules(
        destination_root, ops.exclude_globs ? ops.exclude_globs(destination_root) : default_exclude_globs());

    // The plan, whole, before anything is written: a clash without overwrite copies nothing.
    const MergeSource from{source_parent.get(), source_name, source_named, trimmed};
    const auto plan = TRY(merge_plan(from, *at, source_rules, target_rules, overwrite, path));

    // The history has to see the replaced entries while they still stand. It is asked for just
    // when there are some, so a merge that replaces nothing also works before the history is
    // started.
    if (overwrite) {
        std::vector<fs::path> replaced;
        for (const auto& step : plan)
            if (step.replaces)
                replaced.push_back(
                    at->root / (step.relative.empty() ? at->relative : at->relative + "/" + step.relative));
        if (!replaced.empty()) {
            auto service = TRY(ops_history(ops));
            service->history->record_deletion(ops_history_root(*service, thread_id, *at), replaced);
        }
    }

    // The steps run in plan order. The first failure ends the merge, and the steps written before
    // it stay.
    for (const auto& step : plan) TRY(write_merge_step(from, *at, step));
    return {};
}

Result<DeleteOutcome> delete_entries(const FileOps& ops, std::string_view thread_id, std::string_view root,
                                     const std::vector<std::string>& paths) {
    // Duplicates count towards the limit, and exactly kDeleteLimit paths are still accepted.
    if (paths.size() > kDeleteLimit)
        return std::unexpected(
            file_error(EditorErrorKind::editor_io,
                       "at most " + std::to_string(kDeleteLimit) + " paths can be deleted at once", ""));
    auto service = TRY(ops_history(ops));
    auto thread = TRY(ops_thread(ops, thread_id));
    std::vector<GuardedPath> checked;
    // Every path is checked before the first removal, so one bad path deletes nothing. As each
    // failure returns, checked[i] belongs to paths[i] in the loop below.
    for (const auto& path : paths) {
        auto at = TRY(guard_path_in_root(thread, root, path));
        auto parent = ops_parent(at, path);
        // A missing parent means a missing entry and gets the same answer; other failures, such as
        // a link leading out, are reported as they are.
        if (!parent && parent.error().kind_name() != "editorNotFound") return std::unexpected(parent.error());
        if (!parent || !stat_entry(parent->get(), ops_last_name(at)))
            return std::unexpected(ops_missing(path));
        checked.push_back(std::move(at));
    }
    DeleteOutcome outcome;
    // checked.front() below needs at least one entry; an empty request succeeds with zero counts.
    if (checked.empty()) return outcome;
    std::vector<fs::path> absolute;
    // Duplicates are dropped for the history only. "a" and "a/" are one path there, yet both are
    // counted as deleted below.
    for (const auto& at : checked)
        if (std::ranges::find(absolute, at.absolute) == absolute.end()) absolute.push_back(at.absolute);
    // This has to come before the removal, while the contents are still on disk.
    outcome.versions =
        service->history->record_deletion(ops_history_root(*service, thread_id, checked.front()), absolute);
    for (std::size_t i = 0; i < checked.size(); ++i) {
        const auto& at = checked[i];
        // The parent is opened again because an earlier removal may have taken it. For "a" and
        // "a/b", removing "a" leaves "a/b" without a parent; that is no failure, and `deleted`
        // becomes 2.
        auto parent = ops_parent(at, paths[i]);
        if (parent) {
            auto removed = remove_entry(parent->get(), ops_last_name(at));
            if (!removed && removed.error() != std::errc::no_such_file_or_directory)
                return std::unexpected(ops_sys_error(removed.error(), paths[i], root));
        } else if (parent.error().kind_name() != "editorNotFound") {
            return std::unexpected(parent.error());
        }
        ++outcome.deleted;
    }
    return outcome;
}

namespace {

// Moves on disk, then the open documents follow; records nothing.
Result<MovedEntry> move_within_root(const FileOps& ops, const threads::ThreadRecord& thread,
                                    std::string_view root, std::string_view from, std::string_view to) {
    auto old_at = TRY(guard_path_in_root(thread, root, from));
    auto new_at = TRY(guard_path_in_root(thread, root, to));
    auto old_parent = ops_parent(old_at, from);
    if (!old_parent && old_parent.error().kind_name() != "editorNotFound")
        return std::unexpected(old_parent.error());
    if (!old_parent || !stat_entry(old_parent->get(), ops_last_name(old_at)))
        return std::unexpected(ops_missing(from));
    // Answers a taken name before any folder is made. The rename below decides again, for an entry
    // that appears in between. Errors about the target carry `from` as their path as well.
    if (auto existing = ops_parent(new_at, from);
        existing && stat_entry(existing->get(), ops_last_name(new_at)))
        return std::unexpected(
            file_error(EditorErrorKind::editor_exists, std::string(to) + " already exists", from));
    auto new_parent = TRY(ops_made_parent(new_at, from));
    // Taken before the rename, and new_normal after it, so each path is normalized while its entry
    // stands there.
    const auto old_normal = app::normalize_path(old_at.absolute);
    if (auto moved = rename_no_replace(old_parent->get(), ops_last_name(old_at), new_parent.get(),
                                       ops_last_name(new_at));
        !moved) {
        if (moved.error() == std::errc::file_exists)
            return std::unexpected(
                file_error(EditorErrorKind::editor_exists, std::string(to) + " already exists", from));
        return std::unexpected(ops_sys_error(moved.error(), from, root));
    }
    const auto new_normal = app::normalize_path(new_at.absolute);
    // Both spellings go in, as guarded and as normalized, so a document known under either can
    // follow. A failed rename has returned by now.
    ops.stores.follow_renames_everywhere({{old_at.absolute, new_at.absolute}, {old_normal, new_normal}});
    return MovedEntry{std::string(root), old_at.relative, new_at.relative};
}

Result<MovedEntry> move_and_record(const FileOps& ops, std::string_view thread_id, std::string_view root,
                                   std::string_view from, std::string_view to) {
    auto thread = TRY(ops_thread(ops, thread_id));
    auto moved = TRY(move_within_root(ops, thread, root, from, to));
    // Reached after a successful move, so the journal holds moves that took place. undo_last_move
    // calls move_within_root directly, so the way back is not journaled as a move of its own.
    ops.state.push(std::string(thread_id), {moved.root, moved.from, moved.path});
    return moved;
}

}  // namespace

Result<MovedEntry> move_entry(const FileOps& ops, std::string_view thread_id, std::string_view root,
                              std::string_view path, std::string_view to_dir) {
    auto thread = TRY(ops_thread(ops, thread_id));
    // The result is dropped: this refuses a bad path before a name is cut from it, and
    // move_within_root guards both ends again.
    TRY_VOID(guard_path_in_root(thread, root, path));
    const auto from = ops_trim_slashes(path);
    const auto name = split_last(from).second;
    const auto folder = ops_trim_slashes(to_dir);
    const auto to = folder.empty() ? name : folder + "/" + name;
    // Moving "a" into "a/b" gives "a/b/a", which starts with "a/" and is refused; into "ab" it
    // gives "ab/a", which passes thanks to the slash in the test. Moving "x/a" into "x" gives
    // "x/a" again and is refused too.
    if (to == from || to.starts_with(from + "/"))
        return std::unexpected(
            file_error(EditorErrorKind::editor_io, std::string(path) + " cannot go into itself", path));
    return move_and_record(ops, thread_id, root, from, to);
}

Result<MovedEntry> rename_entry(const FileOps& ops, std::string_view thread_id, std::string_view root,
                                std::string_view path, std::string_view name) {
    auto thread = TRY(ops_thread(ops, thread_id));
    TRY_VOID(guard_path_in_root(thread, root, path));
    // The length 3 is spelled out so that the NUL belongs to the searched characters; a plain
    // literal would end before it. With slashes barred, a rename stays in its folder.
    if (name.empty() || name == "." || name == ".." || name == ".git" ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return std::unexpected(file_error(
            EditorErrorKind::editor_io,
            nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                " is not a name for a file",
            path));
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    // Renaming "a/b/" to "c" trims it to "a/b" and gives "a/c"; a plain "b" at the root gives "c".
    const auto slash = trimmed.rfind('/');
    const auto to = slash == std::string_view::npos
                        ? std::string(name)
                        : std::string(trimmed.substr(0, slash)) + "/" + std::string(name);
    return move_and_record(ops, thread_id, root, trimmed, to);
}

Result<MovedEntry> undo_last_move(const FileOps& ops, std::string_view thread_id) {
    // The move leaves the journal before it is tried, so repeated undos walk back one move at a
    // time.
    auto move = ops.state.pop(std::string(thread_id));
    if (!move)
        return std::unexpected(file_error(EditorErrorKind::editor_not_found, "there is nothing to undo", ""));
    auto thread = ops_thread(ops, thread_id);
    if (!thread) return std::unexpected(thread.error());
    auto back = move_within_root(ops, *thread, move->root, move->to, move->from);
    // When the old place is taken, the move is pushed back as the newest, so the undo can be
    // repeated once the place is free. After another failure, such as a moved entry that no longer
    // exists, it is dropped and the next undo takes the one before it.
    if (!back && back.error().kind_name() == "editorExists") ops.state.push(std::string(thread_id), *move);
    return back;
}

Result<bool> set_writable(const FileOps& ops, std::string_view thread_id, std::string_view root,
                          std::string_view path, bool writable) {
    auto thread = TRY(ops_thread(ops, thread_id));
    auto at = TRY(guard_path_in_root(thread, root, path, "change"));
    // The file itself, a link followed only while it stays inside the root.
    auto file = TRY(threads::confine_to_thread(thread, root, path));
    // O_PATH opens the file without read or write permission on it, which a file about to be made
    // writable may lack.
    auto fd = open_beneath(at.root_fd.get(), at.relative, O_PATH);
    if (!fd) {
        if (fd.error() == std::errc::no_such_file_or_directory) return std::unexpected(ops_missing(path));
        return std::unexpected(ops_sys_error(fd.error(), path, root));
    }
    // The mask 07777 keeps the permission bits and drops the file type. Making 0444 writable gives
    // 0644; making 0664 read-only gives 0444, as write permission goes for everyone.
    auto change = [&]() -> IoResult<void> {
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0) return std::unexpected(editor_io_error_from_io(last_errno()));
        // Writable for the owner only: a read-only file never becomes writable for everyone.
        const mode_t mode = writable ? (st.st_mode & 07777) | S_IWUSR : (st.st_mode & 07777) & ~mode_t(0222);
        // fchmod refuses an O_PATH descriptor with EBADF. chmod through /proc/self/fd reaches the
        // file that was opened, whatever its path names by now.
        const auto proc = "/proc/self/fd/" + std::to_string(fd->get());
        if (::chmod(proc.c_str(), mode) != 0) return std::unexpected(editor_io_error_from_io(last_errno()));
        return {};
    };
    auto store = ops.stores.existing_store(thread_id);
    // The answer is true for a file that is now read-only. This value stands when the thread has
    // no store; otherwise the store gets `change` as a callback and its result replaces this one.
    IoResult<bool> result = !writable;
    if (store) {
        result = store->set_path_writable(file, writable, change);
    } else if (auto changed = change(); !changed) {
        result = std::unexpected(changed.error());
    }
    if (!result) {
        const auto& error = result.error();
        auto kind = error.kind == IoErrorClass::not_found ? EditorErrorKind::editor_not_found
                                                          : EditorErrorKind::editor_io;
        return std::unexpected(file_error(kind, error.message, path));
    }
    return *result;
}

Result<FileProbe> probe_file(const FileOps& ops, std::string_view thread_id, std::string_view root,
                             std::string_view path) {
    auto thread = TRY(ops_thread(ops, thread_id));
    auto at = TRY(guard_path_in_root(thread, root, path));
    // The file itself, a link followed only while it stays inside the root; opened beneath the root
    // too, so a link swapped in after the check cannot lead outside.
    auto file = TRY(threads::confine_to_thread(thread, root, path));
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang the request.
    auto fd = open_beneath(at.root_fd.get(), at.relative, O_RDONLY | O_NONBLOCK);
    if (!fd) return std::unexpected(ops_sys_error(fd.error(), path, root));
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::unexpected(ops_sys_error(last_errno(), path));
    // A folder can be opened with O_RDONLY, so it is turned away here, before the read would fail
    // with a less clear error.
    if (S_ISDIR(st.st_mode))
        return std::unexpected(
            file_error(EditorErrorKind::editor_io, file.string() + " is a directory", path));
    std::string head(kProbeWindow, '\0');
    auto got = read_full(fd->get(), head.data(), head.size());
    if (!got) return std::unexpected(ops_sys_error(got.error(), path));
    // A file shorter than the window fills just part of the buffer; the zero bytes left at its end
    // must not reach looks_binary as content.
    head.resize(*got);
    FileProbe probe;
    probe.size = static_cast<std::uint64_t>(st.st_size);
    // Judged by the first kProbeWindow bytes, so binary data further on is not noticed. The size
    // comes from fstat and covers the whole file; one of exactly kProbeTooLarge bytes is not yet
    // too large.
    probe.binary = encodings::looks_binary(head);
    probe.too_large = probe.size > kProbeTooLarge;
    return probe;
}

}  // namespace tarnwick::editor::files
