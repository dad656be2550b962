/*
 * Answers the version-control commands for single files and comparisons in two halves: a handler
 * on the dispatcher's thread takes the arguments out of the call, then a body on the blocking pool
 * does the work and its result becomes the answer. The bodies look up the window's repositories
 * and, when they serve one file, the repository that holds the path. Those that read through git
 * then keep a ReadGitScope alive until they return. The encoding is settled before the read,
 * because stored bytes are decoded with it. Failures travel back as Result values, so a body stops
 * at its first failing step.
 */
#include "vcs/diff/diff_commands.h"

#include <utility>

#include "core/path_text.h"
#include "core/try.h"
#include "core/utf8.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

// The configured git in place and the window's label set for the length of one read.
class ReadGitScope {
public:
    // Only the label is tied to this object's lifetime; the destructor does not put an earlier git
    // back. Keep it as a named local, since an unnamed temporary would end the label before the
    // read starts.
    ReadGitScope(VcsState& state, std::string_view window) : label_(std::string(window)) {
        use_configured_git(state.host.configured_git_path);
    }

private:
    WindowLabelGuard label_;
};

// Hands on the value or the error unchanged. Taking the result by value lets a large text be moved
// out instead of copied.
template <class T>
Result<T> read_answer(Result<T> result) {
    if (!result) return std::unexpected(result.error());
    return std::move(*result);
}

// The path is first made relative to the repository, so one that has no relative form fails with
// that error and no file is read.
Result<std::string> diff_commands_disk_bytes(const RepoHandle& repo, const fs::path& path) {
    auto relative = repo_relative(repo, path);
    if (!relative) return std::unexpected(relative.error());
    return read_work_tree_file(repo, *relative);
}

}  // namespace

// An unset host hook gives the same nullopt as a document without text, so callers need one
// fallback, not two.
std::optional<std::string> document_text(VcsState& state, const std::optional<std::string>& scope,
                                         const fs::path& path) {
    return state.host.open_document_text ? state.host.open_document_text(scope, path) : std::nullopt;
}

// The host's encoding wins whenever the hook is set. Otherwise it is detected from the work tree's
// bytes, and a file that cannot be read, say one deleted since, counts as UTF-8. This is no error,
// because its older versions can still be shown.
TextEncoding encoding_of(VcsState& state, const std::optional<std::string>& scope, const RepoHandle& repo,
                         const fs::path& path) {
    if (state.host.file_encoding) return state.host.file_encoding(scope, path);
    auto bytes = diff_commands_disk_bytes(repo, path);
    return bytes ? detect_file_encoding(*bytes) : TextEncoding::utf8();
}

// Compares the text the user sees with HEAD. One encoding serves both sides: it decodes the file
// on disk here, and line_hunks decodes the stored blob with it.
Result<std::vector<LineHunk>> window_line_hunks(VcsState& state, std::string_view window,
                                                std::string_view path) {
    auto set = TRY(state.window_repositories(window));
    auto repo = TRY(resolve_path_repo(set, path));
    ReadGitScope git(state, window);
    auto scope = state.window_thread_scope(window);
    fs::path file(path);
    auto encoding = encoding_of(state, scope, *repo, file);
    auto text = document_text(state, scope, file);
    // Only the copy from disk needs decoding and uniform line endings; document text is used as it
    // comes. A file that is neither open nor readable is an error here, though encoding_of let it
    // pass.
    if (!text) {
        auto bytes = diff_commands_disk_bytes(*repo, file);
        if (!bytes) return std::unexpected(bytes.error());
        text = normalize_line_endings(decode_file_text(*bytes, encoding));
    }
    return read_answer(line_hunks(*repo, file, *text, HunkBase::head, encoding));
}

// Unsaved text plays no part, unlike in window_line_hunks: git compares what is on disk, or in the
// index when `staged` is set. The encoding serves only to decode the finished patch.
Result<std::string> window_diff_text(VcsState& state, std::string_view window, std::string_view path,
                                     bool staged) {
    auto set = TRY(state.window_repositories(window));
    auto repo = TRY(resolve_path_repo(set, path));
    ReadGitScope git(state, window);
    auto encoding = encoding_of(state, state.window_thread_scope(window), *repo, fs::path(path));
    return read_answer(diff_text(*repo, fs::path(path), staged, encoding));
}

// The result has three outcomes: an error, nullopt when the file is not in that revision, and the
// text. An absent `rev` means HEAD, and an index stage such as ":2" is accepted too. Trimming
// serves the check and its message: "  --all" is refused as "--all", while an accepted `rev` goes
// on exactly as given.
Result<std::optional<std::string>> window_file_at(VcsState& state, std::string_view window,
                                                  std::string_view path,
                                                  const std::optional<std::string>& rev) {
    // The revision is resolved in-process, never handed to git as an argument; one that git would
    // read as an option is refused all the same.
    if (rev && app::trim_unicode_space(*rev).starts_with('-'))
        return std::unexpected(
            errors::git_error("invalid revision '" + std::string(app::trim_unicode_space(*rev)) + "'"));
    auto set = TRY(state.window_repositories(window));
    auto repo = TRY(resolve_path_repo(set, path));
    ReadGitScope git(state, window);
    auto encoding = encoding_of(state, state.window_thread_scope(window), *repo, fs::path(path));
    return read_answer(read_file_text_at(*repo, fs::path(path), rev, encoding));
}

