/*
 * Turns the event records into the JSON objects and words that go to the front end. The functions
 * share no state; a record that holds others calls their to_json overloads, as a status change
 * does for its status. ordered_json keeps members in insertion order, so moving a line here
 * changes the order in the output.
 */
#include "sessions/events.h"

#include <cmath>

namespace tarnwick::sessions {

namespace {

// Three cases: no value adds no key, 12.5 is written as 12.5, and NaN or an infinity, for which
// JSON has no number, becomes an explicit null.
void put_optional_number(ordered_json& j, const char* name, const std::optional<double>& v) {
    if (!v) return;
    j[name] = std::isfinite(*v) ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

std::string_view to_text(DeliveryVia v) {
    switch (v) {
        case DeliveryVia::thread_prompt:
            return "thread_prompt";
        case DeliveryVia::automatic:
            return "automatic";
        case DeliveryVia::handoff:
            return "handoff";
    }
    // Reached only by a value outside the enum; with no default case, the compiler can warn when a
    // new enumerator is not handled above.
    return "";
}

std::string_view to_text(DeliveryCause v) {
    switch (v) {
        case DeliveryCause::timeout:
            return "timeout";
        case DeliveryCause::exited:
            return "exited";
        case DeliveryCause::dialog:
            return "dialog";
    }
    return "";
}

std::string_view to_text(PromptSource v) {
    return v == PromptSource::declared ? "declared" : "reconstructed";
}

std::int64_t sent_at_micros(std::chrono::system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    // Times before the epoch are caught first; after it the cast drops the remainder, so 1,999 ns
    // gives 1.
    if (since.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

std::int64_t sent_at_now() { return sent_at_micros(std::chrono::system_clock::now()); }

ordered_json to_json(const SessionCode& r) {
    // The test is for presence, not value: exit code 0 is written as 0, not null.
    return {{"threadId", r.thread_id}, {"code", r.code ? ordered_json(*r.code) : ordered_json(nullptr)}};
}

ordered_json to_json(const AgentPresence& r) { return {{"threadId", r.thread_id}, {"present", r.present}}; }

ordered_json to_json(const DeliveryHold& r) {
    return {{"threadId", r.thread_id},
            {"via", to_text(r.via)},
            {"cause", to_text(r.cause)},
            {"detail", r.detail},
            {"elapsedMs", r.elapsed_ms}};
}

ordered_json to_json(const ThreadRef& r) { return {{"threadId", r.thread_id}}; }

ordered_json to_json(const AgentWaitingMark& r) {
    return {{"threadId", r.thread_id}, {"waiting", r.waiting}};
}

ordered_json to_json(const AgentWorkingMark& r) {
    return {{"threadId", r.thread_id}, {"working", r.working}};
}

ordered_json to_json(const AgentErrorMark& r) { return {{"threadId", r.thread_id}, {"error", r.error}}; }

ordered_json to_json(const SessionStatus& r) {
    // Begins as an object because a default ordered_json is null: a status with nothing set must
    // give {}, while null in SessionStatusChange means no status.
    ordered_json j = ordered_json::object();
    if (r.model) j["model"] = *r.model;
    if (r.mode) j["mode"] = *r.mode;
    put_optional_number(j, "contextUsed", r.context_used);
    put_optional_number(j, "contextSize", r.context_size);
    if (r.effort) j["effort"] = *r.effort;
    put_optional_number(j, "workMs", r.work_ms);
    return j;
}

ordered_json to_json(const SessionStatusChange& r) {
    return {{"threadId", r.thread_id}, {"status", r.status ? to_json(*r.status) : ordered_json(nullptr)}};
}

ordered_json to_json(const PromptSubmitted& r) {
    ordered_json j = {{"threadId", r.thread_id}, {"text", r.text}, {"via", "user"}, {"at", r.at}};
    if (r.source) j["source"] = to_text(*r.source);
    return j;
}

ordered_json to_json(const AgentMarks& r) {
    return {{"threadId", r.thread_id}, {"waiting", r.waiting}, {"working", r.working}, {"error", r.error}};
}

ordered_json to_json(const AgentMarksAnswer& r) {
    // Begins as an array so that no marks gives [] and not null.
    ordered_json marks = ordered_json::array();
    for (const auto& m : r.marks) marks.push_back(to_json(m));
    return {{"marks", marks}};
}

}  // namespace tarnwick::sessions
