/*
 * Answers history questions by two routes: libgit2 resolves revisions and diffs a commit against
 * its parent, while the git command line finds merge bases and diffs two revisions or a revision
 * and the work tree. commit_tree_changes is the core of the first route; commit_files passes on
 * its file list, and commits_changes folds the lists of several commits into net records per file.
 * Failures travel back as error values.
 */
#include "vcs/history/revisions.h"

#include <git2.h>

#include <algorithm>
#include <memory>
#include <set>

#include "core/utf8.h"

namespace tarnwick::vcs {
namespace {

template <class T, void (*Free)(T*)>
struct rev_Git2Free {
    void operator()(T* p) const { Free(p); }
};
using rev_ObjectPtr = std::unique_ptr<git_object, rev_Git2Free<git_object, git_object_free>>;
using rev_CommitPtr = std::unique_ptr<git_commit, rev_Git2Free<git_commit, git_commit_free>>;
using rev_TreePtr = std::unique_ptr<git_tree, rev_Git2Free<git_tree, git_tree_free>>;
using rev_DiffPtr = std::unique_ptr<git_diff, rev_Git2Free<git_diff, git_diff_free>>;

bool rev_is_empty_blob(const git_oid& id) {
    static const git_oid empty = [] {
        git_oid out;
        git_oid_fromstr(&out, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
        return out;
    }();
    return git_oid_equal(&id, &empty) != 0;
}

// libgit2 keeps one last error per thread and later calls may replace it, so this has to be read
// straight after the failing call.
std::string rev_reader_cause() {
    const git_error* error = git_error_last();
    return error && error->message ? error->message : "unknown repository reader error";
}

bool rev_blank(std::string_view value) { return app::trim_unicode_space(value).empty(); }

// Trimmed, not empty and not an option; the revision goes on the command line as given.
Result<void> rev_check_revision(std::string_view value, std::string message) {
    // The test looks past leading space, so `  --all` is refused like `--all`, though callers pass
    // the untrimmed value on to git.
    if (rev_blank(value) || app::trim_unicode_space(value).starts_with('-'))
        return std::unexpected(vcs_error(std::move(message), VcsErrorKind::InvalidInput));
    return {};
}

std::vector<ChangedFile> rev_name_status_of(const GitOutput& output) { return parse_name_status(output.out); }

}  // namespace

AppError reader_error() { return vcs_error("git: " + rev_reader_cause(), VcsErrorKind::Failed); }

std::string oid_hex(const git_oid& id) {
    // One byte more than the hex digits, for the terminator; git_oid_tostr cuts the id short if
    // the buffer is smaller.
    char text[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(text, sizeof text, &id);
    return text;
}

// Nothing is peeled here: an annotated tag gives the id of the tag object, not of its commit.
Result<std::string> resolve_revision(const Reader& reader, std::string_view revision) {
    git_object* object = nullptr;
    const std::string spec(revision);
    if (git_revparse_single(&object, reader.get(), spec.c_str()) != 0)
        return std::unexpected(
            vcs_error("unknown revision " + spec + ": " + rev_reader_cause(), VcsErrorKind::NotFound));
    std::string id = oid_hex(*git_object_id(object));
    git_object_free(object);
    return id;
}

Result<git_oid> resolve_commit_id(const Reader& reader, std::string_view revision) {
    git_object* object = nullptr;
    const std::string spec(revision);
    if (git_revparse_single(&object, reader.get(), spec.c_str()) != 0)
        return std::unexpected(
            vcs_error("unknown revision " + spec + ": " + rev_reader_cause(), VcsErrorKind::NotFound));
    git_object* peeled = nullptr;
    // Peeling hands back a second reference, even when the object is already a commit, so both are
    // freed. A revision that exists but leads to no commit, such as a tree, fails here as a reader
    // error, not as NotFound.
    const int rc = git_object_peel(&peeled, object, GIT_OBJECT_COMMIT);
    git_object_free(object);
    if (rc != 0) return std::unexpected(reader_error());
    const git_oid id = *git_object_id(peeled);
    git_object_free(peeled);
    return id;
}

namespace {
Result<rev_CommitPtr> rev_peel_commit(const Reader& reader, const std::string& id) {
    git_oid oid;
    if (git_oid_fromstr(&oid, id.c_str()) != 0) return std::unexpected(reader_error());
    git_object* object = nullptr;
    if (git_object_lookup(&object, reader.get(), &oid, GIT_OBJECT_ANY) != 0)
        return std::unexpected(reader_error());
    rev_ObjectPtr owned(object);
    git_object* peeled = nullptr;
    if (git_object_peel(&peeled, object, GIT_OBJECT_COMMIT) != 0) return std::unexpected(reader_error());
    return rev_CommitPtr(reinterpret_cast<git_commit*>(peeled));
}
}  // namespace

Result<CommitChanges> commit_tree_changes(const Reader& reader, std::string_view revision) {
    auto id = resolve_revision(reader, revision);
    if (!id) return std::unexpected(id.error());
    auto commit = rev_peel_commit(reader, *id);
    if (!commit) return std::unexpected(commit.error());
    CommitChanges out;
    // Taken after peeling, so a tag and its commit report the same id; commits_changes relies on
    // this to spot duplicates.
    out.id = oid_hex(*git_commit_id(commit->get()));
    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, commit->get()) != 0) return std::unexpected(reader_error());
    rev_TreePtr tree(raw_tree);
    // Stays null for a root commit; libgit2 reads a null tree as empty, so its files come out as
    // added.
    rev_TreePtr parent_tree;
    if (git_commit_parentcount(commit->get()) > 0) {
        // For a merge only parent 0 counts, so files brought in from the other side are listed as
        // changes.
        out.first_parent = oid_hex(*git_commit_parent_id(commit->get(), 0));
        git_commit* parent = nullptr;
        if (git_commit_parent(&parent, commit->get(), 0) != 0) return std::unexpected(reader_error());
        rev_CommitPtr owned(parent);
        git_tree* raw = nullptr;
        if (git_commit_tree(&raw, parent) != 0) return std::unexpected(reader_error());
        parent_tree.reset(raw);
    }
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_tree(&raw_diff, reader.get(), parent_tree.get(), tree.get(), nullptr) != 0)
        return std::unexpected(reader_error());
    rev_DiffPtr diff(raw_diff);
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_RENAMES | GIT_DIFF_FIND_DONT_IGNORE_WHITESPACE;
    find.rename_threshold = 50;
    find.rename_limit = 1000;
    // Replaces matching delete and add pairs by single rename deltas inside `diff`, so it has to
    // run before the deltas are counted.
    if (git_diff_find_similar(diff.get(), &find) != 0) return std::unexpected(reader_error());
    for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        if (delta->new_file.mode == GIT_FILEMODE_TREE || delta->old_file.mode == GIT_FILEMODE_TREE) continue;
        ChangedFile file;
        switch (delta->status) {
            case GIT_DELTA_ADDED:
                file = {std::string(delta->new_file.path), FileStatusKind::added, std::nullopt};
                break;
            case GIT_DELTA_DELETED:
                file = {std::string(delta->old_file.path), FileStatusKind::deleted, std::nullopt};
                break;
            case GIT_DELTA_RENAMED:
                // Empty files are never paired: one went, another came.
                if (rev_is_empty_blob(delta->old_file.id) && rev_is_empty_blob(delta->new_file.id)) {
                    out.files.push_back(
                        {std::string(delta->old_file.path), FileStatusKind::deleted, std::nullopt});
                    file = {std::string(delta->new_file.path), FileStatusKind::added, std::nullopt};
                    break;
                }
                file = {std::string(delta->new_file.path), FileStatusKind::renamed,
                        std::string(delta->old_file.path)};
                break;
            default:
                file = {std::string(delta->new_file.path), FileStatusKind::modified, std::nullopt};
                break;
        }
        out.files.push_back(std::move(file));
    }
    std::stable_sort(out.files.begin(), out.files.end(),
                     [](const ChangedFile& a, const ChangedFile& b) { return a.path < b.path; });
    return out;
}

