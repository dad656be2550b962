// Edits at a key path: the text around the key stays byte for byte, and toml++ reads the result as
// the values before it with the one change made.
#include <gtest/gtest.h>

#include <toml++/toml.h>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "formats/toml_edit.h"

namespace tarnwick::formats {
namespace {

using nlohmann::json;
using Form = TomlDocument::ObjectForm;

// toml++'s reading of a text, in value_at's forms.
json oracle_value(const toml::node& node) {
    // The `as_...` calls of toml++ return a null pointer when the node has another type, so the
    // first match decides the form. Tables and arrays go through this function again for their
    // items.
    if (auto* t = node.as_table()) {
        json out = json::object();
        for (const auto& [key, item] : *t) out[std::string(key.str())] = oracle_value(item);
        return out;
    }
    if (auto* a = node.as_array()) {
        json out = json::array();
        for (const auto& item : *a) out.push_back(oracle_value(item));
        return out;
    }
    if (auto* s = node.as_string()) return s->get();
    if (auto* i = node.as_integer()) return i->get();
    if (auto* f = node.as_floating_point()) return f->get();
    if (auto* b = node.as_boolean()) return b->get();
    // JSON has no dates or times, so they become the text toml++ prints. At this point at most one
    // of the three casts matches. toml++ puts a `T` between date and time, so a date-time written
    // with a space would not compare equal to its source text.
    std::ostringstream text;
    if (auto* d = node.as_date()) text << d->get();
    if (auto* t = node.as_time()) text << t->get();
    if (auto* dt = node.as_date_time()) text << dt->get();
    return text.str();
}

// Returns no value when toml++ rejects the text, which lets a test tell a broken document from an
// empty one.
std::optional<json> oracle(const std::string& text) {
    try {
        return oracle_value(toml::parse(text));
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

// Makes the same change on plain JSON values, to say what the edited text should read as. `values`
// is a copy, so the caller's stay as they were. The path must have at least one part, because
// `path.back()` is used at the end.
json with_change(json values, const std::vector<std::string>& path, const std::optional<json>& value) {
    json* at = &values;
    // Stops at the parent of the last part. Written as `i + 1 < size()` because `size() - 1` would
    // wrap round for an empty path.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (!at->is_object()) {
            if (!value) return values;
            *at = json::object();
        }
        json& next = (*at)[path[i]];
        // A plain value in the way gives way only when something is set: with `files = 3`, setting
        // `files.exclude` to `[]` makes `files` an object, while removing `files.exclude` returns
        // here with the 3 in place.
        if (!next.is_object()) {
            if (!value) return values;
            next = json::object();
        }
        at = &next;
    }
    if (value) {
        (*at)[path.back()] = *value;
    } else if (at->is_object()) {
        // Erasing a key that is not there does nothing, which fits the case of a key missing from
        // the file.
        at->erase(path.back());
    }
    return values;
}

// Cuts at each dot and knows no quotes, so a case cannot name a key that contains a dot. Spaces
// are kept: `languageServers.my server.command` gives three parts.
std::vector<std::string> split(const std::string& key) {
    std::vector<std::string> out;
    std::stringstream in(key);
    for (std::string part; std::getline(in, part, '.');) out.push_back(part);
    return out;
}

struct Case {
    const char* name;
    std::string before;
    std::string key;
    std::optional<json> value;  // none: remove
    // How an object is written when its key is new: under its own header or in braces. Removals do
    // not use it.
    Form form;
    std::string after;
};

// Checks each edit in two ways that do not depend on each other: the exact text, for what stands
// around the key, and the values toml++ reads from it, for the meaning.
TEST(TomlKeyEdit, EditsOneKeyAndKeepsEverythingElse) {
    const std::string commented =
        "# editor settings\n"
        "[editor]\n"
        "# size of the text\n"
        "fontSize   =  13   # points\n"
        "tabSize = 4\n";
    // `# the editor` touches the header below it and belongs to it. A new `[languageServers.mine]`
    // must therefore go above that comment, right after its sibling's section.
    const std::string servers =
        "[languageServers.rust]\n"
        "command = \"ra\"\n"
        "\n"
        "# the editor\n"
        "[editor]\n"
        "fontSize = 13\n";
    // The closing comment follows the last element's keys. It must survive both when the array is
    // replaced and when a new table is added behind it.
    const std::string tools =
        "[[externalTools]]\n"
        "name = \"a\"\n"
        "\n"
        "[[externalTools]]\n"
        "name = \"b\"\n"
        "# tail\n";
    // `Form::section` gives way where a header is impossible: inside `vcs = { ... }` the new
    // `commit` is still written in braces. Removing an inline member takes one comma with it, the
    // one after it for the first member and the one before it for the last. `[vcs]`, needed once
    // `autoFetch` is set, goes above `# git` so that this comment stays with `[vcs.git]`. A value
    // that replaces an array of tables becomes a root key, after `# tail`.
    const Case cases[] = {
        {"a value between comments", commented, "editor.fontSize", json(14), Form::inline_table,
         "# editor settings\n[editor]\n# size of the text\nfontSize   =  14   # points\ntabSize = 4\n"},
        {"a new key after its table's keys", commented, "editor.softWrap", json(true), Form::inline_table,
         commented + "softWrap = true\n"},
        {"a removed key takes its line only", commented, "editor.fontSize", std::nullopt, Form::inline_table,
         "# editor settings\n[editor]\n# size of the text\ntabSize = 4\n"},
        {"a dotted key in place", "editor.fontSize = 13\neditor.tabSize = 4  # four\n", "editor.tabSize",
         json(2), Form::inline_table, "editor.fontSize = 13\neditor.tabSize = 2  # four\n"},
        {"a dotted key beside its siblings", "editor.fontSize = 13\n\n[files]\nautoSave = true\n",
         "editor.softWrap", json(false), Form::inline_table,
         "editor.fontSize = 13\neditor.softWrap = false\n\n[files]\nautoSave = true\n"},
        {"an inline member in place", "editor = { fontSize = 13,  tabSize=4 }\n", "editor.tabSize", json(2),
         Form::inline_table, "editor = { fontSize = 13,  tabSize=2 }\n"},
        {"an inline member added", "editor = { fontSize = 13 }\n", "editor.softWrap", json(true),
         Form::section, "editor = { fontSize = 13, softWrap = true }\n"},
        {"an inline member removed", "editor = { fontSize = 13, tabSize = 4 }\n", "editor.fontSize",
         std::nullopt, Form::inline_table, "editor = { tabSize = 4 }\n"},
        {"the last inline member removed", "editor = { fontSize = 13, tabSize = 4 }\n", "editor.tabSize",
         std::nullopt, Form::inline_table, "editor = { fontSize = 13 }\n"},
        {"a deeper level inside an inline table", "vcs = { git = { executable = \"g\" } }\n",
         "vcs.commit.signOff", json(true), Form::section,
         "vcs = { git = { executable = \"g\" }, commit = { signOff = true } }\n"},
        {"a new map entry as a section", "[editor]\nfontSize = 13\n", "languageServers.mine",
         json{{"command", "x"}, {"args", {"a"}}, {"env", {{"A", "1"}}}}, Form::section,
         "[editor]\nfontSize = 13\n\n[languageServers.mine]\nargs = [\"a\"]\ncommand = \"x\"\nenv = { A = "
         "\"1\" }\n"},
        {"a new map entry beside its siblings", servers, "languageServers.mine", json{{"command", "x"}},
         Form::section,
         "[languageServers.rust]\ncommand = \"ra\"\n\n[languageServers.mine]\ncommand = \"x\"\n\n# the "
         "editor\n"
         "[editor]\nfontSize = 13\n"},
        {"an object as an inline value", "[editor]\nfontSize = 13\n", "editor.tabs", json{{"limit", 3}},
         Form::inline_table, "[editor]\nfontSize = 13\ntabs = { limit = 3 }\n"},
        {"a list in an empty file gets its table's header", "", "files.exclude", json{"a", "b"},
         Form::inline_table, "[files]\nexclude = [\"a\", \"b\"]\n"},
        {"a table of only tables gets a header once it holds a value",
         "# git\n[vcs.git]\nexecutable = \"g\"\n", "vcs.autoFetch", json(true), Form::inline_table,
         "[vcs]\nautoFetch = true\n\n# git\n[vcs.git]\nexecutable = \"g\"\n"},
        {"a plain value in the way gives way to a table", "files = 3\n[editor]\nfontSize = 1\n",
         "files.exclude", json::array(), Form::inline_table,
         "[editor]\nfontSize = 1\n\n[files]\nexclude = []\n"},
        {"an array of tables replaced by a value", tools, "externalTools", json::array({{{"name", "c"}}}),
         Form::inline_table, "# tail\nexternalTools = [{ name = \"c\" }]\n"},
        {"a key beside an array of tables", tools, "editor.fontSize", json(12), Form::inline_table,
         tools + "\n[editor]\nfontSize = 12\n"},
        {"a table and its sub-tables removed", "[vcs]\na = 1\n\n[vcs.git]\nb = 2\n\n[editor]\nc = 3\n", "vcs",
         std::nullopt, Form::inline_table, "\n[editor]\nc = 3\n"},
        {"a table replaced by a value", "[editor]\nfontSize = 1\n", "editor", json{{"fontSize", 2}},
         Form::inline_table, "editor = { fontSize = 2 }\n"},
        {"a key missing from the file", commented, "editor.softWrap", std::nullopt, Form::inline_table,
         commented},
        {"below a plain value nothing is removed", "files = 3\n", "files.exclude", std::nullopt,
         Form::inline_table, "files = 3\n"},
        {"a file without a last line end", "a = 1", "b", json(2), Form::inline_table, "a = 1\nb = 2\n"},
        {"quoted keys", "", "languageServers.my server.command", json("x"), Form::inline_table,
         "[languageServers.\"my server\"]\ncommand = \"x\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = TomlDocument::parse(c.before);
        ASSERT_TRUE(doc) << doc.error().message();
        const auto path = split(c.key);
        // An empty `value` means removal; a JSON null would not do as the sign, since null is
        // itself a value that must be refused.
        auto done = c.value ? doc->set_at(path, *c.value, c.form) : doc->remove_at(path);
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(doc->text(), c.after);
        const auto before = oracle(c.before);
        const auto after = oracle(doc->text());
        // Both readings are dereferenced below, so the case stops here, showing the text, if
        // toml++ rejects either.
        ASSERT_TRUE(before && after) << doc->text();
        // Compares all values and not just the edited one, so a key that slipped into a
        // neighbouring table is caught.
        EXPECT_EQ(*after, with_change(*before, path, c.value));
        // The project's own reader must agree with toml++ on the result as well.
        EXPECT_EQ(*after, TomlDocument::read_values(doc->text()).value());
    }
}

TEST(TomlKeyEdit, AValueThatCannotBeWrittenLeavesTheDocumentAsItWas) {
    const std::string text = "[files]\nexclude = [\"a\"]  # mine\n";
    auto doc = TomlDocument::parse(text);
    ASSERT_TRUE(doc);
    // A null alone, in an array and two objects deep: the whole value has to be looked at before
    // any of it is written.
    for (const json& value : {json(nullptr), json::array({"a", nullptr}), json{{"x", {{"y", nullptr}}}}}) {
        EXPECT_FALSE(doc->set_at({"files", "exclude"}, value));
        // Checked after each attempt, so a partly written value cannot be hidden by the next one.
        EXPECT_EQ(doc->text(), text);
    }
    // An empty path names no key, and the root itself can be neither replaced nor removed.
    EXPECT_FALSE(doc->set_at({}, 1));
    EXPECT_FALSE(doc->remove_at({}));
    EXPECT_EQ(doc->text(), text);
}

TEST(TomlKeyEdit, EditsFollowOneAnotherOnTheSameDocument) {
    auto doc = TomlDocument::parse("# mine\n[vcs.git]\nexecutable = \"g\"\n");
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->set_at({"vcs", "git", "executable"}, "/usr/bin/git"));
    ASSERT_TRUE(doc->set_at({"files", "autoSave"}, false));
    // `[files]` is by now the last section, so this key must go back into `[vcs.git]` and not to
    // the end of the text.
    ASSERT_TRUE(doc->set_at({"vcs", "git", "protectedBranches"}, "main"));
    // Takes the only key of `[files]`. The header stays, as the expected text shows.
    ASSERT_TRUE(doc->remove_at({"files", "autoSave"}));
    EXPECT_EQ(doc->text(),
              "# mine\n[vcs.git]\nexecutable = \"/usr/bin/git\"\nprotectedBranches = \"main\"\n\n[files]\n");
    // If toml++ could not read the text, the left side would hold no value and the comparison
    // would fail.
    EXPECT_EQ(oracle(doc->text()), TomlDocument::read_values(doc->text()).value());
}

// A plain value replaced on its line moves the offsets after it without a second reading: every
// edit that follows must land where a fresh reading of the text would put it, and a copy sharing
// the reading must keep its own.
TEST(TomlKeyEdit, AValueReplacedInPlaceLeavesTheDocumentAsAFreshReadingOfItsText) {
    // CRLF endings, comments, an inline table, an array and two `[[runs]]` stand between and after
    // the edited values, so a shift that misses one kind of entry shows up in a later step.
    const std::string base =
        "# top\r\nname = \"a\" # note\r\nlist = [1, {x = 2}, 3]\r\n\r\n[p1]\r\nturns = 3 # cap\r\n"
        "when = 1979-05-27\r\ninline = { a = 1, b = [2, 3] }\r\n[[runs]]\r\nid = 1\r\n[[runs]]\r\nid = 2\r\n"
        "[p2]\r\nturns = 40\r\n";
    struct Step {
        std::vector<std::string> path;
        std::string text;  // written as TOML source; empty: the JSON value below
        json value;
    };
    // The new values differ in length from the old ones, and three keys are edited twice. `name`
    // first grows and then shrinks to "b", so its second edit works on a range the first one
    // changed, and `p2.turns` is written after everything before it has moved.
    const std::vector<Step> steps = {
        {{"name"}, "\"a much longer name with \\\"escapes\\\"\"", nullptr},
        {{"p1", "turns"}, "", 12345},
        {{"p1", "when"}, "2024-01-02T03:04:05Z", nullptr},
        {{"p2", "turns"}, "7", nullptr},
        {{"name"}, "", "b"},
        {{"p1", "turns"}, "true", nullptr},
        {{"p1", "inline", "a"}, "", 9},
        {{"p2", "turns"}, "", 3.5},
    };
    auto doc = TomlDocument::parse(base);
    ASSERT_TRUE(doc);
    // Taken before the first edit, so it shares the reading that the steps go on to change. The
    // end of the test looks at it again.
    const TomlDocument before = *doc;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text.empty() ? step.value.dump() : step.text);
        // Read anew in each step from the current text, while `doc` carries its offsets along from
        // step to step. Both then get the same edit and must give the same text.
        auto fresh = TomlDocument::parse(doc->text());
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(step.text.empty() ? doc->set_at(step.path, step.value)
                                      : doc->set_text_at(step.path, step.text));
        ASSERT_TRUE(step.text.empty() ? fresh->set_at(step.path, step.value)
                                      : fresh->set_text_at(step.path, step.text));
        EXPECT_EQ(doc->text(), fresh->text());
        const auto reread = TomlDocument::parse(doc->text());
        ASSERT_TRUE(reread);
        // Equal text does not prove that the carried reading is right, so the values and the table
        // tree are compared with those of a new parse.
        EXPECT_EQ(doc->values(), reread->values());
        EXPECT_EQ(doc->table_tree(), reread->table_tree());
        EXPECT_EQ(oracle(doc->text()), doc->values());
    }
    // Keys and tables added or removed after the edits go where a fresh reading puts them.
    const std::vector<std::function<Result<void>(TomlDocument&)>> after = {
        [](TomlDocument& d) {
            return d.set_at({"p1", "model"}, "m");
        },
        [](TomlDocument& d) {
            return d.set_at({"p2", "model"}, "m");
        },
        [](TomlDocument& d) {
            return d.add_table_at({"p1", "sub"});
        },
        [](TomlDocument& d) { return d.remove_at({"runs"}); },
        [](TomlDocument& d) {
            return d.remove_at({"p1", "when"});
        },
        [](TomlDocument& d) {
            return d.remove_at({"p1", "inline", "b"});
        },
    };
    // `doc` is not reset between rounds, so each one starts from the text left by all the rounds
    // before it.
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        auto edited = TomlDocument::parse(doc->text());
        // Longer and shorter by turns, so every later offset moves.
        const std::string turns(i % 2 ? 1 : 20, 'v');
        ASSERT_TRUE(doc->set_at({"p1", "turns"}, turns));
        ASSERT_TRUE(edited->set_at({"p1", "turns"}, turns));
        // `edited` has just had a value replaced in place, so its offsets are moved ones as well.
        // Parsing its text once more gives a reading with no shifts to compare `doc` with.
        auto fresh = TomlDocument::parse(edited->text());
        ASSERT_TRUE(after[i](*doc));
        ASSERT_TRUE(after[i](*fresh));
        EXPECT_EQ(doc->text(), fresh->text());
    }
    // None of the edits may reach the copy: both its text and its values are still those of
    // `base`.
    EXPECT_EQ(before.text(), base);
    EXPECT_EQ(before.values(), TomlDocument::parse(base)->values());
}

}  // namespace
}  // namespace tarnwick::formats
