// A TOML document that keeps its text: comments, blank lines, spacing and order stay byte for byte,
// and a merge rewrites only the values and lines it changes. Built for merging our entries into
// another program's configuration file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::formats {

namespace detail {
struct TomlIndex;
}

// Outside input has limits: a larger text or a deeper nesting is refused as not parsing.
inline constexpr std::size_t kTomlMaxBytes = 8u << 20;
inline constexpr int kTomlMaxDepth = 64;

// A text that is no TOML document, a value text that is no value, or an edit that cannot be made is
// errors::toml_invalid with the reader's or editor's message; read and read_values give
// errors::toml_unreadable, with the byte offset of the fault apart from the reader's message alone.

class TomlDocument {
public:
    // The reader's message (with its line) when the text is not a TOML document.
    static Result<TomlDocument> parse(std::string_view text);
    // The same, with the fault's offset apart from its message.
    static Result<TomlDocument> read(std::string_view text);
    // Every value of a text that is only read, as one object (value_at's forms), without keeping
    // what an edit would need.
    static Result<nlohmann::json> read_values(std::string_view text);

    const std::string& text() const { return text_; }

    // Merges the keys of `ours` (an object) into the root table, keys in ascending byte order:
    // tables key by key, arrays as the current items whose text lacks `marker` followed by ours,
    // anything else replaced when it differs. Nothing else in the text changes.
    Result<void> merge(const nlohmann::json& ours, std::string_view marker);

    // The document as a tree of tables for a page to show: {key, fields, tables} with the keys in
    // the order they first stand; each value tagged by its `kind`, numbers and dates as written; an
    // array of tables is a read-only field of inline tables (their sub-tables left out).
    nlohmann::ordered_json table_tree() const;

    // Every value of the document as one object, in value_at's forms.
    nlohmann::json values() const;
    // The value at a key path as JSON (dates as their text, non-finite floats as null); null when
    // nothing is there. An array of tables is a list of objects, each with its sub-tables.
    nlohmann::json value_at(const std::vector<std::string>& path) const;

    // Edits of one top-level key, whatever it held before; on a fault the document stays as it was.
    // The key as an array of tables (keys in each object's order, objects inside as inline tables).
    // When it already was one, its first header line and the comments above it stay, and the new
    // tables take its place; otherwise they go at the end. No tables removes the key.
    Result<void> set_tables(std::string_view key, const std::vector<nlohmann::ordered_json>& tables);
    // One more table: an inline table at the end of a plain array, a table after the last one of an
    // array of tables; anything else becomes an array of this one table.
    Result<void> append_table(std::string_view key, const nlohmann::ordered_json& table);
    // The key as a plain value: replaced in its line when it is a root key (unchanged text when the
    // value is equal), else a new line after the root's keys.
    Result<void> set_value(std::string_view key, const nlohmann::ordered_json& value);
    // The key's lines and tables gone; blank lines and comments above its first table stay.
    Result<void> remove(std::string_view key);

    // Edits at a key path (any depth); on a fault the document stays as it was.
    // How set_at writes an object where no plain value stands: as an inline table, or as a section
    // with its own header line.
    enum class ObjectForm : std::uint8_t { inline_table, section };
    // A plain value at the path is replaced in place, its comments and spacing kept. A level above
    // the key that is missing, a plain value or an array of tables becomes a table (shown with a
    // header once it holds a value); below an inline table every level stays inline. A new key goes
    // after its table's keys; a table at the path gives way to the value.
    Result<void> set_at(const std::vector<std::string>& path, const nlohmann::json& value,
                        ObjectForm form = ObjectForm::inline_table);
    // The key's line, its tables or its member of an inline table gone; nothing when a level above it
    // is missing or a plain value.
    Result<void> remove_at(const std::vector<std::string>& path);
    // The same as set_at with a value written as TOML source text, kept as it is written; not below
    // an inline table.
    Result<void> set_text_at(const std::vector<std::string>& path, std::string_view value_text);
    // An empty table with its own header line, after the tables below its parent; an error when
    // something already stands at the path.
    Result<void> add_table_at(const std::vector<std::string>& path);

    // What stands at a key path. A table is one with a header, one implied by a deeper header or one
    // formed by dotted keys.
    enum class ItemKind : std::uint8_t { absent, value, inline_table, table, array_of_tables };
    ItemKind kind_at(const std::vector<std::string>& path) const;

    // The kind of one TOML value written as source text, or the reader's message.
    enum class ValueKind : std::uint8_t { string, integer, floating, boolean, datetime, array, inline_table };
    static Result<ValueKind> value_kind(std::string_view value_text);

private:
    TomlDocument(std::string text, std::shared_ptr<const detail::TomlIndex> index)
        : text_(std::move(text)), index_(std::move(index)) {}
    void replace_text(std::string text, detail::TomlIndex index);
    Result<void> put_at(const std::vector<std::string>& path, const nlohmann::json* value,
                        const std::string& value_text, ObjectForm form);
    // A plain value at `entry` replaced by `value_text` (already spliced into `text`) without reading
    // the whole text again; false when that cannot be done so and the text must be read.
    bool replace_value_in_place(std::size_t entry, std::string_view value_text, std::string& text);
    // The changed text read again and kept; a text that does not read leaves the document as it was.
    Result<void> commit(std::string text);
    std::string text_;
    // What the reader found in the text; shared by copies, replaced with the text.
    std::shared_ptr<const detail::TomlIndex> index_;
};

// A line of a text and the end it had: "\r\n", "\n", or none for a last line without one.
struct LineWithEnding {
    std::string_view content;
    std::string_view ending;
};
std::vector<LineWithEnding> split_lines_with_endings(std::string_view text);

// A rewritten text given back the layout of the text it was made from: when that one has "\r\n"
// anywhere, every unchanged line takes its old ending back and the others the ending most of the old
// lines had; a missing final newline stays missing and a byte-order mark stays.
std::string restore_text_layout(std::string_view rendered, std::string_view base);

// A key as TOML key text: bare when it can be, else a quoted string.
std::string toml_key_text(std::string_view key);

// A JSON value as TOML value text (objects as inline tables); an error for a null anywhere.
Result<std::string> toml_value_text(const nlohmann::json& value);

}  // namespace tarnwick::formats
