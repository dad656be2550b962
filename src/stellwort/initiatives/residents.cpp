/*
 * Turns preferences into an access and a client, refused answers into one kind of refusal, and
 * server records into the views for the page. The other initiative code reads the access first,
 * makes its call, and passes a good record to one of the two view builders together with a
 * ProjectOrigins. That object holds the only state kept between calls here: the origins of the
 * known folders, read through git at the first initiative that names a project and reused for the
 * rest.
 */
#include "stellwort/initiatives/residents.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/error_log.h"
#include "core/store.h"
#include "core/utf8.h"
#include "git/runner.h"
#include "projects/operations.h"
#include "stellwort/client.h"

namespace tarnwick::stellwort::initiatives {

std::optional<StellwortAccess> read_stellwort_access(const machine::Preferences& preferences) {
    // Trimmed before the test for emptiness, so a setting of nothing but spaces counts as not set.
    const std::string url(app::trim_unicode_space(preferences.stellwort_url.value_or("")));
    const std::string path(app::trim_unicode_space(preferences.stellwort_client_token_path.value_or("")));
    if (url.empty() || path.empty()) return std::nullopt;
    auto bytes = app::read_stored_file(fs::path(path));
    if (!bytes || !app::is_valid_utf8(*bytes)) return std::nullopt;
    // A view into bytes, which is why the access takes a copy of it. Trimming also removes the
    // line ending that text files commonly end with.
    const std::string_view token = app::trim_unicode_space(*bytes);
    if (token.empty()) return std::nullopt;
    return StellwortAccess{url, std::string(token)};
}

std::shared_ptr<const HttpsTransport> initiative_client_new(const StellwortAccess& access) {
    return std::make_shared<const HttpsTransport>(stellwort_client_new(access.url, access.token));
}

AppError ResidentRefusal::error() const {
    return errors::resident_refused(cause, status, problem_type, differing_members, current_edition);
}

ResidentRefusal refusal_from_answer(std::uint16_t status, const std::optional<Problem>& problem) {
    using enum ResidentRefusalCause;
    ResidentRefusal out{.cause = refused, .status = status};
    if (problem) out.problem_type = problem->code();
    // Views the text inside out.problem_type, so that member must not be changed while the code is
    // still being compared.
    const std::string_view code = out.problem_type ? std::string_view(*out.problem_type) : std::string_view();
    if (status == 401) {
        out.cause = unauthorized;
    } else if (status == 403) {
        out.cause = forbidden;
    } else if (status == 404) {
        out.cause = not_found;
    } else if (status == 409 && problem && code == "archived") {
        // A 409 is told apart only by its problem code. With "stale-edition" it becomes
        // stale_edition and carries the current edition; with an unknown code or no problem
        // document it stays refused.
        out.cause = archived;
    } else if (status == 409 && problem && code == "stale-edition") {
        out.cause = stale_edition;
        out.current_edition = problem->current_edition;
    } else if (status == 409 && problem && code == "initiative-conflict") {
        out.cause = conflict;
        // A conflict without a member list gets an empty one, so differing_members is set for each
        // conflict.
        out.differing_members = problem->differing_members.value_or(std::vector<std::string>{});
    }
    return out;
}

ResidentRefusal log_refusal(std::string_view command, std::optional<std::string_view> resident,
                            ResidentRefusal refusal) {
    app::log_error("[initiatives] " + std::string(command) +
                   " refused: " + std::string(resident_refusal_cause_name(refusal.cause)) + "; resident " +
                   std::string(resident.value_or("none")));
    return refusal;
}

std::optional<std::string> repository_origin(const fs::path& folder) {
    auto out = git::run_git_output(git::git_command_args(folder, {"remote", "get-url", "origin"}),
                                   "reading its origin");
    if (!out) return std::nullopt;
    std::string url = std::move(*out);
    // "\r\n" is tested first because such a text also ends with '\n'; dropping only that would
    // leave a '\r' and the origin would match no project.
    if (url.ends_with("\r\n")) {
        url.resize(url.size() - 2);
    } else if (url.ends_with('\n')) {
        url.pop_back();
    }
    // Reached with an empty text when git printed nothing but a line ending.
    if (url.empty()) return std::nullopt;
    return url;
}

std::vector<std::string> known_project_folders() {
    auto recent = projects::recent_projects();
    // Unreadable recent projects only mean that no initiative is matched to a folder; the command
    // itself goes on.
    if (!recent) return {};
    std::vector<std::string> folders;
    folders.reserve(recent->size());
    for (auto& project : *recent) folders.push_back(std::move(project.root));
    return folders;
}

std::optional<std::string> ProjectOrigins::local_project(const std::optional<std::string>& project) {
    // Returns before any git is started, so a list without projects costs no process.
    if (!project) return std::nullopt;
    // The vector gets its full size before the threads start, so each writes to a slot of its own
    // and nothing is moved under them. It is set even with no folders, and so the reading is not
    // repeated.
    if (!origins_) {
        // A few gits at a time: each run mostly waits for its process to start and end.
        origins_.emplace(folders_.size());
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            // fetch_add gives each index to one thread. With 3 folders the indices 0, 1 and 2 are
            // worked on, and a thread that draws 3 or more stops.
            for (std::size_t i; (i = next.fetch_add(1)) < folders_.size();)
                (*origins_)[i] = repository_origin(folders_[i]);
        };
        // Declared after next and work and therefore destroyed before them: the jthreads join at
        // the end of this block, while what they refer to still exists, and all origins are in
        // place for the search below.
        std::vector<std::jthread> helpers;
        // Counts from 1 because the calling thread reads too: 3 folders get 2 helpers, 20 folders
        // get 7, and a single folder none.
        for (std::size_t n = 1; n < std::min(kOriginReaders, folders_.size()); ++n)
            helpers.emplace_back(work);
        work();
    }
    // Goes in the order of the folders, so the earlier one wins when two share an origin. A folder
    // without an origin equals no project.
    for (std::size_t i = 0; i < folders_.size(); ++i)
        if ((*origins_)[i] == *project) return folders_[i];
    return std::nullopt;
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json to_json(const Resident& r) {
    nlohmann::ordered_json out = {{"id", r.id}, {"title", r.title}, {"state", r.state}};
    out["priority"] = text_or_null(r.priority);
    out["project"] = text_or_null(r.project);
    out["edition"] = r.edition;
    out["updatedAt"] = r.updated_at;
    if (r.local_project) out["localProject"] = *r.local_project;
    if (r.description) out["description"] = *r.description;
    return out;
}

Resident resident_summary_from(InitiativeSummary s, ProjectOrigins& origins) {
    // Looked up first, because the project is moved into the view below.
    auto local = origins.local_project(s.project);
    // Filled by position: several neighbouring members have the same type, so a swapped pair would
    // still compile.
    return Resident{std::move(s.id),         std::move(s.title),   std::move(s.state),
                    std::move(s.priority),   std::move(s.project), s.edition,
                    std::move(s.updated_at), std::move(local),     std::nullopt};
}

Resident resident_from(Initiative i, ProjectOrigins& origins) {
    auto local = origins.local_project(i.project);
    // The description is set even when it is empty, so a single initiative has that member in its
    // JSON, unlike one from a list.
    return Resident{std::move(i.id),         std::move(i.title),   std::move(i.state),
                    std::move(i.priority),   std::move(i.project), i.edition,
                    std::move(i.updated_at), std::move(local),     std::move(i.description)};
}

}  // namespace tarnwick::stellwort::initiatives
