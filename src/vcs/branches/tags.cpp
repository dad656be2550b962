/*
 * Lists tag names through libgit2 and creates tags by running git. create_tag first checks the
 * name, then the commit, and only when both pass does it run the command that writes the tag, so
 * bad input leaves the repository untouched. A message that is not blank decides between an
 * annotated and a lightweight tag.
 */
#include "vcs/branches/tags.h"

#include <algorithm>

#include <git2.h>

#include "core/utf8.h"
#include "vcs/branches/branches.h"
#include "vcs/history/revisions.h"

namespace tarnwick::vcs {
namespace {

// Call this straight after the failed libgit2 call, on the same thread: a later call can replace
// the stored error.
AppError tags_reader_error() {
    const git_error* error = git_error_last();
    return vcs_error(
        std::string("git: ") + (error && error->message ? error->message : "unknown repository reader error"),
        VcsErrorKind::Failed);
}

AppError invalid_tag_name(std::string_view name) {
    return vcs_error("'" + std::string(name) + "' is not a valid tag name", VcsErrorKind::InvalidInput);
}

}  // namespace

Result<std::vector<std::string>> list_tags(const RepoHandle& repo) {
    auto reader = repo.open_reader();
    git_reference_iterator* it = nullptr;
    if (git_reference_iterator_glob_new(&it, reader.get(), "refs/tags/*") != 0)
        return std::unexpected(tags_reader_error());
    std::vector<std::string> names;
    for (;;) {
        const char* name = nullptr;
        const int rc = git_reference_next_name(&name, it);
        if (rc == GIT_ITEROVER) break;
        if (rc != 0 || !name) continue;  // an unreadable step is skipped
        std::string_view full(name);
        // The prefix is 10 bytes long, so refs/tags/rel/a becomes rel/a; slashes inside the tag
        // name stay.
        if (full.starts_with("refs/tags/")) full.remove_prefix(10);
        // The name belongs to the iterator and changes with its next step, so it is copied here.
        names.push_back(app::to_valid_utf8(full));
    }
    git_reference_iterator_free(it);
    std::ranges::sort(names);
    return names;
}

Result<void> create_tag(const RepoHandle& repo, std::string_view given, std::string_view commit,
                        const std::optional<std::string>& message, bool force) {
    const std::string name(app::trim_unicode_space(given));
    if (name.empty() || name.starts_with('-')) return std::unexpected(invalid_tag_name(name));
    // The name is checked as the full reference it will become. A failed start is passed on as it
    // is, while a failing exit code means the name itself is invalid.
    auto check = run_git(repo.root, {"check-ref-format", "refs/tags/" + name});
    if (!check) return std::unexpected(check.error());
    if (!check->success()) return std::unexpected(invalid_tag_name(name));
    // A commit git could read as an option is refused before any git runs.
    if (app::trim_unicode_space(commit).starts_with('-'))
        return std::unexpected(
            vcs_error("invalid revision '" + std::string(app::trim_unicode_space(commit)) + "'",
                      VcsErrorKind::InvalidInput));
    // Resolving in process reports an unknown commit before the tag command starts. Only the
    // failure matters here; git is given the caller's text, not the resolved id.
    if (auto resolved = resolve_revision(repo.open_reader(), commit); !resolved)
        return std::unexpected(resolved.error());
    std::vector<std::string> args = {"tag"};
    if (force) args.push_back("-f");
    std::optional<std::string> text;
    if (message) {
        // A message of spaces alone leaves text empty, which selects the lightweight form below.
        auto trimmed = std::string(app::trim_unicode_space(*message));
        if (!trimmed.empty()) text = std::move(trimmed);
    }
    // With -F - git reads the message from standard input, so its length and a leading dash do not
    // matter to the command line.
    if (text) args.insert(args.end(), {"-a", "-F", "-"});
    // The -- ends the options, so what follows is read as tag name and commit.
    args.insert(args.end(), {"--", name, std::string(commit)});
    auto output =
        text ? run_git_strict(repo.root, args, std::string_view(*text)) : run_git_strict(repo.root, args);
    if (!output) return std::unexpected(output.error());
    return {};
}

}  // namespace tarnwick::vcs
