/*
 * Connects the four diagnostics commands to their bodies. Each takes its call by value, decodes
 * the arguments it needs and then answers through that same call. Three answer before they return;
 * the export hands its call on to a callback.
 */
#include "diagnostics/command_entries.h"

#include "diagnostics/log_read.h"
#include "dialogs/pickers.h"

namespace tarnwick::diagnostics {

void diagnostics_days(app::CommandCall call, Context&) { call.answer(list_log_days()); }

void diagnostics_read(app::CommandCall call, Context&) {
    auto day = TRY_ARG(call, optional<std::string>("day"));
    auto before = TRY_ARG(call, optional<std::uint64_t>("before"));
    auto limit = TRY_ARG(call, optional<std::uint64_t>("limit"));
    // The view points into `day`, which must stay alive until read_log_day returns.
    std::optional<std::string_view> day_text;
    if (day) day_text = *day;
    call.answer(read_log_day(day_text, before, limit));
}

void diagnostics_record(app::CommandCall call, Context& ctx) {
    auto records = TRY_ARG(call, required<std::vector<Record>>("records"));
    // With no live_sessions function set in the context, the count passed on is 0.
    record_front_end_entries(records, ctx.live_sessions ? ctx.live_sessions() : 0);
    call.answer(Result<void>{});
}

void diagnostics_export(app::CommandCall call, Context& ctx) {
    auto title = TRY_ARG(call, required<std::string>("title"));
    auto file_name = TRY_ARG(call, required<std::string>("fileName"));
    auto lines = TRY_ARG(call, required<std::vector<std::string>>("lines"));
    // The call is answered when the dialog and the write are done; the worker goes back meanwhile.
    const dialogs::PostDialog post = dialogs::dialog_poster(ctx.shell);
    const dialogs::RunBlocking run_blocking = dialogs::blocking_runner(ctx.runtime);
    // The callback owns the call and captures nothing of `ctx`. It is mutable because captures are
    // otherwise const inside the lambda.
    export_lines(
        post, run_blocking, std::move(title), std::move(file_name), std::move(lines),
        [call = std::move(call)](Result<std::optional<std::string>> saved) mutable { call.answer(saved); });
}

}  // namespace tarnwick::diagnostics
