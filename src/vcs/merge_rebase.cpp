/*
 * Turns merge and rebase requests into one git command line each and runs it. A command handler
 * decodes its arguments and hands the work to the blocking pool; there a window function resolves
 * the repository and enters run_changing, which calls back into the function that builds the
 * arguments and starts git. The plain forms check a single name and use a fixed command line,
 * while the forms with options go through merge_arguments or rebase_arguments. Errors travel back
 * as results up to the command's answer.
 */
#include "vcs/merge_rebase.h"
#include "core/expected.h"

#include <array>
#include <utility>

#include "core/try.h"
#include "core/utf8.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

using nlohmann::json;
using MrFault = std::unexpected<std::string>;
using MrDone = Expected<void, std::string>;

// The order matters: the reader below is given a member's position, not its name, so noFf must
// stay at 0 and message at 4. Reordering here without changing the reader would set the wrong
// option.
constexpr std::array<std::string_view, 5> kMrMergeOptionMembers{"noFf", "ffOnly", "squash", "noCommit",
                                                                "message"};
constexpr std::array<std::string_view, 3> kMrRebaseOptionMembers{"onto", "rebaseMerges", "keepEmpty"};
// An octopus merge of more is no merge anyone means.
constexpr std::size_t kMrMostMergedBranches = 1000;

// Only a real boolean passes: null, 0 or "true" is a fault, and the target then keeps its earlier
// value.
MrDone mr_put_flag(bool& target, const json& value) {
    if (!value.is_boolean()) return MrFault(app::invalid_type(value, "a boolean"));
    target = value.get<bool>();
    return {};
}

// Unlike a flag, null is accepted here and means no text, the same as leaving the member out. An
// empty string stays a value; the argument builders trim it and treat it as absent.
MrDone mr_put_text(std::optional<std::string>& target, const json& value) {
    if (value.is_null()) {
        target.reset();
        return {};
    }
    if (!value.is_string()) return MrFault(app::invalid_type(value, "a string"));
    target = value.get<std::string>();
    return {};
}

AppError mr_invalid(std::string message) { return vcs_error(std::move(message), VcsErrorKind::InvalidInput); }

// The trimmed name, refused with "invalid revision '<trimmed>'" when empty or an option.
Result<std::string> mr_plain_revision(std::string_view value) {
    std::string trimmed(app::trim_unicode_space(value));
    // A leading dash would let git read the name as an option: "--abort" would end a merge instead
    // of naming one to make. The check follows the trimming, so " --abort" is caught as well.
    if (trimmed.empty() || trimmed.starts_with('-'))
        return std::unexpected(mr_invalid("invalid revision '" + trimmed + "'"));
    return trimmed;
}

Result<void> mr_run(const RepoHandle& repo, const std::vector<std::string>& args) {
    auto output = run_git_strict(repo.root, args);
    if (!output) return std::unexpected(output.error());
    return {};
}

// The work, and with it the checks on names and options, runs only after the repository is
// resolved and run_changing has passed its own refusals. A bad branch name in a repository that is
// remote-busy is therefore answered with the busy error.
template <class Work>
Result<void> mr_change(VcsState& state, std::string_view window, const std::optional<std::string>& repo,
                       const char* label, Work&& work) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    return run_changing(state, window, *handle, std::string(label),
                        [&]() -> Result<void> { return work(*handle); });
}

}  // namespace

static Expected<MergeOptions, std::string> read_merge_options_read(const json& value) {
    MergeOptions out;
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    auto done = in.each(
        {.record = "MergeOptions", .names = kMrMergeOptionMembers, .array_form = true},
        [&](std::size_t i, const json& item, const app::RecordPlace&) -> MrDone {
            // Positions 0 to 3 are the flags in the order of kMrMergeOptionMembers, and position 4
            // falls through to the message. The array [true, false, false, true] sets no_ff and
            // no_commit and leaves the message without a value.
            bool* flags[] = {&out.no_ff, &out.ff_only, &out.squash, &out.no_commit};
            if (i < 4) return mr_put_flag(*flags[i], item);
            return mr_put_text(out.message, item);
        },
        [](const std::string&, const json&) {});
    if (!done) return MrFault(std::move(done).error());
    return out;
}

