// The session gate: deliveries to an agent (a submitted prompt, an automatic task delivery, a
// hand-over) wait until the start-up watcher has decided whether the agent is ready. The gate runs the
// watcher on a thread "pty-gate-<id>", writes the keys it asks for, wakes everyone waiting once it
// has decided, announces each kind of delivery that was held, runs queued jobs on a thread
// "pty-gate-jobs-<id>", and keeps the last held hand-over so it can be sent again.
//
// The decision is taken once. After it the gate only answers, until the user types into the session:
// their input opens a gate held "timeout" or "dialog" (never one held "exited").
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "sessions/startup.h"

namespace tarnwick::sessions {

enum class DeliveryKind : std::uint8_t { thread_prompt = 0, automatic = 1, handoff = 2 };
std::string_view delivery_kind_word(DeliveryKind kind);

struct DeliveryHeldEvent {
    std::vector<std::string> detail;
    std::string via;
    std::string cause;
    std::uint64_t elapsed_ms = 0;
};
struct DeliveryOpenEvent {};
using GateEvent = std::variant<DeliveryHeldEvent, DeliveryOpenEvent>;
using GateSink = std::function<void(GateEvent)>;
// Writes keys to the agent's terminal; failures are the writer's to ignore.
using GateWriter = std::function<void(std::string_view bytes)>;
using GateJob = std::function<void(const GateOutcome&)>;

// Where the gate stands now, for a sender that must not type into a start-up screen.
struct GateState {
    enum class Phase : std::uint8_t { pending, open, held };
    Phase phase = Phase::pending;
    std::optional<HoldReason> reason;  // held
    // It decided "dialog", whether or not the user's typing opened it since.
    bool dialog = false;
    // The question it left to the user is still on the agent's screen.
    bool question = false;
};

class SessionGate : public std::enable_shared_from_this<SessionGate> {
public:
    struct Setup {
        std::string session_id;
        profiles::StartupScreen screen;
        std::vector<std::string> folders;
        int rows = 24;
        int cols = 80;
        bool answer_trust = false;
    };
    // Starts the gate thread; when it cannot start, the gate is decided held "exited" at once.
    static std::shared_ptr<SessionGate> create(Setup setup, GateWriter writer, GateSink sink);
    ~SessionGate();
    SessionGate(const SessionGate&) = delete;
    SessionGate& operator=(const SessionGate&) = delete;

    // Still looking at the screen: output is worth feeding.
    bool watching();
    // The session's output, every chunk; ignored once decided.
    void feed(std::string_view bytes);
    void exited(std::optional<std::int32_t> code);
    void stop();
    void resize(int rows, int cols);
    GateState state();
    // Blocks until the decision is known.
    GateOutcome request(DeliveryKind kind);
    // Blocks until the decision is known, at most `limit`, without asking for a delivery.
    void wait_decided(std::chrono::milliseconds limit);
    // Queued (nothing) while undecided; the job then runs with the outcome on the jobs thread. Once
    // decided the job is dropped and the outcome answered.
    std::optional<GateOutcome> enqueue(DeliveryKind kind, GateJob job);
    // The user typed into the session.
    void reopen();
    void hold_handoff(std::string text);
    std::optional<std::string> take_handoff();
    const std::string& session_id() const { return session_id_; }
    // Joins the gate thread (tests and teardown); the thread ends once decided or stopped.
    void join();

private:
    struct Entry {
        DeliveryKind kind;
        GateJob job;
    };
    SessionGate(Setup setup, GateSink sink);
    void run(GateWriter writer);
    void announce(DeliveryKind kind, const GateHeld& held);

    std::string session_id_;
    GateSink sink_;
    std::mutex mutex_;
    std::condition_variable cv_;
    StartupWatcher watcher_;
    std::deque<Entry> waiting_;
    std::optional<std::string> pending_handoff_;
    bool stopped_ = false;
    bool done_ = false;
    bool dialog_ = false;
    std::mutex thread_mutex_;
    std::optional<std::thread> thread_;
};

}  // namespace tarnwick::sessions
