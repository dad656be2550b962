/*
 * Pins the JSON form of a run config, the slug and cwd helpers, the gemspec filter and the default
 * external tool entry. The JSON tests start from a small valid object or a filled RunConfig, pass
 * it through the reader and writer, and compare exact text, so member order counts as much as the
 * values. Faults are compared as whole messages, which also fixes the order in which members are
 * checked. The tests share no mutable state and can run in any order.
 */
#include "runconfig/record.h"

#include <gtest/gtest.h>

#include "settings/generated/tools.h"
#include "support/temp_home.h"

namespace tarnwick::runconfig {
namespace {

using nlohmann::json;

// `cwd` is absent here and may be; the writer still puts it out as null. The object is returned by
// value, so a test can patch its own copy.
json own_members() {
    return json::parse(R"({"id":"user:a","name":"A","kind":"shell","command":"make","args":[],"env":{},
                           "detected":false,"isTest":false,"allowParallel":false,"root":"/r"})");
}

std::string written(const RunConfig& c) { return write_run_config_json(c).dump(); }

TEST(RunConfigJson, DefaultsGiveTheOwnMembersOnly) {
    auto read = read_run_config_json(own_members());
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(written(*read),
              R"({"id":"user:a","name":"A","kind":"shell","command":"make","args":[],"cwd":null,"env":{},)"
              R"("detected":false,"isTest":false,"allowParallel":false,"root":"/r"})");
    // Members not named here keep RunConfig's initial values, so the comparison also shows that
    // reading leaves every option at its default.
    EXPECT_EQ(*read,
              RunConfig({.id = "user:a", .name = "A", .kind = "shell", .command = "make", .root = "/r"}));
}

TEST(RunConfigJson, OptionsAreWrittenOnlyAwayFromTheirDefaults) {
    RunConfig c{.id = "i", .name = "n", .kind = "", .command = "c", .root = "/r"};
    // The keys go in unsorted and come out in byte order, capitals first: B, a, b here, and Z, z
    // for the params below.
    c.env = {{"b", "2"}, {"B", "1"}, {"a", "0"}};
    c.cwd = "sub";
    c.options.params = {{"z", "1"}, {"Z", "2"}};
    c.options.folder = "group";
    c.options.local = true;
    c.options.include_system_env = false;
    c.options.env_files = {".env"};
    // The build step has no target and is written with a null one; the TOML table form leaves the
    // key out instead.
    c.options.before_launch = {{BeforeLaunchKind::run, "user:x"}, {BeforeLaunchKind::build, std::nullopt}};
    c.options.compound = {"m"};
    c.options.open_tool_window = false;
    c.options.focus_tool_window = true;
    c.options.emulate_terminal = true;
    c.options.stop_command = "kill";
    EXPECT_EQ(
        written(c),
        R"({"id":"i","name":"n","kind":"","command":"c","args":[],"cwd":"sub","env":{"B":"1","a":"0","b":"2"},)"
        R"("detected":false,"isTest":false,"allowParallel":false,"root":"/r","params":{"Z":"2","z":"1"},)"
        R"("folder":"group","local":true,"includeSystemEnv":false,"envFiles":[".env"],)"
        R"("beforeLaunch":[{"kind":"run","target":"user:x"},{"kind":"build","target":null}],"compound":["m"],)"
        R"("openToolWindow":false,"focusToolWindow":true,"emulateTerminal":true,"stopCommand":"kill"})");
    auto back = read_run_config_json(json::parse(written(c)));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, c);

    // Setting an option to its default value counts as leaving it alone: true is not written for
    // includeSystemEnv, though false was written above.
    c.options = {};
    c.options.include_system_env = true;
    EXPECT_EQ(written(c).find("includeSystemEnv"), std::string::npos);
    EXPECT_EQ(written(c).find("openToolWindow"), std::string::npos);
}

