/*
 * Turns a plugin's theme text into a checked ThemeDef, lays an editor scheme over one, and writes
 * a theme back as JSON. Text passes through fixed stages: comments are stripped, the JSON is
 * parsed while repeated top-level keys are watched for, the record is read, and check_theme tests
 * the result; the first failure ends the work. The scheme path shares the first two stages and
 * read_tokens, then merges and checks the whole theme again. Token values are accepted by a
 * left-to-right scan that refuses whatever it does not recognise.
 */
#include "plugins/themes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include <nlohmann/json.hpp>

#include "core/shared_ops.h"
#include "plugins/fault.h"

namespace tarnwick::plugins {

namespace {

using nlohmann::json;

// Plain ASCII ranges, independent of the locale; capitals do not count, so an id or token name
// containing one is refused.
bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can have in non-ASCII text.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Takes the kind as a string, "dark", or as an object with that one key and a null value, {"dark":
// null}. Case counts, so "Dark" is refused.
Result<ThemeKind> read_kind(const json& value) {
    const json* name = &value;
    if (value.is_object()) {
        if (value.size() != 1 || !value.begin().value().is_null()) return fault("invalid kind");
        // The key has to outlive this block because name points at it below. Each call on the
        // thread overwrites it, so no pointer to it may be kept after returning.
        static thread_local json key;
        key = value.begin().key();
        name = &key;
    }
    if (name->is_string() && *name == "dark") return ThemeKind::dark;
    if (name->is_string() && *name == "light") return ThemeKind::light;
    return fault("unknown variant, expected `dark` or `light`");
}

// The first value that is not a string ends the read. The map sorts the tokens by name, which
// later fixes the order in which they are checked and written.
Result<std::map<std::string, std::string>> read_tokens(const json& tokens) {
    if (!tokens.is_object()) return fault("`tokens`: expected an object");
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : tokens.items()) {
        if (!value.is_string()) return fault("token " + key + ": expected a string");
        out[key] = value.get<std::string>();
    }
    return out;
}

// Reads the record either by position, as ["a", "A", "dark", {}], or by field name. Fields beyond
// the four are ignored. Only shapes are tested here; the contents are left to check_theme.
Result<ThemeDef> read_theme(const json& root) {
    const json* id;
    const json* name;
    const json* kind;
    const json* tokens;
    if (root.is_array()) {
        if (root.size() != 4) return fault("invalid length " + std::to_string(root.size()) + ", expected 4");
        id = &root[0], name = &root[1], kind = &root[2], tokens = &root[3];
    } else if (root.is_object()) {
        // All four are looked for before any is read, since operator[] on a const object must not
        // be given a missing key.
        for (const char* key : {"id", "name", "kind", "tokens"})
            if (!root.contains(key)) return fault(std::string("missing field `") + key + "`");
        id = &root["id"], name = &root["name"], kind = &root["kind"], tokens = &root["tokens"];
    } else {
        return fault("expected a theme object");
    }
    if (!id->is_string()) return fault("`id`: expected a string");
    if (!name->is_string()) return fault("`name`: expected a string");
    auto read = read_kind(*kind);
    if (!read) return fault(read.error());
    auto read_map = read_tokens(*tokens);
    if (!read_map) return fault(read_map.error());
    return ThemeDef{.id = id->get<std::string>(),
                    .name = name->get<std::string>(),
                    .kind = *read,
                    .tokens = std::move(*read_map)};
}

// Searched for as plain substrings of the lower-cased value, so "URL(" is caught as well, wherever
// in the value it stands.
constexpr std::array kRefusedTexts{"url(", "image(", "@import", "expression("};

// The functions a value may use: colours and arithmetic over numbers and variables.
constexpr std::array kAllowedFunctions{"rgb", "rgba", "hsl", "hsla", "var", "calc", "min", "max", "clamp"};

// A dash may start a word, so the scan has to try numbers first: "-5px" is a number, while "--gap"
// and a lone "-" are words.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

}  // namespace

std::string strip_json_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The loop has no step of its own; each branch must move i forward.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            // Strings are copied whole, so a "//" inside one, as in a web address, is not taken
            // for a comment. A backslash skips two characters, which keeps an escaped quote from
            // ending the string.
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            // A backslash as the last character takes i one past the end, and an unclosed string
            // leaves it at the end. The limit keeps the copy in range, and the JSON parser then
            // reports the broken string.
            i = std::min(i + 1, text.size());
            out.append(text.substr(start, i - start));
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const auto end = text.find("*/", i + 2);
            const auto stop = end == std::string_view::npos ? text.size() : end + 2;
            out.push_back(' ');
            // Line ends are kept so that the line numbers in parse errors still match the plugin's
            // own text.
            for (std::size_t j = i; j < stop; ++j)
                if (text[j] == '\n') out.push_back('\n');
            i = stop;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// Traced with "calc(1px + var(--gap))": calc opens a level, 1px is a number with a unit, var opens
// a second level and must be followed by "--", --gap reads as a word, and the two parentheses
// close both levels. An empty value passes here; check_theme refuses it.
bool theme_value_allowed(std::string_view value) {
    std::size_t i = 0;
    std::vector<bool> in_var;  // one per open function: whether it is var(
    while (i < value.size()) {
        const char c = value[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '/' || c == '*' || c == '+') {
            ++i;
        } else if (c == ')') {
            // A closing parenthesis needs an open function.
            if (in_var.empty()) return false;
            in_var.pop_back();
            ++i;
        } else if (c == '#') {
            std::size_t j = i + 1;
            while (j < value.size() && std::isxdigit(static_cast<unsigned char>(value[j]))) ++j;
            const auto digits = j - i - 1;
            // The lengths CSS knows for hex colours: "#abcd" passes, "#abcde" with five digits
            // does not.
            if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return false;
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
                   (c == '-' && i + 1 < value.size() &&
                    (std::isdigit(static_cast<unsigned char>(value[i + 1])) || value[i + 1] == '.'))) {
            std::size_t j = i + (c == '-' ? 1 : 0);
            bool digit = false;
            while (j < value.size() &&
                   (std::isdigit(static_cast<unsigned char>(value[j])) || value[j] == '.'))
                if (value[j++] != '.') digit = true;
            // A point alone is no number: "." and "-." are refused, while "-.5em" passes.
            if (!digit) return false;
            // A unit: letters or a percent sign.
            if (j < value.size() && value[j] == '%')
                ++j;
            else
                while (j < value.size() && std::isalpha(static_cast<unsigned char>(value[j]))) ++j;
            // A parenthesis right after a unit is left for the next round, where no branch takes
            // it, so a unit cannot serve as a function name.
            i = j;
        } else if (c == '"' || c == '\'') {
            // A font family's name: letters, digits, spaces and dashes only.
            const auto end = value.find(c, i + 1);
            if (end == std::string_view::npos) return false;
            for (const char n : value.substr(i + 1, end - i - 1))
                if (!(std::isalnum(static_cast<unsigned char>(n)) || n == ' ' || n == '-' || n == '_'))
                    return false;
            i = end + 1;
        } else if (ident_start(c)) {
            std::size_t j = i;
            while (j < value.size() && ident_char(value[j])) ++j;
            // Lower-cased so that "RGB(" finds its entry in the list. A word without a parenthesis
            // directly after it is accepted as a keyword, whatever it says.
            const auto word = lower_ascii(value.substr(i, j - i));
            if (j < value.size() && value[j] == '(') {
                if (std::find(kAllowedFunctions.begin(), kAllowedFunctions.end(), word) ==
                    kAllowedFunctions.end())
                    return false;
                in_var.push_back(word == "var");
                ++j;
                if (in_var.back()) {
                    while (j < value.size() && value[j] == ' ') ++j;
                    // When the value ends right after "var(", j equals the size; substr then gives
                    // an empty text, and the value is refused.
                    if (value.substr(j, 2) != "--") return false;
                }
            }
            i = j;
        } else {
            // Reached by anything outside the grammar, such as a colon, an exclamation mark or a
            // parenthesis with no function name before it.
            return false;
        }
    }
    // Functions left open refuse the value, as in "calc(1px".
    return in_var.empty();
}

Result<void> check_theme(const ThemeDef& theme) {
    const auto& id = theme.id;
    // The test for an empty id must stay ahead of front(), which is undefined on an empty string.
    const bool id_ok = !id.empty() && id.size() <= 64 && lower_or_digit(id.front()) &&
                       std::all_of(id.begin(), id.end(), [](char c) {
                           return lower_or_digit(c) || c == '.' || c == '-' || c == '_';
                       });
    if (!id_ok)
        return fault("invalid theme id " + json(id).dump() +
                     ": use a-z, 0-9, '.', '-', '_', starting with a letter or digit (max 64)");
    if (app::trimmed(theme.name).empty()) return fault("theme name must not be empty");
    if (theme.tokens.size() > kThemeTokensMax)
        return fault("too many tokens (max " + std::to_string(kThemeTokensMax) + ")");
    for (const auto& [name, value] : theme.tokens) {
        // Three characters is the least, so "--" alone is refused and "--a" is allowed.
        const bool name_ok =
            name.size() >= 3 && name.size() <= 64 && name.starts_with("--") &&
            std::all_of(name.begin() + 2, name.end(), [](char c) { return lower_or_digit(c) || c == '-'; });
        if (!name_ok)
            return fault("invalid token name " + json(name).dump() +
                         ": expected a CSS variable like --bg-app");
        const auto lower = lower_ascii(value);
        // Cheap tests run before the grammar. The limit counts bytes, not characters, and a value
        // of blanks alone is refused.
        const bool value_ok =
            !app::trimmed(value).empty() && value.size() <= kThemeTokenValueMaxBytes &&
            value.find_first_of("\n\r;<>\\{}") == std::string::npos &&
            std::none_of(kRefusedTexts.begin(), kRefusedTexts.end(),
                         [&](const char* bad) { return lower.find(bad) != std::string::npos; }) &&
            theme_value_allowed(value);
        if (!value_ok) return fault("token " + name + ": unsupported value " + json(value).dump());
    }
    return {};
}

namespace {

// The text without its comments as JSON, and the first top-level key given twice.
struct ReadJson {
    json root;
    std::string repeated;
};
// The parser silently keeps the last of two equal keys, so the callback notes them as they pass:
// in {"id": "a", "id": "b"} the second insert fails and "id" is reported. Keys at depth 1 alone
// are watched, so a token given twice inside "tokens" is no error and its last value stands.
Result<ReadJson> read_commented_json(std::string_view text) {
    const auto stripped = strip_json_comments(text);
    std::set<std::string> top_keys;
    ReadJson out;
    try {
        out.root = json::parse(stripped, [&](int depth, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::key && depth == 1 &&
                !top_keys.insert(parsed.get<std::string>()).second && out.repeated.empty())
                out.repeated = parsed.get<std::string>();
            return true;
        });
    } catch (const json::exception& error) {
        return fault(std::string(error.what()));
    }
    if (!out.root.is_object()) out.repeated.clear();
    return out;
}

}  // namespace

