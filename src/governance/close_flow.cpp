/*
 * Closes a delivered task on its branch: validates the tree, commits only what the engine says the
 * task owns, pushes, makes a proposal, writes a closure record and then marks the task done.
 * close_delivered_task checks the recorded engine and binds the real operations, close_on_lane
 * derives the lane and messages from the branch name, and run_close_chain does the work through
 * the callbacks it is handed. Up to the commit a failure is answered with its own error. From the
 * commit on nothing is rolled back, and the error names the step that stopped together with the
 * commit and proposal reached so far. The wildcard code decides which changed paths belong to the
 * task.
 */
#include "governance/close_flow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <variant>

#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "core/utf8.h"
#include "engine/driver.h"
#include "engine/engine_record.h"
#include "git/delivery_checks.h"
#include "git/flows.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/status.h"
#include "publishing/proposals.h"

namespace tarnwick::governance {

namespace {

// --- Wildcard patterns ---

std::u32string code_points(std::string_view text) {
    // Matching works on code points so that '?' or a bracket set takes a whole character: "é" is
    // two bytes in UTF-8 but one element here. The loop ends only because each decoded unit has a
    // length of at least one.
    std::u32string out;
    while (!text.empty()) {
        const auto unit = app::decode_utf8(text);
        out.push_back(unit.code_point);
        text.remove_prefix(unit.length);
    }
    return out;
}

// A '*' in a pattern; wildcard_match gives it zero or more characters.
struct AnyRun {};
struct AnyOne {};
// A bracket set. Both ends of a range belong to it, and negation applies to the set as a whole,
// not to single ranges.
struct OneOf {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // a lone character is a range of one
    bool matches(char32_t c) const {
        bool in = false;
        for (const auto& [low, high] : ranges) in = in || (low <= c && c <= high);
        return in != negated;
    }
};
using Token = std::variant<char32_t, AnyRun, AnyOne, OneOf>;

// Cuts a pattern into tokens. A '[' opens a set only when a ']' follows somewhere, otherwise it is
// a literal character. The first ']' closes the set, and a backslash has no special meaning.
std::vector<Token> tokens_of(const std::u32string& pattern) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        if (c == U'*') {
            tokens.emplace_back(AnyRun{});
        } else if (c == U'?') {
            tokens.emplace_back(AnyOne{});
        } else if (c == U'[' && pattern.find(U']', i + 1) != std::u32string::npos) {
            const std::size_t close = pattern.find(U']', i + 1);
            OneOf set;
            std::size_t at = i + 1;
            if (at < close && (pattern[at] == U'!' || pattern[at] == U'^')) {
                set.negated = true;
                ++at;
            }
            while (at < close) {
                // A range needs a character after the '-' and before the ']'. "[a-cx]" gives the
                // ranges a to c and x to x, while in "[a-]" the test fails and both 'a' and '-'
                // stand for themselves.
                if (at + 2 < close && pattern[at + 1] == U'-') {
                    set.ranges.emplace_back(pattern[at], pattern[at + 2]);
                    at += 3;
                } else {
                    set.ranges.emplace_back(pattern[at], pattern[at]);
                    ++at;
                }
            }
            // "[]" names no character, so it matches none.
            if (close == i + 1) set.negated = false;
            tokens.emplace_back(std::move(set));
            // The loop's own increment then steps past the ']'.
            i = close;
        } else {
            tokens.emplace_back(c);
        }
    }
    return tokens;
}

// A run answers false here; wildcard_match handles runs before it asks about a single character.
bool token_matches(const Token& token, char32_t c) {
    if (const auto* literal = std::get_if<char32_t>(&token)) return *literal == c;
    if (std::holds_alternative<AnyOne>(token)) return true;
    if (const auto* set = std::get_if<OneOf>(&token)) return set->matches(c);
    return false;
}

