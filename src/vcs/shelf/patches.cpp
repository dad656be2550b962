/*
 * Builds patch text from changed files or from commits, checks a given patch file by file, applies
 * one and saves one to disk. A command handler decodes its arguments and passes them to a body on
 * the blocking pool; the body resolves the window's repository, and helpers that know only a
 * RepoHandle do the git work. Previewing runs git's own check and maps its error lines back onto
 * the parsed files. Except for the file write, which needs no repository, bodies resolve the
 * repository before any git work starts.
 */
#include "vcs/shelf/patches.h"
#include "core/expected.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/path_text.h"
#include "core/try.h"
#include "core/utf8.h"
#include "vcs/history/revisions.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

// The id git gives to a tree without entries; it serves as the base of a root commit, which has no
// parent to compare with.
constexpr std::string_view kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// Stops at the first item that is not a string, so a partly valid list is never returned. An empty
// array passes; patch_of_commits refuses an empty list later, at its own start.
Expected<std::vector<std::string>, std::string> source_strings(const nlohmann::json& value,
                                                               const std::string& key) {
    auto it = value.find(key);
    if (it == value.end()) return std::unexpected("the patch source is missing `" + key + "`");
    if (!it->is_array()) return std::unexpected("`" + key + "` is not an array");
    std::vector<std::string> out;
    for (const auto& item : *it) {
        if (!item.is_string()) return std::unexpected("`" + key + "` holds a value that is not a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

// The value of `from` decides which key holds the list: `{"from": "commits", "commits": ["a1"],
// "reverse": true}` gives items `["a1"]`, while "changes" reads `paths` instead. `reverse` has no
// default here although the struct has one, so leaving it out is an error. Unknown extra keys are
// ignored.
static Expected<PatchSource, std::string> patch_source_from_json_read(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected("the patch source is not an object");
    auto from = value.find("from");
    if (from == value.end() || !from->is_string())
        return std::unexpected("the patch source needs a string `from`");
    PatchSource source;
    std::string key;
    if (*from == "changes") {
        source.from = PatchSource::From::changes;
        key = "paths";
    } else if (*from == "commits") {
        source.from = PatchSource::From::commits;
        key = "commits";
    } else {
        return std::unexpected("unknown patch source `" + from->get<std::string>() + "`");
    }
    source.items = TRY(source_strings(value, key));
    auto reverse = value.find("reverse");
    if (reverse == value.end() || !reverse->is_boolean())
        return std::unexpected("the patch source needs a boolean `reverse`");
    source.reverse = reverse->get<bool>();
    return source;
}

// Turns the reader's plain string error into the Result that the argument decoder returns.
Result<PatchSource> patch_source_from_json(const nlohmann::json& value) {
    return record_result(patch_source_from_json_read(value));
}

Result<std::string> patch_of_changes(const RepoHandle& repo, const std::vector<fs::path>& paths,
                                     bool reverse) {
    auto relative = repo_relative_all(repo, paths);
    if (!relative) return std::unexpected(relative.error());
    auto diff = temp_index_diff(repo, *relative, reverse, true);
    if (!diff) return std::unexpected(diff.error());
    // The move must be spelled out: `diff->patch` is a member and not a local variable, so a plain
    // return would copy the whole patch.
    return std::move(diff->patch);
}

// All or nothing: an error on one commit drops the text gathered from those before it.
Result<std::string> patch_of_commits(const RepoHandle& repo, const std::vector<std::string>& commits,
                                     bool reverse) {
    if (commits.empty()) return std::unexpected(vcs_error("no commits selected", VcsErrorKind::InvalidInput));
    std::vector<std::string> order = commits;
    // Undoing has to run backwards. For commits A, B the output is B reversed and then A reversed,
    // so A's undo meets the content it had before B.
    if (reverse) std::ranges::reverse(order);
    std::string out;
    for (const auto& commit : order) {
        std::string id;
        std::string base;
        {
            // The reader lives only in this block and is gone before git is run for the commit;
            // the two ids are all that is kept.
            auto reader = repo.open_reader();
            auto changes = commit_tree_changes(reader, commit);
            if (!changes) return std::unexpected(changes.error());
            id = changes->id;
            base = changes->first_parent.value_or(std::string(kEmptyTree));
        }
        // The options keep the text fit for `git apply`: `--binary` and `--full-index` carry
        // binary content and whole blob ids, while the three `--no-` options stop colours,
        // external diff tools and text conversion from the user's configuration from altering it.
        std::vector<std::string> args = {"diff",       "--binary",      "--full-index", "-M",
                                         "--no-color", "--no-ext-diff", "--no-textconv"};
        if (reverse) args.emplace_back("-R");
        // The closing `--` ends the revisions, so git cannot take an id for a path.
        args.insert(args.end(), {base, id, "--"});
        auto text = git_patch_text(repo, args, std::nullopt);
        if (!text) return std::unexpected(text.error());
        // Plain joining works because each file's section in git's diff output starts with its own
        // header.
        out += *text;
    }
    return out;
}

// `error: patch failed: src/a.c:12` and `error: src/a.c: patch does not apply` both give
// `src/a.c`. Git often prints the two for one file, so names may repeat; preview_patch only asks
// whether a name is present.
std::vector<std::string> failed_patch_names(std::string_view stderr_text) {
    std::vector<std::string> names;
    std::string text = app::to_valid_utf8(stderr_text);
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The npos case must be handled apart: npos + 1 wraps to 0, which would keep the same rest
        // and loop forever.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with("error: ")) continue;
        line.remove_prefix(7);
        if (line.starts_with("patch failed: ")) {
            line.remove_prefix(14);
            // Searching from the right cuts off only the line number, so `a:b.c:12` keeps the
            // colon within the path and gives `a:b.c`.
            auto colon = line.rfind(':');
            if (colon != std::string_view::npos) names.emplace_back(line.substr(0, colon));
        } else {
            // Without a `: ` the find returns npos and the whole remaining line is taken as the
            // name.
            names.emplace_back(line.substr(0, line.find(": ")));
        }
    }
    return names;
}

// A patch that git refuses is still a successful preview, with flags on its files. Errors are kept
// for text that cannot be normalised, a patch without files, and a git run that could not be
// carried out.
Result<std::vector<PatchFile>> preview_patch(const RepoHandle& repo, std::string_view patch) {
    auto text = normalize_patch_text(patch);
    if (!text) return std::unexpected(text.error());
    auto files = parse_patch_files(*text);
    if (files.empty())
        return std::unexpected(vcs_error("no file changes found in the patch", VcsErrorKind::InvalidInput));
    // `--check` leaves the work tree alone, and `-` reads the patch from standard input. Git gets
    // the same normalised text that was parsed, so both speak of the same files.
    auto check = run_git(repo.root, {"apply", "--check", "--binary", "-"}, *text);
    if (!check) return std::unexpected(check.error());
    if (check->success()) return files;
    auto names = failed_patch_names(check->err);
    auto named = [&](const std::string& path) { return std::ranges::find(names, path) != names.end(); };
    bool marked = false;
    // A rename counts under either name: for `a.c` renamed to `b.c`, a complaint about `a.c` marks
    // the entry too.
    for (auto& file : files)
        if (named(file.path) || (file.old_path && named(*file.old_path))) {
            file.applies = false;
            marked = true;
        }
    // A failed check never answers that every file applies.
    if (!marked)
        for (auto& file : files) file.applies = false;
    return files;
}

// Folders created on the way stay in place even when the write then fails.
Result<void> write_patch_file(std::string_view path, std::string_view patch) {
    // The save dialog gives the path; on this system absolute means a leading "/".
    if (!path.starts_with('/'))
        return std::unexpected(errors::git_error("the patch needs an absolute path: " + std::string(path)));
    fs::path file{std::string(path)};
    std::error_code ec;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) return std::unexpected(from_system_error(ec));
    }
    // Streams report only that they failed, not why. Clearing errno first keeps an older error
    // from being reported as this one; EIO is used when nothing set it.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(patch.data(), static_cast<std::streamsize>(patch.size()));
    // Closing flushes the buffer, so a full disk shows up in the test below; left to the
    // destructor, that failure would go unnoticed.
    if (out) out.close();
    if (!out)
        return std::unexpected(
            from_system_error(std::error_code(errno ? errno : EIO, std::generic_category())));
    return {};
}

