/*
 * Decodes a command's arguments first and leaves all slower work to the runtime's blocking pool,
 * where the listing and operations code makes the answer. The pool's work owns what it needs: the
 * call itself and the decoded values are moved or copied into it, since the command function has
 * returned by the time it may run. Preferences and project folders are read inside that work, so
 * they are as current as the run itself. The copy and the publication also find the task
 * register's path there, before any request goes out.
 */
#include "stellwort/initiatives/commands.h"
#include "core/expected.h"

#include <limits>

#include "core/try.h"
#include "stellwort/initiatives/listing.h"
#include "stellwort/initiatives/operations.h"
#include "tasks/records.h"

namespace tarnwick::stellwort::initiatives {

// An edition the page sends: a whole number, not negative, within the server's signed 64 bits.
struct EditionArg {
    std::int64_t value = 0;
};
// A priority by its exact name (or the one-key form), as the task state is read.
struct PriorityArg {
    tasks::TaskPriority value = tasks::TaskPriority::medium;
};

}  // namespace tarnwick::stellwort::initiatives

namespace tarnwick::app {

// The specialisations stand in tarnwick::app because a template may only be specialised in a
// namespace that encloses it, and they come before the commands whose TRY_ARG lines make use of
// them.
template <>
struct ArgDecoder<stellwort::initiatives::EditionArg> {
    static Expected<stellwort::initiatives::EditionArg, std::string> decode(const nlohmann::json& value,
                                                                            std::string_view label) {
        auto n = TRY(ArgDecoder<std::uint64_t>::decode(value, label));
        // Compared while still unsigned: 9223372036854775807 passes, while 9223372036854775808 is
        // refused here instead of turning negative in the cast below.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected("invalid value: " + describe_json(value) + ", expected i64");
        return stellwort::initiatives::EditionArg{static_cast<std::int64_t>(n)};
    }
};

template <>
struct ArgDecoder<stellwort::initiatives::PriorityArg> {
    static Expected<stellwort::initiatives::PriorityArg, std::string> decode(const nlohmann::json& value,
                                                                             std::string_view) {
        auto name = tasks::variant_name(value);
        // Two different refusals: a value that carries no variant name at all is a wrong type,
        // while a name that is no priority is an unknown variant.
        if (!name) return std::unexpected(invalid_type(value, "string or map"));
        if (auto priority = tasks::task_priority_named(*name))
            return stellwort::initiatives::PriorityArg{*priority};
        return std::unexpected("unknown variant `" + *name + "`, expected one of `low`, `medium`, `high`");
    }
};

}  // namespace tarnwick::app

namespace tarnwick::stellwort::initiatives {
namespace {

Known known_now() { return {machine::load_preferences(), known_project_folders()}; }

// The work on the blocking pool, its answer to the call.
template <class Work>
void on_blocking_pool(app::CommandCall call, Context& ctx, Work work) {
    // The closure takes the call but not ctx, so it does not depend on the context living on. It
    // is mutable because a captured call is otherwise const when the answer is given.
    ctx.runtime.spawn_blocking(
        [call = std::move(call), work = std::move(work)]() mutable { call.answer(work()); });
}

}  // namespace

void initiatives_resident_list(app::CommandCall call, Context& ctx) {
    on_blocking_pool(std::move(call), ctx, [] {
        // Without a data folder the reading goes on: no cache is found and none is written.
        const auto cache = residents_cache_path();
        auto known = known_now();
        return to_json(list_residents(known.preferences, cache.value_or(fs::path()), known.folders));
    });
}

void initiative_resident_get(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    on_blocking_pool(std::move(call), ctx, [id = std::move(id)] { return get_resident(known_now(), id); });
}

void initiative_update(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    InitiativeEdit edit;
    edit.edition = TRY_ARG(call, required<EditionArg>("edition")).value;
    edit.title = TRY_ARG(call, required<std::string>("title"));
    edit.description = TRY_ARG(call, required<std::string>("description"));
    edit.state = TRY_ARG(call, required<tasks::TaskState>("state"));
    // An absent priority or project stays empty in the edit and goes into the request that way; it
    // is not filled in from the initiative's present values.
    if (auto priority = TRY_ARG(call, optional<PriorityArg>("priority"))) edit.priority = priority->value;
    edit.project = TRY_ARG(call, optional<std::string>("project"));
    on_blocking_pool(std::move(call), ctx, [id = std::move(id), edit = std::move(edit)] {
        return update_resident(known_now(), id, edit);
    });
}

void initiative_archive(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    const auto edition = TRY_ARG(call, required<EditionArg>("edition")).value;
    on_blocking_pool(std::move(call), ctx,
                     [id = std::move(id), edition] { return archive_resident(known_now(), id, edition); });
}

void initiative_copy(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    // The return type is spelled out because TRY leaves the lambda with an error while the last
    // line returns a Result, and a lambda cannot deduce one type from both.
    on_blocking_pool(std::move(call), ctx, [id = std::move(id)]() -> Result<tasks::TaskList> {
        auto preferences = machine::load_preferences();
        // Found before the server is asked, so a missing register path ends the command without a
        // request.
        const auto general_list = TRY(tasks::app_task_register_path());
        return copy_initiative({std::move(preferences), known_project_folders()}, general_list, id);
    });
}

void initiative_publish(app::CommandCall call, Context& ctx) {
    const auto task_id = TRY_ARG(call, required<std::uint64_t>("taskId"));
    on_blocking_pool(std::move(call), ctx, [task_id]() -> Result<PublishAnswer> {
        auto preferences = machine::load_preferences();
        // Comes before publish_task for the same reason: without a register there is no task to
        // find, and no id is reserved.
        const auto general_list = TRY(tasks::app_task_register_path());
        return publish_task({std::move(preferences), known_project_folders()}, general_list, task_id);
    });
}

}  // namespace tarnwick::stellwort::initiatives
