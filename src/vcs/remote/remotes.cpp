/*
 * Reads a repository's remotes from `git remote -v` and changes them with `git remote add`,
 * `remove`, `rename` and `set-url`. The two command handlers read their arguments on the calling
 * thread and hand the git work to a blocking job, which resolves the window's repository and
 * answers the call. An edit arrives as JSON, becomes one alternative of the RemoteEdit variant,
 * and has its names and URL checked before the first git run, so a refused edit changes nothing.
 * URLs in the window's listing have their credentials redacted before they are returned.
 */
#include "vcs/remote/remotes.h"
#include "core/expected.h"

#include <algorithm>

#include "core/try.h"
#include "core/utf8.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

using json = nlohmann::json;

// Tells an absent key from one of the wrong type, so the caller gets the matching fault text. A
// key that is present with null counts as the wrong type, not as missing.
Expected<std::string, std::string> remote_edit_field(const json& value, std::string_view key) {
    auto it = value.find(std::string(key));
    if (it == value.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!it->is_string()) return std::unexpected(app::invalid_type(*it, "a string"));
    return it->get<std::string>();
}

// Unicode White_Space: the ASCII blanks, NEL, NBSP and the other space characters.
bool remote_space_at(std::string_view text, std::size_t at, std::size_t& width) {
    // Each entry is the complete UTF-8 encoding of one character. No such encoding is a prefix of
    // another, so the order of the table does not affect the match.
    static constexpr std::string_view kSpaces[] = {
        "\t",           "\n",           "\v",           "\f",           "\r",           " ",
        "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
        "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
        "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
        "\xe3\x80\x80"};
    for (auto space : kSpaces)
        if (text.substr(at).starts_with(space)) {
            width = space.size();
            return true;
        }
    return false;
}

// Splits at runs of Unicode space and stops once `most` tokens are found, leaving the rest of the
// line unread.
std::vector<std::string> remote_line_tokens(std::string_view line, std::size_t most) {
    std::vector<std::string> tokens;
    std::string current;
    for (std::size_t i = 0; i < line.size() && tokens.size() < most;) {
        std::size_t width = 0;
        if (remote_space_at(line, i, width)) {
            // An empty `current` means a leading space or two in a row; neither makes an empty
            // token.
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
            i += width;
        } else {
            // Bytes are copied one at a time. In valid UTF-8 a continuation byte never starts a
            // character, so a space cannot be found in the middle of one; parse_remote_list makes
            // the text valid first.
            current.push_back(line[i++]);
        }
    }
    // The last token may have no space after it to close it.
    if (!current.empty() && tokens.size() < most) tokens.push_back(std::move(current));
    return tokens;
}

Result<void> run_remote_config_git(const RepoHandle& repo, const std::vector<std::string>& args) {
    auto ran = run_git_strict(repo.root, args);
    if (!ran) return std::unexpected(ran.error());
    return {};
}

}  // namespace

nlohmann::ordered_json to_json(const GitRemote& remote) {
    return nlohmann::ordered_json{{"name", remote.name}, {"url", remote.url}};
}

// `op` picks the fields to read, and the first one that is missing or mistyped ends the read with
// its fault text. Keys the operation does not use are ignored, so a `remove` that also carries a
// `url` is still a plain removal.
static Expected<RemoteEdit, std::string> read_remote_edit_read(const json& value) {
    if (!value.is_object())
        return std::unexpected(app::invalid_type(value, "internally tagged enum RemoteEdit"));
    auto op = remote_edit_field(value, "op");
    if (!op) return std::unexpected(op.error());
    if (*op == "add") {
        auto name = remote_edit_field(value, "name");
        if (!name) return std::unexpected(name.error());
        auto url = remote_edit_field(value, "url");
        if (!url) return std::unexpected(url.error());
        return RemoteAdd{*name, *url};
    }
    if (*op == "remove") {
        auto name = remote_edit_field(value, "name");
        if (!name) return std::unexpected(name.error());
        return RemoteRemove{*name};
    }
    if (*op == "edit") {
        auto name = remote_edit_field(value, "name");
        if (!name) return std::unexpected(name.error());
        auto new_name = remote_edit_field(value, "new_name");
        if (!new_name) return std::unexpected(new_name.error());
        // Only an absent `url` keeps the present one. A null goes on to remote_edit_field and is
        // refused as not being a string.
        if (!value.contains("url")) return RemoteRename{*name, *new_name, std::nullopt};
        auto url = remote_edit_field(value, "url");
        if (!url) return std::unexpected(url.error());
        return RemoteRename{*name, *new_name, *url};
    }
    return std::unexpected("unknown variant `" + *op + "`, expected one of `add`, `remove`, `edit`");
}

Result<RemoteEdit> read_remote_edit(const json& value) { return record_result(read_remote_edit_read(value)); }

std::vector<GitRemote> parse_remote_list(std::string_view output) {
    // The line views below point into this copy, so it has to outlive the loop.
    const std::string text = app::to_valid_utf8(output);
    std::vector<GitRemote> remotes;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Three tokens are enough: anything git adds after the (fetch) mark stays unread and
        // cannot make the line fail the test.
        auto tokens = remote_line_tokens(line, 3);
        // Git lists a remote's fetch and push URLs on separate lines; a line marked other than
        // (fetch) is dropped. A line with just a name and a URL is accepted.
        if (tokens.size() < 2 || (tokens.size() == 3 && tokens[2] != "(fetch)")) continue;
        if (std::ranges::any_of(remotes, [&](const GitRemote& r) { return r.name == tokens[0]; })) continue;
        remotes.push_back({tokens[0], tokens[1]});
    }
    return remotes;
}

