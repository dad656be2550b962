#include "tasks/delivery_pass.h"
#include "core/expected.h"

#include <nlohmann/json.hpp>

#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/typed_text.h"
#include "core/utf8.h"

namespace tarnwick::tasks {

namespace {

// The white space of a delivered prompt (U+0085 is not among it).
bool is_prompt_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// Runs of prompt space as one space (`collapse`) or kept, and none at either end.
std::string prompt_spaced(std::string_view text, bool collapse) {
    std::string out;
    std::string pending;  // space seen since the last other character
    for (std::size_t at = 0; at < text.size();) {
        const auto unit = app::decode_utf8(text.substr(at));
        const std::string_view bytes = text.substr(at, unit.length);
        at += unit.length;
        if (unit.valid && is_prompt_space(unit.code_point)) {
            pending += bytes;
            continue;
        }
        if (!out.empty() && !pending.empty()) out += collapse ? std::string(" ") : pending;
        pending.clear();
        out += bytes;
    }
    return out;
}

constexpr std::string_view kPromptLead = "Implementa esta tarea del registro del hilo: ";

void log_emit_failure(std::string_view event, const Expected<void, std::string>& sent) {
    if (!sent) app::log_error("[ipc] " + std::string(event) + " could not be emitted: " + sent.error());
}

void run_one_pass(const DeliveryDeps& deps, const std::string& id) {
    const DeliveryPorts& ports = deps.ports;
    if (ports.thread_is_deleting && ports.thread_is_deleting(id)) return;
    if (!deps.delivery.listening_on(id)) return;
    auto file = task_register_path(id);
    if (!file) {
        app::log_error("[delivery] no se pudo leer el registro de '" + id + "': " + file.error().message());
        return;
    }
    const auto tasks = read_task_register(*file);
    switch (ports.gate_wait(id, [deps, id] { deliver_next_task(deps, id); })) {
        case GateAnswer::pending:
        case GateAnswer::closed:
            return;
        case GateAnswer::none:
        case GateAnswer::open:
            break;
    }
    while (auto task = deps.delivery.next_task_to_deliver(id, tasks)) {
        if (!ports.session_exists(id)) return;
        const std::string typed = compose_delivery_prompt(task->text, task->description);
        auto written = ports.send(id, std::string_view(typed).substr(0, typed.size() - 1));
        if (!written) {
            app::log_error("[delivery] '" + id + "' no pudo recibir la tarea " + std::to_string(task->id) +
                           ": " + written.error().message());
            return;
        }
        if (auto recorded = deps.delivery.record_delivery(id, task->id); !recorded) {
            app::log_error("[delivery] la tarea " + std::to_string(task->id) + " de '" + id +
                           "' salio y no se pudo anotar: " + recorded.error().message());
            return;
        }
        emit_delivery_changed(ports.emit, id);
        const std::string text = delivered_text(typed);
        ports.note_sent_prompt(id, text);
        if (auto appended = ports.append_history(id, app::current_utc_stamp(), text); !appended)
            app::log_error("[request-history] could not append automatic delivery: " +
                           appended.error().message());
        if (ports.emit) {
            const auto payload = to_json(DeliveredText{id, text, app::current_utc_stamp()});
            log_emit_failure(
                "session_delivered",
                ports.emit("session_delivered",
                           payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        }
    }
}

}  // namespace

std::string compose_delivery_prompt(std::string_view text, std::string_view description) {
    const std::string line =
        std::string(kPromptLead) + "«" + prompt_spaced(app::strip_controls(text), true) + "»";
    const std::string body = prompt_spaced(app::strip_controls(description), false);
    if (body.empty()) return line + "\r";
    return std::string(app::kPasteStart) + line + "\n" + body + std::string(app::kPasteEnd) + "\r";
}

nlohmann::ordered_json to_json(const DeliveredText& delivered) {
    return {{"threadId", delivered.thread_id}, {"text", delivered.text}, {"at", delivered.at}};
}

std::string delivered_text(std::string_view typed) {
    if (typed.ends_with('\r')) typed.remove_suffix(1);
    return std::string(app::unwrap_paste(typed));
}

bool DeliveryPasses::begin(const std::string& thread_id) {
    std::lock_guard lock(mutex_);
    if (running_.insert(thread_id).second) return true;
    asked_.insert(thread_id);
    return false;
}

bool DeliveryPasses::again(const std::string& thread_id) {
    std::lock_guard lock(mutex_);
    if (asked_.erase(thread_id) == 1) return true;
    running_.erase(thread_id);
    return false;
}

void deliver_next_task(const DeliveryDeps& deps, std::string_view thread_id) {
    const std::string id(thread_id);
    if (!deps.passes.begin(id)) return;
    do {
        // A pass that throws must not leave the thread marked as running, or no pass would run again.
        try {
            run_one_pass(deps, id);
        } catch (const std::exception& e) {
            app::log_error("[delivery] el reparto de '" + id + "' se cortó: " + e.what());
        }
    } while (deps.passes.again(id));
}

void emit_delivery_changed(const app::events::EmitEvent& emit, std::string_view thread_id) {
    if (!emit) return;
    const nlohmann::ordered_json payload = {{"threadId", thread_id}};
    log_emit_failure(
        "delivery_changed",
        emit("delivery_changed", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

}  // namespace tarnwick::tasks
