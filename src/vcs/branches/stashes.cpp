/*
 * Reads the stash list in process through libgit2 and changes stashes by running git. list_stashes
 * walks the reflog of refs/stash, where an entry's place is the n of stash@{n}. The changing calls
 * name a stash by that number through stash_ref, and they all end in stashes_run, which keeps only
 * success or the classified error. The numbers are positions, not lasting identities: a push, pop
 * or drop renumbers the others, so a list read earlier no longer matches.
 */
#include "vcs/branches/stashes.h"

#include <git2.h>

#include "core/utf8.h"

namespace tarnwick::vcs {
namespace {

// libgit2 keeps its last error per thread, so this must run right after the failed call and on the
// same thread.
AppError stashes_reader_error() {
    const git_error* error = git_error_last();
    return vcs_error(
        std::string("git: ") + (error && error->message ? error->message : "unknown repository reader error"),
        VcsErrorKind::Failed);
}

Result<void> stashes_run(const RepoHandle& repo, const std::vector<std::string>& args) {
    auto output = run_git_strict(repo.root, args);
    if (!output) return std::unexpected(output.error());
    return {};
}

}  // namespace

nlohmann::ordered_json to_json(const StashEntry& entry) {
    nlohmann::ordered_json out;
    out["index"] = entry.index;
    out["message"] = entry.message;
    out["timeMs"] = entry.time_ms;
    return out;
}

std::string stash_ref(std::uint32_t index) { return "stash@{" + std::to_string(index) + "}"; }

// A missing refs/stash is the normal state of a repository without stashes and gives an empty
// list; any other lookup failure is an error. The reference is looked up only for this test and
// freed at once, since the entries come from the reflog.
Result<std::vector<StashEntry>> list_stashes(const RepoHandle& repo) {
    auto reader = repo.open_reader();
    std::vector<StashEntry> entries;
    git_reference* ref = nullptr;
    const int rc = git_reference_lookup(&ref, reader.get(), "refs/stash");
    if (rc == GIT_ENOTFOUND) return entries;
    if (rc != 0) return std::unexpected(stashes_reader_error());
    git_reference_free(ref);
    git_reflog* reflog = nullptr;
    if (git_reflog_read(&reflog, reader.get(), "refs/stash") != 0)
        return std::unexpected(stashes_reader_error());
    // Entry 0 is the newest, the number git gives stash@{0}.
    const std::size_t count = git_reflog_entrycount(reflog);
    // The index is stored in 32 bits, so the loop stops before a position that would not fit the
    // cast below.
    for (std::size_t i = 0; i < count && i <= UINT32_MAX; ++i) {
        const git_reflog_entry* entry = git_reflog_entry_byindex(reflog, i);
        if (!entry) {
            // The reflog is a plain C handle, so each return after the read has to free it.
            git_reflog_free(reflog);
            return std::unexpected(
                vcs_error("git: unreadable stash entry " + std::to_string(i), VcsErrorKind::Failed));
        }
        const char* message = git_reflog_entry_message(entry);
        const git_signature* who = git_reflog_entry_committer(entry);
        // The message and signature belong to the reflog, so they are copied before it is freed.
        // Git's time is in whole seconds: 1000 becomes 1000000.0 milliseconds, and an entry with
        // no committer gets 0.
        entries.push_back({static_cast<std::uint32_t>(i), app::to_valid_utf8(message ? message : ""),
                           who ? static_cast<double>(who->when.time) * 1000.0 : 0.0});
    }
    git_reflog_free(reflog);
    return entries;
}

std::vector<std::string> stash_push_args(const std::optional<std::string>& message, bool include_untracked,
                                         bool keep_index) {
    std::vector<std::string> args = {"stash", "push", "-q"};
    if (include_untracked) args.push_back("--include-untracked");
    if (keep_index) args.push_back("--keep-index");
    // Trimming only decides whether there is a message at all; the text goes to git as given. A
    // blank one is left out, so git writes its own default.
    if (message && !app::trim_unicode_space(*message).empty()) args.insert(args.end(), {"-m", *message});
    return args;
}

std::vector<std::string> stash_apply_args(std::uint32_t index, bool pop, bool reinstate_index) {
    // Index 2 with pop and reinstate_index gives: stash pop -q --index stash@{2}.
    std::vector<std::string> args = {"stash", pop ? "pop" : "apply", "-q"};
    if (reinstate_index) args.push_back("--index");
    args.push_back(stash_ref(index));
    return args;
}

Result<void> stash_push(const RepoHandle& repo, const std::optional<std::string>& message,
                        bool include_untracked, bool keep_index) {
    return stashes_run(repo, stash_push_args(message, include_untracked, keep_index));
}

Result<void> stash_apply(const RepoHandle& repo, std::uint32_t index, bool pop, bool reinstate_index) {
    return stashes_run(repo, stash_apply_args(index, pop, reinstate_index));
}

Result<void> stash_branch(const RepoHandle& repo, std::uint32_t index, std::string_view given) {
    const std::string name(app::trim_unicode_space(given));
    const AppError invalid =
        vcs_error("'" + name + "' is not a valid branch name", VcsErrorKind::InvalidInput);
    // A leading dash is refused here because git would read such a name as an option.
    if (name.empty() || name.starts_with('-')) return std::unexpected(invalid);
    auto check = run_git(repo.root, {"check-ref-format", "--branch", name});
    if (!check) return std::unexpected(check.error());
    // A git that could not run is returned as its own error above; a run that ends in failure
    // means git refused the name.
    if (!check->success()) return std::unexpected(invalid);
    return stashes_run(repo, {"stash", "branch", name, stash_ref(index)});
}

Result<void> stash_drop(const RepoHandle& repo, std::uint32_t index) {
    return stashes_run(repo, {"stash", "drop", "-q", stash_ref(index)});
}

}  // namespace tarnwick::vcs
