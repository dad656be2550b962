/*
 * Turns selected work tree paths into patches and applies patches to the work tree, leaving the
 * real work to git runs. temp_index_diff fills a throwaway index with read-tree and then add, and
 * only then diffs it, so the order of those runs decides what the patch holds. Output that is not
 * UTF-8 is made again in a scratch repository that borrows the real object store.
 * apply_patch_to_worktree works on the real repository and saves index entries before a three-way
 * merge so that it can put them back. Guard objects remove the temporary files when they go out of
 * scope.
 */
#include "vcs/status/temp_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

#include "core/utf8.h"
#include "vcs/diff/file_versions.h"
#include "vcs/diff/patch.h"

namespace tarnwick::vcs {
namespace {

// Atomic so that diffs on several threads draw different numbers for their index names.
std::atomic<std::uint64_t> temp_index_diff_counter{0};

// Git ends an id or a path with a newline, which would spoil it as an argument or an environment
// value.
std::string git_output_trimmed(std::string_view bytes) {
    return std::string(app::trim_unicode_space(app::to_valid_utf8(bytes)));
}

EnvPairs extra_env_pairs(const ExtraEnv& extra) {
    if (!extra) return {};
    return {*extra};
}

// Splits git's -z output, dropping empty pieces. A last piece without its NUL is still kept; the
// npos test has to come before remove_prefix, because npos + 1 wraps to 0 and the loop would never
// end.
std::vector<std::string> nul_separated(std::string_view text) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        auto end = text.find('\0');
        if (end != 0) pieces.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return pieces;
}

AppError scratch_io_failure(const std::error_code& ec) { return from_system_error(ec); }

// A scratch folder made by mkdtemp, removed with everything in it when the guard goes.
class ScratchFolder {
public:
    static Result<ScratchFolder> create() {
        fs::path parent = private_scratch_parent();
        if (parent.empty())
            return std::unexpected(
                vcs_error("no private folder for the scratch repository (neither XDG_RUNTIME_DIR nor "
                          "HOME is set)",
                          VcsErrorKind::NotFound));
        // mkdtemp writes the final name over the six X, so the pattern must be a writable string,
        // and it names the new folder (mode 0700) afterwards.
        std::string pattern = (parent / "tarnwick-patch-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return std::unexpected(scratch_io_failure(std::error_code(errno, std::generic_category())));
        return ScratchFolder(fs::path(pattern));
    }
    // The source must end up with an empty path, which the destructor takes as nothing to remove.
    // A plain move does not promise that, and the old guard could then delete the folder the new
    // one holds.
    ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

Result<void> write_scratch_member(const fs::path& file, std::string_view content) {
    // O_TRUNC is needed because git init has already written a HEAD. O_NOFOLLOW makes the open
    // fail on a symbolic link instead of writing through it.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(scratch_io_failure(std::error_code(errno, std::generic_category())));
    std::string_view rest = content;
    // write may take fewer bytes than it was given, so the loop goes on with the rest.
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may overwrite errno.
            auto ec = std::error_code(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(scratch_io_failure(ec));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0)
        return std::unexpected(scratch_io_failure(std::error_code(errno, std::generic_category())));
    return {};
}

// Runs the same arguments with GIT_DIR set to a bare repository whose attributes make every path
// binary, so with --binary in the arguments git encodes file contents as ASCII. The index comes
// from `extra`, the work tree and the objects from the real repository. The guard has to outlive
// the last run, since GIT_DIR points into its folder.
Result<std::string> patch_text_in_scratch(const RepoHandle& repo, const std::vector<std::string>& args,
                                          const ExtraEnv& extra) {
    auto scratch = ScratchFolder::create();
    if (!scratch) return std::unexpected(scratch.error());
    // The scratch repository must use the same hash as the real one, or it could not read the ids
    // in the index and the object store.
    auto format = run_git_strict(repo.root, {"rev-parse", "--show-object-format"});
    if (!format) return std::unexpected(format.error());
    auto init = run_git_strict(
        repo.root, {"init", "--bare", "--quiet", "--object-format=" + git_output_trimmed(format->out),
                    scratch->path().string()});
    if (!init) return std::unexpected(init.error());
    std::error_code ec;
    fs::create_directories(scratch->path() / "info", ec);
    if (ec) return std::unexpected(scratch_io_failure(ec));
    // info/attributes takes precedence over the .gitattributes files in the tree, so a path they
    // mark as text is still treated as binary.
    if (auto written = write_scratch_member(scratch->path() / "info" / "attributes", "* -diff\n"); !written)
        return std::unexpected(written.error());
    // HEAD gets the commit id itself, like a detached HEAD, because the scratch repository has
    // none of the real branches. Without a commit the HEAD from init stays, which points at an
    // unborn branch.
    if (auto head = head_info(repo); head && head->commit)
        if (auto written = write_scratch_member(scratch->path() / "HEAD", *head->commit + "\n"); !written)
            return std::unexpected(written.error());
    // --git-path finds the object folder also for a linked work tree, where it belongs to the main
    // repository.
    auto objects =
        run_git_strict(repo.root, {"rev-parse", "--path-format=absolute", "--git-path", "objects"});
    if (!objects) return std::unexpected(objects.error());
    EnvPairs env = extra_env_pairs(extra);
    env.emplace_back("GIT_DIR", scratch->path().string());
    env.emplace_back("GIT_WORK_TREE", repo.root.string());
    env.emplace_back("GIT_OBJECT_DIRECTORY", git_output_trimmed(objects->out));
    auto again = run_git_strict_env(repo.root, args, std::nullopt, env);
    if (!again) return std::unexpected(again.error());
    // The binary form covers file contents only. If other parts of the output are still not UTF-8,
    // the call fails rather than return altered text.
    if (!app::is_valid_utf8(again->out))
        return std::unexpected(
            vcs_error("Git produced a non-UTF-8 binary patch", VcsErrorKind::InvalidInput));
    return std::move(again->out);
}

// One index entry as text, ready to be fed back to update-index. The stage is 0 for a normal entry
// and 1 to 3 for the sides of a conflict, so a path can have up to three.
struct StagedEntryLine {
    std::string mode;
    std::string oid;
    std::string stage;
};

// `ls-files --stage -z` of the paths: every entry of each path, all stages.
Result<std::map<std::string, std::vector<StagedEntryLine>>> staged_entries_of(
    const RepoHandle& repo, const std::vector<std::string>& paths) {
    std::map<std::string, std::vector<StagedEntryLine>> entries;
    if (paths.empty()) return entries;
    std::vector<std::string> args = {"--literal-pathspecs", "ls-files", "--stage", "-z", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    auto output = run_git_strict(repo.root, args);
    if (!output) return std::unexpected(output.error());
    for (const auto& piece : nul_separated(output->out)) {
        // A record is mode, space, object id, space, stage, tab, path. Cutting at the first tab
        // keeps spaces and tabs in the path out of the search, and the first and last space before
        // it then enclose the id.
        auto tab = piece.find('\t');
        if (tab == std::string::npos) continue;
        std::string_view head = std::string_view(piece).substr(0, tab);
        auto first = head.find(' ');
        auto second = head.rfind(' ');
        if (first == std::string_view::npos || second == first) continue;
        entries[piece.substr(tab + 1)].push_back({std::string(head.substr(0, first)),
                                                  std::string(head.substr(first + 1, second - first - 1)),
                                                  std::string(head.substr(second + 1))});
    }
    return entries;
}

// Puts the index entries of `paths` back as `before` had them (a path it lacks leaves the index).
Result<void> restore_index_entries(const RepoHandle& repo, const std::vector<std::string>& paths,
                                   const std::map<std::string, std::vector<StagedEntryLine>>& before) {
    if (paths.empty()) return {};
    auto format = run_git_strict(repo.root, {"rev-parse", "--show-object-format"});
    if (!format) return std::unexpected(format.error());
    // The removal record needs an id of the repository's own length: 64 hex digits for sha256,
    // otherwise 40.
    std::string zero(git_output_trimmed(format->out) == "sha256" ? 64 : 40, '0');
    std::string input;
    for (const auto& path : paths) {
        // Mode 0 removes the path's entries, so nothing the merge left survives beside the saved
        // ones. A path with one saved entry gives two records, a path missing from `before` only
        // the removal. The NUL is appended as a char, because inside a string literal it would end
        // the text and be lost.
        input += "0 " + zero + "\t" + path + '\0';
        if (auto found = before.find(path); found != before.end())
            for (const auto& entry : found->second)
                input += entry.mode + " " + entry.oid + " " + entry.stage + "\t" + path + '\0';
    }
    auto restored = run_git_strict(repo.root, {"update-index", "-z", "--index-info"}, input);
    if (!restored) return std::unexpected(restored.error());
    return {};
}

}  // namespace

Result<TempIndex> TempIndex::create(const RepoHandle& repo, std::atomic<std::uint64_t>& counter) {
    // A name someone else holds (a file left behind, or planted) is never opened or reused.
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path path = repo.git_dir / ("tarnwick-index-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter.fetch_add(1)));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only the name is reserved here. An empty file is no valid index, so the first git run on
        // it has to write the index whole, as read-tree does.
        if (fd >= 0) {
            ::close(fd);
            return TempIndex(std::move(path));
        }
        if (errno != EEXIST)
            return std::unexpected(scratch_io_failure(std::error_code(errno, std::generic_category())));
    }
    return std::unexpected(
        vcs_error("no free temporary index name in " + repo.git_dir.string(), VcsErrorKind::AlreadyExists));
}

// A git run that was killed can leave its lock file beside the index, so that goes too. An empty
// path marks a guard that was moved from.
TempIndex::~TempIndex() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    ::unlink((path_.string() + ".lock").c_str());
}

ExtraEnv TempIndex::env() const {
    return std::pair<std::string, std::string>("GIT_INDEX_FILE", path_.string());
}

// Starts at 0 like temp_index_diff's counter and feeds the same name pattern, so both can arrive
// at one name; create then gets EEXIST and tries the next number.
std::atomic<std::uint64_t>& temp_index_counter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

nlohmann::ordered_json to_json(const ApplyOutcome& outcome) {
    nlohmann::ordered_json out;
    auto applied = nlohmann::ordered_json::array();
    for (const auto& path : outcome.applied) applied.push_back(app::to_valid_utf8(path));
    out["applied"] = std::move(applied);
    out["conflicts"] = outcome.conflicts;
    return out;
}

// The arguments may run twice, so they should only read, as a diff does.
Result<std::string> git_patch_text(const RepoHandle& repo, const std::vector<std::string>& args,
                                   const ExtraEnv& extra) {
    auto output = run_git_strict_env(repo.root, args, std::nullopt, extra_env_pairs(extra));
    if (!output) return std::unexpected(output.error());
    if (app::is_valid_utf8(output->out)) return std::move(output->out);
    return patch_text_in_scratch(repo, args, extra);
}

// `base` has to bring its own "--" at the end, or a path that starts with a dash would be read as
// an option.
Result<void> run_git_on_paths(const RepoHandle& repo, std::vector<std::string> base,
                              const std::vector<std::string>& paths, const ExtraEnv& extra) {
    if (paths.empty()) return {};
    base.insert(base.end(), paths.begin(), paths.end());
    auto output = run_git_strict_env(repo.root, base, std::nullopt, extra_env_pairs(extra));
    if (!output) return std::unexpected(output.error());
    return {};
}

Result<TempIndexDiff> temp_index_diff(const RepoHandle& repo, const std::vector<std::string>& paths,
                                      bool reverse, bool detect_renames) {
    // Refused here because run_git_on_paths does nothing for an empty list, and the result would
    // be an empty patch.
    if (paths.empty()) return std::unexpected(vcs_error("no files selected", VcsErrorKind::InvalidInput));
    auto index = TempIndex::create(repo, temp_index_diff_counter);
    if (!index) return std::unexpected(index.error());
    EnvPairs env = extra_env_pairs(index->env());
    auto born = head_is_born(repo);
    if (!born) return std::unexpected(born.error());
    // Starting from HEAD's tree keeps whatever the user has staged out of the patch. Before the
    // first commit there is no HEAD to read, so the index starts empty.
    std::vector<std::string> read_tree = {"read-tree", *born ? "HEAD" : "--empty"};
    if (auto read = run_git_strict_env(repo.root, read_tree, std::nullopt, env); !read)
        return std::unexpected(read.error());
    // -A also records deletions, so a selected tracked file that is gone from disk appears as
    // deleted. The new blobs go into the real object store; only the index is separate.
    if (auto added = run_git_on_paths(repo, {"--literal-pathspecs", "add", "-A", "--"}, paths, index->env());
        !added)
        return std::unexpected(added.error());
    // --binary with --full-index makes binary changes applicable. The color, external diff and
    // textconv switches keep the user's configuration from changing text that git apply has to
    // read.
    std::vector<std::string> diff = {
        "diff",       "--cached",      "--binary",     "--full-index", detect_renames ? "-M" : "--no-renames",
        "--no-color", "--no-ext-diff", "--no-textconv"};
    if (reverse) diff.emplace_back("-R");
    auto patch = git_patch_text(repo, diff, index->env());
    if (!patch) return std::unexpected(patch.error());
    // This run has neither -R nor rename detection, so `reverse` and `detect_renames` affect the
    // patch alone, and a rename is listed as a deletion and an addition.
    auto names = run_git_strict_env(repo.root, {"diff", "--cached", "--name-status", "-z", "--no-renames"},
                                    std::nullopt, env);
    if (!names) return std::unexpected(names.error());
    return TempIndexDiff{std::move(*patch), parse_name_status(app::to_valid_utf8(names->out))};
}

Result<ApplyOutcome> apply_patch_to_worktree(const RepoHandle& repo, std::string_view patch_text) {
    auto patch = normalize_patch_text(patch_text);
    if (!patch) return std::unexpected(patch.error());
    ApplyOutcome outcome;
    std::vector<std::string> renamed_from;
    for (auto& file : parse_patch_files(*patch)) {
        outcome.applied.push_back(file.path);
        // A rename changes the old path's index entry as well, so that entry has to be saved and
        // restored too.
        if (file.old_path) renamed_from.push_back(*file.old_path);
    }
    // --check changes nothing. A patch that does not fit is an expected outcome that leads to the
    // three-way road, so only a git that could not be run is an error here.
    auto check = run_git(repo.root, {"apply", "--check", "--binary", "-"}, *patch);
    if (!check) return std::unexpected(check.error());
    if (check->success()) {
        auto applied = run_git_strict(repo.root, {"apply", "--binary", "-"}, *patch);
        if (!applied) return std::unexpected(applied.error());
        return outcome;
    }
    // The three-way apply stages what merges; the user's own entries of those paths are put back.
    std::vector<std::string> touched = outcome.applied;
    touched.insert(touched.end(), renamed_from.begin(), renamed_from.end());
    // Has to be read before the three-way apply, which replaces these entries.
    auto before = staged_entries_of(repo, touched);
    if (!before) return std::unexpected(before.error());
    std::vector<std::string> args = {"apply", "--3way", "--binary", "-"};
    auto merged = run_git(repo.root, args, *patch);
    if (!merged) return std::unexpected(merged.error());
    auto unmerged = run_git_strict(repo.root, {"diff", "--name-only", "--diff-filter=U", "-z"});
    if (!unmerged) return std::unexpected(unmerged.error());
    outcome.conflicts = nul_separated(app::to_valid_utf8(unmerged->out));
    // A three-way apply that leaves conflicts exits with a failure code, so that code is an error
    // only when no path is unmerged.
    if (!merged->success() && outcome.conflicts.empty())
        return std::unexpected(classify_git_failure({"apply"}, merged->err, merged->out, merged->code));
    std::set<std::string> conflicted(outcome.conflicts.begin(), outcome.conflicts.end());
    // After a three-way apply, applied names only the files not left in conflict.
    std::erase_if(outcome.applied, [&](const std::string& path) { return conflicted.contains(path); });
    // Conflicted paths are left out because their conflict stages must stay for the user to
    // resolve. Each other path is taken once, even if it is the old name of one file and the new
    // name of another.
    std::vector<std::string> restore;
    for (const auto& path : touched)
        if (!conflicted.contains(path) && std::find(restore.begin(), restore.end(), path) == restore.end())
            restore.push_back(path);
    if (auto restored = restore_index_entries(repo, restore, *before); !restored)
        return std::unexpected(restored.error());
    return outcome;
}

Result<void> write_index_blob(const RepoHandle& repo, std::string_view path, std::string_view content,
                              const ExtraEnv& extra) {
    EnvPairs env = extra_env_pairs(extra);
    auto listed =
        run_git_strict_env(repo.root, {"--literal-pathspecs", "ls-files", "--stage", "--", std::string(path)},
                           std::nullopt, env);
    if (!listed) return std::unexpected(listed.error());
    std::string mode = "100644";
    {
        // The first word of the listing is the mode, so an entry with 100755 stays executable. An
        // empty listing leaves the default.
        std::string_view out = listed->out;
        auto start = out.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos) {
            auto end = out.find_first_of(" \t\r\n", start);
            mode = std::string(out.substr(start, end - start));
        }
    }
    // Without --path no filters run, so the bytes are stored as given, line endings included. The
    // index plays no part in this step, so `env` is not passed.
    auto hashed = run_git_strict(repo.root, {"hash-object", "-w", "--stdin"}, content);
    if (!hashed) return std::unexpected(hashed.error());
    // --add is what lets update-index take a path the index does not have yet.
    auto updated = run_git_strict_env(
        repo.root,
        {"update-index", "--add", "--cacheinfo", mode, git_output_trimmed(hashed->out), std::string(path)},
        std::nullopt, env);
    if (!updated) return std::unexpected(updated.error());
    return {};
}

}  // namespace tarnwick::vcs
