/*
 * Makes commits and takes the latest one back by running git, with libgit2 used for reading. A
 * plain commit uses the repository's own index. One that stages, unstages or takes chosen hunks is
 * prepared in a temporary copy of the index, passed to git through GIT_INDEX_FILE, and the real
 * entries of those files are brought along after the commit. undo_last_commit checks what HEAD is
 * before it moves or deletes the ref, and returns the message of the undone commit.
 */
#include "vcs/status/commit.h"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <vector>

#include "core/error_log.h"
#include "core/utf8.h"
#include "vcs/diff/file_versions.h"
#include "vcs/diff/line_diff.h"
#include "vcs/history/revisions.h"
#include "vcs/status/staging.h"

namespace tarnwick::vcs {
namespace {

AppError commit_invalid(std::string message) {
    return vcs_error(std::move(message), VcsErrorKind::InvalidInput);
}

Result<std::string> commit_head_commit_id(const RepoHandle& repo) {
    auto reader = repo.open_reader();
    git_oid id;
    // Follows HEAD through the branch it names to the commit. On a branch without commits this
    // fails, which is reported as the reader's error.
    if (git_reference_name_to_id(&id, reader.get(), "HEAD") != 0) return std::unexpected(reader_error());
    return oid_hex(id);
}

// Cuts whitespace at the end only. The cast is needed because std::isspace is undefined for
// negative values, which bytes of UTF-8 text can be where char is signed.
std::string commit_trim_end(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

}  // namespace

Result<std::vector<std::string>> commit_arguments(std::string_view message, const CommitOptions& options) {
    // With the whitespace cleanup git keeps lines that start with #, which its default cleanup for
    // edited messages would drop as comments.
    std::vector<std::string> args{"commit", "-q", "--cleanup=whitespace"};
    if (options.amend) args.push_back("--amend");
    if (options.sign_off) args.push_back("--signoff");
    if (!options.run_hooks) args.push_back("--no-verify");
    if (options.author) {
        // A blank author is treated as not given, so git falls back to the configured one.
        auto author = app::trim_unicode_space(*options.author);
        if (!author.empty()) args.push_back("--author=" + std::string(author));
    }
    const bool empty = app::trim_unicode_space(message).empty();
    // A blank message while amending keeps the old message; without amend it is an error.
    // Otherwise the message goes through stdin, and the closing "-" is what commit_changes looks
    // for to know that it must supply it.
    if (empty && options.amend) {
        args.push_back("--no-edit");
    } else if (empty) {
        return std::unexpected(commit_invalid("commit message is empty"));
    } else {
        args.push_back("-F");
        args.push_back("-");
    }
    return args;
}

namespace {

// Together with the process id it makes the file name unique: two commits at once in process 4242
// get tarnwick-index-4242-0 and tarnwick-index-4242-1.
std::atomic<std::uint32_t> commit_index_counter{0};

// The temporary index of one commit that stages, unstages or takes chosen changes: made with O_EXCL
// as a copy of the repository's index (absent when it has none), removed with git's lock file
// beside it however the commit ends.
class CommitTemporaryIndex {
public:
    ~CommitTemporaryIndex() {
        if (path_.empty()) return;
        // The overloads taking an error code do not throw on a file system error, which a
        // destructor must not do; a file that is already gone is no error either.
        std::error_code ec;
        fs::remove(path_, ec);
        fs::remove(fs::path(path_.string() + ".lock"), ec);
    }