Result<MergeOptions> read_merge_options(const json& value) {
    return record_result(read_merge_options_read(value));
}

static Expected<RebaseOptions, std::string> read_rebase_options_read(const json& value) {
    RebaseOptions out;
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    auto done = in.each(
        {.record = "RebaseOptions", .names = kMrRebaseOptionMembers, .array_form = true},
        [&](std::size_t i, const json& item, const app::RecordPlace&) -> MrDone {
            // Position 0 is onto, 1 is rebaseMerges and the remaining one is keepEmpty, so
            // ["main", false, true] gives onto "main" with keep_empty set. A fourth name in the
            // member list would also land in keep_empty unless this choice is extended.
            if (i == 0) return mr_put_text(out.onto, item);
            return mr_put_flag(i == 1 ? out.rebase_merges : out.keep_empty, item);
        },
        [](const std::string&, const json&) {});
    if (!done) return MrFault(std::move(done).error());
    return out;
}

Result<RebaseOptions> read_rebase_options(const json& value) {
    return record_result(read_rebase_options_read(value));
}

Result<std::vector<std::string>> merge_strategy_flags(const MergeOptions& options) {
    std::vector<std::string> flags;
    // The branches catch each contradictory pair once: ff_only is tested against both others, so
    // no_ff then needs testing only against squash. no_commit clashes with none of them: no_ff
    // with no_commit gives --no-ff --no-commit.
    if (options.ff_only) {
        if (options.no_ff || options.squash)
            return std::unexpected(mr_invalid("--ff-only cannot be combined with --no-ff or --squash"));
        flags.emplace_back("--ff-only");
    } else if (options.no_ff) {
        if (options.squash) return std::unexpected(mr_invalid("--no-ff cannot be combined with --squash"));
        flags.emplace_back("--no-ff");
    } else if (options.squash) {
        flags.emplace_back("--squash");
    }
    if (options.no_commit) flags.emplace_back("--no-commit");
    return flags;
}

Result<std::vector<std::string>> merge_arguments(const std::vector<std::string>& branches,
                                                 const MergeOptions& options) {
    if (branches.empty()) return std::unexpected(mr_invalid("no branch to merge"));
    if (branches.size() > kMrMostMergedBranches)
        return std::unexpected(
            mr_invalid("too many branches to merge (at most " + std::to_string(kMrMostMergedBranches) + ")"));
    std::vector<std::string> args{"merge", "--autostash"};
    auto flags = merge_strategy_flags(options);
    if (!flags) return std::unexpected(flags.error());
    args.insert(args.end(), flags->begin(), flags->end());
    // A message of spaces only counts as none, and then --no-edit keeps git from opening an editor
    // and waiting on it.
    const std::string message = options.message ? std::string(app::trim_unicode_space(*options.message)) : "";
    if (!message.empty()) {
        // The message is its own argument after -m, so one that begins with a dash or holds spaces
        // is still taken as text.
        args.insert(args.end(), {"-m", message});
    } else {
        args.emplace_back("--no-edit");
    }
    for (const auto& branch : branches) {
        // The validated form goes into the command line, not the caller's text, and one bad name
        // refuses the whole merge before git runs.
        auto name = validate_git_name(branch, "branch");
        if (!name) return std::unexpected(name.error());
        args.push_back(std::move(*name));
    }
    return args;
}

Result<std::vector<std::string>> rebase_arguments(std::string_view upstream, const RebaseOptions& options) {
    std::vector<std::string> args{"rebase", "--autostash"};
    if (options.rebase_merges) args.emplace_back("--rebase-merges");
    if (options.keep_empty) args.emplace_back("--keep-empty");
    // A blank onto is treated as not given, so "  " with upstream "main" gives rebase --autostash
    // main. Otherwise it is checked before the upstream, so its error wins when both names are
    // bad.
    if (options.onto) {
        const std::string onto(app::trim_unicode_space(*options.onto));
        if (!onto.empty()) {
            auto checked = validate_git_name(onto, "revision");
            if (!checked) return std::unexpected(checked.error());
            args.insert(args.end(), {"--onto", std::move(*checked)});
        }
    }
    auto checked = validate_git_name(upstream, "revision");
    if (!checked) return std::unexpected(checked.error());
    args.push_back(std::move(*checked));
    return args;
}