// Every token takes one character but a run, which takes any number: the last run met is widened
// one character at a time when the rest fails.
bool wildcard_match(const std::vector<Token>& tokens, const std::u32string& path) {
    std::size_t p = 0, s = 0;
    std::optional<std::size_t> run;
    std::size_t resume = 0;
    while (s < path.size()) {
        if (p < tokens.size() && std::holds_alternative<AnyRun>(tokens[p])) {
            run = p++;
            resume = s;
        } else if (p < tokens.size() && token_matches(tokens[p], path[s])) {
            ++p;
            ++s;
        } else if (run) {
            p = *run + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < tokens.size() && std::holds_alternative<AnyRun>(tokens[p])) ++p;
    return p == tokens.size();
}

// --- The chain ---

AppError stopped(std::string_view step, std::string message, const std::optional<std::string>& commit,
                 const std::optional<std::string>& proposal) {
    return errors::close_stopped(std::string(step), std::move(message), commit, proposal);
}

// The link itself is looked at, so a dangling symbolic link still counts as present. A file
// deleted from the tree but still in the index is not gone: its deletion has yet to be staged.
// Literal pathspecs keep a name containing '*' or '[' from matching other files.
bool gone_from_tree_and_index(const fs::path& root, const std::string& path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(root / path, ec))) return false;
    return !git::git_exits_zero(root, {"--literal-pathspecs", "ls-files", "--error-unmatch", "--", path});
}

// The regular file test is needed because a folder can pass the execute check too. A path that
// cannot be examined counts as not executable.
bool executable_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// The commit is null when the close had nothing to commit. The done value is either the hash of
// the done commit or the kAlreadyDone text.
nlohmann::ordered_json to_json(const CloseResult& result) {
    return {
        {"branch", result.branch},
        {"commit", result.commit ? nlohmann::ordered_json(*result.commit) : nlohmann::ordered_json(nullptr)},
        {"proposal", result.proposal},
        {"record", result.record},
        {"done", result.done}};
}

bool path_matches_pattern(std::string_view pattern, std::string_view path) {
    if (pattern == path) return true;
    if (pattern.ends_with("/**")) {
        return path == pattern.substr(0, pattern.size() - 3) ||
               path.starts_with(pattern.substr(0, pattern.size() - 2));
    }
    if (pattern.find_first_of("*?[") == std::string_view::npos) return false;
    return wildcard_match(tokens_of(code_points(pattern)), code_points(path));
}

// Lane "core" and task "T-7" give "core: close T-7  [T-7]", with two spaces before the bracket.
std::string close_message(std::string_view lane, std::string_view task_id) {
    return std::string(lane) + ": close " + std::string(task_id) + "  [" + std::string(task_id) + "]";
}

std::string done_message(std::string_view task_id) {
    return "gov: " + std::string(task_id) + " -> done  [" + std::string(task_id) + "]";
}