    Result<void> create(const RepoHandle& repo) {
        path_ = repo.git_dir / ("tarnwick-index-" + std::to_string(::getpid()) + "-" +
                                std::to_string(commit_index_counter.fetch_add(1)));
        std::error_code ec;
        const fs::path source = repo.git_dir / "index";
        if (!fs::exists(source, ec)) {
            // git makes it; a leftover of another process under this name is not reused.
            if (fs::exists(path_, ec))
                return std::unexpected(
                    vcs_error(path_.string() + " already exists", VcsErrorKind::AlreadyExists));
            return {};
        }
        // Copied a piece at a time: an index of a large repository is hundreds of megabytes.
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        // O_NONBLOCK keeps the open from hanging on a named pipe, and the check of the file type
        // then refuses whatever is not a regular file.
        if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (in >= 0) ::close(in);
            return std::unexpected(vcs_error("could not read " + source.string(), VcsErrorKind::Io));
        }
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Taken before the close, which could overwrite errno.
            const auto error = from_system_error(std::error_code(errno, std::generic_category()));
            ::close(in);
            path_.clear();  // not ours: never removed
            return std::unexpected(error);
        }
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                ::close(in);
                ::close(fd);
                return std::unexpected(vcs_error("could not read " + source.string(), VcsErrorKind::Io));
            }
            if (got == 0) break;
            // write may take less than it was given: of 65536 bytes read, a first write of 40000
            // leaves 25536 for the next turn. A result of zero counts as a failure, or the loop
            // might never end.
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(got)) {
                const ssize_t n = ::write(fd, buffer.data() + done, static_cast<std::size_t>(got) - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    const auto error = from_system_error(std::error_code(errno, std::generic_category()));
                    ::close(in);
                    ::close(fd);
                    return std::unexpected(error);
                }
                done += static_cast<std::size_t>(n);
            }
        }
        ::close(in);
        // Some file systems report a failed write only at close, and a cut-off index must not be
        // used. After a failure here the destructor still removes the copy, as path_ is set.
        if (::close(fd) != 0)
            return std::unexpected(from_system_error(std::error_code(errno, std::generic_category())));
        return {};
    }

    // Every git run that prepares or makes the commit must get this; one without it would work on
    // the real index.
    EnvPairs env() const { return {{"GIT_INDEX_FILE", path_.string()}}; }

private:
    fs::path path_;
};

// Writes the bytes as the file's entry of the index that `env` names, keeping its mode.
Result<void> commit_write_index_entry(const RepoHandle& repo, const std::string& relative,
                                      const std::string& bytes, const EnvPairs& env) {
    // Stores the bytes as a blob exactly as given: without a path, hash-object applies no filters
    // or line ending conversion.
    auto stored = run_git_strict_env(repo.root, {"hash-object", "-w", "--stdin"}, bytes, env);
    if (!stored) return std::unexpected(stored.error());
    const std::string id(app::trim_unicode_space(stored->out));
    auto staged = run_git_strict_env(
        repo.root, {"--literal-pathspecs", "ls-files", "--stage", "-z", "--", relative}, std::nullopt, env);
    if (!staged) return std::unexpected(staged.error());
    // The mode is the text before the first space: "100755 <id> 0" and the path give "100755", so
    // an executable file stays one. A file without an entry gives no output and gets the plain
    // file mode.
    std::string mode = "100644";
    if (auto space = staged->out.find(' '); space != std::string::npos && space > 0)
        mode = staged->out.substr(0, space);
    // Sets the entry straight from mode, id and path without reading the work tree, so changes
    // that were not chosen stay out. --add allows a path the index does not have yet.
    auto updated = run_git_strict_env(
        repo.root, {"update-index", "--add", "--cacheinfo", mode + "," + id + "," + relative}, std::nullopt,
        env);
    if (!updated) return std::unexpected(updated.error());
    return {};
}

