// A plugin's colour theme read from its text: comments removed, the record read, and every token
// checked before the page builds a style sheet from it. Values are read by a small grammar
// (colours, lengths, numbers, percentages, font names, var(--…), calc and its kin), so no value
// can name something to fetch.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "plugins/value_sets.h"

namespace tarnwick::plugins {

inline constexpr std::size_t kThemeTokensMax = 512;
inline constexpr std::size_t kThemeTokenValueMaxBytes = 256;

struct ThemeDef {
    std::string id;
    std::string name;
    ThemeKind kind = ThemeKind::dark;
    std::map<std::string, std::string> tokens;
};

// Line comments and block comments outside JSON strings; a block becomes one space and keeps the
// line ends inside it.
std::string strip_json_comments(std::string_view text);

// "invalid theme JSON: …" for text that is not a theme record; else the first check that fails.
Result<ThemeDef> parse_theme_text(std::string_view text);
Result<void> check_theme(const ThemeDef& theme);
// Whether a token value reads as the grammar allows.
bool theme_value_allowed(std::string_view value);

// Lays an editor scheme's tokens ({"tokens": {…}} or [{…}], comments allowed) over the theme and
// checks the whole; "invalid editor scheme JSON: …" leaves the theme as it was.
Result<void> apply_editor_scheme(ThemeDef& theme, std::string_view text);

// Every theme of that id leaves the list; the caller appends the new one, so it moves to the end.
void replace_theme_by_id(std::vector<ThemeDef>& themes, std::string_view id);

// {id, name, kind, tokens} with the tokens in name order.
nlohmann::ordered_json theme_json(const ThemeDef& theme);

}  // namespace tarnwick::plugins
