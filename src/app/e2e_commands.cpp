#include "app/e2e_commands.h"

#include "core/events.h"
#include "sessions/process_watch.h"

namespace tarnwick::app {

void e2e_echo(CommandCall call, App&) { call.answer(call.args.value()); }

void e2e_fail(CommandCall call, App&) { call.reject_error(errors::not_implemented("e2e")); }

void e2e_emit(CommandCall call, App&) {
    auto event = TRY_ARG(call, required<std::string>("event"));
    auto payload = TRY_ARG(call, optional<nlohmann::json>("payload"));
    auto label = TRY_ARG(call, optional<std::string>("label"));
    const nlohmann::json body = payload ? std::move(*payload) : nlohmann::json(nullptr);
    if (label) {
        events::emit_to(*label, event, body);
    } else {
        events::emit(event, body);
    }
    call.answer(Result<void>{});
}

void e2e_channel(CommandCall call, App&) {
    auto channel = TRY_ARG(call, required<Channel>("onOutput"));
    auto count = TRY_ARG(call, required<std::uint32_t>("count"));
    for (std::uint32_t n = 0; n < count; ++n) {
        if (auto sent = channel.send(nlohmann::json{{"n", n}}); !sent) return call.reject_text(sent.error());
    }
    call.answer(count);
}

void e2e_agent_watches(CommandCall call, App&) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer(nlohmann::json{{"watches", sessions::agent_watches(thread_id)},
                               {"gracesOver", sessions::agent_graces_over(thread_id)}});
}

}  // namespace tarnwick::app