// One file's chosen changes written into the temporary index.
Result<std::string> commit_stage_chosen(const RepoHandle& repo, const PartialCommitFile& file,
                                        const EncodingOf& encoding_of, const EnvPairs& env) {
    auto relative = repo_relative(repo, fs::path(file.path));
    if (!relative) return std::unexpected(relative.error());
    auto head = read_file_at(repo, *relative, "HEAD");
    if (!head) return std::unexpected(head.error());
    if (!*head)
        return std::unexpected(
            commit_invalid(*relative + ": only changes of a file in HEAD can be committed partially"));
    auto work = read_work_tree_file(repo, *relative);
    if (!work) return std::unexpected(work.error());
    const fs::path absolute =
        fs::path(file.path).is_absolute() ? fs::path(file.path) : repo_join(repo, *relative);
    // The caller's choice of encoding comes first; without one it is detected from the content in
    // HEAD, the side the result is built on.
    const TextEncoding encoding = encoding_of ? encoding_of(absolute) : detect_file_encoding(**head);
    // A NUL byte marks a file as binary, except in UTF-16, where plain Latin text is full of them.
    if (!encoding.is_utf16() &&
        ((*head)->find('\0') != std::string::npos || work->find('\0') != std::string::npos))
        return std::unexpected(commit_invalid(*relative + ": binary files cannot be committed partially"));
    // The byte order mark is written back only if HEAD had one and it matches the encoding in use,
    // so a partial commit does not add a mark.
    auto mark = bom_encoding(**head);
    const bool with_bom = mark && *mark == encoding;
    const std::string head_text = decode_file_text(**head, encoding);
    const std::string work_text = decode_file_text(*work, encoding);
    const auto changes = diff_hunks(head_text, work_text);
    std::set<std::size_t> selected;
    // The hunks were picked from an earlier diff, so each must match the fresh one in all four
    // numbers. If a line was added above a hunk picked at start 10, it now starts at 11 and the
    // commit is refused instead of taking the wrong lines. A hunk listed twice is selected once.
    for (const auto& wanted : file.hunks) {
        std::size_t i = 0;
        while (i < changes.size() &&
               !(changes[i].start == wanted.start && changes[i].lines == wanted.lines &&
                 changes[i].old_start == wanted.old_start && changes[i].old_lines == wanted.old_lines))
            ++i;
        if (i == changes.size())
            return std::unexpected(commit_invalid(*relative + " changed on disk; review its changes again"));
        selected.insert(i);
    }
    // Puts the entry back to HEAD first, so that the mode read by commit_write_index_entry is
    // HEAD's and not that of an earlier staging.
    auto reset = run_git_strict_env(
        repo.root, {"--literal-pathspecs", "reset", "-q", "HEAD", "--", *relative}, std::nullopt, env);
    if (!reset) return std::unexpected(reset.error());
    // Starts from the text in HEAD and adds the selected hunks, leaving the others as changes in
    // the work tree.
    auto bytes = encode_file_text(apply_selected_hunks(head_text, work_text, selected), encoding, with_bom);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto written = commit_write_index_entry(repo, *relative, *bytes, env); !written)
        return std::unexpected(written.error());
    return *relative;
}

}  // namespace

