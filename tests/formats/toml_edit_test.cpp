/*
 * Edits TOML text through `TomlDocument` and compares the result byte for byte with the expected
 * text, so a lost comment, a changed space or a misplaced key fails a case. Most tests parse
 * through a helper, make one edit by `merge`, `set_tables`, `append_table`, `set_value` or
 * `remove`, and then look at `text()`. Reading is checked apart from editing, through `value_at`,
 * `read_values` and `read`. Tests of refusals parse directly and also check that the document's
 * text is as it was before. Several tests apply the same edit twice, because a second run must
 * leave the text alone.
 */
#include "formats/toml_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::formats {
namespace {

using nlohmann::json;

// Parses, merges and returns the new text. Failures are recorded with EXPECT because gtest's
// ASSERT macros need a function that returns void.
std::string merged(std::string_view text, const json& ours, std::string_view marker = "tarnwick") {
    auto doc = TomlDocument::parse(text);
    // gtest evaluates the streamed message only when the check fails, so `error()` is not asked of
    // a successful result.
    EXPECT_TRUE(doc.has_value()) << doc.error().message();
    // Without this return a text that failed to parse would be dereferenced on the next line. The
    // empty string then makes the caller's comparison fail as well.
    if (!doc) return {};
    auto r = doc->merge(ours, marker);
    // A refused merge is reported but the text is still returned, so the caller also shows what
    // the document holds after the refusal.
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return doc->text();
}

TEST(TomlEdit, MergeKeepsCommentsAndSpacingByteForByte) {
    struct Case {
        const char* name;
        std::string text;
        json ours;
        std::string expected;
    };
    // The uneven spacing around `=`, the indented key, the comments at line ends and the
    // single-quoted string are there on purpose: a writer that rendered the values anew would lose
    // them.
    const std::string file =
        "# my settings\n"
        "model   =  \"o3\"   # the one I like\n"
        "\n"
        "[history]\n"
        "  persistence = \"save-all\"  # keep it\n"
        "\n"
        "# servers below\n"
        "[mcp_servers.other]\n"
        "command = 'other'\n";
    // A new key goes straight after its table's last key, before the blank line and the comment
    // above the next header: `max_bytes` also takes the two-space indent of `persistence`. In the
    // new sub-table `args` comes before `command` although given second, because nlohmann's `json`
    // keeps object keys sorted.
    const Case cases[] = {
        {"scalar replaced in place",
         file,
         {{"model", "o4"}},
         "# my settings\n"
         "model   =  \"o4\"   # the one I like\n"
         "\n"
         "[history]\n"
         "  persistence = \"save-all\"  # keep it\n"
         "\n"
         "# servers below\n"
         "[mcp_servers.other]\n"
         "command = 'other'\n"},
        {"new key after the table's keys, with their indent",
         file,
         {{"history", {{"max_bytes", 10}}}},
         "# my settings\n"
         "model   =  \"o3\"   # the one I like\n"
         "\n"
         "[history]\n"
         "  persistence = \"save-all\"  # keep it\n"
         "  max_bytes = 10\n"
         "\n"
         "# servers below\n"
         "[mcp_servers.other]\n"
         "command = 'other'\n"},
        {"new root key after the root's keys",
         file,
         {{"notify", json::array({"x", "y"})}},
         "# my settings\n"
         "model   =  \"o3\"   # the one I like\n"
         "notify = [\"x\", \"y\"]\n"
         "\n"
         "[history]\n"
         "  persistence = \"save-all\"  # keep it\n"
         "\n"
         "# servers below\n"
         "[mcp_servers.other]\n"
         "command = 'other'\n"},
        {"new sub-table at the end",
         file,
         {{"mcp_servers", {{"tarnwick", {{"command", "tw"}, {"args", json::array({"--mcp"})}}}}}},
         file + "\n[mcp_servers.tarnwick]\nargs = [\"--mcp\"]\ncommand = \"tw\"\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(merged(c.text, c.ours), c.expected) << c.name;
}

// The text is already what the merge would produce: `tarnwick-hook` stands last after the foreign
// `mine`, and `theme` holds the wanted `name` beside a `size` that ours does not mention. Equal
// values must not be written again, or the odd spacing inside the array would be lost.
TEST(TomlEdit, MergeThatChangesNothingKeepsTheText) {
    const std::string text =
        "# hooks\n"
        "notify = [ \"mine\",   \"tarnwick-hook\" ]  # ours last\n"
        "[tui]\n"
        "theme = { name = \"dark\", size = 3 }\n"
        "when = 1979-05-27 07:32:00Z\n";
    // The date is given as a string because dates are read as their text. The two compare equal,
    // so the bare date is not replaced by a quoted string.
    const json ours = {{"notify", json::array({"tarnwick-hook"})},
                       {"tui", {{"theme", {{"name", "dark"}}}, {"when", "1979-05-27 07:32:00Z"}}}};
    EXPECT_EQ(merged(text, ours), text);
    EXPECT_EQ(merged(merged(text, ours), ours), text);
}

// `tarnwick-old` carries the marker and goes even though ours does not name it, while `'theirs'`
// stays with its own quotes and moves to the front. The item just written carries the marker too,
// so a second merge must arrive at the same array instead of adding a copy.
TEST(TomlEdit, ArraysDropOurOldItemsAndKeepForeignOnesInFront) {
    const std::string text = "notify = [\"tarnwick-old\", 'theirs']  # c\n";
    const json ours = {{"notify", json::array({"tarnwick-new"})}};
    const std::string once = merged(text, ours);
    EXPECT_EQ(once, "notify = ['theirs', \"tarnwick-new\"]  # c\n");
    EXPECT_EQ(merged(once, ours), once);
}

// `a` holds nothing but the table `b`, so `[a.b]` alone defines both and an empty `[a]` would be
// noise.
TEST(TomlEdit, TableOfOnlyTablesGetsNoHeaderOfItsOwn) {
    EXPECT_EQ(merged("", {{"a", {{"b", {{"c", 1}}}}}}), "[a.b]\nc = 1\n");
}

// The new value must follow the form its table already has. TOML lets no header extend an inline
// table, so `env` is written in braces inside `srv`. It also forbids a header for a table made by
// dotted keys, so `y` becomes `a.y` next to `a.x`, ahead of `[b]`.
TEST(TomlEdit, InlineTablesAndDottedKeysMergeKeyByKey) {
    EXPECT_EQ(merged("srv = { cmd = \"a\" }\n", {{"srv", {{"env", {{"K", "v"}}}}}}),
              "srv = { cmd = \"a\", env = { K = \"v\" } }\n");
    EXPECT_EQ(merged("a.x = 1 # one\n[b]\n", {{"a", {{"y", true}}}}), "a.x = 1 # one\na.y = true\n[b]\n");
}

// The largest unsigned 64-bit number does not fit TOML's signed integers, so it comes out as a
// float, rounded to 1.8446744073709552e+19. A key with a space needs quotes, and the tab and inner
// quotes are escaped. The order is the sorted one: `big`, `f`, `odd key`.
TEST(TomlEdit, ValuesAreWrittenAsTomlWithQuotedKeysAndEscapes) {
    EXPECT_EQ(merged("", {{"odd key", "tab\there \"q\""}, {"f", 1.5}, {"big", 18446744073709551615ull}}),
              "big = 1.8446744073709552e+19\nf = 1.5\n\"odd key\" = \"tab\\there \\\"q\\\"\"\n");
}

TEST(TomlEdit, RefusesNullNonObjectsAndBadDocuments) {
    auto doc = TomlDocument::parse("a = 1 # x\n");
    ASSERT_TRUE(doc);
    // A merge works key by key, so at the top only an object will do; an array and a string get
    // the same message.
    EXPECT_EQ(doc->merge(json::array({1}), "m").error().message(),
              "el valor de un paso `tomlMerge` tiene que ser un objeto");
    EXPECT_EQ(doc->merge("text", "m").error().message(),
              "el valor de un paso `tomlMerge` tiene que ser un objeto");
    // The null sits one level down, in `b.c`, so the check has to go through nested objects and
    // not just the top one.
    EXPECT_EQ(doc->merge({{"b", {{"c", nullptr}}}}, "m").error().message(),
              "TOML no tiene `null`: un paso `tomlMerge` no puede escribirlo");
    // Three refused merges in a row have left no trace, which means a refusal comes before the
    // text is touched.
    EXPECT_EQ(doc->text(), "a = 1 # x\n");

    // Each text breaks one rule: a value or key missing, a string, header or array left open, a
    // key or table defined twice, two pairs on one line, a hex prefix without digits.
    for (const char* bad : {"a = \n", "a = \"open\n", "[t\n", "a = 1\na = 2\n", "[t]\n[t]\n", "a = [1, 2\n",
                            "a = 1 b = 2\n", "a = 0x\n", "= 1\n"}) {
        auto r = TomlDocument::parse(bad);
        EXPECT_FALSE(r.has_value()) << bad;
        if (!r) {
            // `parse` puts the line in front of the reason, so the messages are checked only by
            // that prefix.
            EXPECT_TRUE(r.error().message().starts_with("línea ")) << r.error().message();
        }
    }
    EXPECT_FALSE(TomlDocument::parse(std::string(200, '[')).has_value());
}

TEST(TomlEdit, ReadsTheValuesOfTheLanguage) {
    // The backslashes are doubled for C++, so TOML sees one. In `m` the line feed after the
    // opening quotes is dropped, and the backslash at the line's end swallows the break and the
    // indent after it, giving `line joined`. Single-quoted strings decode nothing: `ml` keeps a
    // backslash and an `n` as two characters.
    const std::string text =
        "s = \"a\\u00e9\\n\"\n"
        "l = 'C:\\x'\n"
        "m = \"\"\"\nline \\\n   joined\"\"\"\n"
        "ml = '''\nraw\\n'''\n"
        "i = -1_000\n"
        "h = 0xff\n"
        "f = 6.02e23\n"
        "n = nan\n"
        "d = 2024-01-02\n"
        "arr = [\n  1, # one\n  2,\n]\n"
        "[[items]]\n"
        "k = 1\n"
        "[[items]]\n"
        "k = 2\n";
    auto doc = TomlDocument::parse(text);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->value_at({"s"}), "a\u00e9\n");
    EXPECT_EQ(doc->value_at({"l"}), "C:\\x");
    EXPECT_EQ(doc->value_at({"m"}), "line joined");
    EXPECT_EQ(doc->value_at({"ml"}), "raw\\n");
    EXPECT_EQ(doc->value_at({"i"}), -1000);
    EXPECT_EQ(doc->value_at({"h"}), 255);
    EXPECT_EQ(doc->value_at({"f"}), 6.02e23);
    // JSON has no NaN, so it reads as null; a null from `value_at` can therefore stand for a key
    // that is present.
    EXPECT_TRUE(doc->value_at({"n"}).is_null());
    EXPECT_EQ(doc->value_at({"d"}), "2024-01-02");
    // Comments, line breaks and the trailing comma inside the array add no items.
    EXPECT_EQ(doc->value_at({"arr"}), json::array({1, 2}));
    // `merge` does not write over an array of tables, not even with an empty array; replacing one
    // is done with `set_tables`.
    EXPECT_FALSE(doc->merge({{"items", json::array()}}, "m").has_value());
}

TEST(TomlEdit, PlacesNewKeysAndTables) {
    struct Case {
        const char* name;
        const char* text;
        json ours;
        const char* expected;
    };
    // A root key must stand before the first header, since any line after `[t]` would belong to
    // `t`. TOML allows `[a]` to follow `[a.b]`, so the missing header can go at the end. An object
    // over a scalar replaces it as an inline table, and a last line without a line feed gets one
    // before the new key is added.
    const Case cases[] = {
        {"root without keys: before the first header",
         "# top\n\n[t]\nx = 1\n",
         {{"a", 1}},
         "# top\n\na = 1\n\n[t]\nx = 1\n"},
        {"a table known only through its sub-table gets its own header",
         "[a.b]\nc = 1\n",
         {{"a", {{"d", 2}}}},
         "[a.b]\nc = 1\n\n[a]\nd = 2\n"},
        {"into an existing sub-table",
         "[a.b]\nc = 1\n",
         {{"a", {{"b", {{"e", "x"}}}}}},
         "[a.b]\nc = 1\ne = \"x\"\n"},
        {"a value over a scalar", "a = 1\n", {{"a", {{"b", 1}}}}, "a = { b = 1 }\n"},
        {"a file without a final line feed", "a = 1", {{"b", 2}}, "a = 1\nb = 2\n"},
        {"quoted keys stay quoted", "\"x.y\" = 1\n", {{"x.y", 2}}, "\"x.y\" = 2\n"},
        {"a table in a header with spaces",
         "[ srv . one ]\nk = 1\n",
         {{"srv", {{"one", {{"k", 1}}}}}},
         "[ srv . one ]\nk = 1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(merged(c.text, c.ours), c.expected) << c.name;

    // The opposite of the scalar case above: a scalar over a whole table is refused, because it
    // would drop the keys the table holds.
    auto doc = TomlDocument::parse("[t]\nx = 1\n");
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->merge({{"t", 5}}, "m").has_value());
    EXPECT_EQ(doc->text(), "[t]\nx = 1\n");
}

// The added line must end in CRLF like those around it, or the file would end up with mixed
// endings.
TEST(TomlEdit, KeepsCrLfLineEnds) {
    EXPECT_EQ(merged("# c\r\n[t]\r\na = 1\r\n", {{"t", {{"b", 2}}}}), "# c\r\n[t]\r\na = 1\r\nb = 2\r\n");
}

using ordered = nlohmann::ordered_json;

// Gives a test a document by value. After a failed parse, which is recorded, it returns an empty
// document, so the test goes on without touching a missing one.
TomlDocument doc_of(std::string_view text) {
    auto doc = TomlDocument::parse(text);
    EXPECT_TRUE(doc.has_value()) << doc.error().message();
    return doc ? std::move(*doc) : *TomlDocument::parse("");
}

// A header such as `[c.params]` belongs to the latest `[[c]]`, so `p` is "1" in the first element
// and "2" in the second. `[other]` in between does not end the array: the later `[[c]]` adds to
// it. `[[inline]]` without keys still counts as one element, an empty object.
TEST(TomlEdit, ReadsArraysOfTablesWithTheirSubTables) {
    const std::string text =
        "top = 1\n"
        "[[c]]\n"
        "id = \"a\"\n"
        "env.K = \"v\"\n"
        "[c.params]\n"
        "p = \"1\"\n"
        "[[c.steps]]\n"
        "kind = \"run\"\n"
        "[[c.steps]]\n"
        "kind = \"build\"\n"
        "[other]\n"
        "x = 2\n"
        "[[c]]\n"
        "id = \"b\"\n"
        "[c.params]\n"
        "p = \"2\"\n"
        "[[inline]]\n";
    auto doc = doc_of(text);
    EXPECT_EQ(doc.value_at({"c"}),
              json::parse(
                  R"([{"id":"a","env":{"K":"v"},"params":{"p":"1"},"steps":[{"kind":"run"},{"kind":"build"}]},
                              {"id":"b","params":{"p":"2"}}])"));
    EXPECT_EQ(doc.value_at({"inline"}), json::parse("[{}]"));
    // A text only read gives the same values at once.
    auto values = TomlDocument::read_values(text);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(*values, json({{"top", 1},
                             {"c", doc.value_at({"c"})},
                             {"other", {{"x", 2}}},
                             {"inline", doc.value_at({"inline"})}}));
    // Unlike `parse`, this message has no line in front.
    EXPECT_EQ(TomlDocument::read_values("a = [1,\n").error().message(), "se esperaba un valor");
    EXPECT_EQ(doc.value_at({"other", "x"}), 2);
    // Each element has its own sub-tables; a table twice in one element is still refused.
    EXPECT_FALSE(TomlDocument::parse("[[c]]\n[c.t]\n[c.t]\n").has_value());
    // The repeat is refused whether the table is empty or has keys; it is allowed only after a new
    // `[[c]]`.
    EXPECT_FALSE(TomlDocument::parse("[[c]]\n[c.t]\nk = 1\n[c.t]\nk = 2\n").has_value());
}

TEST(TomlEdit, ReadGivesTheFaultsOffsetApartFromItsMessage) {
    auto bad = TomlDocument::read("a = 1\nb = 2\nc = \"open\n");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "cadena sin cerrar");
    // The first two lines take 6 bytes each, `c` is at 12 and the opening quote at 16, so 21 is
    // the line feed where the string should have been closed.
    EXPECT_EQ(bad.error().data().at("offset").get<std::uint64_t>(), 21u);
    EXPECT_EQ(TomlDocument::parse("a = 1\nb = 2\nc = \"open\n").error().message(),
              "línea 3: cadena sin cerrar");
    EXPECT_TRUE(TomlDocument::read("a = 1\n").has_value());
}

// The old elements go from the first header to the last key, sub-tables and inner comments
// included. What stands above the first header, that header's own comment and the comment block
// above the next table all stay.
TEST(TomlEdit, SetTablesReplacesAnArrayOfTablesAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<ordered> tables;
        std::string expected;
    };
    // An `ordered_json` keeps the order in which keys were given, so `args` follows `id` and `B`
    // comes before `A`, where `json` would have sorted them.
    const ordered one = {{"id", "x"}, {"args", json::array({"-v"})}, {"env", {{"B", "2"}, {"A", "1"}}}};
    const ordered two = {{"id", "y"}};
    // When a plain array is replaced, the tables cannot take its place: `k = 1` would then fall
    // under `[[c]]`. They go to the end instead, with a blank line before them unless the document
    // is empty.
    const Case cases[] = {
        {"in place: the comment above and the header's own comment stay, comments inside go",
         "# shared\nname = \"r\"\n\n# mine\n[[c]]  # first\nid = \"old\"  # gone\n\n# between\n[[c]]\nid = "
         "\"o2\"\n\n# about t\n[t]\nk = 1\n",
         {one, two},
         "# shared\nname = \"r\"\n\n# mine\n[[c]]  # first\nid = \"x\"\nargs = [\"-v\"]\nenv = { B = \"2\", "
         "A = "
         "\"1\" }\n\n[[c]]\nid = \"y\"\n\n# about t\n[t]\nk = 1\n"},
        {"a new key goes at the end", "[t]\nk = 1\n", {two}, "[t]\nk = 1\n\n[[c]]\nid = \"y\"\n"},
        {"an empty document", "", {two, two}, "[[c]]\nid = \"y\"\n\n[[c]]\nid = \"y\"\n"},
        {"a plain array of inline tables is replaced",
         "c = [{ id = \"i\" }]\nk = 1\n",
         {two},
         "k = 1\n\n[[c]]\nid = \"y\"\n"},
        {"sub-tables of the old elements go with them",
         "[[c]]\nid = \"a\"\n[c.env]\nK = \"v\"\n[[c.steps]]\nkind = \"run\"\n[z]\n",
         {two},
         "[[c]]\nid = \"y\"\n[z]\n"},
        {"no tables removes the key, the comment above stays",
         "m = true\n\n# mine\n[[c]]\nid = \"a\"\n[[c]]\nid = \"b\"\n\n# z\n[z]\n",
         {},
         "m = true\n\n# mine\n\n# z\n[z]\n"},
    };
    for (const auto& c : cases) {
        auto doc = doc_of(c.text);
        auto r = doc.set_tables("c", c.tables);
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
        EXPECT_EQ(doc.text(), c.expected) << c.name;
        // The same tables again change nothing.
        ASSERT_TRUE(doc.set_tables("c", c.tables).has_value());
        EXPECT_EQ(doc.text(), c.expected) << c.name << " (again)";
    }
}

TEST(TomlEdit, AppendTableFollowsTheFormTheKeyHas) {
    const ordered t = {{"id", "n"}, {"env", {{"K", "v"}}}};
    struct Case {
        const char* text;
        const char* expected;
    };
    // An array in brackets, even an empty one, gets an inline item. An array of tables gets a new
    // `[[c]]`, placed after the last element's `[c.env]` and before `[t]`. The plain value 5 is no
    // list to append to, so it is replaced.
    const Case cases[] = {
        {"c = [{ id = \"a\" }]  # mine\n",
         "c = [{ id = \"a\" }, { id = \"n\", env = { K = \"v\" } }]  # mine\n"},
        {"c = []\n", "c = [{ id = \"n\", env = { K = \"v\" } }]\n"},
        {"[[c]]\nid = \"a\"\n[c.env]\nX = \"1\"\n\n[t]\n",
         "[[c]]\nid = \"a\"\n[c.env]\nX = \"1\"\n\n[[c]]\nid = \"n\"\nenv = { K = \"v\" }\n\n[t]\n"},
        {"c = 5\n", "[[c]]\nid = \"n\"\nenv = { K = \"v\" }\n"},
    };
    for (const auto& c : cases) {
        auto doc = doc_of(c.text);
        auto r = doc.append_table("c", t);
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
        EXPECT_EQ(doc.text(), c.expected) << c.text;
    }
}

TEST(TomlEdit, SetValueAndRemoveTouchOnlyTheirKey) {
    struct Case {
        const char* text;
        const char* key;
        ordered value;  // null: remove
        const char* expected;
    };
    // A new root key must not come between a header and the comment attached to it, so `m` goes
    // after `# file` and before `# mine`. Removing takes the comment on the key's own line along,
    // and removing a missing key succeeds without change.
    const Case cases[] = {
        {"a = 1\ns = [\"x\"]  # kept\n[t]\n", "s", json::array({"y", "z"}),
         "a = 1\ns = [\"y\", \"z\"]  # kept\n[t]\n"},
        {"s = [ \"x\" ]\n", "s", json::array({"x"}), "s = [ \"x\" ]\n"},
        {"a = 1\n[t]\n", "m", true, "a = 1\nm = true\n[t]\n"},
        {"# file\n\n# mine\n[[c]]\nid = \"a\"\n", "m", true,
         "# file\n\nm = true\n\n# mine\n[[c]]\nid = \"a\"\n"},
        {"", "m", true, "m = true\n"},
        {"a = 1\ns = [\"x\"]  # gone\nb = 2\n", "s", nullptr, "a = 1\nb = 2\n"},
        {"a = 1\n", "s", nullptr, "a = 1\n"},
    };
    for (const auto& c : cases) {
        auto doc = doc_of(c.text);
        auto r = c.value.is_null() ? doc.remove(c.key) : doc.set_value(c.key, c.value);
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
        EXPECT_EQ(doc.text(), c.expected) << c.text;
    }
    auto doc = doc_of("a = 1\n");
    // A null inside an array or a table is refused just like a bare one, and `a = 1` below shows
    // that neither attempt changed the text.
    EXPECT_FALSE(doc.set_value("b", ordered::array({nullptr})).has_value());
    EXPECT_FALSE(doc.set_tables("c", {ordered{{"k", nullptr}}}).has_value());
    EXPECT_EQ(doc.text(), "a = 1\n");
}

}  // namespace
}  // namespace tarnwick::formats
