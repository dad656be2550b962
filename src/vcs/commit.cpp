/*
 * Runs git commit from a message and options, and takes back the tip commit of the current branch.
 * commit_changes gets its argument list from commit_arguments, feeds the message to git when that
 * list ends in "-", then reads HEAD through libgit2 for the new id. undo_last_commit does its
 * checks through a libgit2 reader first and only then lets the git command line move the branch.
 * Refusals and git failures both come back as VcsResult errors.
 */
#include "vcs/commit.h"

#include <git2.h>

#include "core/utf8.h"
#include "vcs/revisions.h"

namespace tarnwick::vcs {
namespace {

VcsError commit_invalid(std::string message) { return {std::move(message), VcsErrorKind::InvalidInput}; }

VcsResult<std::string> commit_head_commit_id(const RepoHandle& repo) {
    auto reader = repo.open_reader();
    git_oid id;
    if (git_reference_name_to_id(&id, reader.get(), "HEAD") != 0) return std::unexpected(reader_error());
    return oid_hex(id);
}

std::string commit_trim_end(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

}  // namespace

VcsResult<std::vector<std::string>> commit_arguments(std::string_view message, const CommitOptions& options) {
    // The whitespace cleanup keeps lines that start with "#", so a message such as "#12 fixed" is
    // not dropped as a comment.
    std::vector<std::string> args{"commit", "-q", "--cleanup=whitespace"};
    if (options.amend) args.push_back("--amend");
    if (options.sign_off) args.push_back("--signoff");
    if (!options.run_hooks) args.push_back("--no-verify");
    if (options.author) {
        // An author of only spaces counts as none given. The value stays joined to its option, so
        // git cannot take it for an argument of its own.
        auto author = app::trim_unicode_space(*options.author);
        if (!author.empty()) args.push_back("--author=" + std::string(author));
    }
    const bool empty = app::trim_unicode_space(message).empty();
    if (empty && options.amend) {
        // Amending with an empty message keeps the old one; --no-edit reuses it without opening an
        // editor.
        args.push_back("--no-edit");
    } else if (empty) {
        return std::unexpected(commit_invalid("commit message is empty"));
    } else {
        // Git reads the message from standard input. The "-" has to stay last, because
        // commit_changes looks at the last argument to decide whether to send the message.
        args.push_back("-F");
        args.push_back("-");
    }
    return args;
}

VcsResult<std::string> commit_changes(const RepoHandle& repo, std::string_view message,
                                      const CommitOptions& options) {
    auto args = commit_arguments(message, options);
    if (!args) return std::unexpected(args.error());
    // Committing chosen hunks needs the line changes of the diff layer, which this build lacks:
    // refused rather than committing whole files the user did not choose.
    if (!options.partial.empty())
        return std::unexpected(commit_invalid("committing chosen changes of a file is not available yet"));
    const bool on_stdin = args->back() == "-";
    auto ran =
        run_git_strict(repo.root, *args, on_stdin ? std::optional<std::string_view>(message) : std::nullopt);
    if (!ran) return std::unexpected(ran.error());
    return commit_head_commit_id(repo);
}

VcsResult<std::string> undo_last_commit(const RepoHandle& repo, std::string_view commit) {
    auto operation = repo_operation_name(repo);
    if (!operation) return std::unexpected(operation.error());
    if (*operation)
        return std::unexpected(
            commit_invalid("cannot undo a commit while a merge, rebase or cherry-pick is in progress"));
    std::string message;
    unsigned parents = 0;
    bool detached = false;
    {
        // The reader lives only in this block and is released before git changes the repository;
        // message, parents and detached carry the findings out.
        auto reader = repo.open_reader();
        git_repository* git = reader.get();
        git_oid head;
        if (git_reference_name_to_id(&head, git, "HEAD") != 0)
            return std::unexpected(commit_invalid("there is no commit to undo"));
        auto id = resolve_revision(reader, commit);
        if (!id) return std::unexpected(id.error());
        git_oid oid;
        git_oid_fromstr(&oid, id->c_str());
        git_object* object = nullptr;
        if (git_object_lookup(&object, git, &oid, GIT_OBJECT_ANY) != 0)
            return std::unexpected(reader_error());
        git_object* peeled = nullptr;
        // Peeling lets an annotated tag on the tip commit compare equal to HEAD, just as the
        // commit's own id does.
        const int rc = git_object_peel(&peeled, object, GIT_OBJECT_COMMIT);
        git_object_free(object);
        if (rc != 0) return std::unexpected(reader_error());
        const bool same = git_oid_equal(git_object_id(peeled), &head);
        git_object_free(peeled);
        if (!same)
            return std::unexpected(
                commit_invalid("only the latest commit of the current branch can be undone"));
        git_commit* tip = nullptr;
        if (git_commit_lookup(&tip, git, &head) != 0) return std::unexpected(reader_error());
        const char* raw = git_commit_message_raw(tip);
        // The text is made valid UTF-8 before trimming, and a null message becomes an empty one.
        message = commit_trim_end(app::to_valid_utf8(raw ? raw : ""));
        parents = git_commit_parentcount(tip);
        git_commit_free(tip);
        const int state = git_repository_head_detached(git);
        if (state < 0) return std::unexpected(reader_error());
        detached = state == 1;
    }
    if (parents >= 2)
        return std::unexpected(commit_invalid(
            "cannot undo a merge commit; use Reset Current Branch to Here on its first parent instead"));
    if (parents == 0 && detached)
        return std::unexpected(commit_invalid("cannot undo the initial commit on a detached HEAD"));
    // With one parent, the soft reset moves the branch and leaves index and files alone. An
    // initial commit has no HEAD~1, so the branch ref behind HEAD is deleted and the branch
    // becomes unborn, with the index kept. A detached HEAD has no such ref, hence the refusal
    // above.
    const std::vector<std::string> args =
        parents == 1 ? std::vector<std::string>{"reset", "-q", "--soft", "HEAD~1", "--"}
                     : std::vector<std::string>{"update-ref", "-d", "HEAD"};
    auto ran = run_git_strict(repo.root, args);
    if (!ran) return std::unexpected(ran.error());
    return message;
}

}  // namespace tarnwick::vcs