// Returns the id of the new commit. Errors mean that no commit was reported as made, apart from a
// failure to read HEAD afterwards.
Result<std::string> commit_changes(const RepoHandle& repo, std::string_view message,
                                   const CommitOptions& options, const EncodingOf& encoding_of,
                                   const CommitStaging& staging) {
    auto args = commit_arguments(message, options);
    if (!args) return std::unexpected(args.error());
    // The other arguments that can come last begin with two dashes, so a lone "-" can only be the
    // one that follows -F.
    const bool on_stdin = args->back() == "-";
    const auto input = on_stdin ? std::optional<std::string_view>(message) : std::nullopt;
    // With nothing to prepare, git commits from the real index and keeps it up to date itself.
    if (options.partial.empty() && staging.empty()) {
        auto ran = run_git_strict(repo.root, *args, input);
        if (!ran) return std::unexpected(ran.error());
        return commit_head_commit_id(repo);
    }
    // The paths whose entries of the real index follow the commit once it is made.
    std::vector<std::string> paths;
    for (const auto* listed : {&staging.unstage, &staging.stage}) {
        // Done before the temporary index exists, so a path that cannot be made relative to the
        // repository stops the commit early.
        auto relative = repo_relative_all(repo, std::vector<fs::path>(listed->begin(), listed->end()));
        if (!relative) return std::unexpected(relative.error());
        paths.insert(paths.end(), relative->begin(), relative->end());
    }
    {
        // Everything happens in the copy: a failure at any step leaves the real index untouched.
        CommitTemporaryIndex index;
        if (auto made = index.create(repo); !made) return std::unexpected(made.error());
        if (!staging.unstage.empty())
            if (auto out = unstage_paths(repo, staging.unstage, index.env()); !out)
                return std::unexpected(out.error());
        if (!staging.stage.empty())
            if (auto in = stage_paths(repo, staging.stage, index.env()); !in)
                return std::unexpected(in.error());
        // Comes after whole files were staged: for a file in both lists, commit_stage_chosen
        // resets the entry and the chosen hunks win.
        for (const auto& file : options.partial) {
            auto path = commit_stage_chosen(repo, file, encoding_of, index.env());
            if (!path) return std::unexpected(path.error());
            paths.push_back(*path);
        }
        auto ran = run_git_strict_env(repo.root, *args, input, index.env());
        if (!ran) return std::unexpected(ran.error());
    }
    // The commit is made: a failure to bring the real index along is a warning, not a failure the
    // user would answer by committing again.
    std::vector<std::string> reset{"--literal-pathspecs", "reset", "-q", "HEAD", "--"};
    // Limits the reset to the files this commit treated specially. The other entries need none, as
    // the temporary index started as a copy holding the same ones.
    reset.insert(reset.end(), paths.begin(), paths.end());
    if (auto restored = run_git_strict(repo.root, reset); !restored)
        app::log_error(
            "[vcs] the commit was made, but the index entries of its staged, unstaged and partly "
            "committed files were not updated: " +
            failure_text(restored.error()));
    return commit_head_commit_id(repo);
}

// Undoes the given commit only if it is the one HEAD points to, so a request made from an outdated
// view cannot take off a newer commit.
Result<std::string> undo_last_commit(const RepoHandle& repo, std::string_view commit) {
    auto operation = repo_operation_name(repo);
    if (!operation) return std::unexpected(operation.error());
    if (*operation)
        return std::unexpected(
            commit_invalid("cannot undo a commit while a merge, rebase or cherry-pick is in progress"));
    // Filled in the block below and used after it, so that the reader is closed before git changes
    // the repository.
    std::string message;
    unsigned parents = 0;
    bool detached = false;
    {
        auto reader = repo.open_reader();
        git_repository* git = reader.get();
        git_oid head;
        if (git_reference_name_to_id(&head, git, "HEAD") != 0)
            return std::unexpected(commit_invalid("there is no commit to undo"));
        auto id = resolve_commit_id(reader, commit);
        if (!id) return std::unexpected(id.error());
        const bool same = git_oid_equal(&*id, &head);
        if (!same)
            return std::unexpected(
                commit_invalid("only the latest commit of the current branch can be undone"));
        git_commit* tip = nullptr;
        if (git_commit_lookup(&tip, git, &head) != 0) return std::unexpected(reader_error());
        // The text belongs to the commit object, so it is copied before git_commit_free, and it
        // has to be read now, while the commit is still the tip.
        const char* raw = git_commit_message_raw(tip);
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
    // A first commit is undone by deleting the branch that HEAD names; a detached HEAD names none.
    if (parents == 0 && detached)
        return std::unexpected(commit_invalid("cannot undo the initial commit on a detached HEAD"));
    // One parent or none is left here. --soft moves the branch back and keeps the index and work
    // tree, so the undone changes show up as staged. Without a parent, deleting the ref behind
    // HEAD leaves the branch with no commits, again with the files untouched.
    const std::vector<std::string> args =
        parents == 1 ? std::vector<std::string>{"reset", "-q", "--soft", "HEAD~1", "--"}
                     : std::vector<std::string>{"update-ref", "-d", "HEAD"};
    auto ran = run_git_strict(repo.root, args);
    if (!ran) return std::unexpected(ran.error());
    return message;
}

}  // namespace tarnwick::vcs
