#include "sessions/delivery.h"

#include <algorithm>
#include <thread>

#include "platform/process.h"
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

// The pause, then Enter once the paste was read.
Result<void> submit_after_paste(Context& ctx, std::string_view id) {
    std::this_thread::sleep_for(kEnterPause);
    if (auto read = wait_input_read(ctx.sessions, id); !read) return read;
    if (auto settled = wait_settled(ctx.sessions, id); !settled) return settled;
    return delivery_type_into(ctx, id, "\r");
}

}  // namespace

Result<void> wait_input_read(SessionRegistry& sessions, std::string_view thread_id,
                             std::chrono::milliseconds deadline) {
    constexpr auto kLook = std::chrono::milliseconds(10);
    // What was written reaches the terminal's queue through the kernel's own work, in parts of a
    // few kilobytes, and a loaded machine leaves a gap of milliseconds before each: the queue must
    // stay empty across 50 ms of looks.
    constexpr int kEmptyLooks = 6;
    const auto until = std::chrono::steady_clock::now() + deadline;
    int empty = 0;
    for (;;) {
        auto unread = sessions.unread_input(thread_id);
        if (!unread) return std::unexpected(unread.error());
        empty = *unread == 0 ? empty + 1 : 0;
        if (empty >= kEmptyLooks) return {};
        if (std::chrono::steady_clock::now() >= until)
            return std::unexpected(errors::input_unread(
                std::string(thread_id), static_cast<std::uint64_t>((deadline.count() + 999) / 1000)));
        std::this_thread::sleep_for(kLook);
    }
}

Result<void> wait_settled(SessionRegistry& sessions, std::string_view thread_id,
                          std::chrono::milliseconds deadline) {
    constexpr auto kLook = std::chrono::milliseconds(10);
    constexpr int kQuietLooks = 10;
    auto attached = sessions.attached_processes(thread_id);
    if (!attached) return std::unexpected(attached.error());
    const auto until = std::chrono::steady_clock::now() + deadline;
    int quiet = 0;
    while (quiet < kQuietLooks && std::chrono::steady_clock::now() < until) {
        // A process that ended since is quiet; one that runs or waits for a core is not.
        const bool busy = std::ranges::any_of(*attached, [](const platform::ProcessEntry& entry) {
            const auto now = platform::read_process(entry.pid);
            return now && now->state == 'R';
        });
        quiet = busy ? 0 : quiet + 1;
        std::this_thread::sleep_for(kLook);
    }
    return {};
}

Result<void> deliver_prompt(Context& ctx, std::string_view thread_id, std::string_view text,
                            DeliveryKind kind) {
    auto gate = ctx.sessions.gate(thread_id);
    if (!gate) return std::unexpected(gate.error());
    if (*gate) {
        if (auto held = (*gate)->request(kind)) return std::unexpected(delivery_held_error(*held));
    }
    if (auto written = delivery_type_into(ctx, thread_id, as_paste(text)); !written) return written;
    return submit_after_paste(ctx, thread_id);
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
    return submit_after_paste(ctx, thread_id);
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