// One encoding, taken from the file as it is now, decodes all the stages of the conflict.
Result<ConflictVersions> window_conflict_versions(VcsState& state, std::string_view window,
                                                  std::string_view path) {
    auto set = TRY(state.window_repositories(window));
    auto repo = TRY(resolve_path_repo(set, path));
    ReadGitScope git(state, window);
    auto encoding = encoding_of(state, state.window_thread_scope(window), *repo, fs::path(path));
    return read_answer(conflict_versions(*repo, fs::path(path), encoding));
}

Result<std::vector<BlameLine>> window_blame(VcsState& state, std::string_view window, std::string_view path,
                                            const std::optional<std::string>& text,
                                            const std::optional<std::string>& revision) {
    auto set = TRY(state.window_repositories(window));
    auto repo = TRY(resolve_path_repo(set, path));
    ReadGitScope git(state, window);
    auto scope = state.window_thread_scope(window);
    fs::path file(path);
    // Text from the caller outranks the open document. With neither, `shown` stays nullopt and
    // blame_file is told that there is none.
    auto shown = text ? text : document_text(state, scope, file);
    auto encoding = encoding_of(state, scope, *repo, file);
    return read_answer(blame_file(*repo, file, shown, revision, encoding));
}

// No ReadGitScope is needed, as splitting a selection over repositories runs no git. The scope
// check comes first, so a path out of bounds is an error and not a skipped entry.
Result<SelectionScope> window_compare_scope(VcsState& state, std::string_view window,
                                            const std::vector<std::string>& paths) {
    auto set = TRY(state.window_repositories(window));
    TRY_VOID(check_paths_in_scope(state, window, set, paths));
    return selection_scope(set, paths);
}

Result<nlohmann::ordered_json> window_compare_paths(
    VcsState& state, std::string_view window, const std::vector<std::string>& paths,
    std::string_view revision, const std::optional<std::vector<std::string>>& repositories,
    std::uint32_t request) {
    // The checks and the comparison all run inside the request's scope, and `cancel` is passed
    // down so that a running comparison can stop.
    return run_in_request_scope(
        request, CancelledAnswer::always, [&](const GitCancel& cancel) -> Result<nlohmann::ordered_json> {
            auto set = TRY(state.window_repositories(window));
            TRY_VOID(check_paths_in_scope(state, window, set, paths));
            // Called only for its failure: a root that does not resolve in this window ends the
            // request before anything is compared. An absent list skips the check.
            if (repositories)
                for (const auto& root : *repositories) TRY(resolve_window_repo(set, root));
            ReadGitScope git(state, window);
            auto compared = TRY(read_answer(compare_paths(set, paths, revision, repositories, cancel)));
            return to_json(compared);
        });
}

void vcs_line_hunks(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    // The handler may return before the pool runs this, so `window` and `path` are captured by
    // value. `state` is held by reference and must outlive the queued work; the handlers below
    // follow the same rule.
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, path](app::CommandCall& c) {
        c.answer(window_line_hunks(state, window, path));
    });
}

// Works on the two given texts alone, so it reads no window and captures no state.
void vcs_diff_hunks(app::CommandCall call, Context& ctx) {
    auto old_text = TRY_ARG(call, required<std::string>("oldText"));
    auto new_text = TRY_ARG(call, required<std::string>("newText"));
    // Off the dispatcher's thread: a large pair must not hold the window's other calls.
    on_blocking_pool(std::move(call), ctx,
                     [old_text = std::move(old_text), new_text = std::move(new_text)](app::CommandCall& c) {
                         c.answer(diff_hunks(old_text, new_text));
                     });
}

void vcs_diff_text(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    // True compares the index with HEAD, false the work tree with the index.
    auto staged = TRY_ARG(call, required<bool>("staged"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, path, staged](app::CommandCall& c) {
        c.answer(window_diff_text(state, window, path, staged));
    });
}

void vcs_file_at(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    // Left absent here; read_file_bytes_at is where a missing revision becomes HEAD.
    auto rev = TRY_ARG(call, optional<std::string>("rev"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, path, rev](app::CommandCall& c) {
        c.answer(window_file_at(state, window, path, rev));
    });
}

void vcs_conflict_versions(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, path](app::CommandCall& c) {
        c.answer(window_conflict_versions(state, window, path));
    });
}

void vcs_blame(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    // Both are optional and independent: without `text` the body looks for an open document.
    auto text = TRY_ARG(call, optional<std::string>("text"));
    auto revision = TRY_ARG(call, optional<std::string>("revision"));
    on_blocking_pool(std::move(call), ctx,
                     [&state = ctx.state, window, path, text, revision](app::CommandCall& c) {
                         c.answer(window_blame(state, window, path, text, revision));
                     });
}

void vcs_compare_scope(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto paths = app::paths_from_text(TRY_ARG(call, required<std::vector<std::string>>("paths")));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, paths](app::CommandCall& c) {
        c.answer(window_compare_scope(state, window, paths));
    });
}

void vcs_compare_paths(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto paths = app::paths_from_text(TRY_ARG(call, required<std::vector<std::string>>("paths")));
    auto revision = TRY_ARG(call, required<std::string>("revision"));
    auto repositories = TRY_ARG(call, optional<std::vector<std::string>>("repositories"));
    // Roots get the same conversion as the selected paths. An absent list stays absent and does
    // not become an empty one.
    if (repositories) *repositories = app::paths_from_text(*repositories);
    auto request = TRY_ARG(call, required<std::uint32_t>("request"));
    on_blocking_pool(
        std::move(call), ctx,
        [&state = ctx.state, window, paths, revision, repositories, request](app::CommandCall& c) {
            c.answer(window_compare_paths(state, window, paths, revision, repositories, request));
        });
}

}  // namespace tarnwick::vcs
