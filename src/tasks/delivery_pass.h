// Automatic delivery: the due tasks of a listening thread typed into its agent session, one after
// another in id order, at most five in a row before the user acts again. The sessions sit above this
// area, so what the pass does to them comes in as ports the assembly binds.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "tasks/delivery.h"

namespace tarnwick::tasks {

// The text typed for a task: the collapsed text in the prompt line, then (in a bracketed paste) the
// trimmed description; a carriage return ends it. Controls other than TAB and LF are dropped first, so
// a task cannot type keys of its own.
std::string compose_delivery_prompt(std::string_view text, std::string_view description);
// What the delivery announces and records: one final carriage return dropped, then the paste
// markers when the text carries both.
std::string delivered_text(std::string_view typed);

struct DeliveredText {  // session_delivered
    std::string thread_id;
    std::string text;
    std::string at;
};
nlohmann::ordered_json to_json(const DeliveredText& delivered);

enum class GateAnswer { none, open, pending, closed };

struct DeliveryPorts {
    std::function<bool(std::string_view thread)> thread_is_deleting;
    // The session's gate: none (no gate, or no session), open, pending (then `again` runs once the
    // gate opens) or closed with a failure.
    std::function<GateAnswer(std::string_view thread, std::function<void()> again)> gate_wait;
    std::function<bool(std::string_view thread)> session_exists;
    // Types the text (without its Enter) through the session's one writer, which writes the Enter
    // once the agent has read it and is done with it; a paste left unsubmitted earlier is not typed
    // again whole. Fails when the task did not go (held, not read, the session gone).
    std::function<Result<void>(std::string_view thread, std::string_view typed)> send;
    std::function<void(std::string_view thread, std::string_view text)> note_sent_prompt;
    std::function<Result<void>(std::string_view thread, std::string_view at, std::string_view text)>
        append_history;
    app::events::EmitEvent emit;
};

// One pass at a time per thread: a pass asked for while one runs is run once more after it, so no
// task is typed twice and none is missed.
class DeliveryPasses {
public:
    // True when the caller runs the pass; false when one runs already (it will run again).
    bool begin(const std::string& thread_id);
    // After a pass: true when another was asked for meanwhile (the caller runs it).
    bool again(const std::string& thread_id);

private:
    std::mutex mutex_;
    std::set<std::string, std::less<>> running_;
    std::set<std::string, std::less<>> asked_;
};

struct DeliveryDeps {
    Delivery& delivery;
    DeliveryPasses& passes;
    const DeliveryPorts& ports;
};

// Never fails: what goes wrong is logged ("[delivery] ...") or silent.
void deliver_next_task(const DeliveryDeps& deps, std::string_view thread_id);

// delivery_changed {threadId}; a failed emission is logged.
void emit_delivery_changed(const app::events::EmitEvent& emit, std::string_view thread_id);

}  // namespace tarnwick::tasks