Result<std::vector<ChangedFile>> commit_files(const RepoHandle& repo, std::string_view commit) {
    auto reader = repo.open_reader();
    auto changes = commit_tree_changes(reader, commit);
    if (!changes) return std::unexpected(changes.error());
    return std::move(changes->files);
}

// Commits must come oldest first: `before` is fixed by the first commit that touches a file, while
// `after` and `current` are overwritten by later ones. Example: c1 (parent p) renames a to b, then
// c2 edits b. c1 creates an entry with before (p, a), current b, after c1; c2 finds it by b and
// sets after to c2. The result is b, renamed from a, before p, after c2.
Result<std::vector<RangeChangedFile>> commits_changes(const RepoHandle& repo,
                                                      const std::vector<std::string>& commits) {
    // `current` is the latest path and is kept after a deletion. An empty `after` means the file
    // is gone at this point; an empty `before` means it was new when first met.
    struct Entry {
        std::string current;
        std::optional<std::pair<std::string, std::string>> before;  // commit id, path there
        std::optional<std::string> after;
    };
    std::vector<Entry> entries;
    std::set<std::string> done;
    auto reader = repo.open_reader();
    for (const auto& revision : commits) {
        auto changes = commit_tree_changes(reader, revision);
        if (!changes) return std::unexpected(changes.error());
        // Two spellings of one commit, such as a branch name and a hash, are applied once.
        if (!done.insert(changes->id).second) continue;
        for (const auto& file : changes->files) {
            // The name the file had before this commit, since that is what the `current` of an
            // earlier entry holds.
            const std::string& key =
                file.kind == FileStatusKind::renamed && file.old_path ? *file.old_path : file.path;
            Entry* found = nullptr;
            for (auto& entry : entries)
                if (entry.after && entry.current == key) {
                    found = &entry;
                    break;
                }
            // A path that was deleted and now returns continues its old entry, so deleting and
            // re-adding a file that existed before ends as modified, not as two records.
            if (!found)
                for (auto& entry : entries)
                    if (!entry.after && entry.current == file.path) {
                        found = &entry;
                        break;
                    }
            if (!found) {
                Entry fresh{.current = file.path, .before = {}, .after = {}};
                if (file.kind != FileStatusKind::added && changes->first_parent)
                    fresh.before = std::pair(*changes->first_parent, key);
                entries.push_back(std::move(fresh));
                // Taken after push_back, which may move the entries; the pointer is not kept past
                // this file.
                found = &entries.back();
            }
            found->after = file.kind == FileStatusKind::deleted ? std::nullopt : std::optional(changes->id);
            found->current = file.path;
        }
    }
    std::vector<RangeChangedFile> out;
    for (auto& entry : entries) {
        RangeChangedFile file;
        // Reported under its first path: a renamed to b and then deleted shows as a deleted.
        if (entry.before && !entry.after) {
            file = {entry.before->second, FileStatusKind::deleted, std::nullopt, entry.before->first,
                    std::nullopt};
        } else if (entry.before && entry.after) {
            // Decided by path alone: a renamed to b and back to a is modified, with no old path.
            const bool same = entry.current == entry.before->second;
            file = {entry.current, same ? FileStatusKind::modified : FileStatusKind::renamed,
                    same ? std::nullopt : std::optional(entry.before->second), entry.before->first,
                    entry.after};
        } else if (entry.after) {
            file = {entry.current, FileStatusKind::added, std::nullopt, std::nullopt, entry.after};
        } else {
            // Added and deleted within the given commits, so there is no net change to report.
            continue;
        }
        out.push_back(std::move(file));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RangeChangedFile& a, const RangeChangedFile& b) { return a.path < b.path; });
    return out;
}