bool remote_url_allowed(std::string_view url) {
    // Tested first and anywhere in the text: `ext::command` has no `://` and would otherwise pass
    // as a local path below.
    if (url.find("::") != std::string_view::npos) return false;  // git's "<transport>::<address>"
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return true;  // a local path or user@host:path (ssh)
    std::string scheme(url.substr(0, scheme_end));
    // Makes HTTPS pass like https. The unsigned char parameter matters, since std::tolower is
    // undefined for most negative values.
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    // Plain http is not listed, and an empty scheme, as in `://x`, matches none. The first four
    // agree with kAllowedGitProtocols; the other two are git's other spellings of ssh.
    return scheme == "https" || scheme == "ssh" || scheme == "git" || scheme == "file" ||
           scheme == "git+ssh" || scheme == "ssh+git";
}

Result<std::vector<GitRemote>> list_remotes(const RepoHandle& repo) {
    auto ran = run_git_strict(repo.root, {"remote", "-v"});
    if (!ran) return std::unexpected(ran.error());
    return parse_remote_list(ran->out);
}

Result<void> edit_remote(const RepoHandle& repo, const RemoteEdit& edit) {
    // Judges and returns the value validate_git_name gave back, so the text that was checked is
    // the text git receives.
    auto checked_url = [](const std::string& url) -> Result<std::string> {
        auto value = validate_git_name(url, "URL");
        if (!value) return value;
        if (!remote_url_allowed(*value))
            return std::unexpected(
                vcs_error("unsupported URL '" + url + "': only https, ssh, git and file are allowed",
                          VcsErrorKind::InvalidInput));
        return value;
    };
    if (const auto* add = std::get_if<RemoteAdd>(&edit)) {
        auto name = validate_git_name(add->name, "remote name");
        if (!name) return std::unexpected(name.error());
        auto url = checked_url(add->url);
        if (!url) return std::unexpected(url.error());
        // The `--` ends git's options, so neither value can be taken for one.
        return run_remote_config_git(repo, {"remote", "add", "--", *name, *url});
    }
    if (const auto* remove = std::get_if<RemoteRemove>(&edit)) {
        auto name = validate_git_name(remove->name, "remote name");
        if (!name) return std::unexpected(name.error());
        return run_remote_config_git(repo, {"remote", "remove", *name});
    }
    const auto& change = std::get<RemoteRename>(edit);
    auto name = validate_git_name(change.name, "remote name");
    if (!name) return std::unexpected(name.error());
    auto new_name = validate_git_name(change.new_name, "remote name");
    if (!new_name) return std::unexpected(new_name.error());
    // The new URL is checked before the rename runs; otherwise a refused URL would leave the
    // remote renamed while the edit is reported as failed.
    std::optional<std::string> url;
    if (change.url) {
        auto checked = checked_url(*change.url);
        if (!checked) return std::unexpected(checked.error());
        url = std::move(*checked);
    }
    // Equal names mean that only the URL can change, so the rename is left out. With no URL
    // either, the edit succeeds without running git.
    if (*name != *new_name) {
        auto renamed = run_remote_config_git(repo, {"remote", "rename", *name, *new_name});
        if (!renamed) return renamed;
    }
    if (!url) return {};
    // By now the remote goes by the new name, whether or not a rename ran.
    return run_remote_config_git(repo, {"remote", "set-url", "--", *new_name, *url});
}

Result<std::vector<GitRemote>> remotes_of_window(VcsState& state, std::string_view window,
                                                 const std::optional<std::string>& repo) {
    state.bind_once();
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    // A named object, so that it lives until the function returns and spans the git run; a
    // temporary would end on this line.
    GitScope scope(state, window);
    auto remotes = TRY(app_result(list_remotes(*handle)));
    // A password written into a remote's URL stays in the repository's configuration.
    for (auto& remote : remotes) remote.url = redact_url_credentials(remote.url);
    return remotes;
}

Result<void> edit_remote_of_window(VcsState& state, std::string_view window,
                                   const std::optional<std::string>& repo, const RemoteEdit& edit) {
    state.bind_once();
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    return run_changing(state, window, *handle, std::nullopt, [&] { return edit_remote(*handle, edit); });
}

void vcs_remotes(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    // The job owns the moved call and copies of the arguments but holds only a reference to
    // ctx.state, which must therefore outlive it.
    ctx.runtime.spawn_blocking([call = std::move(call), &state = ctx.state, window, repo]() mutable {
        call.answer(remotes_of_window(state, window, repo));
    });
}

void vcs_edit_remote(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto value = TRY_ARG(call, required<nlohmann::json>("edit"));
    // Read before the job is spawned, so a malformed edit is rejected without resolving a
    // repository or running git.
    auto edit = read_remote_edit_read(value);
    if (!edit) {
        call.reject_text("invalid args `edit` for command `" + call.name() + "`: " + edit.error());
        return;
    }
    ctx.runtime.spawn_blocking(
        [call = std::move(call), &state = ctx.state, window, repo, edit = *edit]() mutable {
            call.answer(edit_remote_of_window(state, window, repo, edit));
        });
}

}  // namespace tarnwick::vcs
