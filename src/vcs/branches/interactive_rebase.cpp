#include "vcs/branches/interactive_rebase.h"

#include <git2.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/try.h"
#include "core/utf8.h"
#include "vcs/branches/branches.h"
#include "vcs/history/revisions.h"

namespace tarnwick::vcs {

namespace {

// The name is fixed, so a repository has one such folder and each new rebase replaces what the
// last one left.
constexpr std::string_view kWorkFolder = "tarnwick-rebase";

AppError irebase_refusal(std::string message) {
    return vcs_error(std::move(message), VcsErrorKind::InvalidInput);
}

// A reword is written as "pick" because the exec line after it sets the new message; git's own
// "reword" would open an editor. A reword without a message therefore leaves the commit's text as
// it was.
std::string_view todo_word(RebaseAction action) {
    switch (action) {
        case RebaseAction::pick:
        case RebaseAction::reword:
            return "pick";
        case RebaseAction::edit:
            return "edit";
        case RebaseAction::squash:
            return "squash";
        case RebaseAction::fixup:
            return "fixup";
        case RebaseAction::drop:
            return "drop";
    }
    return "pick";
}

bool folds_into_previous(RebaseAction action) {
    return action == RebaseAction::squash || action == RebaseAction::fixup;
}

// The trimmed message when the action honours one and it is not blank.
std::optional<std::string> honoured_message(const RebaseEntry& entry) {
    // A message on an edit, fixup or drop is ignored without an error.
    if (entry.action != RebaseAction::pick && entry.action != RebaseAction::reword &&
        entry.action != RebaseAction::squash)
        return std::nullopt;
    if (!entry.message) return std::nullopt;
    std::string_view trimmed = app::trim_unicode_space(*entry.message);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

Result<void> write_whole_file(const fs::path& file, std::string_view bytes) {
    // Cleared so that a value left by an earlier call is not reported as the cause. A stream can
    // also fail without setting errno, and EIO stands in then.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed by hand because buffered bytes may fail only when they are flushed; the destructor
    // would hide that.
    if (out) out.close();
    if (!out)
        return std::unexpected(
            from_system_error(std::error_code(errno ? errno : EIO, std::generic_category())));
    return {};
}

// The rev-list ids of the range; a merge commit refuses the whole plan.
Result<std::set<std::string>> range_commits(const RepoHandle& repo, const std::string& range) {
    // With --parents each line holds a commit followed by its parents, which shows merges without
    // a lookup for each commit.
    auto listed = TRY(run_git_strict(repo.root, {"rev-list", "--parents", "--end-of-options", range}));
    const std::string text = app::to_valid_utf8(listed.out);
    std::set<std::string> ids;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a newline. start then moves past the end of the text, which ends
        // the loop.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string_view> words;
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            std::size_t word_end = at;
            while (word_end < line.size() && line[word_end] != ' ' && line[word_end] != '\t') ++word_end;
            if (word_end > at) words.push_back(line.substr(at, word_end - at));
            at = word_end;
        }
        if (words.empty()) continue;
        // A root commit has one word, an ordinary commit two, and a merge three or more.
        if (words.size() > 2)
            return std::unexpected(
                irebase_refusal("interactive rebase of a range containing merge commits is not supported"));
        // Only the first word belongs to the range; the parent of its oldest commit lies outside.
        ids.emplace(words.front());
    }
    return ids;
}

// Each entry's commit as a full id; the reader's own text after "git: " when it names no commit.
Result<std::vector<std::string>> resolve_entries(const RepoHandle& repo,
                                                 const std::vector<RebaseEntry>& entries) {
    const Reader reader = repo.open_reader();
    if (!reader.get()) return std::unexpected(reader_error());
    std::vector<std::string> ids;
    ids.reserve(entries.size());
    for (const auto& entry : entries) {
        // A NUL would cut the text short of what the user sent.
        if (app::trim_unicode_space(entry.commit).empty() || entry.commit.starts_with('-') ||
            entry.commit.find('\0') != std::string::npos)
            return std::unexpected(irebase_refusal("invalid revision"));
        git_object* object = nullptr;
        if (git_revparse_single(&object, reader.get(), entry.commit.c_str()) != 0)
            return std::unexpected(reader_error());
        // The id is part of the object, so it is copied before the object is freed.
        const git_oid id = *git_object_id(object);
        git_object_free(object);
        git_object* commit = nullptr;
        // The id must be that of a commit itself. An annotated tag resolves to the tag object and
        // fails here, as nothing peels it.
        if (git_object_lookup(&commit, reader.get(), &id, GIT_OBJECT_COMMIT) != 0)
            return std::unexpected(reader_error());
        git_object_free(commit);
        // Order and duplicates are kept: plan_rebase_todo needs ids[i] to match entries[i], and
        // the caller finds repeats by counting.
        ids.push_back(oid_hex(id));
    }
    return ids;
}

}  // namespace

fs::path rebase_work_folder(const RepoHandle& repo) { return repo.git_dir / kWorkFolder; }

std::set<std::string> rebase_commit_set(const std::vector<std::string>& ids) {
    return {ids.begin(), ids.end()};
}

std::string shell_quote_path(std::string_view path, ShellPathStyle style) {
    std::string text = style == ShellPathStyle::windows ? app::to_valid_utf8(path) : std::string(path);
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else if (c == '\\' && style == ShellPathStyle::windows)
            word += '/';
        else
            word += c;
    }
    word += '\'';
    return word;
}

