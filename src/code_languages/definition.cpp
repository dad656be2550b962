/*
 * Turns the TOML text of a language definition into a LanguageConfig, and a config into the JSON
 * summary of a language. The text is parsed into a JSON tree first, and the readers then work on
 * that tree through Fields, which checks types and words the errors. The first bad field stops the
 * reading, and its message travels up as a plain string until read_language_definition wraps it
 * into the error type. Keys that no reader asks for are ignored. The plugin entry point adds a
 * check that id and name hold something.
 */
#include "code_languages/definition.h"
#include "core/expected.h"

#include <cmath>
#include <sstream>

#include <toml++/toml.h>

#include "core/try.h"

namespace tarnwick::editor::languages {
namespace {

using Json = nlohmann::json;
// Inside the readers an error is just its message; the public functions turn it into a
// language_definition_invalid error.
template <class T>
using Read = Expected<T, std::string>;

// Uses the stream output that toml++ defines for its date and time types.
template <class T>
std::string toml_text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A float that is not finite has no JSON form: its key is dropped (null inside an array).
std::optional<Json> node_to_json(const toml::node& node) {
    if (const auto* table = node.as_table()) {
        Json out = Json::object();
        // With `a = nan` the key `a` is left out, so the readers later treat it as absent.
        for (auto&& [key, value] : *table)
            if (auto converted = node_to_json(value)) out[std::string(key.str())] = std::move(*converted);
        return out;
    }
    if (const auto* array = node.as_array()) {
        Json out = Json::array();
        // An array keeps its length, so positions in error messages still match the source: `[1.0,
        // nan]` becomes [1.0, null].
        for (const auto& item : *array) out.push_back(node_to_json(item).value_or(Json()));
        return out;
    }
    if (const auto* text = node.as_string()) return Json(text->get());
    if (const auto* integer = node.as_integer()) return Json(integer->get());
    if (const auto* real = node.as_floating_point()) {
        if (!std::isfinite(real->get())) return std::nullopt;
        return Json(real->get());
    }
    if (const auto* flag = node.as_boolean()) return Json(flag->get());
    // JSON has no date or time type, so these three kinds become strings.
    if (const auto* date = node.as_date()) return Json(toml_text(date->get()));
    if (const auto* time = node.as_time()) return Json(toml_text(time->get()));
    if (const auto* stamp = node.as_date_time()) return Json(toml_text(stamp->get()));
    return std::nullopt;
}

// Uses the words of TOML rather than JSON, since the author of a definition reads them. The
// default covers null, which a non-finite float inside an array becomes.
std::string type_word(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object:
            return "a table";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_float:
            return "a float";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        default:
            return "nothing";
    }
}

// Reads the fields of one table; each message names the field by its dotted place.
class Fields {
public:
    // Keeps a reference to the table, not a copy: the JSON tree has to outlive this object. An
    // empty place means the top level of the document.
    Fields(const Json& table, std::string place) : table_(table), place_(std::move(place)) {}

    // The pointer leads into the tree; null means the key is absent, which each reader handles in
    // its own way.
    const Json* find(std::string_view key) const {
        auto it = table_.find(key);
        return it == table_.end() ? nullptr : &*it;
    }
    // Joins the place and the key: place "language-servers[0]" and key "name" give
    // `language-servers[0].name`, backquotes included. At the top level the key stands alone.
    std::string name(std::string_view key) const {
        return "`" + (place_.empty() ? std::string(key) : place_ + "." + std::string(key)) + "`";
    }
    std::string missing(std::string_view key) const { return "missing field " + name(key); }
    std::string wrong(std::string_view key, const Json& value, std::string_view expected) const {
        return name(key) + ": expected " + std::string(expected) + ", found " + type_word(value);
    }

