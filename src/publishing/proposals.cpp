/*
 * Turns a proposal request into a ready command and runs it. The host is read from the origin
 * remote's address and picks the program: a tool declared in the preferences for that host comes
 * first, then gh for github.com, and other hosts are an error. Arguments of a declared tool have
 * their markers filled in from the request. Secrets are looked up last and placed in the command's
 * environment, with a second copy of each value handed to the runner for masking.
 */
#include "publishing/proposals.h"

#include <algorithm>

#include "core/try.h"
#include "core/utf8.h"
#include "git/queries.h"
#include "machine/preferences.h"
#include "secrets/secrets.h"

namespace tarnwick::publishing {
namespace {

// Compared with hosts that host_from_authority has lower-cased, so it must stay in lower case.
constexpr std::string_view kGithubHost = "github.com";

// The unsigned char parameter matters: std::tolower is undefined for negative char values, which
// bytes above 127 can be.
std::string proposal_lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool blank(std::string_view text) { return app::trim_unicode_space(text).empty(); }

}  // namespace

std::optional<std::string> host_from_authority(std::string_view authority) {
    // The user part goes first, because its own colon would otherwise be taken for the port's:
    // "me:pw@Host:8443" becomes "Host:8443", then "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    if (authority.starts_with('[')) {
        // A bracketed IPv6 host contains colons, so it ends at the bracket, which is kept:
        // "[::1]:22" gives "[::1]".
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty() || host == "[]") return std::nullopt;
    return proposal_lower(std::string(host));
}

std::optional<std::string> host_from_address(std::string_view address) {
    if (auto sep = address.find("://"); sep != std::string_view::npos) {
        if (proposal_lower(std::string(address.substr(0, sep))) == "file") return std::nullopt;
        std::string_view rest = address.substr(sep + 3);
        return host_from_authority(rest.substr(0, rest.find_first_of("/?#")));
    }
    auto colon = address.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view authority = address.substr(0, colon);
    // A slash before the first colon means a path such as "./a:b", and a single letter means a
    // drive such as "C:\repo"; neither names a host.
    if (authority.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
    if (authority.size() == 1 && std::isalpha(static_cast<unsigned char>(authority[0]))) return std::nullopt;
    return host_from_authority(authority);
}

// Makes one pass from left to right and does not rescan inserted values, so a title containing
// "{body}" keeps that text literally.
Result<std::string> substitute_proposal_markers(std::string_view argument,
                                                const std::optional<std::string>& title,
                                                const std::string& body,
                                                const std::optional<std::string>& base,
                                                const std::optional<std::string>& head) {
    const std::pair<std::string_view, const std::optional<std::string>*> markers[] = {
        {"{title}", &title}, {"{base}", &base}, {"{head}", &head}};
    std::string out;
    std::size_t at = 0;
    while (at < argument.size()) {
        auto brace = argument.find('{', at);
        if (brace == std::string_view::npos) {
            out.append(argument.substr(at));
            break;
        }
        out.append(argument.substr(at, brace - at));
        std::string_view rest = argument.substr(brace);
        // The body is a plain string, so this marker always resolves, possibly to nothing; the
        // markers below fail when their value is absent.
        if (rest.starts_with("{body}")) {
            out += body;
            at = brace + 6;
            continue;
        }
        bool matched = false;
        for (const auto& [marker, value] : markers) {
            if (!rest.starts_with(marker)) continue;
            if (!*value) return std::unexpected(errors::proposal_marker_unresolved(std::string(marker)));
            out += **value;
            at = brace + marker.size();
            matched = true;
            break;
        }
        // An unknown brace is ordinary text: only the "{" is copied, and the scan resumes right
        // after it, so "{{head}" still has its marker replaced.
        if (!matched) {
            out.push_back('{');
            at = brace + 1;
        }
    }
    return out;
}

Result<ProposalCommand> prepare_proposal_command(const fs::path& folder, const ProposalRequest& request,
                                                 platform::SecretStore& store) {
    auto origin = git::run_git_args(folder, {"remote", "get-url", "origin"}, "reading origin");
    if (!origin) return std::unexpected(errors::proposal_host_unknown());
    auto host = host_from_address(app::trim_unicode_space(*origin));
    if (!host) return std::unexpected(errors::proposal_host_unknown());
    const auto preferences = machine::load_preferences();
    ProposalCommand out;
    out.command.program = "gh";
    std::vector<std::string> secret_names;
    bool tool = false;
    // Looked up before the github.com default, so a tool declared for github.com replaces gh.
    if (auto found = preferences.proposal_tools.find(*host); found != preferences.proposal_tools.end()) {
        tool = true;
        const auto& declared = found->second;
        std::optional<std::string> title = request.title;
        // The branch name stands in for a missing title, and the request's body is then left out.
        if (!title && !blank(request.head)) title = request.head;
        const std::string body = request.title ? request.body : std::string();
        std::optional<std::string> head;
        if (!blank(request.head)) head = request.head;
        std::optional<std::string> base;
        if (request.base && !blank(*request.base)) base = request.base;
        out.command.program = declared.command;
        for (const auto& argument : declared.args)
            out.command.args.push_back(TRY(substitute_proposal_markers(argument, title, body, base, head)));
        if (declared.secrets) secret_names = *declared.secrets;
    } else if (*host == kGithubHost) {
        out.command.args = request.gh_args;
        secret_names = {"GH_TOKEN"};
    } else {
        return std::unexpected(errors::proposal_tool_undeclared(*host));
    }
    out.command.cwd = folder;
    for (const auto& name : secret_names) {
        const bool declared =
            std::ranges::any_of(preferences.secrets, [&](const auto& row) { return row.name == name; });
        // A secret named by a declared tool must have a row in the preferences. For gh, a GH_TOKEN
        // without a row is skipped and gh runs without it being set here.
        if (!declared) {
            if (tool) return std::unexpected(errors::secret_unreadable(name));
            continue;
        }
        // Once a secret is declared, a failed read or a missing value stops the proposal for
        // either program.
        auto value = store.get(name);
        if (!value || !*value) return std::unexpected(errors::secret_unreadable(name));
        out.command.set_env(name, **value);
        out.secret_values.push_back(**value);
    }
    return out;
}

// The request sets no title or base, so for a declared tool "{title}" becomes the branch name,
// "{body}" becomes empty and "{base}" fails as unresolved. An unreadable branch gives an empty
// head, which gh's arguments do not use.
Result<std::string> open_pull_request(const fs::path& folder) {
    auto branch = git::current_branch(folder);
    ProposalRequest request{.head = branch ? *branch : std::string(), .gh_args = {"pr", "create", "--fill"}};
    auto prepared = TRY(prepare_proposal_command(folder, request, secrets::secret_store()));
    return git::run_noninteractive(prepared.command, prepared.command.program, "creating the pull request",
                                   prepared.secret_values);
}

// Prepares the command as open_pull_request does, before the locked runner is called, so a
// preparation error returns without reaching that runner.
Result<void> open_pull_request_locked(const fs::path& folder) {
    auto branch = git::current_branch(folder);
    ProposalRequest request{.head = branch ? *branch : std::string(), .gh_args = {"pr", "create", "--fill"}};
    auto prepared = TRY(prepare_proposal_command(folder, request, secrets::secret_store()));
    return git::run_git_network_locked(folder, prepared.command, prepared.command.program,
                                       "creating the pull request", prepared.secret_values);
}

}  // namespace tarnwick::publishing
