/*
 * Runs one operation on one initiative and turns each refusal into a logged application error.
 * Reading, updating and archiving differ only in the call they hand to on_one, which finds the
 * access, makes the call and builds the view. The copy and the publication also change the local
 * task register, and their order of steps decides what is left behind by a failure: the copy
 * fetches and checks before it appends, the publication stores the id before it sends and drops
 * the task only after the server has answered.
 */
#include "stellwort/initiatives/operations.h"

#include "core/error_log.h"
#include "core/uuid.h"
#include "stellwort/initiative_calls.h"

namespace tarnwick::stellwort::initiatives {
namespace {

using Cause = ResidentRefusalCause;

// A refusal as the command answers it, logged once.
std::unexpected<AppError> refusal_error(std::string_view command, std::optional<std::string_view> resident,
                                        ResidentRefusal refusal) {
    // log_refusal hands back the refusal it has logged, so the line and the error describe the
    // same one. The error also carries the status and the problem's details, which the line leaves
    // out.
    return std::unexpected(log_refusal(command, resident, std::move(refusal)).error());
}

// Reads the access, makes one call and views its initiative.
template <class Call>
Result<Resident> on_one(std::string_view command, const Known& known, std::string_view id, Call call) {
    const auto access = read_stellwort_access(known.preferences);
    if (!access) return refusal_error(command, id, {.cause = Cause::not_configured});
    // The client is a temporary that lives to the end of this statement, so the call must be
    // finished with it when it returns and must not keep the reference.
    auto answer = answered(call(*initiative_client_new(*access)));
    if (!answer) return refusal_error(command, id, std::move(answer.error()));
    ProjectOrigins origins(known.folders);
    return resident_from(std::move(answer->record), origins);
}

}  // namespace

Result<Resident> get_resident(const Known& known, std::string_view id) {
    return on_one("initiative_resident_get", known, id,
                  [&](const StellwortTransport& client) { return get_initiative(client, id); });
}

Result<Resident> update_resident(const Known& known, std::string_view id, const InitiativeEdit& edit) {
    // Filled by position, so the order here must follow the members of InitiativeUpdateRequest.
    // State and priority travel as their text names.
    const InitiativeUpdateRequest change{
        edit.edition,
        edit.title,
        edit.description,
        std::string(tasks::task_state_text(edit.state)),
        edit.priority ? std::optional<std::string>(tasks::task_priority_text(*edit.priority)) : std::nullopt,
        edit.project};
    // Capturing by reference is enough, because on_one runs the call before it returns.
    return on_one("initiative_update", known, id,
                  [&](const StellwortTransport& client) { return update_initiative(client, id, change); });
}

Result<Resident> archive_resident(const Known& known, std::string_view id, std::int64_t edition) {
    return on_one("initiative_archive", known, id,
                  [&](const StellwortTransport& client) { return archive_initiative(client, id, edition); });
}

Result<tasks::TaskList> copy_initiative(const Known& known, const fs::path& general_list,
                                        std::string_view id) {
    constexpr std::string_view command = "initiative_copy";
    const auto access = read_stellwort_access(known.preferences);
    if (!access) return refusal_error(command, id, {.cause = Cause::not_configured});
    auto answer = answered(get_initiative(*initiative_client_new(*access), id));
    if (!answer) return refusal_error(command, id, std::move(answer.error()));
    Initiative& initiative = answer->record;
    // The register takes only its own names; nothing is written for any other.
    const auto state = tasks::task_state_named(initiative.state);
    // Empty for two reasons that the next check tells apart: an initiative without a priority is
    // copied without one, while a priority whose name the register does not know refuses the copy.
    std::optional<tasks::TaskPriority> priority;
    if (initiative.priority) priority = tasks::task_priority_named(*initiative.priority);
    if (!state || (initiative.priority && !priority))
        return refusal_error(command, id, {.cause = Cause::refused, .status = answer->status});

    ProjectOrigins origins(known.folders);
    tasks::NewTask task{
        .text = initiative.title, .project = origins.local_project(initiative.project), .priority = priority};
    // An empty description leaves the task without one instead of storing an empty text.
    if (!initiative.description.empty()) task.description = std::move(initiative.description);
    // What the register says of a refused text or a failed write is not the page's to see: the copy
    // is refused, and what was appended stays.
    const ResidentRefusal local{.cause = Cause::refused};
    // Answers where the appended line ends. With three lines already in the register, the four
    // line feeds up to that point make the new task number 4.
    auto end = tasks::add_task(general_list, task);
    if (!end) return refusal_error(command, id, local);
    // The line feeds up to the end of our own line: its number, whoever appended before or after.
    auto task_id = tasks::count_line_feeds_before(general_list, *end);
    if (!task_id) return refusal_error(command, id, local);
    // The state needs a step of its own, as the new task starts out pending; a pending initiative
    // needs nothing more. If this step fails, the task stays in the register as pending although
    // the command answers a refusal.
    if (*state != tasks::TaskState::pending && !tasks::set_task_state(general_list, *task_id, *state))
        return refusal_error(command, id, local);
    // Read again from the file, so the answer also shows what others appended in the meantime.
    return tasks::read_task_register(general_list);
}

nlohmann::ordered_json to_json(const PublishAnswer& answer) {
    return {{"outcome", publish_outcome_name(answer.outcome)}, {"initiative", to_json(answer.initiative)}};
}

Result<PublishAnswer> publish_task(const Known& known, const fs::path& general_list, std::uint64_t task_id) {
    constexpr std::string_view command = "initiative_publish";
    const auto task = tasks::find_registered_task(general_list, task_id);
    // The refusal is logged without a resident, because an id could only have come from the task.
    if (!task) return refusal_error(command, std::nullopt, {.cause = Cause::not_found});
    const auto access = read_stellwort_access(known.preferences);
    if (!access) return refusal_error(command, task->resident_id, {.cause = Cause::not_configured});

    // The id is on the task before anything leaves the machine, so every later try sends it again.
    std::string resident = task->resident_id.value_or("");
    // Only the first try draws an id. If it cannot be stored the command stops before sending,
    // since a later try would draw a different one and could create a second initiative.
    if (!task->resident_id) {
        resident = app::random_uuid_v4();
        if (!tasks::set_task_resident(general_list, task_id, resident))
            return refusal_error(command, resident, {.cause = Cause::refused});
    }
    // The server gets the repository's origin URL instead of the folder, which means something
    // only on this machine. A folder without an origin publishes the task with no project.
    const auto project = task->project ? repository_origin(*task->project) : std::nullopt;
    const InitiativeCreateRequest draft{
        .id = resident,
        .title = task->text,
        .description = task->description,
        .state = std::string(tasks::task_state_text(task->state)),
        .priority = task->priority ? std::optional<std::string>(tasks::task_priority_text(*task->priority))
                                   : std::nullopt,
        .project = project};
    auto answer = answered(create_initiative(*initiative_client_new(*access), draft));
    // The task stays in the register with its id, ready for another try.
    if (!answer) return refusal_error(command, resident, std::move(answer.error()));

    // A failed drop does not undo the publication, so it is only logged. The task then remains
    // listed, and publishing it again sends the same id.
    if (auto dropped = tasks::append_task_drop(general_list, task_id); !dropped)
        app::log_error(
            "[initiatives] initiative_publish: published, and the local drop could not be written: " +
            dropped.error().message() + "; resident " + resident);
    ProjectOrigins origins(known.folders);
    // HTTP 201 says that this request made the initiative; another successful status is taken to
    // mean that the server already held it.
    return PublishAnswer{answer->status == 201 ? PublishOutcome::created : PublishOutcome::existing,
                         resident_from(std::move(answer->record), origins)};
}

}  // namespace tarnwick::stellwort::initiatives