// The order matters: what can refuse the close (validations, whitespace, ownership) comes before
// staging, so a refusal makes no commit and pushes nothing. The lock is held until the return, so
// the engine, propose and write_record callbacks run under it as well and must not take it again.
Result<CloseResult> run_close_chain(const fs::path& root, const CloseContext& context) {
    // Not re-entrant: the git commands below run without taking it again.
    auto lock = git::repo_lock(root);
    std::lock_guard held(*lock);

    // Filled only with steps that ran, and a non-zero code returns at once, so the entries that
    // reach the closure record all carry zero.
    std::vector<Validation> validations;
    for (const auto step : {EngineStep::check, EngineStep::test, EngineStep::index}) {
        auto ran = context.engine(root, step);
        validations.push_back({std::string(engine_step_name(step)), ran.exit_code});
        if (ran.exit_code != 0)
            return std::unexpected(errors::close_validation_failed(std::string(engine_step_name(step)),
                                                                   ran.exit_code, ran.output));
    }
    auto whitespace =
        TRY(git::run_git_capture(root, {"diff", "--check"}, "checking the diff for whitespace errors"));
    validations.push_back({"diff", whitespace.code});
    if (whitespace.code != 0)
        return std::unexpected(errors::close_validation_failed("diff", whitespace.code, whitespace.text));

    // Asked after the index step, and not added to the validations. Without a list from the
    // engine, only the spec index file counts as owned.
    auto owned = context.engine(root, EngineStep::owned);
    if (owned.exit_code != 0)
        return std::unexpected(errors::close_validation_failed("owned", owned.exit_code, owned.output));
    auto patterns = owned.owned_resources.value_or(std::vector<std::string>{});
    patterns.emplace_back(kSpecIndexFile);

    const auto changed = TRY(git::changed_relative_paths(root));
    std::vector<std::string> own, foreign;
    for (const auto& path : changed) {
        const bool mine =
            std::ranges::any_of(patterns, [&](const auto& p) { return path_matches_pattern(p, path); });
        (mine ? own : foreign).push_back(path);
    }
    // One foreign path refuses the whole close. The commit below takes whatever is in the index,
    // so going on could carry somebody else's change into it.
    if (!foreign.empty()) return std::unexpected(errors::close_foreign_changes(std::move(foreign)));

    // Remembers what this loop added, so that a failed add can take those paths out of the index
    // again.
    std::vector<std::string> staged;
    for (const auto& path : own) {
        // The old side of a rename already staged is in neither the tree nor the index: nothing to add.
        if (gone_from_tree_and_index(root, path)) continue;
        if (auto added = git::git_add_file(root, path); !added) {
            for (const auto& back : staged)
                ignore_failure(git::unstage_file(root, back),
                               "putting back what was staged is best effort; the failure of the add is what "
                               "is answered");
            return std::unexpected(errors::git_error(
                added.error().message() +
                "\nwhat had been staged before it was unstaged again: " + app::joined(staged, ", ")));
        }
        staged.push_back(path);
    }

    // Stays empty when the index holds no change, for example when an earlier close committed and
    // then stopped at the push. The chain still goes on to push and propose in that case.
    std::optional<std::string> commit;
    if (TRY(git::index_has_staged_changes(root))) {
        auto committed = git::git_commit(root, context.close_message);
        // HEAD is read only after a successful commit; a failed commit passes its error on, so the
        // one check below covers both.
        auto head =
            committed ? git::head_commit(root) : Result<std::string>(std::unexpected(committed.error()));
        if (!head)
            return std::unexpected(stopped("commit", head.error().message(), std::nullopt, std::nullopt));
        commit = *head;
    }
    if (auto pushed = git::push_branch(root, context.branch); !pushed)
        return std::unexpected(stopped("push", pushed.error().message(), commit, std::nullopt));
    auto proposal = context.propose(root);
    if (!proposal)
        return std::unexpected(stopped("proposal", proposal.error().message(), commit, std::nullopt));

    // Written before the done step, so the proposal is on record even if marking the task done
    // fails. An empty done field marks that intermediate state.
    ClosureRecord record{.thread_id = context.thread_id,
                         .task_id = context.task_id,
                         .root = root.string(),
                         .branch = context.branch,
                         .commit = commit,
                         .proposal = *proposal,
                         .engine_path = context.engine_path,
                         .engine_version = context.engine_version,
                         .validations = std::move(validations),
                         .at = app::current_utc_stamp(),
                         .done = std::nullopt};
    if (auto written = context.write_record(context.record_path, record); !written)
        return std::unexpected(
            stopped("record", written.error().message() + "\nthe proposal tool had said:\n" + *proposal,
                    commit, *proposal));

    auto done_step = context.engine(root, EngineStep::done);
    if (done_step.exit_code != 0)
        return std::unexpected(stopped("done", done_step.output, commit, *proposal));
    // Kept when the engine reports no status or no change; then there is no second commit or push.
    // Otherwise the changed status file goes into a commit of its own, pushed to the same branch,
    // and its hash replaces this text.
    std::string done(kAlreadyDone);
    if (done_step.status && done_step.status->changed) {
        auto added = git::git_add_file(root, done_step.status->file);
        auto committed = added ? git::git_commit(root, context.done_message) : added;
        auto head =
            committed ? git::head_commit(root) : Result<std::string>(std::unexpected(committed.error()));
        if (!head) return std::unexpected(stopped("doneCommit", head.error().message(), commit, *proposal));
        if (auto pushed = git::push_branch(root, context.branch); !pushed)
            return std::unexpected(stopped("donePush", pushed.error().message(), commit, *proposal));
        done = *head;
    }

    // Writes the same record again, now with the done value. By this point the work is committed
    // and pushed, so a failure here is logged and the close still succeeds.
    record.done = done;
    if (auto completed = context.write_record(context.record_path, record); !completed)
        app::log_error("[close] the record at " + context.record_path.string() +
                       " could not be completed with the done: " + completed.error().message());
    return CloseResult{.branch = context.branch,
                       .commit = commit,
                       .proposal = *proposal,
                       .record = context.record_path.string(),
                       .done = std::move(done)};
}

