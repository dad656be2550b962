#include "shell/shell.h"

namespace tarnwick::shell {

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

std::string to_wire(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_wire(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tarnwick::shell
