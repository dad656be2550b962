// The document as a tree of tables: values tagged by kind with numbers as written, tables in the
// order they first stand, arrays of tables as read-only fields.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "formats/toml_edit.h"

namespace tarnwick::formats {
namespace {

using nlohmann::ordered_json;

// A parse failure is recorded with its message and yields a null json, so the caller's comparison
// fails as well and the test never reads a document that isn't there.
ordered_json tree(std::string_view text) {
    auto document = TomlDocument::parse(text);
    EXPECT_TRUE(document) << (document ? "" : document.error().message());
    return document ? document->table_tree() : ordered_json();
}

TEST(TomlTableTree, ValuesAsWritten) {
    // Empty text still gives a root object with an empty key and both lists present, not null.
    EXPECT_EQ(tree(""), ordered_json::parse(R"({"key": "", "fields": [], "tables": []})"));
    // C++ unescapes this text first, so l and b both reach the parser as a, backslash, t, b. The
    // literal string keeps the backslash; the basic string turns the pair into a tab. The raw JSON
    // below follows suit with "a\\tb" and "a\tb".
    EXPECT_EQ(tree("n = 0xdead_beef # c\nf = 6.02e+23\nl = 'a\\tb'\nb = \"a\\tb\"\nd = 1979-05-27\n"
                   "t = {x = 1, y = [true]}\n"),
              ordered_json::parse(R"({"key": "", "fields": [
        {"key": "n", "value": {"kind": "integer", "value": "0xdead_beef"}},
        {"key": "f", "value": {"kind": "float", "value": "6.02e+23"}},
        {"key": "l", "value": {"kind": "string", "value": "a\\tb"}},
        {"key": "b", "value": {"kind": "string", "value": "a\tb"}},
        {"key": "d", "value": {"kind": "datetime", "value": "1979-05-27"}},
        {"key": "t", "value": {"kind": "inlineTable", "entries": [
            {"key": "x", "value": {"kind": "integer", "value": "1"}},
            {"key": "y", "value": {"kind": "array", "items": [{"kind": "boolean", "value": true}]}}]}}],
      "tables": []})"));
}

TEST(TomlTableTree, TablesAndArraysOfTables) {
    EXPECT_EQ(tree("[a.b]\n"), ordered_json::parse(R"({"key": "", "fields": [], "tables": [
        {"key": "a", "fields": [], "tables": [{"key": "b", "fields": [], "tables": []}]}]})"));
    // The dotted key s.t makes a table s under q holding the field t, as a header would. The two
    // [[p]] blocks become one field, listed after top, whose items show just their model entries.
    EXPECT_EQ(tree("top = 1\n[[p]]\nmodel = \"a\"\n[[p]]\nmodel = \"b\"\n[p.sub]\nx = 1\n[q]\ns.t = 2\n"),
              ordered_json::parse(R"({"key": "", "fields": [
        {"key": "top", "value": {"kind": "integer", "value": "1"}},
        {"key": "p", "value": {"kind": "array", "items": [
            {"kind": "inlineTable", "entries": [{"key": "model", "value": {"kind": "string", "value": "a"}}]},
            {"kind": "inlineTable", "entries": [{"key": "model", "value": {"kind": "string", "value": "b"}}]}]},
         "readOnly": true}],
      "tables": [{"key": "q", "fields": [], "tables": [
        {"key": "s", "fields": [{"key": "t", "value": {"kind": "integer", "value": "2"}}], "tables": []}]}]})"));
}

}  // namespace
}  // namespace tarnwick::formats
