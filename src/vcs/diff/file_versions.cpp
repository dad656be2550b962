/*
 * Reads single files as git stores them, in a revision or an index stage, in-process through
 * libgit2, and runs the git program for patches, branch lookups and merges. The stored reads meet
 * in versions_read_at, which keeps an error, a file that is not there and an empty file apart;
 * hunks, file texts and conflict stages rely on that. conflict_versions joins the parts: it reads
 * the three stages, asks repo_operation which side is the user's, then merges in a scratch folder
 * that is removed afterwards. Functions that need a reader open one per call, so no libgit2 handle
 * is shared between threads here.
 */
#include "vcs/diff/file_versions.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <git2.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "core/store.h"
#include "core/utf8.h"

namespace tarnwick::vcs {
namespace {

// libgit2 keeps its last error per thread and a later call may replace it, so call this directly
// after the failure. The error or its message can be null, hence the fixed text.
AppError versions_reader_error() {
    const git_error* error = git_error_last();
    return vcs_error(error && error->message ? error->message : "unknown repository reader error",
                     VcsErrorKind::Failed);
}

// Frees a libgit2 object at the end of the scope. `&x.ptr` is passed as the out parameter, and
// when the call fails and leaves it null, nothing is freed. Keep these as plain locals declared
// after the reader, so that they go before it does; a copy would free the same object twice.
template <class T, void (*Free)(T*)>
struct VersionsOwned {
    T* ptr = nullptr;
    ~VersionsOwned() {
        if (ptr) Free(ptr);
    }
};
using VersionsIndex = VersionsOwned<git_index, git_index_free>;
using VersionsBlob = VersionsOwned<git_blob, git_blob_free>;
using VersionsObject = VersionsOwned<git_object, git_object_free>;
using VersionsTreeEntry = VersionsOwned<git_tree_entry, git_tree_entry_free>;
using VersionsReference = VersionsOwned<git_reference, git_reference_free>;

// Tries libgit2 first and the git program second, which can get at objects that libgit2 cannot,
// such as those a partial clone fetches on demand. The bytes are copied out by size, so embedded
// NULs survive and the text outlives the blob.
Result<std::string> versions_blob_bytes(const RepoHandle& repo, git_repository* reader, const git_oid& id) {
    VersionsBlob blob;
    if (git_blob_lookup(&blob.ptr, reader, &id) == 0)
        return std::string(static_cast<const char*>(git_blob_rawcontent(blob.ptr)),
                           static_cast<std::size_t>(git_blob_rawsize(blob.ptr)));
    // Taken before the fallback runs, while it still describes this lookup. If git fails as well,
    // this first error is the one reported. With an empty root, git runs in the git directory.
    auto first = versions_reader_error();
    auto folder = repo.root.empty() ? repo.git_dir : repo.root;
    auto output = run_git_strict(folder, {"cat-file", "blob", git_oid_tostr_s(&id)});
    if (output) return std::move(output->out);
    return std::unexpected(first);
}

// With `bytes` unset a file that is there answers an empty text, its blob left unread.
Result<std::optional<std::string>> versions_read_at(const RepoHandle& repo, git_repository* reader,
                                                    std::string_view relative, std::string_view revision,
                                                    bool bytes_wanted = true) {
    using Answer = std::optional<std::string>;
    // A leading colon selects an index stage: ":" and ":0" are the normal entry, ":1" to ":3" the
    // sides of a conflict. Anything else, such as ":4" or git's own ":README" form, is invalid
    // input.
    if (revision.starts_with(':')) {
        auto stage_text = revision.substr(1);
        int stage = 0;
        if (stage_text.empty() || stage_text == "0")
            stage = 0;
        else if (stage_text == "1" || stage_text == "2" || stage_text == "3")
            stage = stage_text[0] - '0';
        else
            return std::unexpected(
                vcs_error("invalid index stage :" + std::string(stage_text), VcsErrorKind::InvalidInput));
        VersionsIndex index;
        // The 0 asks for a reload only if the index file has changed since it was loaded.
        if (git_repository_index(&index.ptr, reader) != 0 || git_index_read(index.ptr, 0) != 0)
            return std::unexpected(versions_reader_error());
        // The entry belongs to `index`, which must stay alive until the blob is read. The view is
        // copied to a string because libgit2 wants a terminated path.
        const git_index_entry* entry = git_index_get_bypath(index.ptr, std::string(relative).c_str(), stage);
        // A submodule's entry names a commit and has no blob, so it counts as no file.
        if (!entry || entry->mode == GIT_FILEMODE_COMMIT) return Answer();
        if (!bytes_wanted) return Answer(std::string());
        auto bytes = versions_blob_bytes(repo, reader, entry->id);
        if (!bytes) return std::unexpected(bytes.error());
        return Answer(std::move(*bytes));
    }
    // In a repository without commits HEAD cannot be resolved, yet that only means that the file
    // is not there. Other spellings, such as "HEAD~1", go on to the lookup and fail there.
    if (revision == "HEAD") {
        int unborn = git_repository_head_unborn(reader);
        if (unborn < 0) return std::unexpected(versions_reader_error());
        if (unborn == 1) return Answer();
    }
    // Peeling leads from a commit or an annotated tag to its tree, and makes the cast to git_tree
    // below valid. A revision that names a blob has no tree and is an error.
    VersionsObject object, tree;
    if (git_revparse_single(&object.ptr, reader, std::string(revision).c_str()) != 0 ||
        git_object_peel(&tree.ptr, object.ptr, GIT_OBJECT_TREE) != 0)
        return std::unexpected(versions_reader_error());
    VersionsTreeEntry entry;
    int found = git_tree_entry_bypath(&entry.ptr, reinterpret_cast<git_tree*>(tree.ptr),
                                      std::string(relative).c_str());
    // Only "not found" means an absent file; other codes are real failures and must not pass for
    // one.
    if (found == GIT_ENOTFOUND) return Answer();
    if (found != 0) return std::unexpected(versions_reader_error());
    auto mode = git_tree_entry_filemode(entry.ptr);
    // Folders and submodules count as absent. A symbolic link counts as a file whose bytes are its
    // target path.
    if (mode != GIT_FILEMODE_BLOB && mode != GIT_FILEMODE_BLOB_EXECUTABLE && mode != GIT_FILEMODE_LINK)
        return Answer();
    if (!bytes_wanted) return Answer(std::string());
    auto bytes = versions_blob_bytes(repo, reader, *git_tree_entry_id(entry.ptr));
    if (!bytes) return std::unexpected(bytes.error());
    return Answer(std::move(*bytes));
}

// Gives the first line, trimmed: "refs/heads/topic\r\n" becomes "refs/heads/topic". A missing,
// unreadable or blank file gives nullopt, so callers treat each of these state files as optional.
std::optional<std::string> versions_git_file_line(const fs::path& git_dir, std::string_view name) {
    // Git's own files, but in the repository's folder: a FIFO, a device or an endless file there is
    // passed over rather than read.
    auto text = app::read_plain_file(git_dir / name, app::kStoredFileLimits.max_bytes);
    if (!text || !*text) return std::nullopt;
    std::string line = (*text)->substr(0, (*text)->find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto valid = app::to_valid_utf8(line);
    auto trimmed = app::trim_unicode_space(valid);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Shortens a commit id for display; a line under eight characters is kept whole.
std::optional<std::string> versions_first_eight(const std::optional<std::string>& line) {
    if (!line) return std::nullopt;
    return line->substr(0, 8);
}

// A file written once, in a folder of our own, refusing anything already there or a link.
Result<void> versions_write_private_file(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(from_system_error(std::error_code(errno, std::generic_category())));
    std::size_t done = 0;
    // One write may take only part of the bytes: if 6 of 10 are written, the next round starts at
    // offset 6. A call interrupted by a signal is repeated.
    while (done < bytes.size()) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before the close, which may overwrite errno.
            auto ec = std::error_code(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(from_system_error(ec));
        }
        done += static_cast<std::size_t>(n);
    }
    // Closing can report a write error that was held back until now, so the file counts as written
    // only if this succeeds.
    if (::close(fd) != 0)
        return std::unexpected(from_system_error(std::error_code(errno, std::generic_category())));
    return {};
}

// Removes the folder and its contents on each way out of the scope. Errors are dropped, as a
// destructor must not throw.
struct VersionsRemoveFolder {
    fs::path folder;
    ~VersionsRemoveFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// Gives merges running at the same time in this process different folder names.
std::atomic<std::uint64_t> versions_merge_counter{0};

}  // namespace

Result<std::string> read_blob(const RepoHandle& repo, const git_oid& id) {
    auto reader = repo.open_reader();
    return versions_blob_bytes(repo, reader.get(), id);
}

Result<std::optional<std::string>> read_file_at(const RepoHandle& repo, std::string_view relative,
                                                std::string_view revision) {
    auto reader = repo.open_reader();
    return versions_read_at(repo, reader.get(), relative, revision);
}

// Asks for presence only, so the blob is not loaded and a large file costs no more than a small
// one. The same kinds of entry count as files as in read_file_at.
Result<bool> file_is_at(const RepoHandle& repo, std::string_view relative, std::string_view revision) {
    auto reader = repo.open_reader();
    auto found = versions_read_at(repo, reader.get(), relative, revision, false);
    if (!found) return std::unexpected(found.error());
    return found->has_value();
}

// Asks from the top folder down, since a file below an ignored folder is ignored too. For
// "a/b/c.txt" the questions are "a/", "a/b/" and "a/b/c.txt", and the first yes ends the walk. An
// empty path is not ignored.
Result<bool> path_is_ignored(const RepoHandle& repo, std::string_view relative) {
    auto reader = repo.open_reader();
    std::string prefix;
    std::string_view rest = relative;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        bool last = slash == std::string_view::npos;
        if (!prefix.empty()) prefix += '/';
        prefix += rest.substr(0, last ? rest.size() : slash);
        rest.remove_prefix(last ? rest.size() : slash + 1);
        // For a path that ends in "/", such as "a/b/", nothing follows the second slash, so "a/b"
        // is the last piece and is asked without one.
        if (rest.empty()) last = true;
        // A trailing "/" asks about a folder.
        std::string asked = last ? prefix : prefix + "/";
        int ignored = 0;
        if (git_ignore_path_is_ignored(&ignored, reader.get(), asked.c_str()) != 0)
            return std::unexpected(versions_reader_error());
        if (ignored) return true;
    }
    return false;
}

// A path outside the repository, the root itself and anything in `.git` have no hunks, and none of
// these is an error. Otherwise the stored version decides: if there is one it is compared with
// `current`, if not the file is new or ignored.
Result<std::vector<LineHunk>> line_hunks(const RepoHandle& repo, const fs::path& path,
                                         std::string_view current, HunkBase base,
                                         const TextEncoding& encoding) {
    auto relative = repo_relative(repo, path);
    if (!relative) return std::vector<LineHunk>();
    if (relative->empty() || *relative == "." || *relative == ".git" || relative->starts_with(".git/"))
        return std::vector<LineHunk>();
    auto bytes = read_file_at(repo, *relative, base == HunkBase::head ? "HEAD" : ":0");
    if (!bytes) return std::unexpected(bytes.error());
    if (*bytes) {
        // The test looks at the stored bytes, before decoding; a binary base gives no hunks.
        if (looks_binary(**bytes, encoding)) return std::vector<LineHunk>();
        return diff_hunks(decode_file_text(**bytes, encoding), current);
    }
    // Not in the base: an ignored file shows nothing, any other counts as wholly added.
    auto ignored = path_is_ignored(repo, *relative);
    if (!ignored) return std::unexpected(ignored.error());
    if (*ignored) return std::vector<LineHunk>();
    return added_file_hunks(current);
}

// Takes one of two routes. Plain `git diff` prints nothing for an untracked file, so that one is
// compared with /dev/null; all else goes through the normal diff. The index is consulted first to
// tell them apart.
Result<std::string> diff_text(const RepoHandle& repo, const fs::path& path, bool staged,
                              const TextEncoding& encoding) {
    auto relative = repo_relative(repo, path);
    if (!relative) return std::unexpected(relative.error());
    bool tracked = false;
    {
        // The inner block releases the index and the reader before git is started.
        auto reader = repo.open_reader();
        VersionsIndex index;
        if (git_repository_index(&index.ptr, reader.get()) != 0 || git_index_read(index.ptr, 0) != 0)
            return std::unexpected(versions_reader_error());
        std::size_t at = 0;
        tracked = git_index_find(&at, index.ptr, relative->c_str()) == 0;
        // An unmerged path has no stage-0 entry; any stage counts.
        if (!tracked)
            for (int stage = 1; stage <= 3 && !tracked; ++stage)
                tracked = git_index_get_bypath(index.ptr, relative->c_str(), stage) != nullptr;
    }
    // These settings override the user's configuration, so the patch keeps its a/ and b/ prefixes,
    // has no colour codes and comes from git's own diff. Literal pathspecs make a file named
    // "a*.txt" match only itself.
    std::vector<std::string> args = {"-c",
                                     "diff.noprefix=false",
                                     "-c",
                                     "diff.mnemonicPrefix=false",
                                     "-c",
                                     "diff.external=",
                                     "--literal-pathspecs",
                                     "diff",
                                     "--no-color",
                                     "--no-ext-diff"};
    std::string out;
    // `staged` must be part of the test: a file removed from the index is no longer tracked, yet
    // its staged deletion belongs to the `--cached` route.
    if (!staged && !tracked) {
        args.insert(args.end(), {"--no-index", "--", "/dev/null", *relative});
        auto output = run_git(repo.root, args);
        if (!output) return std::unexpected(output.error());
        // With --no-index, git exits with 1 when the files differ, which is the usual case here. A
        // missing exit code equals neither number and so counts as a failure.
        if (output->code != 0 && output->code != 1)
            return std::unexpected(classify_git_failure(args, output->err, output->out, output->code));
        out = std::move(output->out);
    } else {
        if (staged) args.push_back("--cached");
        args.insert(args.end(), {"--", *relative});
        auto output = run_git_strict(repo.root, args);
        if (!output) return std::unexpected(output.error());
        out = std::move(output->out);
    }
    return decode_diff_output(out, encoding);
}

// An absent revision means HEAD. Index stages such as ":2" pass through unchanged.
Result<std::optional<std::string>> read_file_bytes_at(const RepoHandle& repo, const fs::path& path,
                                                      const std::optional<std::string>& revision) {
    auto relative = repo_relative(repo, path);
    if (!relative) return std::unexpected(relative.error());
    return read_file_at(repo, *relative, revision.value_or("HEAD"));
}

Result<std::optional<std::string>> read_file_text_at(const RepoHandle& repo, const fs::path& path,
                                                     const std::optional<std::string>& revision,
                                                     const TextEncoding& encoding) {
    auto bytes = read_file_bytes_at(repo, path, revision);
    if (!bytes) return std::unexpected(bytes.error());
    // Keeps a file that is not there (nullopt) apart from an empty one, which decodes to an empty
    // text.
    if (!*bytes) return std::optional<std::string>();
    return std::optional<std::string>(decode_file_text(**bytes, encoding));
}

// Every key is written, with null for an absent value, in the order given here.
nlohmann::ordered_json to_json(const RepoOperation& op) {
    auto text = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out;
    out["operation"] = text(op.operation);
    out["reversed"] = op.reversed;
    out["branch"] = text(op.branch);
    out["commit"] = text(op.commit);
    out["otherBranch"] = text(op.other_branch);
    return out;
}

// Takes the text between the first two quotes: "Merge branch 'topic' into main" gives "topic".
// Without a closing quote the rest of the line is taken, without any quote the answer is nullopt.
std::optional<std::string> merge_message_branch(std::string_view line) {
    auto first = line.find('\'');
    if (first == std::string_view::npos) return std::nullopt;
    auto rest = line.substr(first + 1);
    return std::string(rest.substr(0, rest.find('\'')));
}

// Names a commit only when the answer is unique. Local branches are asked first; if none or
// several point at the commit, remote branches get the same test, and after that there is no name.
// A failed git call just moves on.
std::optional<std::string> branch_pointing_at(const RepoHandle& repo, std::string_view commit) {
    // A value read as an option must not reach git's command line.
    if (commit.starts_with('-')) return std::nullopt;
    for (const char* space : {"refs/heads", "refs/remotes"}) {
        auto output = run_git_strict(repo.root, {"for-each-ref", "--points-at", std::string(commit),
                                                 "--format=%(refname:short)", space});
        if (!output) continue;
        std::vector<std::string> names;
        std::string_view text = output->out;
        while (!text.empty()) {
            auto end = text.find('\n');
            auto line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            // A remote's HEAD alias, such as "origin/HEAD", would count as a second name beside
            // the branch it points to and spoil the uniqueness test.
            if (line.empty() || line.ends_with("/HEAD")) continue;
            names.push_back(app::to_valid_utf8(line));
        }
        if (names.size() == 1) return names.front();
    }
    return std::nullopt;
}

// The -z form separates names by NUL and leaves them unquoted, so names with spaces, quotes or
// line breaks arrive whole.
Result<std::vector<std::string>> unmerged_index_paths(const RepoHandle& repo) {
    auto output = run_git_strict(repo.root, {"diff", "--cached", "--no-ext-diff", "--no-textconv",
                                             "--name-only", "--diff-filter=U", "-z"});
    if (!output) return std::unexpected(output.error());
    std::vector<std::string> paths;
    auto text = app::to_valid_utf8(output->out);
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        auto piece = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!piece.empty()) paths.emplace_back(piece);
    }
    return paths;
}

