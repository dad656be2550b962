// The settings reading rules, one table per rule family: the JSON given and the value read (as the
// writer writes it) or the exact message.
#include "settings/reading.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/command_call.h"
#include "settings/generated/commands.h"
#include "settings/settings.h"

namespace tarnwick::editor::settings {
namespace {

using nlohmann::json;

// A reader's answer as one text: "= " and the value written out, or the failure's message.
using Answer = std::function<std::string(const json&)>;
// Builds a reader for one type that parses the value and then writes the result back, so a row
// tests both directions: `12` read as a double comes out as `= 12.0`. The `= ` prefix keeps a
// value apart from a failure message even if their texts were alike.
template <class T>
Answer word() {
    return [](const json& value) {
        auto read = read_value<T>(value);
        return read ? "= " + settings_json_text(write_value(*read)) : read.error().message();
    };
}

// `input` is a borrowed pointer. Rows built from `dump().c_str()` work because the temporary
// strings live until the full `expect_rows` call ends; storing such rows in a variable first would
// leave the pointers dangling.
struct Row {
    const char* input;
    Answer read;
    std::string expected;
};

void expect_rows(const std::vector<Row>& rows) {
    for (const auto& row : rows) EXPECT_EQ(row.read(json::parse(row.input)), row.expected) << row.input;
}

// Each type meets JSON kinds it does not accept, and the message names the kind found before the
// type wanted. Scalars are quoted with their value, while sequences and maps are named by kind
// alone. Nothing is converted between kinds, so the text "true" is no boolean and 1 is none
// either; the one widening is an integer read as a double.
TEST(SettingsReading, TypeWordsAgainstEachKindFound) {
    const auto text = word<std::string>();
    const auto boolean = word<bool>();
    const auto u32 = word<std::uint32_t>();
    const auto f64 = word<double>();
    const auto list = word<std::vector<std::string>>();
    const auto map = word<TextMap<bool>>();
    // A wrong element inside a list or map is reported as the element's own failure, without its
    // index or key: `["a", 1]` complains of the integer 1 and a missing string. Lists keep order
    // and duplicates, whereas maps come out sorted by key. An optional type takes null as its
    // empty value and otherwise fails with the message of the type it holds.
    expect_rows({
        {"null", text, "invalid type: null, expected a string"},
        {"true", text, "invalid type: boolean `true`, expected a string"},
        {"-1", text, "invalid type: integer `-1`, expected a string"},
        {"8.0", text, "invalid type: floating point `8.0`, expected a string"},
        {"2.5", text, "invalid type: floating point `2.5`, expected a string"},
        {"[]", text, "invalid type: sequence, expected a string"},
        {"{}", text, "invalid type: map, expected a string"},
        {R"("a\"b\\c")", text, R"(= "a\"b\\c")"},
        {R"("a\"b\\c\n")", u32, R"(invalid type: string "a\"b\\c\n", expected u32)"},
        {"false", boolean, "= false"},
        {R"("true")", boolean, R"(invalid type: string "true", expected a boolean)"},
        {"null", boolean, "invalid type: null, expected a boolean"},
        {"1", boolean, "invalid type: integer `1`, expected a boolean"},
        {"null", u32, "invalid type: null, expected u32"},
        {"true", u32, "invalid type: boolean `true`, expected u32"},
        {"[]", u32, "invalid type: sequence, expected u32"},
        {"{}", u32, "invalid type: map, expected u32"},
        {"12", f64, "= 12.0"},
        {"-3", f64, "= -3.0"},
        {"0.1", f64, "= 0.1"},
        {"null", f64, "invalid type: null, expected f64"},
        {R"("1")", f64, R"(invalid type: string "1", expected f64)"},
        {R"(["a", "a"])", list, R"(= ["a","a"])"},
        {"{}", list, "invalid type: map, expected a sequence"},
        {"null", list, "invalid type: null, expected a sequence"},
        {R"(["a", 1])", list, "invalid type: integer `1`, expected a string"},
        {R"({"b": true, "a": false})", map, R"(= {"a":false,"b":true})"},
        {"[]", map, "invalid type: sequence, expected a map"},
        {R"({"a": "yes"})", map, R"(invalid type: string "yes", expected a boolean)"},
        {"null", word<std::optional<std::string>>(), "= null"},
        {"1", word<std::optional<std::string>>(), "invalid type: integer `1`, expected a string"},
        {"null", word<json>(), "= null"},
        {R"({"any": [1]})", word<json>(), R"(= {"any":[1]})"},
    });
}

// Checks the largest value of each width and, up to 32 bits, the first one beyond it. An integer
// that does not fit is an invalid value, so 256 fails for u8 though 255 passes, and -1 fails for
// the unsigned types. A floating point number is an invalid type even when whole: 3.0 is not taken
// as 3.
TEST(SettingsReading, UnsignedWidthEdges) {
    expect_rows({
        {"255", word<std::uint8_t>(), "= 255"},
        {"256", word<std::uint8_t>(), "invalid value: integer `256`, expected u8"},
        {"65535", word<std::uint16_t>(), "= 65535"},
        {"65536", word<std::uint16_t>(), "invalid value: integer `65536`, expected u16"},
        {"4294967295", word<std::uint32_t>(), "= 4294967295"},
        {"4294967296", word<std::uint32_t>(), "invalid value: integer `4294967296`, expected u32"},
        {"18446744073709551615", word<std::uint64_t>(), "= 18446744073709551615"},
        {"-1", word<std::uint32_t>(), "invalid value: integer `-1`, expected u32"},
        {"-1", word<std::uint64_t>(), "invalid value: integer `-1`, expected u64"},
        {"3.0", word<std::uint32_t>(), "invalid type: floating point `3.0`, expected u32"},
        {"8.0", word<std::uint16_t>(), "invalid type: floating point `8.0`, expected u16"},
        {"15.5", word<std::uint32_t>(), "invalid type: floating point `15.5`, expected u32"},
    });
}

// Calls the record's own entry point instead of `read_value`, but words its answer as `word` does,
// so that both kinds of reader fit the same rows.
Answer keymap_reader() {
    return [](const json& value) {
        auto read = deserialize_custom_keymap(value);
        return read ? "= " + settings_json_text(write_value(*read)) : read.error().message();
    };
}

// The fields of the root that differ from the default, written out.
Answer root_reader() {
    // Shows a difference from the defaults, so `= {}` means the result equals them, not that the
    // input was empty. An input with unknown keys alone gives the same answer.
    return [](const json& value) -> std::string {
        auto read = deserialize_settings(value);
        if (!read) return read.error().message();
        const json base = settings_to_json_value(default_settings());
        const json tree = settings_to_json_value(*read);
        json changed = json::object();
        // The comparison is by top-level key, and a changed key is shown with its whole value.
        // Both trees come from the same writer, which is what lets `at` find each key of one in
        // the other; it would throw if a key were absent.
        for (const auto& [key, item] : tree.items())
            if (base.at(key) != item) changed[key] = item;
        return "= " + settings_json_text(changed);
    };
}

// A record can be read from an object by key or from an array by position. A short array leaves
// the remaining fields at their defaults, so `["mine"]` sets the name alone. The two forms treat
// excess differently: an unknown key is skipped, but a surplus element is refused with the length
// of the whole array.
TEST(SettingsReading, RecordsInObjectAndArrayForm) {
    const auto keymap = keymap_reader();
    const auto root = root_reader();
    // The default tree by position, `keymap` changed; and one element more.
    const json base = settings_to_json_value(default_settings());
    // The array follows `kSettingsKeys`, the order of the fields, and not the byte order in which
    // `base` iterates. Looking each value up by key is what puts it in its right position.
    json settings26 = json::array();
    for (const auto key : kSettingsKeys) settings26.push_back(base.at(std::string(key)));
    // Position 3 is `keymap`, so the row using this array expects that key alone to differ. Moving
    // the field in the table means changing this index too.
    settings26[3] = "vscode-macos";
    // One element past the 26 fields makes the length 27, which the message repeats. The extra
    // element is an empty object, so it is the count that is refused and not a bad value.
    json settings27 = settings26;
    settings27.push_back(json::object());
    // Wrong types fail at any depth, and the message does not say under which key. Null does not
    // stand for the default: `keymap` and `vcs` refuse it, while leaving the key out is fine.
    // Where several keys are bad, sorting decides: `run` precedes `runTargets` because it is a
    // prefix of it. `Keymap` sorts before both other keys in its row but names no field, so the
    // error comes from `customKeymaps`.
    expect_rows({
        {"{}", keymap, R"(= {"name":"","overrides":{},"parent":""})"},
        {"[]", keymap, R"(= {"name":"","overrides":{},"parent":""})"},
        {R"(["mine"])", keymap, R"(= {"name":"mine","overrides":{},"parent":""})"},
        {R"(["mine", "intellij-macos", {"save": ["Ctrl+S"]}])", keymap,
         R"(= {"name":"mine","overrides":{"save":["Ctrl+S"]},"parent":"intellij-macos"})"},
        {R"(["mine", "intellij-macos", {}, 1])", keymap,
         "invalid length 4, expected fewer elements in array"},
        {R"(["mine", 1])", keymap, "invalid type: integer `1`, expected a string"},
        {"null", keymap, "invalid type: null, expected struct CustomKeymap"},
        {"{}", root, "= {}"},
        {"[]", root, "= {}"},
        {settings26.dump().c_str(), root, R"(= {"keymap":"vscode-macos"})"},
        {settings27.dump().c_str(), root, "invalid length 27, expected fewer elements in array"},
        {R"([{}, {}, {}])", root, "= {}"},
        {"null", root, "invalid type: null, expected struct Settings"},
        {"1", root, "invalid type: integer `1`, expected struct Settings"},
        {R"("x")", root, R"(invalid type: string "x", expected struct Settings)"},
        {R"({"keymap": null})", root, "invalid type: null, expected a string"},
        {R"({"keymap": 2})", root, "invalid type: integer `2`, expected a string"},
        {R"({"keymap": "none-such"})", root, R"(= {"keymap":"none-such"})"},
        {R"({"keymapOverrides": {"save": "Ctrl+S"}})", root,
         R"(invalid type: string "Ctrl+S", expected a sequence)"},
        {R"({"keymapOverrides": {"save": [1]}})", root, "invalid type: integer `1`, expected a string"},
        {R"({"keymapOverrides": []})", root, "invalid type: sequence, expected a map"},
        {R"({"keymapOverrides": {"save": []}})", root, R"(= {"keymapOverrides":{"save":[]}})"},
        {R"({"customKeymaps": []})", root, "invalid type: sequence, expected a map"},
        {R"({"customKeymaps": {"k": {}}})", root,
         R"(= {"customKeymaps":{"k":{"name":"","overrides":{},"parent":""}}})"},
        {R"({"customKeymaps": {"k": {"name": 1}}})", root, "invalid type: integer `1`, expected a string"},
        {R"({"externalTools": {}})", root, "invalid type: map, expected a sequence"},
        {R"({"runTargets": null})", root, "invalid type: null, expected a sequence"},
        {R"({"vcs": null})", root, "invalid type: null, expected struct VcsSettings"},
        {R"({"tools": {"gh": ["/usr/bin/gh"]}})", root, R"(= {"tools":{"gh":{"path":"/usr/bin/gh"}}})"},
        {R"({"tools": {"gh": 1}})", root, "invalid type: integer `1`, expected struct ToolSettings"},
        {R"({"github": {"autoMarkViewed": true}})", root, R"(= {"github":{"autoMarkViewed":true}})"},
        {R"({"github": {"autoMarkViewed": "yes"}})", root,
         R"(invalid type: string "yes", expected a boolean)"},
        // Of two bad keys the one first in byte order is named, whatever order the text gave.
        {R"({"vcs": 1, "appearance": 1})", root,
         "invalid type: integer `1`, expected struct AppearanceSettings"},
        {R"({"runTargets": 1, "run": 1})", root, "invalid type: integer `1`, expected struct RunSettings"},
        {R"({"keymap": 1, "Keymap": 1, "customKeymaps": 1})", root,
         "invalid type: integer `1`, expected a map"},
        // A key that names no field is skipped whatever it holds.
        {R"({"Editor": 5, "keyMap": [], "zz": null, "other": {"a": [1]}, "x": "y", "y": true, "z": 1.5})",
         root, "= {}"},
        {R"({"github": {"AutoMarkViewed": true, "more": null}})", root, "= {}"},
    });
}

// A name may be given as a string or as an object with that name as its single key and null as the
// value. The rows fix the order of the checks: first the number of keys, then the name, then the
// null. So `{"x": 1}` is reported for its unknown name and not for the 1, and an object with two
// valid names fails on the count.
TEST(SettingsReading, EnumerationsAsStringOrSingleKeyMap) {
    auto scope = [](const json& value) {
        auto read = read_settings_scope(value);
        return read ? "= " + std::string(to_text(*read)) : read.error().message();
    };
    auto line_ending = [](const json& value) {
        auto read = read_line_ending(value);
        return read ? "= " + std::string(to_text(*read)) : read.error().message();
    };
    // The wording of the choices depends on how many there are: two are joined by `or`, three are
    // listed after `one of`.
    expect_rows({
        {R"("project")", scope, "= project"},
        {R"({"project": null})", scope, "= project"},
        {R"({"x": null})", scope, "unknown variant `x`, expected `global` or `project`"},
        {R"({"project": 1})", scope, "invalid type: integer `1`, expected unit"},
        {R"({"x": 1})", scope, "unknown variant `x`, expected `global` or `project`"},
        {R"({"global": null, "project": null})", scope, "invalid value: map, expected map with a single key"},
        {"{}", scope, "invalid value: map, expected map with a single key"},
        {R"("Project")", scope, "unknown variant `Project`, expected `global` or `project`"},
        {"null", scope, "invalid type: null, expected string or map"},
        {"0", scope, "invalid type: integer `0`, expected string or map"},
        {"[]", scope, "invalid type: sequence, expected string or map"},
        {R"("crlf")", line_ending, "= crlf"},
        {R"("LF")", line_ending, "unknown variant `LF`, expected one of `lf`, `crlf`, `cr`"},
    });
}

// Written keys are sorted by byte, which differs from alphabetical order where case is involved:
// `languageServers` precedes `languages` because `S` has a lower code than `s`. A key added to the
// settings needs its place in this list.
TEST(SettingsWriting, KeysInByteOrderWholeFloatsAndNonFinite) {
    const json tree = settings_to_json_value(default_settings());
    std::vector<std::string> keys;
    for (const auto& [key, value] : tree.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"appearance",
                                              "cmake",
                                              "console",
                                              "customKeymaps",
                                              "debugger",
                                              "deployment",
                                              "editor",
                                              "externalTools",
                                              "files",
                                              "general",
                                              "github",
                                              "inspections",
                                              "keymap",
                                              "keymapOverrides",
                                              "languageServers",
                                              "languages",
                                              "notifications",
                                              "projectStructure",
                                              "proxy",
                                              "run",
                                              "runTargets",
                                              "spelling",
                                              "ssh",
                                              "terminal",
                                              "tools",
                                              "vcs"}));
    EXPECT_EQ(tree.at("keymap"), "intellij-windows");
    // The decimal part is kept for whole numbers, so the text still shows a floating point value.
    // An integer reader would refuse it, as 3.0 is refused above.
    EXPECT_EQ(settings_json_text(write_value(13.0)), "13.0");
    // JSON has no form for NaN or infinity, so both are written as null. Reading that null back as
    // a double fails, so the round trip below covers finite values alone.
    EXPECT_EQ(settings_json_text(write_value(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(settings_json_text(write_value(std::numeric_limits<double>::infinity())), "null");

    // What is written reads back as itself.
    Settings changed = default_settings();
    // The changes cover different shapes: a plain text, a map of lists, a map of records, and
    // single fields inside nested records. Indexing with `save`, `mine` or `gh` creates the entry
    // if the default has none.
    changed.keymap = "eclipse-macos";
    changed.keymap_overrides["save"] = {"Ctrl+S", "Ctrl+Shift+S"};
    changed.custom_keymaps["mine"] =
        CustomKeymap{.name = "Mine", .parent = "vscode-windows", .overrides = {}};
    changed.tools["gh"].path = "/usr/bin/gh";
    changed.github.auto_mark_viewed = true;
    // Goes through real text, from tree to string and back through the parser, so escaping and
    // number formats are tested along with the reader. Comparing whole `Settings` objects then
    // catches a field lost on either side.
    auto again = deserialize_settings(json::parse(settings_json_text(settings_to_json_value(changed))));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, changed);
}

// The command argument reader: the command's invalid-args text around the enumeration's reason.
TEST(SettingsCommandArguments, EachReasonInTheInvalidArgsText) {
    struct Case {
        std::string command;
        json args;
        std::string expected;
    };
    // The type given to `required` must be fixed at compile time, so the lambda picks the
    // enumeration by hand. The `lineEnding` key is tested first, then the command name; what
    // remains, `doc_save` and `doc_save_all`, is read as a `SaveReason`. A case for another
    // argument needs its own branch here, or it would be read as `reason`.
    auto answer = [](const Case& c) -> std::string {
        const app::CommandArgs args(c.command, "main", c.args);
        if (c.args.contains("lineEnding")) {
            auto read = args.required<LineEnding>("lineEnding");
            // The error is already the finished text, with argument and command named, so it is
            // returned as it is. The plain readers above return an error object whose `message()`
            // holds the reason alone.
            return read ? "= " + std::string(to_text(*read)) : read.error();
        }
        if (c.command == "editor_settings_set") {
            auto read = args.required<SettingsScope>("scope");
            return read ? "= " + std::string(to_text(*read)) : read.error();
        }
        if (c.command == "doc_resolve_conflict") {
            auto read = args.required<ConflictChoice>("choice");
            return read ? "= " + std::string(to_text(*read)) : read.error();
        }
        auto read = args.required<SaveReason>("reason");
        return read ? "= " + std::string(to_text(*read)) : read.error();
    };
    // The prefix names the argument and the command, and the enumeration's reason follows
    // unchanged. A null `reason` and an absent one are told apart: null reaches the enumeration
    // and fails there as a wrong type, while an absent key gets a text about the missing key. The
    // other arguments, such as `doc`, have no effect on the answer.
    const std::vector<Case> cases = {
        {"doc_set_line_ending", {{"doc", 1}, {"lineEnding", "crlf"}}, "= crlf"},
        {"doc_set_line_ending", {{"doc", 1}, {"lineEnding", {{"crlf", nullptr}}}}, "= crlf"},
        {"doc_set_line_ending",
         {{"doc", 1}, {"lineEnding", "LF"}},
         "invalid args `lineEnding` for command `doc_set_line_ending`: unknown variant `LF`, expected one of "
         "`lf`, `crlf`, `cr`"},
        {"editor_settings_set",
         {{"scope", "Project"}},
         "invalid args `scope` for command `editor_settings_set`: unknown variant `Project`, expected "
         "`global` "
         "or `project`"},
        {"doc_save", {{"doc", 1}, {"reason", "auto"}}, "= auto"},
        {"doc_save_all", {{"reason", {{"explicit", nullptr}}}}, "= explicit"},
        {"doc_save",
         {{"doc", 1}, {"reason", nullptr}},
         "invalid args `reason` for command `doc_save`: invalid type: null, expected string or map"},
        {"doc_save",
         {{"doc", 1}, {"reason", {{"auto", nullptr}, {"explicit", nullptr}}}},
         "invalid args `reason` for command `doc_save`: invalid value: map, expected map with a single key"},
        {"doc_resolve_conflict",
         {{"doc", 1}, {"choice", {{"keep", true}}}},
         "invalid args `choice` for command `doc_resolve_conflict`: invalid type: boolean `true`, expected "
         "unit"},
        {"doc_resolve_conflict", {{"doc", 1}, {"choice", "reload"}}, "= reload"},
        {"doc_save",
         {{"doc", 1}},
         "invalid args `reason` for command `doc_save`: command doc_save missing required key reason"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c), c.expected) << c.args.dump();
}

}  // namespace
}  // namespace tarnwick::editor::settings
