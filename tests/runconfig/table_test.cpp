/*
 * Checks how `configurations` tables in TOML become run configs and how a config is written back
 * as a table. Reading is lenient: a value of the wrong type or a blank one falls back or is
 * dropped, where the JSON reader reports an error. Writing is strict about form, with kebab-case
 * keys in a fixed order and defaults left out. The reading tests go through one helper that parses
 * the text and hands over the value under that key.
 */
#include "runconfig/table.h"

#include <gtest/gtest.h>

#include "formats/toml_edit.h"

namespace tarnwick::runconfig {
namespace {

using nlohmann::json;

// A gtest ASSERT cannot be used in a function that returns a value, so a parse failure is recorded
// and an empty list returned.
std::vector<RunConfig> tables_of(std::string_view toml, bool local = false) {
    auto doc = formats::TomlDocument::parse(toml);
    EXPECT_TRUE(doc) << doc.error().message();
    if (!doc) return {};
    return read_config_tables(doc->value_at({"configurations"}), local, "/root");
}

TEST(RunConfigTable, ReadingFillsDefaultsAndNeverFails) {
    auto read = tables_of(
        "[[configurations]]\n"
        "[[configurations]]\n"
        "command = \"npm\"\n"
        "[[configurations]]\n"
        "name = \"My Server\"\n"
        "is-test = \"yes\"\n"
        "isTest = true\n"
        "allow_parallel = true\n"
        "include-system-env = \"no\"\n"
        "env-files = [\"a.env\", \"  \", 3]\n"
        "compound = [\" \"]\n"
        "cwd = 'C:\\w\\x'\n"
        "folder = \" \"\n"
        "stop-command = \" \"\n"
        "openToolWindow = false\n"
        "before-launch = [{ kind = \"run\", target = \"t\" }, { kind = \"Run\" }, { kind = \"build\", target "
        "= \" \" }]\n"
        "env = { B = \"1\", a = 2 }\n"
        "[configurations.params]\n"
        "p = \"v\"\n");
    ASSERT_EQ(read.size(), 3u);
    // An empty table takes its name from its position, counted from 1, and its id from the slug of
    // that name. The next table has a command, which serves as its name: `npm` gives `user:npm`.
    EXPECT_EQ(
        read[0],
        RunConfig(
            {.id = "user:configuration-1", .name = "Configuration 1", .kind = "shell", .root = "/root"}));
    EXPECT_EQ(read[1].name, "npm");
    EXPECT_EQ(read[1].id, "user:npm");
    const auto& c = read[2];
    EXPECT_EQ(c.id, "user:my-server");
    EXPECT_FALSE(c.is_test);  // is-test decides, and it is no boolean
    EXPECT_TRUE(c.allow_parallel);
    EXPECT_TRUE(c.options.include_system_env);
    // Blank and non-string entries are dropped from env-files, while compound keeps its blank
    // entry.
    EXPECT_EQ(c.options.env_files, std::vector<std::string>{"a.env"});
    EXPECT_EQ(c.options.compound, std::vector<std::string>{" "});
    // Backslashes survive reading; writing turns them into slashes.
    EXPECT_EQ(c.cwd, "C:\\w\\x");
    EXPECT_FALSE(c.options.folder || c.options.stop_command);
    EXPECT_EQ(c.options.open_tool_window, false);
    // The step with kind `Run` is dropped, so three steps give two, and the blank target of the
    // last one reads as none.
    EXPECT_EQ(c.options.before_launch,
              (std::vector<BeforeLaunchTask>{{BeforeLaunchKind::run, "t"},
                                             {BeforeLaunchKind::build, std::nullopt}}));
    // The number under `a` costs that entry alone; the JSON reader refuses the whole config for
    // it.
    EXPECT_EQ(c.env, (std::map<std::string, std::string>{{"B", "1"}}));
    EXPECT_EQ(c.options.params, (std::map<std::string, std::string>{{"p", "v"}}));
    EXPECT_FALSE(c.detected);

    // `local` comes from the caller and not from the table. An inline array is read like the
    // double-bracket form.
    EXPECT_TRUE(tables_of("configurations = [{ id = \"x\" }, 5]\n", true)[0].options.local);
    EXPECT_TRUE(tables_of("configurations = 5\n").empty());
    EXPECT_TRUE(tables_of("[configurations]\nid = \"x\"\n").empty());
}

TEST(RunConfigTable, WritingUsesKebabKeysAndLeavesDefaultsOut) {
    RunConfig c{.id = "i", .name = "n", .kind = "k", .command = "c", .root = "/r"};
    EXPECT_EQ(write_config_table(c).dump(), R"({"id":"i","name":"n","kind":"k","command":"c"})");
    c.args = {"a"};
    c.cwd = "a\\b";
    c.env = {{"K", "v"}};
    c.is_test = c.allow_parallel = true;
    // Neither `detected` nor `local` appears in the expected text, nor does the root: they are not
    // part of the table form.
    c.detected = true;
    c.options.local = true;
    c.options.folder = "f";
    c.options.params = {{"p", "1"}};
    c.options.include_system_env = false;
    c.options.env_files = {".env"};
    c.options.before_launch = {{BeforeLaunchKind::build, std::nullopt}, {BeforeLaunchKind::run, "t"}};
    c.options.compound = {"x"};
    c.options.focus_tool_window = c.options.emulate_terminal = true;
    c.options.open_tool_window = false;
    c.options.stop_command = "stop";
    EXPECT_EQ(
        write_config_table(c).dump(),
        R"({"id":"i","name":"n","kind":"k","command":"c","args":["a"],"cwd":"a/b","env":{"K":"v"},)"
        R"("is-test":true,"allow-parallel":true,"folder":"f","params":{"p":"1"},"include-system-env":false,)"
        R"("env-files":[".env"],"before-launch":[{"kind":"build"},{"kind":"run","target":"t"}],)"
        R"("compound":["x"],"focus-tool-window":true,"emulate-terminal":true,"open-tool-window":false,)"
        R"("stop-command":"stop"})");
}

}  // namespace
}  // namespace tarnwick::runconfig
