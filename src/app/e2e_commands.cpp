/*
 * Serves the browser tests: some commands give back a simple result, while the holding ones let a
 * test park command threads and free them at will. The holding commands share one process-wide
 * record under a single mutex: e2e_hold raises the held count and waits, e2e_holding reads the
 * counts, and e2e_release bumps a counter that wakes the waiters.
 */
#include "app/e2e_commands.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/events.h"
#include "sessions/process_watch.h"

namespace tarnwick::app {

void e2e_echo(CommandCall call, App&) { call.answer(call.args.value()); }

void e2e_fail(CommandCall call, App&) { call.reject_error(errors::not_implemented("e2e")); }

void e2e_emit(CommandCall call, App&) {
    auto event = TRY_ARG(call, required<std::string>("event"));
    auto payload = TRY_ARG(call, optional<nlohmann::json>("payload"));
    auto label = TRY_ARG(call, optional<std::string>("label"));
    // An absent payload goes out as JSON null, so the event still carries a body.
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
        // The first failed send ends the call with its error, so count is answered only when every
        // message went out; a count of 0 sends nothing and answers 0.
        if (auto sent = channel.send(nlohmann::json{{"n", n}}); !sent) return call.reject_text(sent.error());
    }
    call.answer(count);
}

namespace {

struct Holding {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned held = 0;
    unsigned cancelled = 0;
    std::uint64_t releases = 0;
};

Holding& holding() {
    static Holding h;
    return h;
}

}  // namespace

void e2e_hold(CommandCall call, App&) {
    Holding& h = holding();
    auto taken_back = std::make_shared<bool>(false);
    // Registered before this function locks the mutex, because the callback takes it too. The flag
    // is shared since the callback may outlive this frame.
    call.cancellation().on_cancel([&h, taken_back] {
        {
            std::lock_guard lock(h.mutex);
            *taken_back = true;
        }
        h.changed.notify_all();
    });
    std::unique_lock lock(h.mutex);
    // A call lets go when the counter differs from this value: one that arrives at 3 ignores the
    // earlier releases and goes on at 4.
    const std::uint64_t release = h.releases;
    ++h.held;
    h.changed.notify_all();
    h.changed.wait_for(lock, std::chrono::seconds(60), [&] { return h.releases != release || *taken_back; });
    --h.held;
    const bool cancelled = *taken_back;
    if (cancelled) ++h.cancelled;
    h.changed.notify_all();
    lock.unlock();
    call.answer(cancelled ? nlohmann::json{{"cancelled", true}} : nlohmann::json{{"held", false}});
}

void e2e_holding(CommandCall call, App&) {
    Holding& h = holding();
    std::lock_guard lock(h.mutex);
    call.answer(nlohmann::json{{"held", h.held}, {"cancelled", h.cancelled}});
}

void e2e_release(CommandCall call, App&) {
    Holding& h = holding();
    unsigned held = 0;
    {
        std::lock_guard lock(h.mutex);
        // Read under the same lock as the bump: a woken call needs the mutex to lower the count,
        // so none has left it yet.
        held = h.held;
        ++h.releases;
    }
    h.changed.notify_all();
    call.answer(held);
}

void e2e_agent_watches(CommandCall call, App&) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer(nlohmann::json{{"watches", sessions::agent_watches(thread_id)},
                               {"gracesOver", sessions::agent_graces_over(thread_id)}});
}

}  // namespace tarnwick::app