std::string shell_quote_path(const fs::path& path) {
#ifdef _WIN32
    return shell_quote_path(path.string(), ShellPathStyle::windows);
#else
    return shell_quote_path(path.native(), ShellPathStyle::posix);
#endif
}

Result<RebaseTodo> plan_rebase_todo(const std::vector<RebaseEntry>& entries,
                                    const std::vector<std::string>& ids, const fs::path& work_folder) {
    // Looks for the first entry that is kept. Drop, squash is refused, since nothing stands before
    // the squash; drop, pick, squash passes, and so does a list of drops alone.
    for (const auto& entry : entries) {
        if (entry.action == RebaseAction::drop) continue;
        if (folds_into_previous(entry.action))
            return std::unexpected(
                irebase_refusal("the first commit cannot be squashed or fixed up into a previous one"));
        break;
    }
    if (ids.size() != entries.size())
        return std::unexpected(
            irebase_refusal("the commit list does not match the commits being rebased; refresh the log"));
    RebaseTodo plan;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const RebaseEntry& entry = entries[n];
        plan.todo += std::string(todo_word(entry.action)) + " " + ids.at(n) + "\n";
        auto message = honoured_message(entry);
        if (!message) continue;
        // The message belongs after the last fold. For pick A and squash B with a message, the
        // lines are "pick A", "squash B" and an exec line that amends the combined commit from
        // msg-1.
        if (n + 1 < entries.size() && folds_into_previous(entries[n + 1].action))
            return std::unexpected(irebase_refusal(
                "set the message on the last commit of a squash group, not on the commit squashed into"));
        // A line break would end the exec line early and let the rest of the path read as a todo line.
        const fs::path file = work_folder / ("msg-" + std::to_string(n));
        if (file.native().find_first_of("\r\n") != std::string::npos)
            return std::unexpected(
                irebase_refusal("the repository's git folder path holds a line break, which a rebase todo "
                                "line cannot carry"));
        // Reading the message from a file keeps its text out of the shell. --allow-empty lets a
        // commit without changes be amended, and --no-verify skips the commit hooks that could
        // refuse it.
        plan.todo += "exec git commit --amend --allow-empty --no-verify --quiet --cleanup=strip -F " +
                     shell_quote_path(file) + "\n";
        // Names follow the entry's position and may have gaps: messages on entries 0 and 3 give
        // msg-0 and msg-3.
        plan.messages.emplace_back(file.filename().string(), std::move(*message));
    }
    return plan;
}

Result<void> interactive_rebase(const RepoHandle& repo, const std::optional<std::string>& base,
                                const std::vector<RebaseEntry>& entries, const GitCancel& cancel,
                                const std::function<void(const std::string&)>& on_line) {
    const BranchInfo before = TRY(branch_info(repo));
    // Must come before the folder is cleared, because a stopped rebase may still need the message
    // files in it.
    if (before.operation)
        return std::unexpected(
            irebase_refusal("another merge, rebase, cherry-pick or revert is in progress"));
    if (entries.empty()) return std::unexpected(irebase_refusal("no commits to rebase"));

    std::optional<std::string> onto;
    if (base) {
        std::string_view trimmed = app::trim_unicode_space(*base);
        if (trimmed.starts_with('-') || trimmed.find('\0') != std::string_view::npos)
            return std::unexpected(irebase_refusal("invalid revision"));
        if (!trimmed.empty()) onto = std::string(trimmed);
    }
    // "base..HEAD" leaves the base itself out, so an entry for it fails the comparison below.
    const std::set<std::string> range = TRY(range_commits(repo, onto ? *onto + "..HEAD" : "HEAD"));
    const std::vector<std::string> ids = TRY(resolve_entries(repo, entries));

    const std::set<std::string> named = rebase_commit_set(ids);
    // Equal sizes and full containment together mean the same commits, each named once. Entries a,
    // a, b for the range a, b give two distinct ids against three entries and are refused, as is a
    // list made before HEAD moved.
    if (named.size() != entries.size() || named.size() != range.size() ||
        !std::ranges::all_of(named, [&](const std::string& id) { return range.contains(id); }))
        return std::unexpected(
            irebase_refusal("the commit list does not match the commits being rebased; refresh the log"));

    // The whole plan is checked before the work folder is touched.
    const fs::path work = rebase_work_folder(repo);
    RebaseTodo plan = TRY(plan_rebase_todo(entries, ids, work));

    std::error_code ignored;
    // Old message files must not mix with the new ones. A failure to remove is ignored, while one
    // to create the folder is reported.
    fs::remove_all(work, ignored);
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) return std::unexpected(from_system_error(ec));
    for (const auto& [name, content] : plan.messages) TRY_VOID(write_whole_file(work / name, content));
    const fs::path todo = work / "todo";
    TRY_VOID(write_whole_file(todo, plan.todo));

    std::vector<std::string> args = {"rebase", "--interactive", "--autostash", "--no-autosquash"};
    args.push_back(onto ? *onto : "--root");
    TRY_VOID(run_git_streaming(repo.root, args, {{"GIT_SEQUENCE_EDITOR", "cp " + shell_quote_path(todo)}},
                               false, cancel, on_line));

    const BranchInfo after = TRY(branch_info(repo));
    // A stop at an edit entry still counts as an operation, and the folder stays for the exec
    // lines to come.
    if (!after.operation) fs::remove_all(work, ignored);
    return {};
}

}  // namespace tarnwick::vcs