// Works out what is in progress from the files in the git directory. `reversed` says that the
// user's own changes are in stage 3 and not in stage 2; conflict_versions swaps the sides by it.
Result<RepoOperation> repo_operation(const RepoHandle& repo) {
    RepoOperation op;
    const auto& dir = repo.git_dir;
    op.operation = operation_in_git_dir(dir);
    {
        auto reader = repo.open_reader();
        VersionsReference head;
        // HEAD is looked up but not resolved, so a branch without commits still has a name. A
        // detached HEAD is not symbolic and leaves `branch` empty.
        if (git_reference_lookup(&head.ptr, reader.get(), "HEAD") != 0)
            return std::unexpected(
                vcs_error("git: " + failure_text(versions_reader_error()), VcsErrorKind::Failed));
        if (git_reference_type(head.ptr) == GIT_REFERENCE_SYMBOLIC) {
            std::string_view target = git_reference_symbolic_target(head.ptr);
            // "refs/heads/" is 11 characters long: "refs/heads/main" becomes "main".
            if (target.starts_with("refs/heads/")) target.remove_prefix(11);
            op.branch = app::to_valid_utf8(target);
        }
    }
    if (op.operation == "merge") {
        auto merge_head = versions_git_file_line(dir, "MERGE_HEAD");
        auto message = versions_git_file_line(dir, "MERGE_MSG");
        // The name in the merge message is preferred, as it says what was merged; searching by
        // commit may find several branches or none. An empty name counts as none.
        std::optional<std::string> name = message ? merge_message_branch(*message) : std::nullopt;
        if (name && !name->empty())
            op.other_branch = name;
        else if (merge_head)
            op.other_branch = branch_pointing_at(repo, *merge_head);
        op.commit = versions_first_eight(merge_head);
    } else if (op.operation == "rebase") {
        // A rebase replays the user's commits on top of the other branch, so git's "ours" is that
        // branch and "theirs" the user's commit.
        op.reversed = true;
        // HEAD is normally detached during a rebase, so the branch name comes from `head-name`.
        // The first folder found settles it, even if files in it are missing.
        for (const char* name : {"rebase-merge", "rebase-apply"}) {
            if (!fs::is_directory(dir / name)) continue;
            if (auto head_name = versions_git_file_line(dir / name, "head-name")) {
                std::string_view branch = *head_name;
                if (branch.starts_with("refs/heads/")) branch.remove_prefix(11);
                op.branch = std::string(branch);
            }
            if (auto onto = versions_git_file_line(dir / name, "onto"))
                op.other_branch = branch_pointing_at(repo, *onto);
            break;
        }
        op.commit = versions_first_eight(versions_git_file_line(dir, "REBASE_HEAD"));
    } else if (op.operation == "revert") {
        op.commit = versions_first_eight(versions_git_file_line(dir, "REVERT_HEAD"));
    } else if (op.operation == "cherry-pick") {
        op.commit = versions_first_eight(versions_git_file_line(dir, "CHERRY_PICK_HEAD"));
    } else if (!op.operation) {
        // No marker file, but unmerged paths: this is read as a stash being applied, which leaves
        // conflicts without recording an operation. The stashed changes are in stage 3, hence
        // `reversed`. Git is run for this only when no operation was found.
        auto unmerged = unmerged_index_paths(repo);
        if (!unmerged) return std::unexpected(unmerged.error());
        if (!unmerged->empty()) {
            op.operation = "unstash";
            op.reversed = true;
        }
    }
    return op;
}

