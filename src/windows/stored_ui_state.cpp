#include "windows/stored_ui_state.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/folders.h"

namespace tarnwick::windows {

namespace {

nlohmann::json read_stored_state() {
    auto path = app::ui_state_path();
    if (!path) return nullptr;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    return json.is_object() ? json : nlohmann::json(nullptr);
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::optional<std::string> stored_theme() {
    const nlohmann::json state = read_stored_state();
    if (!state.is_object() || !state.contains("view")) return std::nullopt;
    return text_member(state["view"], "theme");
}

std::optional<std::string> stored_active_thread() { return text_member(read_stored_state(), "activeThread"); }

}  // namespace tarnwick::windows
