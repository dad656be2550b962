/*
 * Finds, creates and reads the token file of a role, and turns the server's answers about a token
 * into step reports. token_for_role chains the file side: path, creation when absent, then
 * reading, so the token it returns is what the file holds. On the server side,
 * interpret_registration sorts the answer to a registration, and check_registration compares who
 * the server then sees with the expected principal. No state is kept in memory between calls; the
 * file system is what concurrent callers share, and ensure_token_file lets the first complete file
 * win.
 */
#include "stellwort/tokens.h"
#include "core/expected.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/shared_ops.h"
#include "core/store.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "platform/random.h"

namespace tarnwick::stellwort {
namespace {

namespace fs = std::filesystem;

// Neither a path separator nor a byte above 0x7f passes, so a domain made of these characters
// stays a single path component in token_file_path. principal_for_role holds repository names to
// the same set.
bool file_name_safe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// The first character of `text` that `safe` refuses, whole (all its UTF-8 bytes); none when all pass.
std::optional<std::string> first_refused(std::string_view text) {
    // The walk goes by decoded characters because the refused one ends up in a message: for "aé"
    // the result is both bytes of "é", not its first byte alone.
    for (std::size_t at = 0; at < text.size();) {
        const auto unit = app::decode_utf8(text.substr(at));
        if (unit.length != 1 || !file_name_safe(static_cast<unsigned char>(text[at])))
            return std::string(text.substr(at, unit.length));
        at += unit.length;
    }
    return std::nullopt;
}

std::optional<fs::path> configured(const std::optional<std::string>& path) {
    // A path of white space only counts as unset, so the caller falls back to its default in the
    // data folder.
    if (!path || app::trimmed(*path).empty()) return std::nullopt;
    return fs::path(*path);  // as written: not trimmed, not made absolute
}

// The words in angle brackets stay literal for the operator to fill in; only the scope and the
// digest are put in here.
std::string operator_hint(TokenRole role, std::string_view digest) {
    return "stellwort-ops token-issue <client> " + std::string(role_scope_text(role)) + " <principal> " +
           std::string(digest);
}

bool exists_at(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow a final link, so a dangling symlink counts as present, just
    // as link() would find the name taken. A status that fails for another reason counts as
    // absent.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::string quoted_character(std::string_view c) {
    if (c == "'") return "'\\''";
    if (c == "\\") return "'\\\\'";
    if (c == "\n") return "'\\n'";
    if (c == "\r") return "'\\r'";
    if (c == "\t") return "'\\t'";
    // The length is given because a plain "\0" literal would convert to an empty view and never
    // match a NUL byte.
    if (c == std::string_view("\0", 1)) return "'\\0'";
    // The cast matters where char is signed: a byte of 0x80 or more would be negative and pass as
    // below 0x20. The control characters with short escapes have already returned above.
    if (c.size() == 1 && (static_cast<unsigned char>(c[0]) < 0x20 || c[0] == 0x7f)) {
        static constexpr char hex[] = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(c[0]);
        std::string out = "'\\u{";
        if (b >= 16) out += hex[b >> 4];
        out += hex[b & 15];
        return out + "}'";
    }
    return "'" + std::string(c) + "'";
}

// The ci role shares the scope "client", so scope alone cannot tell a CI token from a client one;
// check_registration compares the principal as well.
std::string_view role_scope_text(TokenRole role) { return role == TokenRole::worker ? "worker" : "client"; }

Result<fs::path> token_file_path(TokenRole role, const TokenPlaces& places, std::string_view domain) {
    switch (role) {
        case TokenRole::client:
            return configured(places.client_token_path)
                .value_or(places.data_folder / "stellwort-client.token");
        case TokenRole::worker:
            return configured(places.worker_token_path)
                .value_or(places.data_folder / "stellwort-worker.token");
        case TokenRole::ci:
            break;
    }
    // Only the ci role gets here, and only it uses the domain. An empty domain has no character to
    // blame, so a space is reported in its place.
    if (domain.empty()) return std::unexpected(errors::token_file_name_refused(" "));
    if (auto refused = first_refused(domain))
        return std::unexpected(errors::token_file_name_refused(std::move(*refused)));
    return places.data_folder / "stellwort-ci" / (std::string(domain) + ".token");
}

// Builds the token under a temporary name and then links it to the final one, so the final name
// appears with its whole content or not at all. A file already there is neither opened nor
// changed; if it is empty, read_token_file is what reports it.
Result<TokenFileCreation> ensure_token_file(const fs::path& path) {
    if (exists_at(path)) return TokenFileCreation::already_there;
    const fs::path folder = path.parent_path();
    if (folder.empty())
        return std::unexpected(errors::io_error("the token's path has no directory to create it in"));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected(
            errors::io_error("the token's directory could not be created: " + ec.message()));
    // The CI tokens' folder holds credentials: its owner alone reads it.
    if (folder.filename() == "stellwort-ci") fs::permissions(folder, fs::perms::owner_all, ec);

    auto token = platform::random_hex(32);
    if (!token)
        return std::unexpected(
            errors::io_error("the system gave no randomness: " +
                             std::error_code(token.error(), std::system_category()).message()));
    // The temporary file sits in the target's own folder because a hard link cannot cross file
    // systems. The random name keeps concurrent creators out of each other's files.
    const fs::path temporary = folder / (".token.tmp-" + app::random_uuid_v4());
    // The mode is given at creation, so there is no moment when group or others can open the file.
    // O_EXCL makes the open fail on a taken name instead of writing into that file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(
            errors::io_error(std::string("the token file could not be opened: ") + std::strerror(errno)));
    std::size_t written = 0;
    // write() may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from the count already written.
    while (written < token->size()) {
        const ssize_t n = ::write(fd, token->data() + written, token->size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept before the cleanup, since close and remove can change errno; link_error below
            // is kept for the same reason.
            const int error = errno;
            ::close(fd);
            fs::remove(temporary, ec);
            return std::unexpected(errors::io_error(std::string("the token file could not be written: ") +
                                                    std::strerror(error)));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // link() fails when the target exists, where a rename would replace it and lose a token
    // another process may already be using.
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int link_error = errno;
    fs::remove(temporary, ec);
    if (linked == 0) return TokenFileCreation::created;
    // Another creator got there between the first check and the link: its file stays, and this
    // call's token is dropped with the temporary file.
    if (exists_at(path)) return TokenFileCreation::already_there;
    return std::unexpected(
        errors::io_error(std::string("the token file could not be created: ") + std::strerror(link_error)));
}

Result<std::string> read_token_file(const fs::path& path) {
    auto bytes = app::read_stored_file(path);
    if (!bytes)
        return std::unexpected(
            errors::io_error("the token file could not be read: " + bytes.error().message()));
    if (!app::is_valid_utf8(*bytes))
        return std::unexpected(errors::io_error("the token file could not be read: it is not UTF-8"));
    // Trimming keeps a line end left by an editor from becoming part of the token; a file of white
    // space only is then reported as empty.
    std::string token = app::trimmed(*bytes);
    if (token.empty()) return std::unexpected(errors::io_error("the token file is empty"));
    return token;
}

Result<std::string> token_for_role(TokenRole role, const TokenPlaces& places, std::string_view domain) {
    auto path = token_file_path(role, places, domain);
    // token_file_path fails only for a ci domain, so the error's message is quoted here as the
    // refused character.
    if (!path)
        return std::unexpected(errors::io_error("the domain '" + std::string(domain) + "' carries " +
                                                quoted_character(path.error().message()) +
                                                ", which cannot be part of a file name"));
    // Created and already there are treated alike: the token is read back from the file, so
    // callers that raced to create it get the same one.
    if (auto made = ensure_token_file(*path); !made) return std::unexpected(made.error());
    return read_token_file(*path);
}

Result<std::string> principal_for_role(TokenRole role, std::string_view identity,
                                       std::string_view repository) {
    switch (role) {
        case TokenRole::client:
            return std::unexpected(
                errors::principal_not_derivable("the client token is never registered by this gesture"));
        case TokenRole::worker:
            return std::string(identity) + ":worker";
        case TokenRole::ci:
            break;
    }
    // Only the part after the last slash counts: identity "u1" with repository "acme/tools" gives
    // "u1:ci-tools". "acme/" leaves an empty name and is refused.
    const auto slash = repository.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? repository : repository.substr(slash + 1);
    if (name.empty() || name.size() > 64)
        return std::unexpected(
            errors::principal_not_derivable("the repository name has " + std::to_string(name.size()) +
                                            " characters, and a CI principal takes 1 to 64"));
    if (auto refused = first_refused(name))
        return std::unexpected(errors::principal_not_derivable(
            "the repository name carries " + quoted_character(*refused) + ", which a CI principal cannot"));
    return std::string(identity) + ":ci-" + std::string(name);
}

std::string_view move_step_outcome_name(MoveStepOutcome outcome) {
    // Indexed by the enumerator's value, so the names must stay in the enum's order and grow with
    // it.
    static constexpr std::string_view names[] = {"started", "ok", "skipped", "waiting", "failed"};
    return names[static_cast<std::size_t>(outcome)];
}

// The outcome is waiting, not failed, because an operator can still issue the token; the digest
// goes along as a field of its own besides standing in the command.
MoveStepReport operator_hint_report(TokenRole role, std::string_view digest,
                                    std::optional<std::string> refusal) {
    return {operator_hint(role, digest), std::string(digest), std::string(role_scope_text(role)),
            std::move(refusal), MoveStepOutcome::waiting};
}

MoveStepReport refusal_report(TokenRole role, std::string detail, std::optional<std::string> refusal) {
    return {std::move(detail), std::nullopt, std::string(role_scope_text(role)), std::move(refusal),
            MoveStepOutcome::failed};
}

MoveStepReport token_failure_report(TokenRole role, std::string detail) {
    return {std::move(detail), std::nullopt, std::string(role_scope_text(role)), std::nullopt,
            MoveStepOutcome::failed};
}

// Tells three cases apart: a token the server knows with the right scope, one it knows with
// another scope, and one it does not accept. Only the last, a 401, waits for the operator; other
// errors fail with their own message.
MoveStepReport check_token_recognition(TokenRole role, const Result<WhoAmI>& who, std::string_view digest) {
    const std::string scope(role_scope_text(role));
    if (who) {
        if (who->scope == scope)
            return {"recognized as " + who->principal_id, std::nullopt, who->scope, std::nullopt,
                    MoveStepOutcome::ok};
        return {"this token is of scope " + who->scope + ", and this step needs " + scope, std::nullopt,
                who->scope, std::nullopt, MoveStepOutcome::failed};
    }
    if (const auto refused = server_refusal(who.error()); refused && refused->status == 401)
        return operator_hint_report(role, digest, std::nullopt);
    return token_failure_report(role, who.error().message());
}

// Passes a successful registration through and turns a failure into the report to show. Status and
// code are matched together, so a known code under another status falls through to the general
// report at the end.
Expected<TokenRegistration, MoveStepReport> interpret_registration(TokenRole role,
                                                                   Result<TokenRegistration> result,
                                                                   std::string_view digest) {
    if (result) return std::move(*result);
    const auto refused = server_refusal(result.error());
    if (!refused)
        return std::unexpected(refusal_report(
            role, "the registration was not answered: " + result.error().message(), std::nullopt));
    // An absent code becomes the empty text, which matches none of the cases below; the last
    // report passes on the original optional, so absent stays absent there.
    const std::string code = refused->code.value_or("");
    const auto status = refused->status;
    // A 401 is reported as "unauthorized" whatever code the server sent, unlike the 403 cases,
    // which keep theirs.
    if (status == 401) return std::unexpected(operator_hint_report(role, digest, "unauthorized"));
    if (status == 403 && (code == "not-an-issuer" || code == "principal-unassigned"))
        return std::unexpected(operator_hint_report(role, digest, code));
    if (status == 409 && code == "token-revoked")
        return std::unexpected(refusal_report(
            role,
            "you registered this token and it is revoked; a revocation is not undone, and the file is kept",
            code));
    if (status == 409 && code == "token-conflict")
        return std::unexpected(
            refusal_report(role,
                           "the server already has this token's hash and will not say whose: "
                           "nothing was registered, and the file is kept",
                           code));
    if (status == 422 && code == "principal-not-derivable")
        return std::unexpected(
            refusal_report(role, "the server does not derive this principal from the issuer's", code));
    return std::unexpected(refusal_report(
        role, "the registration was not answered: " + result.error().message(), refused->code));
}

// Judges a registration by what the server says about the token afterwards, not by the
// registration's own answer; that answer only chooses between "registered" and "already
// registered".
MoveStepReport check_registration(TokenRole role, const TokenRegistration& registration,
                                  std::string_view expected_principal, const Result<WhoAmI>& who) {
    const std::string scope(role_scope_text(role));
    if (!who)
        return token_failure_report(role,
                                    "registered, and its check was not answered: " + who.error().message());
    // Both must match: a token with the right scope under another principal is a failure, and the
    // last report names both pairs.
    if (who->scope == scope && who->principal_id == expected_principal)
        return {std::string(registration.created ? "registered" : "already registered") + " as " +
                    who->principal_id + " and recognized",
                std::nullopt, who->scope, std::nullopt, MoveStepOutcome::ok};
    return {"registered, and the server now reads it as " + who->principal_id + " of scope " + who->scope +
                ", not " + std::string(expected_principal) + " of scope " + scope,
            std::nullopt, who->scope, std::nullopt, MoveStepOutcome::failed};
}

}  // namespace tarnwick::stellwort