Result<std::string> create_patch(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, const PatchSource& source) {
    auto set = TRY(state.window_repositories(window));
    // The resolved repository is dropped; the call is there only so that a path that fails to
    // resolve ends the command. The patch itself comes from the repository resolved next.
    if (source.from == PatchSource::From::changes)
        for (const auto& path : source.items) TRY(resolve_path_repo(set, path));
    auto handle = TRY(resolve_window_repo(set, repo));
    GitScope scope(state, window);
    if (source.from == PatchSource::From::commits)
        return app_result(patch_of_commits(*handle, source.items, source.reverse));
    std::vector<fs::path> paths(source.items.begin(), source.items.end());
    return app_result(patch_of_changes(*handle, paths, source.reverse));
}

Result<std::vector<PatchFile>> patch_preview(VcsState& state, std::string_view window,
                                             const std::optional<std::string>& repo, std::string_view patch) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    GitScope scope(state, window);
    return app_result(preview_patch(*handle, patch));
}

Result<ApplyOutcome> apply_patch(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, std::string_view patch) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    // Applying a patch records no local-history snapshot.
    return run_changing(state, window, *handle, std::nullopt,
                        [&] { return apply_patch_to_worktree(*handle, patch); });
}

// Arguments are decoded before the call is moved into the pool, since it cannot be read here
// afterwards. The lambda holds copies because these locals end with the handler; only the state is
// held by reference, so it must outlive the job.
void vcs_create_patch(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto source = TRY_ARG(call, required<PatchSource>("source"));
    // Changed files come named as the status answered them (core/path_text).
    if (source.from == PatchSource::From::changes) source.items = app::paths_from_text(source.items);
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, source](app::CommandCall& c) {
        c.answer(create_patch(state, window, repo, source));
    });
}

void vcs_patch_preview(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto patch = TRY_ARG(call, required<std::string>("patch"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, patch](app::CommandCall& c) {
        c.answer(patch_preview(state, window, repo, patch));
    });
}

void vcs_apply_patch(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto patch = TRY_ARG(call, required<std::string>("patch"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, patch](app::CommandCall& c) {
        c.answer(apply_patch(state, window, repo, patch));
    });
}

// Takes no window: the target is whatever absolute path the call names, independent of any
// repository.
void vcs_write_patch(app::CommandCall call, Context& ctx) {
    auto path = TRY_ARG(call, required<std::string>("path"));
    auto patch = TRY_ARG(call, required<std::string>("patch"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, path, patch](app::CommandCall& c) {
        state.bind_once();
        c.answer(write_patch_file(path, patch));
    });
}

}  // namespace tarnwick::vcs
