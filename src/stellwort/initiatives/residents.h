// What the initiative commands share: the access to the coordination server that the preferences
// give (its address and the client token's file), the one refusal every failed or refused call
// becomes, and the views the page gets of initiatives (a "resident"), matched to the projects of
// this machine by their `origin` remote.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "machine/preferences.h"
#include "stellwort/initiative_calls.h"
#include "stellwort/records.h"
#include "stellwort/transport.h"

namespace tarnwick::stellwort::initiatives {

namespace fs = std::filesystem;

struct StellwortAccess {
    std::string url;    // trimmed; trailing slashes kept (the client drops them)
    std::string token;  // the token file's text, trimmed
};

// Nothing when the address or the token path is blank, or the token file is unreadable, not UTF-8,
// larger than a stored file may be, or blank. Read afresh by every command.
std::optional<StellwortAccess> read_stellwort_access(const machine::Preferences& preferences);
// The client over HTTPS only (another scheme answers every call as unreachable).
std::shared_ptr<const HttpsTransport> initiative_client_new(const StellwortAccess& access);

struct ResidentRefusal {
    ResidentRefusalCause cause = ResidentRefusalCause::refused;
    std::optional<std::uint16_t> status;
    std::optional<std::string> problem_type;
    std::optional<std::vector<std::string>> differing_members;
    std::optional<std::int64_t> current_edition;

    AppError error() const;
};

// A status and its problem document: 401, 403, 404 and the three 409 codes by name, all else
// "refused"; the status always kept.
ResidentRefusal refusal_from_answer(std::uint16_t status, const std::optional<Problem>& problem);
// Writes "[initiatives] <command> refused: <cause>; resident <id or none>" and answers the refusal.
ResidentRefusal log_refusal(std::string_view command, std::optional<std::string_view> resident,
                            ResidentRefusal refusal);

// The record of an answered call, or its refusal (a call without answer is "unreachable").
template <class R>
Expected<InitiativeAnswered<R>, ResidentRefusal> answered(InitiativeAnswer<R> answer) {
    if (auto* done = std::get_if<InitiativeAnswered<R>>(&answer)) return std::move(*done);
    if (auto* refused = std::get_if<InitiativeRefused>(&answer))
        return std::unexpected(refusal_from_answer(refused->status, refused->problem));
    return std::unexpected(ResidentRefusal{.cause = ResidentRefusalCause::unreachable});
}

// The `origin` remote of the repository at the folder (one trailing line ending dropped), or
// nothing: git failed, the folder is not a repository, it has no origin, or the URL is empty.
std::optional<std::string> repository_origin(const fs::path& folder);

// The recent projects' folders, most recently opened first; none when they cannot be read.
std::vector<std::string> known_project_folders();

// How many gits read origins at once.
inline constexpr std::size_t kOriginReaders = 8;

// The known folders of one command call and, once an initiative names a project, their origins:
// git runs once per folder and call, however many initiatives there are.
class ProjectOrigins {
public:
    explicit ProjectOrigins(std::vector<std::string> folders) : folders_(std::move(folders)) {}
    // The first folder whose origin equals `project` byte for byte.
    std::optional<std::string> local_project(const std::optional<std::string>& project);

private:
    std::vector<std::string> folders_;
    std::optional<std::vector<std::optional<std::string>>> origins_;
};

// An initiative as the page sees it: from a list (no description) or alone (with it).
struct Resident {
    std::string id;
    std::string title;
    std::string state;
    std::optional<std::string> priority;
    std::optional<std::string> project;
    std::int64_t edition = 0;
    std::string updated_at;
    std::optional<std::string> local_project;  // left out when none matches
    std::optional<std::string> description;    // present for a single initiative
};

// A text, or null for none.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& value);

// id, title, state, priority (or null), project (or null), edition, updatedAt, localProject when
// set, description when present.
nlohmann::ordered_json to_json(const Resident& resident);
Resident resident_summary_from(InitiativeSummary summary, ProjectOrigins& origins);
Resident resident_from(Initiative initiative, ProjectOrigins& origins);

}  // namespace tarnwick::stellwort::initiatives