    // A required string. An empty one passes here.
    Read<std::string> text(std::string_view key) const {
        const auto* value = find(key);
        if (!value) return std::unexpected(missing(key));
        if (!value->is_string()) return std::unexpected(wrong(key, *value, "a string"));
        return value->get<std::string>();
    }
    Read<std::optional<std::string>> optional_text(std::string_view key) const {
        // Only absence gives none; a key that is present with the wrong type is still an error.
        if (!find(key)) return std::optional<std::string>();
        auto got = text(key);
        if (!got) return std::unexpected(got.error());
        return std::optional(std::move(*got));
    }
    Read<std::vector<std::string>> texts(std::string_view key) const {
        const auto* value = find(key);
        std::vector<std::string> out;
        // An absent list reads as an empty one, so a caller that requires the key has to test for
        // it separately.
        if (!value) return out;
        if (!value->is_array()) return std::unexpected(wrong(key, *value, "an array of strings"));
        for (const auto& item : *value) {
            if (!item.is_string())
                return std::unexpected(name(key) + ": expected an array of strings, found " +
                                       type_word(item) + " in it");
            out.push_back(item.get<std::string>());
        }
        return out;
    }
    // `absent` is the value for a missing key; passing nullopt makes the key required.
    Read<bool> flag(std::string_view key, std::optional<bool> absent) const {
        const auto* value = find(key);
        if (!value) {
            if (absent) return *absent;
            return std::unexpected(missing(key));
        }
        if (!value->is_boolean()) return std::unexpected(wrong(key, *value, "a boolean"));
        return value->get<bool>();
    }
    Read<std::optional<std::uint32_t>> optional_u32(std::string_view key) const {
        const auto* value = find(key);
        if (!value) return std::optional<std::uint32_t>();
        constexpr auto kMax = static_cast<std::int64_t>(0xFFFFFFFFu);
        // The value is compared as a signed 64-bit number before it is narrowed, so it cannot
        // wrap: 4294967295 passes, while 4294967296 and -1 are refused.
        if (!value->is_number_integer() || value->get<std::int64_t>() < 0 ||
            value->get<std::int64_t>() > kMax)
            return std::unexpected(wrong(key, *value, "an unsigned 32-bit integer"));
        return std::optional(static_cast<std::uint32_t>(value->get<std::int64_t>()));
    }
    // The tables of an array of tables.
    template <class T>
    Read<std::vector<T>> tables(std::string_view key, Read<T> (*read)(const Fields&)) const {
        const auto* value = find(key);
        std::vector<T> out;
        if (!value) return out;
        if (!value->is_array()) return std::unexpected(wrong(key, *value, "an array of tables"));
        for (std::size_t i = 0; i < value->size(); ++i) {
            const auto& item = (*value)[i];
            // name() returns the dotted place in backquotes; cutting off the first and last
            // character lets the index go inside them, as in `language-servers[1]`. That place
            // becomes the prefix for the item's own fields.
            const std::string place =
                name(key).substr(1, name(key).size() - 2) + "[" + std::to_string(i) + "]";
            if (!item.is_object())
                return std::unexpected("`" + place + "`: expected a table, found " + type_word(item));
            auto got = read(Fields(item, place));
            // The first bad item ends the reading and the items read so far are dropped.
            if (!got) return std::unexpected(got.error());
            out.push_back(std::move(*got));
        }
        return out;
    }
    // A table read by `read`, or none when absent.
    template <class T>
    Read<std::optional<T>> table(std::string_view key, Read<T> (*read)(const Fields&)) const {
        const auto* value = find(key);
        if (!value) return std::optional<T>();
        if (!value->is_object()) return std::unexpected(wrong(key, *value, "a table"));
        // The nested reader gets the bare dotted place, so a fault in `indent` is reported as
        // `indent.tab-size`.
        auto got = read(Fields(*value, name(key).substr(1, name(key).size() - 2)));
        if (!got) return std::unexpected(got.error());
        return std::optional(std::move(*got));
    }

private:
    const Json& table_;
    std::string place_;
};

// Assigns the value of a Read, or returns its message from the enclosing function. Since only the
// message is passed on, a Read of one type can fail a function that returns a Read of another. The
// do/while makes it one statement and gives the temporary its own scope, so it can be used many
// times in a function. A comma in the expression has to stand inside parentheses, or the
// preprocessor takes it for another argument.
#define READ_FIELD(target, expression)                                 \
    do {                                                               \
        auto read_field_ = (expression);                               \
        if (!read_field_) return std::unexpected(read_field_.error()); \
        target = std::move(*read_field_);                              \
    } while (false)

Read<IndentConfig> read_indent(const Fields& fields) {
    IndentConfig out;
    std::optional<std::uint32_t> size;
    READ_FIELD(size, fields.optional_u32("tab-size"));
    // The number reader treats absence as fine, so the required key is enforced here.
    if (!size) return std::unexpected(fields.missing("tab-size"));
    out.tab_size = *size;
    READ_FIELD(out.insert_spaces, fields.flag("insert-spaces", std::nullopt));
    return out;
}

Read<FrameworkUiMode> read_framework_mode(const Fields& fields) {
    FrameworkUiMode out;
    READ_FIELD(out.ui_mode, fields.text("ui-mode"));
    // The list may be empty but must be written out; texts() alone would not tell an absent key
    // from `[]`.
    if (!fields.find("root-markers")) return std::unexpected(fields.missing("root-markers"));
    READ_FIELD(out.root_markers, fields.texts("root-markers"));
    return out;
}

Read<FormatterConfig> read_formatter(const Fields& fields) {
    FormatterConfig out;
    READ_FIELD(out.tool, fields.text("tool"));
    READ_FIELD(out.parser, fields.text("parser"));
    // `tool` and `parser` are required, while `range` may be left out.
    READ_FIELD(out.range, fields.flag("range", false));
    return out;
}

Read<LanguageServerConfig> read_server(const Fields& fields) {
    LanguageServerConfig out;
    READ_FIELD(out.name, fields.text("name"));
    READ_FIELD(out.command, fields.text("command"));
    READ_FIELD(out.args, fields.texts("args"));
    // Fields has no reader for a table of strings, so the types are checked here, and the message
    // names the entry at fault. An absent `env` leaves the map as it was constructed.
    if (const auto* env = fields.find("env")) {
        if (!env->is_object()) return std::unexpected(fields.wrong("env", *env, "a table of strings"));
        for (const auto& [key, value] : env->items()) {
            if (!value.is_string())
                return std::unexpected(fields.name("env") + ": expected a table of strings, found " +
                                       type_word(value) + " at `" + key + "`");
            out.env[key] = value.get<std::string>();
        }
    }
    READ_FIELD(out.root_markers, fields.texts("root-markers"));
    READ_FIELD(out.require_root_marker, fields.flag("require-root-marker", false));
    // Both values are copied as they stand, of whatever JSON type, without a check of their
    // contents.
    if (const auto* options = fields.find("initialization-options")) out.initialization_options = *options;
    if (const auto* settings = fields.find("settings")) out.settings = *settings;
    READ_FIELD(out.install_hint, fields.optional_text("install-hint"));
    READ_FIELD(out.connect, fields.optional_text("connect"));
    // The flags of a server that are left out count as false, while name and command must be
    // given.
    READ_FIELD(out.fallback, fields.flag("fallback", false));
    READ_FIELD(out.max_java, fields.optional_u32("max-java"));
    READ_FIELD(out.tsserver_project, fields.flag("tsserver-project", false));
    return out;
}

Read<LanguageConfig> read_config(const Fields& fields) {
    LanguageConfig out;
    READ_FIELD(out.id, fields.text("id"));
    READ_FIELD(out.name, fields.text("name"));
    READ_FIELD(out.extensions, fields.texts("extensions"));
    READ_FIELD(out.filenames, fields.texts("filenames"));
    READ_FIELD(out.first_line, fields.optional_text("first-line"));
    READ_FIELD(out.line_comment, fields.optional_text("line-comment"));
    // Tested for presence first, so that an absent key leaves no block comment while an empty
    // array is an error: `[]` reports "found 0".
    if (fields.find("block-comment")) {
        std::vector<std::string> tokens;
        READ_FIELD(tokens, fields.texts("block-comment"));
        if (tokens.size() != 2)
            return std::unexpected(fields.name("block-comment") + ": expected two strings, found " +
                                   std::to_string(tokens.size()));
        // The two strings are the opening and closing tokens, in the order written.
        out.block_comment = std::array{std::move(tokens[0]), std::move(tokens[1])};
    }
    // The whole table may be missing, but once it is there both of its keys are required.
    READ_FIELD(out.indent, fields.table<IndentConfig>("indent", &read_indent));
    READ_FIELD(out.ui_mode, fields.optional_text("ui-mode"));
    READ_FIELD(out.framework_ui_modes,
               fields.tables<FrameworkUiMode>("framework-ui-modes", &read_framework_mode));
    READ_FIELD(out.tree_sitter, fields.optional_text("tree-sitter"));
    READ_FIELD(out.language_servers, fields.tables<LanguageServerConfig>("language-servers", &read_server));
    READ_FIELD(out.formatter, fields.table<FormatterConfig>("formatter", &read_formatter));
    return out;
}

#undef READ_FIELD

// Unicode white space, as the blank-name test counts it.
bool is_blank(std::string_view text) {
    // Each entry is a character of several bytes in UTF-8, so it is matched and removed as a whole
    // sequence, not byte by byte.
    static constexpr std::array<std::string_view, 19> kWide{
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    // Eats white space from the front until nothing is left, so an empty text is blank too.
    while (!text.empty()) {
        const char c = text.front();
        // The range from tab to carriage return also takes in line feed, vertical tab and form
        // feed.
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            text.remove_prefix(1);
            continue;
        }
        bool wide = false;
        for (auto space : kWide)
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                wide = true;
                break;
            }
        // The first character that is not white space settles the answer; the rest is not read.
        if (!wide) return false;
    }
    return true;
}

