/*
 * Makes a chain run's worktree and, at the end of the run, shelves its record and then retires or
 * keeps the worktree. The retire functions lead into end_run_worktree, which calls
 * preserve_run_record first, because the removal that may follow takes the .drovik folder with it.
 * Copying gathers its failures in a PreservationOutcome instead of stopping, and one entry in
 * problems is enough to keep the worktree. Entries in skipped are logged but do not hold the
 * retirement back.
 */
#include "chain/chain_worktree.h"

#include <fstream>
#include <system_error>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "git/branch_names.h"
#include "git/flows.h"
#include "git/merge_state.h"
#include "git/runner.h"
#include "git/worktree.h"

namespace tarnwick::chain {

namespace {

std::vector<std::string> leftover_texts(const std::vector<git::Leftover>& leftovers) {
    std::vector<std::string> texts;
    for (const auto& leftover : leftovers) texts.push_back(leftover.text);
    return texts;
}

// The stamp of a shelf folder: the UTC time with its colons written as "-".
std::string shelf_stamp() { return app::replace_all(app::current_utc_stamp(), ":", "-"); }

// Makes a folder that did not exist before: the stamp, then the stamp with a counter.
std::optional<fs::path> create_exclusive(const fs::path& parent, const std::string& stamp,
                                         std::error_code& ec) {
    fs::create_directories(parent, ec);
    if (ec) return std::nullopt;
    for (int counter = 0; counter < 1000; ++counter) {
        const auto candidate = parent / (counter == 0 ? stamp : stamp + "-" + std::to_string(counter));
        // create_directory answers true only when it made the folder itself; a folder already
        // there gives false without an error, and the next counter is tried. That is what makes
        // the folder exclusive to this record.
        if (fs::create_directory(candidate, ec)) return candidate;
        if (ec) return std::nullopt;
    }
    // After 1000 taken names ec is still clear, so it is set here for the caller, which reports
    // its message.
    ec = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

// Copies one entry and, for a folder, what lies below it. A failure is recorded and the siblings
// are still copied, so one unreadable file does not cost the rest of the record.
void copy_entry(const fs::path& from, const fs::path& to, PreservationOutcome& outcome) {
    std::error_code ec;
    // The status is that of the entry itself, not of a link's target; following links could copy
    // files from outside the record or go round in a loop.
    const auto status = fs::symlink_status(from, ec);
    if (ec) {
        outcome.problems.push_back({from, ec.message()});
        return;
    }
    if (fs::is_symlink(status)) {
        const auto target = fs::read_symlink(from, ec);
        if (!ec) fs::create_symlink(target, to, ec);
        // A link that cannot be recreated counts as skipped, not as a problem, so it does not keep
        // the worktree.
        if (ec)
            outcome.skipped.push_back(
                {from, "link not recreated -> " + target.string() + " (" + ec.message() + ")"});
        return;
    }
    if (fs::is_directory(status)) {
        fs::create_directory(to, ec);
        if (ec) {
            outcome.problems.push_back({from, ec.message()});
            return;
        }
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
            copy_entry(it->path(), to / it->path().filename(), outcome);
        // A listing that breaks off is charged to the folder; what was copied before it stays at
        // the destination.
        if (ec) outcome.problems.push_back({from, ec.message()});
        return;
    }
    if (!fs::is_regular_file(status)) {
        outcome.skipped.push_back({from, fs::is_fifo(status)             ? "fifo"
                                         : fs::is_socket(status)         ? "socket"
                                         : fs::is_block_file(status)     ? "block device"
                                         : fs::is_character_file(status) ? "character device"
                                                                         : "unknown kind"});
        return;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) outcome.problems.push_back({from, ec.message()});
}

// Depends on the wording copy_entry writes: a text starting with "link" is a link entry, and 18 is
// the length of "link not recreated", cut off because the log line says it already. Change the two
// together.
void log_preservation(const PreservationOutcome& outcome) {
    // What was passed over first, then what failed, each in the order the copy met it.
    for (const auto& skipped : outcome.skipped)
        app::log_error(skipped.text.starts_with("link")
                           ? "[chain] link not recreated: " + skipped.path.string() + " " +
                                 skipped.text.substr(18)
                           : "[chain] not preserved, not a regular file: " + skipped.path.string() + " (" +
                                 skipped.text + ")");
    for (const auto& problem : outcome.problems)
        app::log_error("[chain] could not be preserved: " + problem.path.string() + " (" + problem.text +
                       ")");
    // There is no destination when the shelf could not be resolved or its folder could not be
    // made.
    const auto where = outcome.destination ? outcome.destination->string() : std::string("the shelf");
    if (!outcome.problems.empty())
        app::log_error("[chain] the run's record was not fully preserved at " + where + ": " +
                       std::to_string(outcome.problems.size()) + " entries failed");
    else
        app::log_error("[chain] the run's record was preserved at " + where);
}

// A folder of a run's documents: what the launch writes there before the engine starts.
bool holds_run_documents(const fs::path& folder) {
    // One of these names is enough to make the folder count as a run's documents.
    std::error_code ec;
    for (const char* name : {"context", "spec", "graph", "the-method.md"})
        if (fs::exists(folder / name, ec)) return true;
    return false;
}

}  // namespace

Result<ChainRunContext> create_chain_worktree(const fs::path& repository, const fs::path& worktree,
                                              const std::string& branch, const fs::path& governance_root,
                                              const std::optional<DevelopmentTarget>& development) {
    TRY(git::add_worktree(repository, worktree, branch,
                          development ? std::optional<std::string>(development->branch) : std::nullopt));
    // The branch is published only without a development and when git config names no remote for
    // it yet; the config command exits with zero when the key is set.
    if (!development && !git::git_exits_zero(worktree, {"config", "--get", "branch." + branch + ".remote"})) {
        if (auto pushed = git::publish_branch_locked(worktree, branch); !pushed) {
            // What the undoing leaves behind goes only to the log, since the returned error
            // carries the cause of the failed push.
            for (const auto& left :
                 leftover_texts(git::remove_worktree_and_branch(repository, worktree, branch)))
                app::log_error("[chain] undoing an unpublishable step 1 left " + left);
            return std::unexpected(errors::drovik_branch_unpublished(branch, pushed.error().message()));
        }
    }
    return ChainRunContext{repository, worktree, branch, governance_root, development};
}

Result<fs::path> run_shelf(const std::string& branch) {
    // The name is checked before it becomes a path: joining an absolute path would replace the
    // data folder altogether. A "/" in the name makes nested folders.
    if (!git::is_allowed_branch_name(branch))
        return std::unexpected(errors::io_error("'" + branch + "' cannot name a shelf for runs"));
    auto data = TRY(app::ui_state_dir());
    return data / "runs" / fs::path(branch);
}

Result<void> check_shelf_of_branch(const std::string& branch) {
    auto shelf = TRY(run_shelf(branch));
    auto data = TRY(app::ui_state_dir());
    // Every folder from <data>/runs/<first part of the branch> down to the shelf itself.
    fs::path folder = data / "runs";
    // For "feat/login" both runs/feat and runs/feat/login are looked at, so a "spec" in runs/feat
    // already refuses the branch.
    for (const auto& part : fs::path(branch)) {
        folder /= part;
        if (holds_run_documents(folder))
            return std::unexpected(errors::chain_worktree_unavailable(
                shelf.string(), "the branch '" + branch +
                                    "' would keep its run records in the documents folder " +
                                    folder.string() + " of another run"));
    }
    return {};
}

PreservationOutcome preserve_run_record(const fs::path& worktree, const std::string& branch,
                                        const fs::path& shelf) {
    PreservationOutcome outcome;
    const auto engine = worktree / ".drovik";
    std::error_code ec;
    // Without a .drovik folder there is nothing to keep: the empty outcome has no problems, counts
    // as fully preserved and lets the worktree be retired.
    if (!fs::is_directory(fs::symlink_status(engine, ec))) return outcome;
    auto destination = create_exclusive(shelf / fs::path(branch), shelf_stamp(), ec);
    if (!destination) {
        outcome.problems.push_back({shelf / fs::path(branch), ec.message()});
        log_preservation(outcome);
        return outcome;
    }
    outcome.destination = *destination;
    // Only a real folder is copied ahead of the others. If "runs" is a link, the flag stays false
    // and the loop below recreates it like any other entry.
    const bool runs_copied = fs::is_directory(fs::symlink_status(engine / "runs", ec));
    if (runs_copied) copy_entry(engine / "runs", *destination / "runs", outcome);
    for (fs::directory_iterator it(engine, ec), end; !ec && it != end; it.increment(ec)) {
        if (runs_copied && it->path().filename() == "runs") continue;
        copy_entry(it->path(), *destination / it->path().filename(), outcome);
    }
    if (ec) outcome.problems.push_back({engine, ec.message()});
    log_preservation(outcome);
    return outcome;
}

namespace {

constexpr std::string_view kCacheSignature = "Signature: 8a477f597d28d172789f06886806bc55";

bool is_cache_folder(const fs::path& folder) {
    std::ifstream tag(folder / "CACHEDIR.TAG", std::ios::binary);
    if (!tag) return false;
    std::string head(kCacheSignature.size(), '\0');
    tag.read(head.data(), static_cast<std::streamsize>(head.size()));
    // The byte count matters too: a tag file shorter than the signature is no match.
    return tag.gcount() == static_cast<std::streamsize>(head.size()) && head == kCacheSignature;
}

// "it ended <outcome>[ after <n> iteration(s)]" when the show says the run is over.
std::optional<std::string> ended_text(const std::optional<nlohmann::json>& show) {
    // The show is wrapped in a PreviousRun only to read it through outcome() and iterations(). A
    // missing or unconcluded outcome gives none, and the caller then calls the run resumable.
    PreviousRun shown{.state = WorktreeState::with_run, .show = show};
    auto outcome = shown.outcome();
    if (!outcome || !is_concluded_outcome(*outcome)) return std::nullopt;
    auto text = "it ended " + *outcome;
    if (auto iterations = shown.iterations())
        text += " after " + std::to_string(*iterations) + " iteration(s)";
    return text;
}

}  // namespace

// Walks the tree with a list of pending folders instead of recursion. The worktree itself is never
// tested for a cache tag, only the folders below it.
std::vector<std::string> clear_worktree_caches(const fs::path& worktree) {
    std::vector<std::string> problems;
    std::vector<fs::path> pending{worktree};
    while (!pending.empty()) {
        const auto folder = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec) {
            problems.push_back(folder.string() + " (could not be read)");
            continue;
        }
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            const auto entry = it->path();
            const auto name = entry.filename();
            if (name == ".git" || name == ".drovik") continue;
            std::error_code status_ec;
            // Links to folders are not entered, which keeps the walk, and the removals, inside the
            // worktree.
            if (!fs::is_directory(fs::symlink_status(entry, status_ec))) continue;
            if (is_cache_folder(entry)) {
                auto tracked = git::run_git_args(entry, {"ls-files", "--", "."},
                                                 "asking whether git tracks anything in a cache directory");
                // Removal needs an answer from git, and an empty one. If git fails or lists a
                // tracked file, the folder is kept and walked like any other, so a cache deeper
                // down can still go.
                if (tracked && app::trimmed(*tracked).empty()) {
                    std::error_code removed;
                    fs::remove_all(entry, removed);
                    if (removed) problems.push_back(entry.string() + " (" + removed.message() + ")");
                    // Also reached when the removal failed: the folder is reported once and not
                    // walked.
                    continue;
                }
            }
            pending.push_back(entry);
        }
        if (ec) problems.push_back(folder.string() + " (could not be read)");
    }
    return problems;
}