Result<ThemeDef> parse_theme_text(std::string_view text) {
    auto read = read_commented_json(text);
    if (!read) return fault("invalid theme JSON: " + read.error().message());
    if (!read->repeated.empty()) return fault("invalid theme JSON: duplicate field `" + read->repeated + "`");
    auto theme = read_theme(read->root);
    if (!theme) return fault("invalid theme JSON: " + theme.error().message());
    // Errors from here on concern the contents, so they go out without the JSON prefix.
    if (auto checked = check_theme(*theme); !checked) return fault(checked.error());
    return theme;
}

Result<void> apply_editor_scheme(ThemeDef& theme, std::string_view text) {
    const std::string invalid = "invalid editor scheme JSON: ";
    auto read = read_commented_json(text);
    if (!read) return fault(invalid + read.error().message());
    if (!read->repeated.empty()) return fault(invalid + "duplicate field `" + read->repeated + "`");
    const json* tokens = nullptr;
    if (read->root.is_array()) {
        if (read->root.size() != 1)
            return fault(invalid + "invalid length " + std::to_string(read->root.size()) + ", expected 1");
        tokens = &read->root[0];
    } else if (read->root.is_object()) {
        // Tested before the lookup because operator[] on this non-const object would insert a null
        // for a missing key.
        if (!read->root.contains("tokens")) return fault(invalid + "missing field `tokens`");
        tokens = &read->root["tokens"];
    } else {
        return fault(invalid + "expected an editor scheme object");
    }
    // The tokens are read in full into a map of their own before the theme is touched, so a bad
    // value among them changes nothing.
    auto scheme = read_tokens(*tokens);
    if (!scheme) return fault(invalid + scheme.error().message());
    // A token of the same name is replaced and a new one added: --a and --b overlaid with --b and
    // --c give three tokens.
    for (auto& [name, value] : *scheme) theme.tokens[name] = std::move(value);
    // The limit applies to the merged set: 500 tokens plus 20 new ones exceed 512. The merge is
    // already done when this check fails, so after such an error the caller must not use the
    // theme.
    return check_theme(theme);
}

// The id must not point into a theme of this list, because erasing moves the elements while they
// are still being compared.
void replace_theme_by_id(std::vector<ThemeDef>& themes, std::string_view id) {
    std::erase_if(themes, [&](const ThemeDef& theme) { return theme.id == id; });
}

nlohmann::ordered_json theme_json(const ThemeDef& theme) {
    // Made an object explicitly, so a theme without tokens is written with {} and not null. The
    // ordered type keeps the order of insertion, which here is the map's order by name.
    nlohmann::ordered_json tokens = nlohmann::ordered_json::object();
    for (const auto& [name, value] : theme.tokens) tokens[name] = value;
    return nlohmann::ordered_json{{"id", theme.id},
                                  {"name", theme.name},
                                  {"kind", theme_kind_name(theme.kind)},
                                  {"tokens", std::move(tokens)}};
}

}  // namespace tarnwick::plugins