// An empty optional means git exited without success, as it does when the two share no ancestor;
// an error means a refused revision or a failure of run_git itself.
Result<std::optional<std::string>> merge_base(const RepoHandle& repo, std::string_view a,
                                              std::string_view b) {
    for (auto value : {a, b})
        if (auto ok = rev_check_revision(value, "invalid revision `" + std::string(value) + "`"); !ok)
            return std::unexpected(ok.error());
    auto output = run_git(repo.root, {"merge-base", "--end-of-options", std::string(a), std::string(b)});
    if (!output) return std::unexpected(output.error());
    if (!output->success()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(app::trim_unicode_space(stdout_text(*output))));
}

Result<std::vector<ChangedFile>> diff_revisions(const RepoHandle& repo, std::string_view from,
                                                std::string_view to) {
    for (auto value : {from, to})
        if (auto ok = rev_check_revision(value, "invalid revision"); !ok) return std::unexpected(ok.error());
    // `-z` keeps paths unquoted and ends each field with NUL. `--end-of-options` stops a revision
    // from being read as an option, and the closing `--` stops it from being read as a path.
    auto output =
        run_git_strict(repo.root, {"diff", "--name-status", "-z", "-M", "--no-ext-diff", "--no-textconv",
                                   "--end-of-options", std::string(from), std::string(to), "--"});
    if (!output) return std::unexpected(output.error());
    return rev_name_status_of(*output);
}

// With one revision git compares against the work tree, staged and unstaged changes together;
// untracked files do not appear.
Result<std::vector<ChangedFile>> diff_with_worktree(const RepoHandle& repo, std::string_view rev) {
    if (auto ok = rev_check_revision(rev, "invalid revision"); !ok) return std::unexpected(ok.error());
    auto output = run_git_strict(repo.root, {"diff", "--name-status", "-z", "-M", "--no-ext-diff",
                                             "--end-of-options", std::string(rev), "--"});
    if (!output) return std::unexpected(output.error());
    return rev_name_status_of(*output);
}

}  // namespace tarnwick::vcs