std::vector<std::string> end_run_worktree(const ChainRunContext& context, std::optional<std::int32_t> code,
                                          const Result<fs::path>& shelf,
                                          const std::optional<nlohmann::json>& show) {
    PreservationOutcome preserved;
    if (!shelf) {
        // An unresolved shelf is entered as a problem, so the test below keeps the worktree that
        // holds the only copy of the record.
        preserved.problems.push_back(
            {context.worktree / ".drovik",
             "the shelf for runs could not be resolved: " + shelf.error().message()});
        log_preservation(preserved);
    } else {
        preserved = preserve_run_record(context.worktree, context.branch, *shelf);
    }
    const bool has_run = git::latest_run_dir(context.worktree).has_value();
    // A missing code also differs from 0. So a failed launch that left a run folder keeps its
    // worktree, while one that left none is retired if the record was preserved; with code 0 the
    // record alone decides.
    if (!preserved.fully_preserved() || (has_run && code != 0)) {
        for (const auto& problem : clear_worktree_caches(context.worktree))
            app::log_error("[chain] a cache of the kept worktree was not cleared: " + problem);
        const auto where = "[chain] the worktree at " + context.worktree.string();
        const auto over = ended_text(show);
        std::string line;
        if (!preserved.fully_preserved())
            line = where +
                   " stays, without its caches, because its run's record was not fully preserved; it stays "
                   "until ";
        else if (over)
            line = where + " holds a run that is over (" + *over +
                   "); it stays, without its caches, until a new run that ends approved or ";
        else
            line = where +
                   " holds a run that can be resumed; it stays, without its caches, until a resume that ends "
                   "approved or ";
        app::log_error(line + "\"Orphan worktrees\u2026\" retires it");
        // Nothing was to be retired, so there are no leftovers to answer; cache problems went to
        // the log.
        return {};
    }
    const std::vector<std::string> integration = context.development
                                                     ? std::vector<std::string>{context.development->branch}
                                                     : std::vector<std::string>{};
    const auto state = git::branch_merge_state(context.repository, context.branch, integration);
    // The branch is removed only when an integration branch contains it or it is already gone. Any
    // other state keeps it, as its commits might exist nowhere else.
    if (std::holds_alternative<git::MergedInto>(state) || std::holds_alternative<git::BranchGone>(state))
        return leftover_texts(
            git::remove_worktree_and_branch(context.repository, context.worktree, context.branch));
    app::log_error(
        "[chain] branch '" + context.branch +
        "' holds commits no integration branch contains; it stays, and only the worktree is retired");
    return leftover_texts(git::remove_owned_worktree(context.repository, context.worktree));
}

std::vector<std::string> retire_run_worktree(const ChainRunContext& context,
                                             const std::optional<nlohmann::json>& show,
                                             std::optional<std::int32_t> code) {
    auto data = app::ui_state_dir();
    // This is the folder above the branches, because preserve_run_record adds the branch itself;
    // the path from run_shelf already ends in it and would double it. An error is passed on rather
    // than returned, so that end_run_worktree can keep the worktree.
    const Result<fs::path> shelf =
        data ? Result<fs::path>(*data / "runs") : Result<fs::path>(std::unexpected(data.error()));
    return end_run_worktree(context, code, shelf, show);
}

std::vector<std::string> retire_worktree_after_failed_launch(const ChainRunContext& context) {
    // Without a show, a kept worktree is logged as holding a run that can be resumed, unless its
    // record was not fully preserved.
    return retire_run_worktree(context, std::nullopt, std::nullopt);
}

}  // namespace tarnwick::chain
