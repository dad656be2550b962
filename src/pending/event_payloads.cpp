/*
 * Turns the event payload records and their enumerations into JSON. Each to_json builds an
 * ordered_json, so the order of the pairs in the code is the order of the members in the text. The
 * header's to_json_text template serialises that document, while SessionOutput and RunOutput have
 * overloads here that append the text directly; for these two records both forms must keep the
 * same keys and order. An optional member is either passed through or_null, which keeps it in the
 * object, or assigned under a condition, which leaves it out.
 */
#include "pending/event_payloads.h"

#include <cmath>

#include "core/json_text.h"
#include "core/utf8.h"

namespace tarnwick::pending {

namespace {

void append_uint(std::string& out, std::uint64_t v) { out += std::to_string(v); }

// Three outcomes: no value adds no member, a finite number is written as it is, and NaN or an
// infinity becomes null because JSON has no number for them.
void put_optional_number(ordered_json& j, const char* name, const std::optional<double>& v) {
    if (!v) return;
    j[name] = std::isfinite(*v) ? ordered_json(*v) : ordered_json(nullptr);
}

template <class T>
ordered_json or_null(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

// Every value but `test` gives "drovik", so a further enumerator would take that text without any
// compiler warning. The other two-way conversions here work alike.
std::string_view to_text(RunKind v) { return v == RunKind::test ? "test" : "drovik"; }

std::string_view to_text(OutputStream v) { return v == OutputStream::stdout_stream ? "stdout" : "stderr"; }

std::string_view to_text(OrphanPhase v) {
    // Without a default case, compilers can warn when an enumerator is not handled. The empty text
    // after the switch is reached only by a value outside the enumeration; the other switches
    // follow the same pattern.
    switch (v) {
        case OrphanPhase::classifying:
            return "classifying";
        case OrphanPhase::measuring:
            return "measuring";
        case OrphanPhase::removing:
            return "removing";
    }
    return "";
}

std::string_view to_text(DeliveryVia v) {
    switch (v) {
        case DeliveryVia::thread_prompt:
            return "thread_prompt";
        case DeliveryVia::automatic:
            return "automatic";
        case DeliveryVia::handoff:
            return "handoff";
    }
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

// The enumeration has a single value, so the argument is not looked at.
std::string_view to_text(PromptVia) { return "user"; }

std::string_view to_text(PromptSource v) {
    return v == PromptSource::declared ? "declared" : "reconstructed";
}

std::string_view to_text(NotIntegratedCause v) {
    switch (v) {
        case NotIntegratedCause::conflicted:
            return "conflicted";
        case NotIntegratedCause::refused:
            return "refused";
        case NotIntegratedCause::failed:
            return "failed";
    }
    return "";
}

std::int64_t sent_at_micros(std::chrono::system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    // Tested in the clock's own ticks, before the conversion drops the fraction. With nanosecond
    // ticks, 1,500,000,999 becomes 1,500,000 microseconds.
    if (since.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

std::int64_t sent_at_now() { return sent_at_micros(std::chrono::system_clock::now()); }

// --- Agent sessions ---

ordered_json to_json(const SessionOutput& r) {
    // The braces make an object, not an array, because each inner pair starts with a string.
    return {{"threadId", r.thread_id}, {"data", r.data}, {"sentAt", r.sent_at}};
}

// Must give the same members in the same order as to_json for this record, for example
// {"threadId":"t1","data":"ok","sentAt":5}.
std::string to_json_text(const SessionOutput& r) {
    std::string out;
    // Room for the keys, the id and unescaped data. It is only a hint: escaping can lengthen the
    // data, and the string then grows.
    out.reserve(128 + r.data.size());
    out += "{\"threadId\":";
    // append_json_string supplies the quotation marks, so the literals around it have none.
    app::append_json_string(out, r.thread_id);
    out += ",\"data\":";
    app::append_json_string(out, r.data);
    out += ",\"sentAt\":";
    out += std::to_string(r.sent_at);
    out += '}';
    return out;
}

ordered_json to_json(const SessionCode& r) { return {{"threadId", r.thread_id}, {"code", or_null(r.code)}}; }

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
    // Starts as an explicit object so that a status without any value is written as {} and not as
    // null.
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
    // Null says that there is no status at all, while {} says that there is one with no member
    // known.
    return {{"threadId", r.thread_id}, {"status", r.status ? to_json(*r.status) : ordered_json(nullptr)}};
}

ordered_json to_json(const PromptSubmitted& r) {
    ordered_json j = {{"threadId", r.thread_id}, {"text", r.text}, {"via", to_text(r.via)}, {"at", r.at}};
    // Added after the fixed members, so it comes last when present.
    if (r.source) j["source"] = to_text(*r.source);
    return j;
}

ordered_json to_json(const ProfileMissing& r) {
    return {{"threadId", r.thread_id}, {"profileId", r.profile_id}};
}

// --- Threads, conversations, projects, developments ---

ordered_json to_json(const ThreadStateChange& r) {
    // This to_text is not one of the overloads above; it is found through the namespace of
    // ThreadState.
    return {{"threadId", r.thread_id}, {"state", to_text(r.state)}};
}

ordered_json to_json(const ConversationOpened& r) {
    return {{"conversationId", r.conversation_id}, {"threadIds", r.thread_ids}};
}

ordered_json to_json(const DevelopmentDeleteResult& r) {
    return {{"id", r.id}, {"ok", r.ok}, {"leftBehind", r.left_behind}, {"threadIds", r.thread_ids}};
}

// --- Worktrees and repositories ---

ordered_json to_json(const OrphansProgress& r) {
    return {{"projectId", r.project_id},
            {"phase", to_text(r.phase)},
            {"done", r.done},
            {"total", r.total},
            {"path", r.path}};
}

ordered_json to_json(const OrphansFinished& r) {
    return {{"projectId", r.project_id},
            {"ok", r.ok},
            {"removed", r.removed},
            {"leftBehind", r.left_behind},
            {"refusal", or_null(r.refusal)}};
}

ordered_json to_json(const BranchDrift& r) {
    return {{"root", r.root}, {"expected", r.expected}, {"actual", r.actual}};
}

ordered_json to_json(const RootRef& r) { return {{"root", r.root}}; }

// --- Runs, engine installation, publication ---

ordered_json to_json(const RunOutput& r) {
    return {{"ordinal", r.ordinal}, {"threadId", r.thread_id}, {"kind", to_text(r.kind)}, {"data", r.data}};
}

// The direct form of to_json for this record; a change to either must be made in both.
std::string to_json_text(const RunOutput& r) {
    std::string out;
    out.reserve(128 + r.data.size());
    out += "{\"ordinal\":";
    append_uint(out, r.ordinal);
    out += ",\"threadId\":";
    app::append_json_string(out, r.thread_id);
    // The quotation marks sit in the literals here: to_text yields fixed plain words that need no
    // escaping.
    out += ",\"kind\":\"";
    out += to_text(r.kind);
    out += "\",\"data\":";
    app::append_json_string(out, r.data);
    out += '}';
    return out;
}

ordered_json to_json(const NotIntegrated& r) {
    return {{"branch", r.branch},          {"into", r.into},
            {"cause", to_text(r.cause)},   {"paths", r.paths},
            {"halfMerged", r.half_merged}, {"reason", r.reason}};
}

ordered_json to_json(const RunExit& r) {
    // `code` stays in the object as null when unknown, unlike the two members below, which are
    // left out.
    ordered_json j = {{"ordinal", r.ordinal},
                      {"threadId", r.thread_id},
                      {"kind", to_text(r.kind)},
                      {"code", or_null(r.code)}};
    // The test is for presence, not value, so a step of 0 is still written.
    if (r.step) j["step"] = *r.step;
    if (r.not_integrated) j["notIntegrated"] = to_json(*r.not_integrated);
    return j;
}

ordered_json to_json(const InstallLine& r) { return {{"line", r.line}, {"stream", to_text(r.stream)}}; }

ordered_json to_json(const PublicationOutput& r) {
    return {{"root", r.root}, {"operationId", r.operation_id}, {"startedAt", r.started_at}, {"data", r.data}};
}

ordered_json to_json(const PublicationFinished& r) {
    ordered_json j = {
        {"root", r.root}, {"operationId", r.operation_id}, {"startedAt", r.started_at}, {"ok", r.ok}};
    // Depends only on whether a step is recorded; `ok` is not consulted.
    if (r.failed_step) j["failedStep"] = *r.failed_step;
    return j;
}

}  // namespace tarnwick::pending
