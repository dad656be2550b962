#include "shell/shell.h"

namespace tarnwick::shell {

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '/';
}

constexpr std::string_view kEmitCommand = "__emit";

std::string emit_argument_text(std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(kEmitCommand) +
           "`: " + std::string(reason);
}

void reject(Invocation& invocation, const std::string& text) {
    invocation.reply->reject(to_wire(nlohmann::json(text)));
}

void answer_emit(Shell& shell, Invocation& invocation) {
    const nlohmann::json& args = invocation.args;
    if (!args.is_object())
        return reject(invocation, emit_argument_text("event", "the arguments are not a JSON object"));
    auto event = args.find("event");
    if (event == args.end())
        return reject(invocation, emit_argument_text("event", "command __emit missing required key event"));
    if (!event->is_string() || !is_event_name(event->get_ref<const std::string&>())) {
        return reject(invocation,
                      emit_argument_text("event", "expected an event name of A-Z a-z 0-9 _ : / . -"));
    }
    auto payload = args.find("payload");
    const std::string payload_json = payload == args.end() ? "null" : to_wire(*payload);

    auto target = args.find("target");
    Status sent;
    if (target == args.end() || target->is_null()) {
        sent = shell.emit(event->get_ref<const std::string&>(), payload_json);
    } else if (!target->is_string() || !is_window_label(target->get_ref<const std::string&>())) {
        return reject(invocation, emit_argument_text("target", "expected a window label"));
    } else {
        sent = shell.emit_to(target->get_ref<const std::string&>(), event->get_ref<const std::string&>(),
                             payload_json);
    }
    if (!sent) return reject(invocation, sent.error());
    invocation.reply->resolve("null");
}

}  // namespace

void Shell::set_context(std::shared_ptr<const app::context::AppContext>) {}

Status Shell::post_dialog(DialogRequest, DialogAnswer) {
    return std::unexpected(std::string("this window shell shows no native dialogs"));
}

std::optional<std::filesystem::path> Shell::resource_dir() const { return std::nullopt; }

std::string unknown_command_text(std::string_view command) {
    return "command " + std::string(command) + " not found";
}

std::string no_window_text(std::string_view label) {
    return "there is no window '" + std::string(label) + "'";
}

bool is_window_label(std::string_view label) {
    if (label.empty() || label.size() > 128) return false;
    for (char c : label)
        if (!is_name_char(c)) return false;
    return true;
}

bool is_event_name(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    for (char c : name)
        if (!is_name_char(c) && c != '.') return false;
    return true;
}

bool answer_shell_command(Shell& shell, Invocation& invocation) {
    if (invocation.cmd != kEmitCommand) return false;
    answer_emit(shell, invocation);
    return true;
}

std::string to_wire(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_wire(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tarnwick::shell