Result<CloseResult> close_on_lane(const fs::path& root, std::string_view thread_id, std::string_view task_id,
                                  const CloseOperations& operations) {
    const std::string branch = TRY(git::current_branch(root));
    // The lane is the text before the first slash: "core/fix/x" gives "core". A branch with no
    // slash, with nothing before the first one ("/x") or with nothing after it ("core/") is
    // refused.
    const auto slash = branch.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == branch.size())
        return std::unexpected(errors::close_branch_without_lane(branch));
    const std::string lane = branch.substr(0, slash);
    return run_close_chain(root, {.branch = branch,
                                  .close_message = close_message(lane, task_id),
                                  .done_message = done_message(task_id),
                                  .thread_id = std::string(thread_id),
                                  .task_id = std::string(task_id),
                                  .record_path = operations.record_path,
                                  .engine_path = operations.engine_path,
                                  .engine_version = operations.engine_version,
                                  .engine = operations.engine,
                                  .propose = operations.propose,
                                  .write_record = operations.write_record});
}

Result<CloseResult> close_delivered_task(const fs::path& root, std::string_view thread_id,
                                         std::string_view task_id) {
    const auto found = TRY(read_engine_record(thread_id));
    if (!found)
        return std::unexpected(errors::close_engine_unresolved(std::nullopt, std::nullopt, std::nullopt));
    const auto& record = *found;
    // The file is tested again now, since it may have been moved or lost its execute permission
    // after the record was written.
    if (!record.resolved || !record.path || !executable_file(*record.path))
        return std::unexpected(
            errors::close_engine_unresolved(record.profile, record.searched, record.resolved_at));
    // A missing version is refused as too old, because the minimum cannot be shown to be met.
    if (!record.version)
        return std::unexpected(errors::engine_too_old("unknown", std::string(kCloseMinimum)));
    if (!version_at_least(*record.version, kCloseMinimum))
        return std::unexpected(errors::engine_too_old(*record.version, std::string(kCloseMinimum)));

    // Started from its argument vector whatever its name: no command interpreter reads the task id.
    const EngineInvocation engine{.program = *record.path, .leading = {}};
    const fs::path record_path = TRY(closure_record_path(thread_id, task_id));
    // An owned copy for the engine callback, which captures it and the invocation by value and so
    // does not depend on the caller's view.
    const std::string task(task_id);
    return close_on_lane(
        root, thread_id, task_id,
        {.engine = [engine, task](const fs::path& folder,
                                  EngineStep step) { return run_engine_step(engine, task, folder, step); },
         .propose = [](const fs::path& folder) { return publishing::open_pull_request(folder); },
         .write_record = write_closure_record,
         .record_path = record_path,
         .engine_path = *record.path,
         .engine_version = record.version});
}

}  // namespace tarnwick::governance