// `merged` is null when one side lacks the file, and `base` when both sides added it.
nlohmann::ordered_json to_json(const ConflictVersions& versions) {
    auto text = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out;
    out["base"] = text(versions.base);
    out["ours"] = text(versions.ours);
    out["theirs"] = text(versions.theirs);
    out["sides"] = to_json(versions.sides);
    out["merged"] = text(versions.merged);
    return out;
}

// Reads the stages, then decides which is whose. Stage n is kept at index n - 1, and a stage that
// is not in the index stays nullopt, as when one side deleted the file.
Result<ConflictVersions> conflict_versions(const RepoHandle& repo, const fs::path& path,
                                           const TextEncoding& encoding) {
    auto relative = repo_relative(repo, path);
    if (!relative) return std::unexpected(relative.error());
    std::array<std::optional<std::string>, 3> stages;
    for (int stage = 1; stage <= 3; ++stage) {
        auto bytes = read_file_at(repo, *relative, ":" + std::to_string(stage));
        if (!bytes) return std::unexpected(bytes.error());
        if (*bytes) stages[stage - 1] = decode_file_text(**bytes, encoding);
    }
    auto sides = repo_operation(repo);
    if (!sides) return std::unexpected(sides.error());
    ConflictVersions out;
    out.base = stages[0];
    // Normally stage 2 is ours and stage 3 theirs. In a rebase or an unstash they change places,
    // so "ours" is the user's own work in either case.
    out.ours = sides->reversed ? stages[2] : stages[1];
    out.theirs = sides->reversed ? stages[1] : stages[2];
    out.sides = *sides;
    // A merge needs both sides. A missing base, when both sides added the file, is merged as an
    // empty text.
    if (out.ours && out.theirs) {
        auto merged = merge_file_three_way(repo, *out.ours, out.base.value_or(""), *out.theirs);
        if (!merged) return std::unexpected(merged.error());
        out.merged = std::move(*merged);
    }
    return out;
}

