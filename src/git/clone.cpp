/*
 * Clones repositories and carries commits from a bundle file into a task's branch, checking
 * outside input before git acts on it. clone_repository vets the URL and the target folder, then
 * runs git under the target's lock. carry_retake_bundle vets the record, fetches the bundle into a
 * temporary reference, moves the branch only forward and drops the reference again. Both rely on
 * lies_within, which compares paths by their lock keys, to tell whether one path is inside
 * another.
 */
#include "git/clone.h"
#include "core/expected.h"

#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "git/queries.h"

namespace tarnwick::git {
namespace {

// A folder counts as lying within itself. The character after the prefix must be a separator, so
// "/a/bc" is not within "/a/b"; a folder that ends in '/', such as the root, already brings its
// own.
bool lies_within(const fs::path& path, const fs::path& folder) {
    const std::string p = repo_lock_key(path.string());
    const std::string f = repo_lock_key(folder.string());
    if (f.empty() || !p.starts_with(f)) return false;
    return p.size() == f.size() || f.ends_with('/') || p[f.size()] == '/';
}

// The target as the file system will see it: its nearest ancestor that exists in canonical form,
// then the parts walked over. ".." parts among those are folded too, so that a part that does not
// exist yet cannot lead the clone out of the folder it names.
fs::path resolved_clone_target(const fs::path& target) {
    // For "/home/u/new/repo" where only "/home/u" exists, this collects "repo" and "new"; they are
    // put back in reverse order below the resolved "/home/u".
    std::vector<fs::path> walked;
    fs::path at = target;
    for (;;) {
        std::error_code ec;
        auto status = fs::status(at, ec);
        if (!ec && fs::exists(status)) break;
        if (!at.has_parent_path() || at.parent_path() == at) return app::normalize_path(target);
        walked.push_back(at.filename());
        at = at.parent_path();
    }
    fs::path out = app::normalize_path(at);
    // A trailing slash on the target leaves an empty file name among the parts, which is passed
    // over.
    for (auto part = walked.rbegin(); part != walked.rend(); ++part)
        if (!part->empty()) out /= *part;
    return app::normalize_lexically(out);
}

// The first of the target and its ancestors that is a folder; the target itself when none is.
fs::path clone_working_folder(const fs::path& target) {
    // The target usually does not exist before the clone, and git needs an existing folder to run
    // in.
    for (fs::path at = target;; at = at.parent_path()) {
        std::error_code ec;
        if (fs::is_directory(at, ec)) return at;
        if (!at.has_parent_path() || at.parent_path() == at) return target;
    }
}

// False for a folder that is missing or cannot be listed, as well as for an empty one.
bool has_entry(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return !ec && it != fs::directory_iterator();
}

// SHA-1 ids have 40 digits and SHA-256 ids 64; abbreviated ids and reference names are refused.
bool is_full_commit_id(std::string_view text) {
    if (text.size() != 40 && text.size() != 64) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Why the record cannot be carried, or nothing; `bundle` then holds the resolved bundle file.
std::optional<std::string> refused_bundle_record(const fs::path& repo, const fs::path& run_folder,
                                                 const RetakeBundle& record, fs::path& bundle) {
    if (record.file.empty()) return "it names no bundle file";
    auto inside = bundle_inside_run_folder(run_folder, record.phase, record.file);
    if (!inside) return std::move(inside).error().message();
    bundle = std::move(*inside);
    // The option check has to come before the git call, because the reference is passed there as a
    // plain argument with nothing that ends the options.
    if (record.reference.empty() || looks_like_option(record.reference) ||
        !git_exits_zero(repo, {"check-ref-format", "--allow-onelevel", record.reference}))
        return "'" + record.reference + "' is not a reference git takes as one";
    if (!is_full_commit_id(record.commit))
        return "'" + record.commit + "' is not a commit id of 40 or 64 hexadecimal digits";
    return std::nullopt;
}

}  // namespace

Result<fs::path> bundle_inside_run_folder(const fs::path& run_folder, std::string_view phase,
                                          std::string_view file) {
    const fs::path phase_part(phase), file_part(file);
    const auto outside = [&] {
        return "the bundle " + (run_folder / phase_part / file_part).string() +
               " is not inside the run folder " + run_folder.string();
    };
    // Joining a path that has a root would discard the run folder in front of it: "/run" /
    // "/etc/x" is "/etc/x".
    if (phase_part.has_root_path() || file_part.has_root_path())
        return std::unexpected(errors::git_query_failed(outside()));
    std::error_code ec;
    // Both sides are resolved, symbolic links and ".." included, before they are compared, so a
    // link inside the run folder that points elsewhere is refused. The bundle itself need not
    // exist for this to succeed.
    const fs::path run = fs::weakly_canonical(run_folder, ec);
    if (ec)
        return std::unexpected(errors::git_query_failed("the run folder " + run_folder.string() +
                                                        " cannot be resolved: " + ec.message()));
    fs::path bundle = fs::weakly_canonical(run_folder / phase_part / file_part, ec);
    // lies_within accepts equal paths, so the run folder itself, as from phase "p" and file "..",
    // is ruled out separately.
    if (ec || bundle == run || !lies_within(bundle, run))
        return std::unexpected(errors::git_query_failed(outside()));
    return bundle;
}

std::string_view not_carried_name(NotCarried reason) {
    switch (reason) {
        case NotCarried::bundles_disagree:
            return "bundles_disagree";
        case NotCarried::no_branch_in_bundle:
            return "no_branch_in_bundle";
        case NotCarried::base_missing:
            return "base_missing";
        case NotCarried::not_a_fast_forward:
            return "not_a_fast_forward";
        case NotCarried::worktree_dirty:
            return "worktree_dirty";
    }
    // Reached only by a value outside the enumeration.
    return "base_missing";
}

std::optional<std::string> refused_clone_url(std::string_view url) {
    if (url.starts_with('-')) return "it begins with '-' and git would read it as an option";
    if (url.find('\0') != std::string_view::npos || url.find('\n') != std::string_view::npos)
        return "it holds a control character";
    const auto colons = url.find("::");
    const auto scheme = url.find("://");
    if (colons != std::string_view::npos && (scheme == std::string_view::npos || colons < scheme))
        return "remote helpers ('" + std::string(url.substr(0, colons)) + "::') are not used";
    if (scheme != std::string_view::npos) {
        const std::string_view name = url.substr(0, scheme);
        // The comparison is exact, so "HTTPS" in capitals is refused. The list matches the one
        // given to git in clone_repository.
        if (name == "https" || name == "ssh" || name == "git" || name == "file") return std::nullopt;
        return "the transport '" + std::string(name) + "' is not one of https, ssh, git and file";
    }
    if (url.starts_with('/')) return std::nullopt;  // a local repository
    const auto colon = url.find(':');
    const auto slash = url.find('/');
    // A colon counts as the host separator only ahead of the first slash: "host:dir/r" passes,
    // "dir/a:b" does not.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash) && colon > 0)
        return std::nullopt;  // [user@]host:path, git's short form of ssh
    return "it is neither a URL, nor host:path, nor an absolute folder";
}

Result<GitCapture> clone_repository(std::string_view url, const fs::path& given_target,
                                    const std::vector<fs::path>& known_folders) {
    if (auto refused = refused_clone_url(url))
        return std::unexpected(errors::clone_failed(std::nullopt, "the URL is refused: " + *refused));
    std::error_code ec;
    // git would take a relative target from the folder it runs in, which is not ours.
    const fs::path target = given_target.is_absolute() ? given_target : fs::absolute(given_target, ec);
    if (has_entry(target)) return std::unexpected(errors::destination_not_empty(given_target.string()));
    // Known folders are compared with the resolved target, so a link among its ancestors cannot
    // hide that it lies in a known repository.
    const fs::path resolved = resolved_clone_target(target);
    for (const fs::path& known : known_folders) {
        if (known.empty()) continue;
        const fs::path folder = app::normalize_path(known);
        if (lies_within(resolved, folder))
            return std::unexpected(
                errors::destination_inside_known_repository(given_target.string(), folder.string()));
    }
    // The lock is held until git has finished, so two clones into the same target do not run at
    // once.
    auto lock = repo_lock(target);
    std::lock_guard held(*lock);
    GitCommand command =
        git_command_args(clone_working_folder(target), {"clone", "--", std::string(url), target.string()});
    // git applies this list to the transports it opens itself, so it holds beyond the check of the
    // URL's text.
    command.set_env("GIT_ALLOW_PROTOCOL", "https:ssh:git:file");
    return run_command_capture(command, "cloning the repository");
}

// Runs one git command and turns its failure into the given reason; git's own message goes only to
// the log.
Expected<void, NotCarried> retake_git_step(const fs::path& folder, const std::vector<std::string>& args,
                                           std::string_view what, NotCarried reason) {
    auto done = run_git_args(folder, args, what);
    if (done) return {};
    app::log_error("[retake] " + std::string(what) +
                   " failed, so nothing was carried: " + done.error().message());
    return std::unexpected(reason);
}

// Success means that the branch contains the recorded commit afterwards, whether it was moved or
// already had it. The checks come first, so a dirty worktree or a refused record leaves the
// repository untouched.
Expected<void, NotCarried> carry_retake_bundle(const fs::path& repo, const std::optional<fs::path>& worktree,
                                               std::string_view branch, const fs::path& run_folder,
                                               const RetakeBundle& record) {
    // A failing check does not stop the carry: only a worktree known to hold changes does.
    if (worktree && worktree_has_changes(*worktree).value_or(false))
        return std::unexpected(NotCarried::worktree_dirty);
    fs::path bundle;
    if (auto refused = refused_bundle_record(repo, run_folder, record, bundle)) {
        app::log_error("[retake] the bundle record was refused, so nothing was carried: " + *refused);
        return std::unexpected(NotCarried::base_missing);
    }
    // The full name keeps a tag of the same name from being taken for the branch.
    const std::string branch_ref = "refs/heads/" + std::string(branch);
    Expected<void, NotCarried> result;
    // The temporary reference is ours alone: one a carry left behind is overwritten, not a reason to
    // refuse every later carry.
    result = retake_git_step(repo,
                             {"fetch", "--end-of-options", bundle.string(),
                              "+" + record.reference + ":" + std::string(retake_incoming_ref)},
                             "fetching from a bundle", NotCarried::base_missing);
    if (result) {
        auto tip = run_git_args(repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", branch_ref},
                                "reading the tip of the task's branch");
        // A branch that cannot be read gives an empty tip, and the update below then creates it at
        // the recorded commit.
        const std::string tip_id = tip ? std::string(app::trim_unicode_space(*tip)) : std::string();
        // git answers through its exit code, so a run that fails for another reason also counts as
        // "no".
        auto is_ancestor = [&](const std::string& a, const std::string& b) {
            return run_git_args(repo, {"merge-base", "--is-ancestor", "--end-of-options", a, b},
                                "asking git whether one commit is an ancestor of another")
                .has_value();
        };
        // A commit is its own ancestor, so a tip equal to the recorded commit also takes this way
        // and the update changes nothing.
        bool advance = tip_id.empty() || is_ancestor(tip_id, record.commit);
        if (advance) {
            result = retake_git_step(repo, {"update-ref", "--end-of-options", branch_ref, record.commit},
                                     "advancing the task's branch to the bundle's commit",
                                     NotCarried::not_a_fast_forward);
        } else if (!is_ancestor(record.commit, tip_id)) {
            // Reached when neither commit contains the other. With a history A-B-C, tip C and
            // recorded commit B, the branch is already ahead: it stays at C and the result is
            // still success.
            result = std::unexpected(NotCarried::not_a_fast_forward);
        }
    }
    // Runs after a failed fetch or update too, and its own outcome never replaces `result`. After
    // a successful carry the commits stay reachable through the branch.
    ignore_failure(retake_git_step(repo, {"update-ref", "-d", std::string(retake_incoming_ref)},
                                   "dropping the temporary reference of a retake", NotCarried::base_missing),
                   "the outcome is already decided; a stale temporary ref is replaced next time");
    return result;
}

}  // namespace tarnwick::git
