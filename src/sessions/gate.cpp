/*
 * Runs the start-up watcher on its own thread and holds deliveries back until it has decided.
 * Output, resizes and exits reach the watcher from other threads under mutex_, and cv_ wakes the
 * gate thread to tick again. Once the watcher has ended, run() takes the waiting entries, sends
 * the events, starts the queued jobs and only then sets done_, which releases the blocked callers.
 * Later callers read the outcome directly. The sink and the writer are called with mutex_
 * released, so they can call back into the gate.
 */
#include "sessions/gate.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "core/error_log.h"

namespace tarnwick::sessions {

namespace {

// wait_for adds its duration to the current time, so an enormous one could overflow; capping it
// costs one extra tick an hour.
constexpr auto kGateLongestSleep = std::chrono::seconds(3600);

// A longer name is refused with an error, not cut. The prefix "pty-gate-" leaves 6 characters of
// the session id, "pty-gate-jobs-" only 1.
void gate_thread_name(const std::string& name) {
    // Linux keeps 15 bytes of a thread name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

std::string_view delivery_kind_word(DeliveryKind kind) {
    switch (kind) {
        case DeliveryKind::thread_prompt:
            return "thread_prompt";
        case DeliveryKind::automatic:
            return "automatic";
        case DeliveryKind::handoff:
            return "handoff";
    }
    return "thread_prompt";
}

SessionGate::SessionGate(Setup setup, GateSink sink)
    : session_id_(std::move(setup.session_id)),
      sink_(std::move(sink)),
      watcher_(std::move(setup.screen), std::move(setup.folders), setup.rows, setup.cols, setup.answer_trust,
               Clock::now()) {}

std::shared_ptr<SessionGate> SessionGate::create(Setup setup, GateWriter writer, GateSink sink) {
    std::shared_ptr<SessionGate> gate(new SessionGate(std::move(setup), std::move(sink)));
    try {
        std::lock_guard threads(gate->thread_mutex_);
        // The thread owns a reference, so the gate lives until run() returns, even when all other
        // holders have let go.
        gate->thread_.emplace([gate, writer = std::move(writer)]() mutable { gate->run(std::move(writer)); });
    } catch (const std::system_error& error) {
        app::log_error("[gate] '" + gate->session_id_ + "' could not start its gate: " + error.what());
        {
            std::lock_guard lock(gate->mutex_);
            // With no thread to run the watcher, the decision and done_ are set here; otherwise
            // request() would block for good.
            if (!gate->watcher_.ended())
                gate->watcher_.end(GateHeld{{}, gate->watcher_.elapsed_ms(Clock::now()), HoldReason::exited});
            gate->done_ = true;
        }
        gate->cv_.notify_all();
    }
    return gate;
}

SessionGate::~SessionGate() {
    std::lock_guard threads(thread_mutex_);
    // The thread holds a reference to the gate, so the last reference can be the thread itself.
    if (thread_ && thread_->joinable()) {
        // A thread cannot join itself, and destroying a joinable std::thread ends the program, so
        // in this case it is detached.
        if (thread_->get_id() == std::this_thread::get_id())
            thread_->detach();
        else
            thread_->join();
    }
}

// Takes the thread out under the lock and waits without it, so a second caller finds nothing and
// returns at once, perhaps before the first. Must not be called on the gate thread, as from the
// sink or writer.
void SessionGate::join() {
    std::optional<std::thread> thread;
    {
        std::lock_guard threads(thread_mutex_);
        thread.swap(thread_);
    }
    if (thread && thread->joinable()) thread->join();
}

void SessionGate::run(GateWriter writer) {
    gate_thread_name("pty-gate-" + session_id_);
    std::unique_lock lock(mutex_);
    while (!watcher_.ended()) {
        if (stopped_) return;
        auto tick = watcher_.tick(Clock::now());
        if (auto* wait = std::get_if<StartupWatcher::Wait>(&tick)) {
            const auto sleep = std::min<Clock::duration>(wait->duration, kGateLongestSleep);
            // No predicate is needed: after any wake-up, early or spurious, the loop checks the
            // watcher again and asks for a new tick.
            cv_.wait_for(lock, sleep);
        } else if (auto* write = std::get_if<StartupWatcher::Write>(&tick)) {
            // Released during the write so that a slow terminal does not block feed() or state();
            // a change made meanwhile is seen by the next pass.
            lock.unlock();
            if (writer) writer(write->bytes);
            lock.lock();
        }
    }
    const GateOutcome outcome = watcher_.outcome();
    dialog_ = outcome && outcome->reason == HoldReason::dialog;
    std::deque<Entry> taken;
    // Taken under the same lock under which the loop saw the watcher ended: an entry is either in
    // this batch, or its sender finds the decision already made.
    taken.swap(waiting_);
    lock.unlock();

    if (outcome) {
        // One event per kind, not per entry: two automatic deliveries and a handoff waiting give
        // two events.
        std::vector<DeliveryKind> seen;
        for (const auto& entry : taken) {
            if (std::ranges::find(seen, entry.kind) != seen.end()) continue;
            seen.push_back(entry.kind);
            announce(entry.kind, *outcome);
        }
        if (taken.empty())
            app::log_error("[gate] '" + session_id_ + "' ended held with nothing waiting: " +
                           std::string(hold_reason_word(outcome->reason)) + " after " +
                           std::to_string(outcome->elapsed_ms) + " ms");
    } else if (sink_) {
        sink_(DeliveryOpenEvent{});
    }
    std::vector<GateJob> jobs;
    for (auto& entry : taken)
        if (entry.job) jobs.push_back(std::move(entry.job));
    if (!jobs.empty()) {
        try {
            // Captures copies and not the gate, since the detached thread may outlive it. The jobs
            // run one after another in the order they were queued.
            std::thread([id = session_id_, jobs = std::move(jobs), outcome]() {
                gate_thread_name("pty-gate-jobs-" + id);
                for (const auto& job : jobs) job(outcome);
            }).detach();
        } catch (const std::system_error& error) {
            app::log_error("[gate] '" + session_id_ + "' could not run what was waiting: " + error.what());
        }
    }
    lock.lock();
    // Set after the events, so a caller blocked in request() wakes once its hold has been
    // announced.
    done_ = true;
    lock.unlock();
    cv_.notify_all();
}

// Call without mutex_ held, as the sink may come back into the gate and the mutex is not
// recursive.
void SessionGate::announce(DeliveryKind kind, const GateHeld& held) {
    const std::string reason(hold_reason_word(held.reason));
    app::log_error("[gate] '" + session_id_ + "' held a " + std::string(delivery_kind_word(kind)) +
                   " delivery: " + reason + " after " + std::to_string(held.elapsed_ms) + " ms");
    if (sink_)
        sink_(DeliveryHeldEvent{held.lines, std::string(delivery_kind_word(kind)), reason, held.elapsed_ms});
}

bool SessionGate::watching() {
    std::lock_guard lock(mutex_);
    return watcher_.has_screen();
}

void SessionGate::feed(std::string_view bytes) {
    {
        std::lock_guard lock(mutex_);
        if (!watcher_.has_screen()) return;
        try {
            watcher_.feed(bytes, Clock::now());
        } catch (const std::exception&) {
            // A failure while reading the screen is handed to the watcher and does not reach the
            // caller that delivers the output.
            watcher_.screen_failed(Clock::now());
        }
    }
    cv_.notify_all();
}

void SessionGate::exited(std::optional<std::int32_t> code) {
    {
        std::lock_guard lock(mutex_);
        watcher_.exited(code, Clock::now());
        // Also releases wait_decided(), which does not need done_ once the session is over.
        stopped_ = true;
    }
    cv_.notify_all();
}

void SessionGate::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        if (!watcher_.ended())
            watcher_.end(GateHeld{{}, watcher_.elapsed_ms(Clock::now()), HoldReason::exited});
    }
    cv_.notify_all();
}

void SessionGate::resize(int rows, int cols) {
    std::lock_guard lock(mutex_);
    watcher_.resize(rows, cols);
}

GateState SessionGate::state() {
    std::lock_guard lock(mutex_);
    GateState now;
    now.dialog = dialog_;
    if (!watcher_.ended()) return now;
    // The screen is consulted only after a "dialog" decision; for other outcomes question stays
    // false.
    now.question = dialog_ && watcher_.question_shown();
    const auto& outcome = watcher_.outcome();
    now.phase = outcome ? GateState::Phase::held : GateState::Phase::open;
    if (outcome) now.reason = outcome->reason;
    // Answered by the user and gone: the screen need not follow the agent's output any longer.
    if (dialog_ && !now.question && !outcome) watcher_.release_screen();
    return now;
}

GateOutcome SessionGate::request(DeliveryKind kind) {
    std::unique_lock lock(mutex_);
    const bool decided = watcher_.ended();
    if (!decided) {
        waiting_.push_back({kind, nullptr});
        cv_.wait(lock, [this] { return done_; });
    }
    GateOutcome answer = watcher_.outcome();
    lock.unlock();
    // Only a caller that came after the decision announces its own hold; for one that waited,
    // run() has done so.
    if (decided && answer) announce(kind, *answer);
    return answer;
}

void SessionGate::wait_decided(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [this] { return done_ || stopped_; });
}

// The result has two levels: nothing means queued, a value holding an empty outcome means open,
// and a value holding a GateHeld means held. Unlike request(), a late call here announces nothing.
std::optional<GateOutcome> SessionGate::enqueue(DeliveryKind kind, GateJob job) {
    std::lock_guard lock(mutex_);
    if (!watcher_.ended()) {
        waiting_.push_back({kind, std::move(job)});
        return std::nullopt;
    }
    return watcher_.outcome();
}

void SessionGate::reopen() {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = watcher_.reopen();
    }
    // Sent outside the lock and only when the outcome changed, so further typing does not repeat
    // the event.
    if (changed && sink_) sink_(DeliveryOpenEvent{});
}

void SessionGate::hold_handoff(std::string text) {
    std::lock_guard lock(mutex_);
    pending_handoff_ = std::move(text);
}

std::optional<std::string> SessionGate::take_handoff() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> text;
    // The swap leaves the slot empty, so a kept text is handed out once; moving from the optional
    // would leave it engaged.
    text.swap(pending_handoff_);
    return text;
}

}  // namespace tarnwick::sessions