// Keeps the key in the output with a null value instead of leaving it out.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

}  // namespace

Result<nlohmann::json> toml_to_json(std::string_view text) {
    try {
        // toml++ reports bad syntax by throwing; the catch below turns that into an error with
        // line and column, so callers see a Result.
        const toml::table document = toml::parse(text);
        return node_to_json(document).value_or(Json::object());
    } catch (const toml::parse_error& error) {
        const auto& at = error.source().begin;
        return std::unexpected(errors::language_definition_invalid(std::string(error.description()) +
                                                                   " at line " + std::to_string(at.line) +
                                                                   ", column " + std::to_string(at.column)));
    }
}

Result<LanguageConfig> read_language_definition(std::string_view text) {
    auto tree = TRY(toml_to_json(text));
    // Fields refers to `tree`, which lives until this function returns. The config holds its own
    // copies of the values, so nothing in it points into the tree afterwards.
    auto config = read_config(Fields(tree, ""));
    if (!config) return std::unexpected(errors::language_definition_invalid(std::move(config).error()));
    return std::move(*config);
}

Result<LanguageConfig> parse_plugin_language_config(std::string_view text) {
    auto config = read_language_definition(text);
    // Syntax errors and field errors both get this prefix, with the inner message kept after it.
    if (!config)
        return std::unexpected(
            errors::language_definition_invalid("invalid language definition: " + config.error().message()));
    // Missing keys have failed already; this catches keys that are present without content, such
    // as `name = "  "`.
    if (config->id.empty() || is_blank(config->name))
        return std::unexpected(
            errors::language_definition_invalid("language `id` and `name` must not be empty"));
    return config;
}

