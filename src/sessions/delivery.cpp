#include "sessions/delivery.h"

#include <thread>

#include "sessions/operations.h"
#include "sessions/typed_text.h"

namespace tarnwick::sessions {

namespace {

AppError delivery_held_error(const GateHeld& held) {
    return errors::delivery_held(std::string(hold_reason_word(held.reason)), held.lines, held.elapsed_ms);
}

// Through the session write, so the first real input is recorded and a held gate reopened.
Result<void> delivery_type_into(Context& ctx, std::string_view id, std::string_view bytes) {
    return session_write(ctx, id, bytes, std::nullopt, std::nullopt);
}

}  // namespace

Result<void> deliver_prompt(Context& ctx, std::string_view thread_id, std::string_view text,
                            DeliveryKind kind) {
    auto gate = ctx.sessions.gate(thread_id);
    if (!gate) return std::unexpected(gate.error());
    if (*gate) {
        if (auto held = (*gate)->request(kind)) return std::unexpected(delivery_held_error(*held));
    }
    if (auto written = delivery_type_into(ctx, thread_id, as_paste(text)); !written) return written;
    std::this_thread::sleep_for(kEnterPause);
    if (auto found = ctx.sessions.find(thread_id); !found) return std::unexpected(found.error());
    return delivery_type_into(ctx, thread_id, "\r");
}

Result<void> deliver_handoff(Context& ctx, std::string_view thread_id, std::string_view text,
                             const std::shared_ptr<SessionGate>& gate) {
    if (gate) {
        if (auto held = gate->request(DeliveryKind::handoff)) {
            gate->hold_handoff(std::string(text));
            return std::unexpected(delivery_held_error(*held));
        }
    }
    if (auto written = delivery_type_into(ctx, thread_id, as_paste(text)); !written) return written;
    std::this_thread::sleep_for(kEnterPause);
    return delivery_type_into(ctx, thread_id, "\r");
}

Result<void> deliver_held(Context& ctx, std::string_view thread_id) {
    auto gate = ctx.sessions.gate(thread_id);
    if (!gate) return std::unexpected(gate.error());
    if (!*gate) return {};
    auto text = (*gate)->take_handoff();
    if (!text) return {};
    return deliver_handoff(ctx, thread_id, *text, *gate);
}

}  // namespace tarnwick::sessions
