// The bearer tokens the workbench keeps in plain files, one per role (the client's, this machine's
// worker's, and one per domain for a repository's publication workflow): where they are, how they
// are made (a fresh random token, mode 0600, linked into place so two creators cannot both win) and
// read, the principal a worker or CI token registers as, and the reports of the token steps of a move
// to the server.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "stellwort/operations.h"

namespace tarnwick::stellwort {

enum class TokenRole : std::uint8_t { client, worker, ci };
// What the server's scope must equal: "worker" for the worker, "client" for the client and CI.
std::string_view role_scope_text(TokenRole role);

// The configured places (the preferences' `stellwortClientTokenPath` and `stellwortTokenPath`) and
// the data folder the defaults live in.
struct TokenPlaces {
    std::filesystem::path data_folder;
    std::optional<std::string> client_token_path;
    std::optional<std::string> worker_token_path;
};

// The file of a role; for CI, refused with (as its message) the domain's first character that may
// not name a file ("/", or a space for an empty domain).
Result<std::filesystem::path> token_file_path(TokenRole role, const TokenPlaces& places,
                                              std::string_view domain);

enum class TokenFileCreation : std::uint8_t { created, already_there };
Result<TokenFileCreation> ensure_token_file(const std::filesystem::path& path);
// The token without the white space around it.
Result<std::string> read_token_file(const std::filesystem::path& path);
// The role's token, its file made first when missing.
Result<std::string> token_for_role(TokenRole role, const TokenPlaces& places, std::string_view domain);

// "<identity>:worker", "<identity>:ci-<repository name>", or why not.
Result<std::string> principal_for_role(TokenRole role, std::string_view identity,
                                       std::string_view repository);

enum class MoveStepOutcome : std::uint8_t { started, ok, skipped, waiting, failed };
std::string_view move_step_outcome_name(MoveStepOutcome outcome);

struct MoveStepReport {
    std::string detail;
    std::optional<std::string> sha256;  // when the operator must issue the token
    std::string scope;
    std::optional<std::string> refusal;
    MoveStepOutcome outcome = MoveStepOutcome::ok;
};

MoveStepReport check_token_recognition(TokenRole role, const Result<WhoAmI>& who, std::string_view digest);
Expected<TokenRegistration, MoveStepReport> interpret_registration(TokenRole role,
                                                                   Result<TokenRegistration> result,
                                                                   std::string_view digest);
MoveStepReport check_registration(TokenRole role, const TokenRegistration& registration,
                                  std::string_view expected_principal, const Result<WhoAmI>& who);
MoveStepReport operator_hint_report(TokenRole role, std::string_view digest,
                                    std::optional<std::string> refusal);
MoveStepReport refusal_report(TokenRole role, std::string detail, std::optional<std::string> refusal);
MoveStepReport token_failure_report(TokenRole role, std::string detail);

// A character as the messages quote it: between apostrophes, escaped where it would not show.
std::string quoted_character(std::string_view utf8_character);

}  // namespace tarnwick::stellwort