// Picks a folder that belongs to the user, since the files hold source text. XDG_RUNTIME_DIR must
// be absolute and exist; the cache folder is the next choice and is created if needed. An empty
// path means that neither could be determined.
fs::path private_scratch_parent() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        fs::path folder(runtime);
        std::error_code ec;
        if (folder.is_absolute() && fs::is_directory(folder, ec)) return folder;
    }
    fs::path base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && fs::path(cache).is_absolute())
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".cache";
    else
        return {};
    std::error_code ec;
    // A failure here is not reported at once: mkdtemp then fails in the missing folder and gives
    // the error.
    fs::create_directories(base, ec);
    return base;
}

// Writes the three texts to a scratch folder of their own and lets `git merge-file` combine them.
// The texts are already decoded, so the result is checked as UTF-8 and needs no encoding.
Result<std::string> merge_file_three_way(const RepoHandle& repo, std::string_view ours, std::string_view base,
                                         std::string_view theirs) {
    auto parent = private_scratch_parent();
    if (parent.empty())
        return std::unexpected(
            vcs_error("no private folder for the merge files (neither XDG_RUNTIME_DIR nor HOME is set)",
                      VcsErrorKind::NotFound));
    // The process id separates running programs and the counter the merges within one; mkdtemp
    // replaces the six X's and refuses names in use.
    auto name = "tarnwick-merge-" + std::to_string(::getpid()) + "-" +
                std::to_string(versions_merge_counter.fetch_add(1)) + "-XXXXXX";
    std::string templ = (parent / name).string();
    // Rewrites `templ` in place with the real name and creates the folder for the owner only.
    if (!::mkdtemp(templ.data()))
        return std::unexpected(from_system_error(std::error_code(errno, std::generic_category())));
    // Must follow the successful mkdtemp and precede the writes, so that a failed write or git
    // call still removes the folder.
    VersionsRemoveFolder remove{templ};
    const fs::path folder(templ);
    for (auto [file, text] : {std::pair{"ours", ours}, {"base", base}, {"theirs", theirs}}) {
        auto written = versions_write_private_file(folder / file, text);
        if (!written) return std::unexpected(written.error());
    }
    // With -p the result goes to standard output and the `ours` file is not overwritten. The files
    // must come in the order ours, base, theirs, matching the three labels, and --diff3 adds the
    // base text to each conflict block.
    std::vector<std::string> args = {"merge-file",
                                     "-p",
                                     "--diff3",
                                     "-L",
                                     "yours",
                                     "-L",
                                     "base",
                                     "-L",
                                     "theirs",
                                     (folder / "ours").string(),
                                     (folder / "base").string(),
                                     (folder / "theirs").string()};
    auto output = run_git(repo.root, args);
    if (!output) return std::unexpected(output.error());
    if (output->code && *output->code >= 0) return app::to_valid_utf8(output->out);
    return std::unexpected(classify_git_failure(args, output->err, output->out, output->code));
}

}  // namespace tarnwick::vcs