// The ordered JSON type keeps the keys in the order they are set here. Each key is written
// whatever the config holds, with null or an empty array for what is not declared.
nlohmann::ordered_json language_info(const LanguageConfig& config) {
    nlohmann::ordered_json out;
    out["id"] = config.id;
    out["name"] = config.name;
    out["extensions"] = config.extensions;
    out["uiMode"] = or_null(config.ui_mode);
    out["lineComment"] = or_null(config.line_comment);
    out["blockComment"] =
        config.block_comment
            ? nlohmann::ordered_json::array({(*config.block_comment)[0], (*config.block_comment)[1]})
            : nlohmann::ordered_json();
    if (config.indent) {
        // Indexing a key that is not there yet creates it, and the second index makes it an
        // object.
        out["indent"]["tabSize"] = config.indent->tab_size;
        out["indent"]["insertSpaces"] = config.indent->insert_spaces;
    } else {
        out["indent"] = nullptr;
    }
    auto servers = nlohmann::ordered_json::array();
    // Of each server just the name goes out; its command, environment and settings stay in the
    // config.
    for (const auto& server : config.language_servers) servers.push_back(server.name);
    out["languageServers"] = std::move(servers);
    out["filenames"] = config.filenames;
    out["firstLine"] = or_null(config.first_line);
    return out;
}

}  // namespace tarnwick::editor::languages