Result<void> merge_branch(const RepoHandle& repo, std::string_view branch) {
    // Looks only for a blank name or a leading dash; whether the revision exists is left for git
    // to say.
    auto name = mr_plain_revision(branch);
    if (!name) return std::unexpected(name.error());
    return mr_run(repo, {"merge", "--no-edit", "--autostash", *name});
}

Result<void> rebase_onto(const RepoHandle& repo, std::string_view onto) {
    auto name = mr_plain_revision(onto);
    if (!name) return std::unexpected(name.error());
    return mr_run(repo, {"rebase", "--autostash", *name});
}

Result<void> merge_with(const RepoHandle& repo, const std::vector<std::string>& branches,
                        const MergeOptions& options) {
    auto args = merge_arguments(branches, options);
    if (!args) return std::unexpected(args.error());
    return mr_run(repo, *args);
}

Result<void> rebase_with(const RepoHandle& repo, std::string_view upstream, const RebaseOptions& options) {
    auto args = rebase_arguments(upstream, options);
    if (!args) return std::unexpected(args.error());
    return mr_run(repo, *args);
}

Result<void> merge_in_window(VcsState& state, std::string_view window, const std::optional<std::string>& repo,
                             std::string_view branch) {
    return mr_change(state, window, repo, "Git merge",
                     [&](const RepoHandle& r) { return merge_branch(r, branch); });
}

Result<void> merge_with_in_window(VcsState& state, std::string_view window,
                                  const std::optional<std::string>& repo,
                                  const std::vector<std::string>& branches, const MergeOptions& options) {
    return mr_change(state, window, repo, "Git merge",
                     [&](const RepoHandle& r) { return merge_with(r, branches, options); });
}

Result<void> rebase_in_window(VcsState& state, std::string_view window,
                              const std::optional<std::string>& repo, std::string_view onto) {
    return mr_change(state, window, repo, "Git rebase",
                     [&](const RepoHandle& r) { return rebase_onto(r, onto); });
}

Result<void> rebase_with_in_window(VcsState& state, std::string_view window,
                                   const std::optional<std::string>& repo, std::string_view upstream,
                                   const RebaseOptions& options) {
    return mr_change(state, window, repo, "Git rebase",
                     [&](const RepoHandle& r) { return rebase_with(r, upstream, options); });
}

void vcs_merge(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto branch = TRY_ARG(call, required<std::string>("branch"));
    // The body may run after this function has returned, so the arguments are captured by value.
    // Only the state is a reference, and it must outlive the queued work. The call itself is moved
    // away, so the arguments have to be decoded first and the answer goes through c.
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, branch](app::CommandCall& c) {
        c.answer(merge_in_window(state, window, repo, branch));
    });
}

void vcs_merge_with(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto branches = TRY_ARG(call, required<std::vector<std::string>>("branches"));
    auto options = TRY_ARG(call, required<MergeOptions>("options"));
    on_blocking_pool(
        std::move(call), ctx,
        [&state = ctx.state, window, repo, branches = std::move(branches), options](app::CommandCall& c) {
            // Decoding checked only the types of the options; contradictions such as ffOnly with
            // squash are found later, in merge_strategy_flags, under the repository's lock.
            c.answer(merge_with_in_window(state, window, repo, branches, options));
        });
}

void vcs_rebase(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto onto = TRY_ARG(call, required<std::string>("onto"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, onto](app::CommandCall& c) {
        c.answer(rebase_in_window(state, window, repo, onto));
    });
}

void vcs_rebase_with(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto upstream = TRY_ARG(call, required<std::string>("upstream"));
    auto options = TRY_ARG(call, required<RebaseOptions>("options"));
    on_blocking_pool(std::move(call), ctx,
                     [&state = ctx.state, window, repo, upstream, options](app::CommandCall& c) {
                         c.answer(rebase_with_in_window(state, window, repo, upstream, options));
                     });
}

}  // namespace tarnwick::vcs