TEST(RunConfigJson, ReadingTakesDefaultsAndRefusesWhatIsWrong) {
    struct Case {
        const char* name;
        json patch;  // set over the own members
        std::vector<std::string> drop;
        std::string fault;  // empty: reads
    };
    // Each case starts from the valid members, sets `patch` over them and then erases `drop`. When
    // root and env are both gone the fault names env, because env is checked before root.
    const Case cases[] = {
        {"unknown members are ignored", {{"extra", {1, 2}}}, {}, ""},
        {"null and missing optional options read as absent",
         {{"openToolWindow", nullptr}, {"folder", nullptr}, {"stopCommand", nullptr}, {"cwd", nullptr}},
         {},
         ""},
        {"cwd may be missing", json::object(), {"cwd"}, ""},
        {"a missing required member is named", json::object(), {"id"}, "missing field `id`"},
        {"the first missing one in order", json::object(), {"root", "env"}, "missing field `env`"},
        {"a number for a name", {{"name", 3}}, {}, "invalid type: integer `3`, expected a string"},
        {"null for a flag", {{"isTest", nullptr}}, {}, "invalid type: null, expected a boolean"},
        {"a number in env", {{"env", {{"K", 1}}}}, {}, "invalid type: integer `1`, expected a string"},
        {"a kind of test",
         {{"beforeLaunch", json::parse(R"([{"kind":"test"}])")}},
         {},
         "unknown variant `test`, expected `build` or `run`"},
        {"kinds are case-sensitive",
         {{"beforeLaunch", json::parse(R"([{"kind":"Run"}])")}},
         {},
         "unknown variant `Run`, expected `build` or `run`"},
        {"a step without a kind",
         {{"beforeLaunch", json::parse(R"([{"target":"x"}])")}},
         {},
         "missing field `kind`"},
    };
    for (const auto& c : cases) {
        json value = own_members();
        for (const auto& [key, v] : c.patch.items()) value[key] = v;
        for (const auto& key : c.drop) value.erase(key);
        auto read = read_run_config_json(value);
        if (c.fault.empty()) {
            // The streamed part runs only when the expectation fails, so error() is not called on
            // a result that holds a value.
            EXPECT_TRUE(read) << c.name << ": " << read.error().message();
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().message(), c.fault) << c.name;
        }
    }
    json steps = own_members();
    // A step may also be an array of kind and target, and a kind may be a number: 0 is build and 1
    // is run. So `[0]` gives a build step and `{"kind":1}` a run step, both without a target.
    steps["beforeLaunch"] = json::parse(R"([["run","t"],[0],{"kind":1}])");
    auto read = read_run_config_json(steps);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->options.before_launch,
              (std::vector<BeforeLaunchTask>{{BeforeLaunchKind::run, "t"},
                                             {BeforeLaunchKind::build, std::nullopt},
                                             {BeforeLaunchKind::run, std::nullopt}}));
    // Unlike a step, the config itself has no array form.
    EXPECT_EQ(read_run_config_json(json::array()).error().message(),
              "invalid type: sequence, expected struct RunConfig");
    // One bad element refuses the whole list, even after a good one.
    EXPECT_FALSE(read_run_config_list_json(json::array({own_members(), 1})).has_value());
}

TEST(RunConfigSlug, NamesGiveTheirSlugs) {
    // Letters and digits stay, lower-cased; a run of anything else becomes one dash, and dashes at
    // the ends go, so `***` leaves nothing. A byte that is not valid UTF-8 separates like
    // punctuation. The literals are split before "code" because c is a hex digit and would be read
    // as part of the escape.
    const std::pair<const char*, const char*> cases[] = {
        {"Build", "build"},
        {"Build (commands.json)", "build-commands-json"},
        {"  --a__b--  ", "a-b"},
        {"***", ""},
        {"\xC3\x9Cn\xC3\xAF"
         "code 2",
         "\xC3\xBCn\xC3\xAF"
         "code-2"},  // Ünïcode 2
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ
        {"\xC4\xB0z", "i\xCC\x87z"},  // İ lower-cases to two characters
        {"x\xFFy", "x-y"},
    };
    for (const auto& [name, slug] : cases) EXPECT_EQ(slugify_id(name), slug) << name;
}

TEST(RunConfigHelpers, WithCwdAndGemspecEntries) {
    RunConfig c;
    // An absent folder clears the old one; it does not mean "leave as is".
    c = with_cwd(c, fs::path("/a/b"));
    EXPECT_EQ(c.cwd, "/a/b");
    EXPECT_FALSE(with_cwd(c, std::nullopt).cwd.has_value());

    tarnwick::testing::TempDir dir;
    for (const char* name : {"a.gemspec", "b.GEMSPEC", "gemspec", ".gemspec"})
        tarnwick::testing::write_file(dir.path() / name, "");
    // The match is case-sensitive, and std::filesystem sees no extension in `gemspec` or in the
    // dot file `.gemspec`. With a single hit, the unspecified order of the directory does not
    // matter.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (is_gemspec_entry(entry)) found.push_back(entry.path().filename().string());
    EXPECT_EQ(found, std::vector<std::string>{"a.gemspec"});
}

TEST(ExternalToolDefault, IsTheFixedEntry) {
    const auto tool = editor::settings::default_external_tool();
    const json written = editor::settings::write_value(tool);
    // The values pair with kExternalToolKeys by position, so both must keep the same order. The
    // size check catches an added member that the loop would not look at.
    const json expected[] = {"", "", "", "External Tools", true, "", "", "$ProjectFileDir$", true, true};
    ASSERT_EQ(written.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(written.at(std::string(editor::settings::kExternalToolKeys[i])), expected[i])
            << editor::settings::kExternalToolKeys[i];
    // A tool that names just its program takes these other members from the default entry.
    auto read = editor::settings::deserialize_external_tool(json{{"program", "tool"}});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->group, "External Tools");
    EXPECT_EQ(read->working_directory, "$ProjectFileDir$");
    EXPECT_TRUE(read->enabled && read->synchronize_after && read->open_console);
}

}  // namespace
}  // namespace tarnwick::runconfig
