/*
 * Turns enum members into their fixed JSON names by using the member's value as an array index.
 */
#include "plugins/value_sets.h"

#include <array>

namespace tarnwick::plugins {

namespace {

// The index is unchecked, so names must follow the enum's order and cover it. The views outlive
// the temporary array because they point into string literals.
template <class E, std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, E member) {
    return names[static_cast<std::size_t>(member)];
}

}  // namespace

std::string_view source_name(PluginSource source) {
    return pick(std::array<std::string_view, 1>{"installed"}, source);
}
std::string_view status_name(PluginStatus status) {
    return pick(std::array<std::string_view, 4>{"active", "static", "disabled", "failed"}, status);
}
std::string_view theme_kind_name(ThemeKind kind) {
    return pick(std::array<std::string_view, 2>{"dark", "light"}, kind);
}
std::string_view notification_level_name(NotificationLevel level) {
    return pick(std::array<std::string_view, 3>{"info", "warning", "error"}, level);
}

}  // namespace tarnwick::plugins
