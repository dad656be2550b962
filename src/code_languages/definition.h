// One code language as the editor knows it: how its files are recognised, its comments and
// indentation, its editing modes, grammar, servers and formatter. Definitions are TOML texts with
// kebab-case keys, embedded in the program or brought by plugins; the page gets them as LanguageInfo.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::editor::languages {

struct IndentConfig {
    std::uint32_t tab_size = 4;
    bool insert_spaces = true;
    bool operator==(const IndentConfig&) const = default;
};

// A mode that replaces the language's own where the framework's markers are found.
struct FrameworkUiMode {
    std::string ui_mode;
    std::vector<std::string> root_markers;
    bool operator==(const FrameworkUiMode&) const = default;
};

struct FormatterConfig {
    std::string tool;
    std::string parser;
    bool range = false;
    bool operator==(const FormatterConfig&) const = default;
};

// One `[[language-servers]]` entry, in order of preference.
struct LanguageServerConfig {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    // Three forms: a name that must exist, a name with one "*", and "file.toml#dotted.key".
    std::vector<std::string> root_markers;
    bool require_root_marker = false;
    std::optional<nlohmann::json> initialization_options;
    std::optional<nlohmann::json> settings;
    std::optional<std::string> install_hint;
    std::optional<std::string> connect;  // "address:port" of a server reached over TCP
    bool fallback = false;
    std::optional<std::uint32_t> max_java;
    bool tsserver_project = false;
    bool operator==(const LanguageServerConfig&) const = default;
};

struct LanguageConfig {
    std::string id;  // compared byte for byte; dots allowed
    std::string name;
    std::vector<std::string> extensions;  // without the dot; may hold dots themselves
    // Whole names; an entry with "*" or "?" is a name pattern.
    std::vector<std::string> filenames;
    std::optional<std::string> first_line;
    std::optional<std::string> line_comment;
    std::optional<std::array<std::string, 2>> block_comment;
    std::optional<IndentConfig> indent;
    std::optional<std::string> ui_mode;
    std::vector<FrameworkUiMode> framework_ui_modes;
    std::optional<std::string> tree_sitter;
    std::vector<LanguageServerConfig> language_servers;
    std::optional<FormatterConfig> formatter;
    bool operator==(const LanguageConfig&) const = default;
};

// TOML to the JSON tree (non-finite floats dropped, date-times as their TOML text), then the record;
// the message names the TOML reader's position or the field.
Result<LanguageConfig> read_language_definition(std::string_view text);

// A plugin's definition: "invalid language definition: " and the reader's message, or the refusal
// of an empty id or a blank name.
Result<LanguageConfig> parse_plugin_language_config(std::string_view text);

// The page's form: {id, name, extensions, uiMode, lineComment, blockComment, indent,
// languageServers, filenames, firstLine}, absent values null.
nlohmann::ordered_json language_info(const LanguageConfig& config);

// A TOML text as the JSON tree the definitions are read from; the reader's message on a syntax error.
Result<nlohmann::json> toml_to_json(std::string_view text);

}  // namespace tarnwick::editor::languages
