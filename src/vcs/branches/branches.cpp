/*
 * Answers questions about branches and HEAD from libgit2 and leaves creation to the git command.
 * Both list_branches and branch_info start from head_referent, then pass a tip through
 * tracking_upstream and ahead_behind to fill in the upstream and its counts. The raw
 * git_repository pointer belongs to the local reader, which has to stay alive while the helpers
 * use it. libgit2 objects are freed by the helper that obtained them, and names and ids are copied
 * out first. create_branch runs checked_branch_name and resolves the start point before git is
 * started.
 */
#include "vcs/branches/branches.h"

#include <algorithm>
#include <compare>
#include <utility>

#include <git2.h>

#include "core/utf8.h"
#include "git/branch_names.h"
#include "vcs/history/revisions.h"

namespace tarnwick::vcs {
namespace {

// libgit2 keeps only the latest error of the thread, so call this straight after the failing call,
// before a cleanup call can replace the text.
AppError branches_reader_error() {
    const git_error* error = git_error_last();
    return vcs_error(
        std::string("git: ") + (error && error->message ? error->message : "unknown repository reader error"),
        VcsErrorKind::Failed);
}

// The buffer has one byte more than the hex digits for the closing NUL; with less room
// git_oid_tostr would cut the id short.
std::string branches_hex(const git_oid& id) {
    char text[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(text, sizeof text, &id);
    return text;
}

// The order of the prefixes matters: "refs/" begins all the others, so it comes last.
// "refs/remotes/origin/main" gives "origin/main"; with "refs/" first it would give
// "remotes/origin/main". Invalid bytes may be replaced here, so use the full name, not this one,
// for lookups.
std::string branches_short_name(std::string_view full) {
    for (std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/", "refs/"})
        if (full.starts_with(prefix)) return app::to_valid_utf8(full.substr(prefix.size()));
    return app::to_valid_utf8(full);
}

// Gives 0 when the id is no commit, for example a reference to a blob, which sort_branches then
// treats as the oldest. git counts in seconds: 1700000000 becomes 1700000000000.
double branches_commit_ms(git_repository* repo, const git_oid& id) {
    git_commit* commit = nullptr;
    if (git_commit_lookup(&commit, repo, &id) != 0) return 0;
    const double ms = static_cast<double>(git_commit_time(commit)) * 1000.0;
    git_commit_free(commit);
    return ms;
}

struct Upstream {
    std::string name;
    // Empty when an upstream is configured but its reference does not exist or cannot be peeled;
    // the name is still shown then, with counts of 0.
    std::optional<git_oid> id;
};

// The remote-tracking reference the branch fetches into; none when unset or not worked out.
std::optional<Upstream> tracking_upstream(git_repository* repo, const char* full_name) {
    git_buf buf = GIT_BUF_INIT;
    // Any failure counts as no upstream. The error is cleared so that a later
    // branches_reader_error cannot report this one.
    if (git_branch_upstream_name(&buf, repo, full_name) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    // Copied before the buffer is disposed, because the lookup below still needs the unshortened
    // name.
    std::string ref_name(buf.ptr, buf.size);
    git_buf_dispose(&buf);
    Upstream upstream{branches_short_name(ref_name), std::nullopt};
    git_reference* ref = nullptr;
    if (git_reference_lookup(&ref, repo, ref_name.c_str()) == 0) {
        git_object* peeled = nullptr;
        if (git_reference_peel(&peeled, ref, GIT_OBJECT_ANY) == 0) {
            upstream.id = *git_object_id(peeled);
            git_object_free(peeled);
        }
        git_reference_free(ref);
    }
    // A missing upstream reference is an accepted outcome, so its error text must not linger
    // either.
    git_error_clear();
    return upstream;
}

struct Counts {
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
};

// Without an upstream id, or with both ids equal, the counts are 0 and no history is walked. With
// two commits only on the branch and three only on the upstream, the answer is ahead 2, behind 3.
Result<Counts> ahead_behind(git_repository* repo, const git_oid& tip,
                            const std::optional<git_oid>& upstream) {
    if (!upstream || git_oid_equal(&tip, &*upstream)) return Counts{};
    std::size_t ahead = 0;
    std::size_t behind = 0;
    if (git_graph_ahead_behind(&ahead, &behind, repo, &tip, &*upstream) != 0)
        return std::unexpected(branches_reader_error());
    // Larger counts stop at UINT32_MAX; a bare cast would wrap them round to a small number.
    return Counts{static_cast<std::uint32_t>(std::min<std::size_t>(ahead, UINT32_MAX)),
                  static_cast<std::uint32_t>(std::min<std::size_t>(behind, UINT32_MAX))};
}

// The full name HEAD refers to; none when detached.
Result<std::optional<std::string>> head_referent(git_repository* repo) {
    git_reference* head = nullptr;
    if (git_reference_lookup(&head, repo, "HEAD") != 0) return std::unexpected(branches_reader_error());
    std::optional<std::string> target;
    // The lookup does not follow the symbolic reference, so a branch without its first commit
    // still yields its name. The target belongs to head and is copied before head is freed.
    if (git_reference_type(head) == GIT_REFERENCE_SYMBOLIC) target = git_reference_symbolic_target(head);
    git_reference_free(head);
    return target;
}

// Every peelable reference matching the glob, with its full name and id.
Result<std::vector<std::pair<std::string, git_oid>>> peeled_refs(git_repository* repo, const char* glob) {
    std::vector<std::pair<std::string, git_oid>> refs;
    git_reference_iterator* it = nullptr;
    if (git_reference_iterator_glob_new(&it, repo, glob) != 0)
        return std::unexpected(branches_reader_error());
    for (;;) {
        git_reference* ref = nullptr;
        const int rc = git_reference_next(&ref, it);
        if (rc == GIT_ITEROVER) break;
        if (rc != 0) {
            // Taken before the iterator is freed, so the cleanup cannot change the reported text.
            auto error = branches_reader_error();
            git_reference_iterator_free(it);
            return std::unexpected(error);
        }
        git_object* peeled = nullptr;
        // Peeling follows symbolic references and annotated tags down to the object itself. A
        // broken reference is skipped, so it does not make the whole listing fail.
        if (git_reference_peel(&peeled, ref, GIT_OBJECT_ANY) == 0) {
            refs.emplace_back(git_reference_name(ref), *git_object_id(peeled));
            git_object_free(peeled);
        } else {
            git_error_clear();
        }
        git_reference_free(ref);
    }
    git_reference_iterator_free(it);
    return refs;
}

AppError invalid_branch_name(std::string_view name) {
    return vcs_error("'" + std::string(name) + "' is not a valid branch name", VcsErrorKind::InvalidInput);
}

}  // namespace

nlohmann::ordered_json to_json(const Branch& branch) {
    nlohmann::ordered_json out;
    out["name"] = branch.name;
    out["remote"] = branch.remote;
    out["current"] = branch.current;
    // The key is present even without an upstream, with null as its value.
    out["upstream"] =
        branch.upstream ? nlohmann::ordered_json(*branch.upstream) : nlohmann::ordered_json(nullptr);
    out["ahead"] = branch.ahead;
    out["behind"] = branch.behind;
    out["lastCommitMs"] = branch.last_commit_ms;
    out["commit"] = branch.commit;
    return out;
}

nlohmann::ordered_json to_json(const BranchInfo& info) {
    auto text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out;
    out["head"] = text(info.head);
    out["headCommit"] = text(info.head_commit);
    out["upstream"] = text(info.upstream);
    out["ahead"] = info.ahead;
    out["behind"] = info.behind;
    out["operation"] = text(info.operation);
    return out;
}

void sort_branches(std::vector<Branch>& branches) {
    std::ranges::stable_sort(branches, [](const Branch& a, const Branch& b) {
        if (a.current != b.current) return a.current;
        // The arguments are swapped to put the newest first: for a at 2000 and b at 1000 the order
        // of (1000, 2000) is less, so a goes first. strong_order ranks every double, NaN included,
        // which keeps the comparison valid for the sort.
        if (auto order = std::strong_order(b.last_commit_ms, a.last_commit_ms); order != 0) return order < 0;
        if (a.remote != b.remote) return !a.remote;
        return a.name < b.name;
    });
}

Result<std::vector<Branch>> list_branches(const RepoHandle& repo) {
    auto reader = repo.open_reader();
    git_repository* git = reader.get();
    auto head = head_referent(git);
    if (!head) return std::unexpected(head.error());
    std::vector<Branch> branches;
    auto locals = peeled_refs(git, "refs/heads/*");
    if (!locals) return std::unexpected(locals.error());
    for (const auto& [full, id] : *locals) {
        Branch branch;
        branch.name = branches_short_name(full);
        // Full names are compared, because a local branch named "origin/main" has the same short
        // name as a remote-tracking one. A detached HEAD marks no branch as current.
        branch.current = *head && **head == full;
        branch.last_commit_ms = branches_commit_ms(git, id);
        branch.commit = branches_hex(id);
        if (auto upstream = tracking_upstream(git, full.c_str())) {
            branch.upstream = upstream->name;
            auto counts = ahead_behind(git, id, upstream->id);
            // A failed count ends the whole listing; no partial list is returned.
            if (!counts) return std::unexpected(counts.error());
            branch.ahead = counts->ahead;
            branch.behind = counts->behind;
        }
        branches.push_back(std::move(branch));
    }
    auto remotes = peeled_refs(git, "refs/remotes/*");
    if (!remotes) return std::unexpected(remotes.error());
    for (const auto& [full, id] : *remotes) {
        // "refs/remotes/origin/HEAD" merely points to another remote-tracking branch and would
        // list it twice.
        if (full.ends_with("/HEAD")) continue;
        Branch branch;
        branch.name = branches_short_name(full);
        branch.remote = true;
        branch.last_commit_ms = branches_commit_ms(git, id);
        branch.commit = branches_hex(id);
        branches.push_back(std::move(branch));
    }
    sort_branches(branches);
    return branches;
}

// Two unusual states come through here: a detached HEAD gives a commit but no head name, and a
// branch without commits gives a name but no commit.
Result<BranchInfo> branch_info(const RepoHandle& repo) {
    auto operation = repo_operation_name(repo);
    if (!operation) return std::unexpected(operation.error());
    auto reader = repo.open_reader();
    git_repository* git = reader.get();
    auto head = head_referent(git);
    if (!head) return std::unexpected(head.error());
    BranchInfo info;
    info.operation = *operation;
    if (*head) info.head = branches_short_name(**head);
    git_oid head_id;
    // This follows HEAD down to an id and fails on a branch without commits, which is no error for
    // the caller.
    const bool resolved = git_reference_name_to_id(&head_id, git, "HEAD") == 0;
    if (resolved) info.head_commit = branches_hex(head_id);
    git_error_clear();
    if (!*head) return info;
    if (auto upstream = tracking_upstream(git, (*head)->c_str())) {
        info.upstream = upstream->name;
        // head_id is filled only when HEAD resolved; otherwise the upstream is named and the
        // counts stay 0.
        if (resolved) {
            auto counts = ahead_behind(git, head_id, upstream->id);
            if (!counts) return std::unexpected(counts.error());
            info.ahead = counts->ahead;
            info.behind = counts->behind;
        }
    }
    return info;
}

// Only the text is judged, so a name that is already taken passes and is left for git to refuse.
// Use the returned name, since the given one may carry spaces around it.
Result<std::string> checked_branch_name(const RepoHandle&, std::string_view given) {
    // The names a thread's branch may take: no "refs/heads/main" nested below refs/heads, no "@",
    // no control character (a NUL would cut the name short).
    auto name = app::trimmed_unicode(given);
    if (!git::is_allowed_branch_name(name)) return std::unexpected(invalid_branch_name(name));
    return name;
}

Result<void> create_branch(const RepoHandle& repo, std::string_view given,
                           const std::optional<std::string>& start, bool checkout) {
    auto name = checked_branch_name(repo, given);
    if (!name) return std::unexpected(name.error());
    std::optional<std::string> from;
    if (start) {
        auto trimmed = app::trimmed_unicode(*start);
        // A leading dash would be read by git as an option, as the start point is a plain
        // argument.
        if (trimmed.starts_with('-'))
            return std::unexpected(vcs_error("invalid start point", VcsErrorKind::InvalidInput));
        // A blank start point counts as none, and git then starts from HEAD. Anything else has to
        // resolve before git runs.
        if (!trimmed.empty()) {
            if (auto ok = resolve_revision(repo.open_reader(), trimmed); !ok)
                return std::unexpected(ok.error());
            from = std::move(trimmed);
        }
    }
    std::vector<std::string> args = checkout ? std::vector<std::string>{"switch", "-c", *name}
                                             : std::vector<std::string>{"branch", "--", *name};
    // The start point must follow the name: " v1 " with checkout gives "switch -c <name> v1".
    if (from) args.push_back(*from);
    auto output = run_git_strict(repo.root, args);
    if (!output) return std::unexpected(output.error());
    return {};
}

// Checks the full "refs/heads/" path, so a tag or a remote-tracking branch of the same name does
// not match. Any failure of the git run is answered as NotFound.
Result<std::string> ensure_local_branch(const RepoHandle& repo, std::string_view given) {
    auto name = app::trimmed_unicode(given);
    if (name.empty() || name.starts_with('-'))
        return std::unexpected(vcs_error("invalid revision '" + name + "'", VcsErrorKind::InvalidInput));
    auto output = run_git_strict(repo.root, {"show-ref", "--verify", "--quiet", "refs/heads/" + name});
    if (!output)
        return std::unexpected(vcs_error("'" + name + "' is not a local branch", VcsErrorKind::NotFound));
    return name;
}

}  // namespace tarnwick::vcs
