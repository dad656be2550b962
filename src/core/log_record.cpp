/*
 * Turns an entry into one JSON line on the calling thread and hands it to the log channel. The
 * operations, run and panic helpers only arrange their fields and then go through
 * record_diagnostic, which formats with diagnostic_line and passes the result to offer_line. Lines
 * refused by a full channel are counted in one atomic until take_dropped_records resets it. The
 * terminate handler uses the same path, so an escaping exception is offered to the log before the
 * earlier handler runs.
 */
#include "core/log_record.h"

#include <atomic>
#include <exception>

#include "core/json_text.h"

namespace tarnwick::diagnostics {
namespace {

std::atomic<std::uint64_t> dropped_records{0};

void append_member(std::string& out, std::string_view key, const nlohmann::json& value) {
    app::append_json_string(out, key);
    out += ':';
    app::append_json_value(out, value);
}

void append_text_member(std::string& out, std::string_view key, std::string_view text) {
    app::append_json_string(out, key);
    out += ':';
    app::append_json_string(out, text);
}

// Stays null until install_diagnostics_panic_hook stores a handler. terminate_with_record aborts
// when it is null, and also when the stored handler returns.
std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void terminate_with_record() {
    std::optional<std::string> message;
    // std::terminate can also be called with no exception in flight. The message then stays unset,
    // as it does for a thrown type not derived from std::exception.
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
    }
    diagnostics_panic_hook(PanicInfo{"<unknown>", 0, 0, std::move(message)});
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

}  // namespace

std::string diagnostic_line(const LocalTime& time, std::string_view kind,
                            std::optional<std::string_view> thread, std::span<const Field> fields) {
    std::string line;
    line.reserve(128);
    line += '{';
    append_text_member(line, "ts", format_ts(time));
    line += ',';
    append_text_member(line, "kind", kind);
    if (thread) {
        line += ',';
        append_text_member(line, "thread", *thread);
    }
    for (const Field& field : fields) {
        line += ',';
        append_member(line, field.key, field.value);
    }
    line += '}';
    return line;
}

void offer_line(const app::LogSender& sender, app::LogLine line) {
    if (sender.offer(std::move(line)) == app::OfferResult::full)
        dropped_records.fetch_add(1, std::memory_order_relaxed);
}

void record_diagnostic(bool force, std::string_view kind, std::optional<std::string_view> thread,
                       std::span<const Field> fields) {
    const app::LogSender* sender = app::diagnostics_sender();
    if (sender == nullptr) return;
    try {
        // One clock reading supplies both the stamp and the date that picks the day file, so a
        // line made around midnight cannot go to another day than its `ts` shows.
        LocalTime now = local_now();
        offer_line(*sender, app::LogLine{diagnostic_line(now, kind, thread, fields), now.date, force});
    } catch (...) {
        // Out of memory while formatting: the entry is lost, the caller carries on.
    }
}

std::uint64_t dropped_record_count() { return dropped_records.load(std::memory_order_relaxed); }

// Reads and clears in one step; a load followed by a store would lose the refusals counted in
// between.
std::uint64_t take_dropped_records() { return dropped_records.exchange(0, std::memory_order_relaxed); }

void record_operations_event(std::string_view event, std::vector<Field> fields) {
    if (app::diagnostics_sender() == nullptr) return;
    fields.insert(fields.begin(), Field{"event", event});
    record_diagnostic(true, "operations", std::nullopt, fields);
}

void record_run_env(std::string_view key, std::span<const std::string> removed) {
    // record_diagnostic makes the same check, but asking first spares building the array while the
    // log is off.
    if (app::diagnostics_sender() == nullptr) return;
    nlohmann::json names = nlohmann::json::array();
    for (const auto& name : removed) names.push_back(name);
    record_diagnostic(false, "run", key, {{"event", "env"}, {"removed", std::move(names)}});
}

PanicInfo panic_here(std::optional<std::string> message, std::source_location where) {
    return PanicInfo{where.file_name(), where.line(), where.column(), std::move(message)};
}

void diagnostics_panic_hook(const PanicInfo& info) {
    std::string location = info.file + ":" + std::to_string(info.line);
    std::string text = "panicked at " + location + ":" + std::to_string(info.column);
    if (info.message) text += ":\n" + *info.message;
    record_diagnostic(true, "panic", std::nullopt, {{"at", location}, {"text", text}});
}

void install_diagnostics_panic_hook() {
    std::terminate_handler old = std::set_terminate(terminate_with_record);
    // On a second call set_terminate returns this very handler. Storing it would make
    // terminate_with_record call itself without end.
    if (old != terminate_with_record) previous_terminate = old;
}

}  // namespace tarnwick::diagnostics
