// The language, tool and connection sections (languages, console, debugger, run, external tools,
// tools, language servers, CMake, proxy, SSH, deployment, run targets): defaults, the whole default
// tree against its golden form, both forms, the states an optional value keeps apart, and messages.
#include "settings/language_tools.h"

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "record_readers.h"
#include "settings/settings.h"
#include "support/temp_home.h"

namespace tarnwick::editor::settings {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Builds the path from TARNWICK_SOURCE_DIR, so the fixture is found in the source tree and not
// looked for in the directory the test happens to run in.
std::string fixture_text(std::string_view name) {
    return tarnwick::testing::read_file(fs::path(TARNWICK_SOURCE_DIR) / "tests/editor/settings/fixtures" /
                                        std::string(name));
}

// Pairs a record type with its name and its deserialize function. Each entry below has a type of
// its own, which is why they sit in a tuple and are visited with a generic lambda instead of a
// loop over a vector. A record left out of the tuple is not covered by the test that follows.
template <class Record>
using Reader = RecordReaderOf<Record>;
// The sections by their keys in the tree, then the records they hold.
const auto kRecords = std::tuple{
    Reader<LanguagesSettings>{"languages", deserialize_languages_settings},
    Reader<ConsoleSettings>{"console", deserialize_console_settings},
    Reader<DebuggerSettings>{"debugger", deserialize_debugger_settings},
    Reader<RunSettings>{"run", deserialize_run_settings},
    Reader<CMakeSettings>{"cmake", deserialize_cmake_settings},
    Reader<ProxySettings>{"proxy", deserialize_proxy_settings},
    Reader<SshSettings>{"ssh", deserialize_ssh_settings},
    Reader<DeploymentSettings>{"deployment", deserialize_deployment_settings},
    Reader<PythonSettings>{"PythonSettings", deserialize_python_settings},
    Reader<NodeSettings>{"NodeSettings", deserialize_node_settings},
    Reader<RustSettings>{"RustSettings", deserialize_rust_settings},
    Reader<TypeScriptSettings>{"TypeScriptSettings", deserialize_typescript_settings},
    Reader<PrettierSettings>{"PrettierSettings", deserialize_prettier_settings},
    Reader<RubySettings>{"RubySettings", deserialize_ruby_settings},
    Reader<GoSettings>{"GoSettings", deserialize_go_settings},
    Reader<GoBuildTags>{"GoBuildTags", deserialize_go_build_tags},
    Reader<GoModules>{"GoModules", deserialize_go_modules},
    Reader<JavaSettings>{"JavaSettings", deserialize_java_settings},
    Reader<MavenSettings>{"MavenSettings", deserialize_maven_settings},
    Reader<GradleSettings>{"GradleSettings", deserialize_gradle_settings},
    Reader<PythonDebuggerSettings>{"PythonDebuggerSettings", deserialize_python_debugger_settings},
    Reader<ExternalTool>{"ExternalTool", deserialize_external_tool},
    Reader<ToolSettings>{"ToolSettings", deserialize_tool_settings},
    Reader<LanguageServerSettings>{"LanguageServerSettings", deserialize_language_server_settings},
    Reader<CMakeProfile>{"CMakeProfile", deserialize_cmake_profile},
    Reader<SshConfiguration>{"SshConfiguration", deserialize_ssh_configuration},
    Reader<DeploymentServer>{"DeploymentServer", deserialize_deployment_server},
    Reader<DeploymentMapping>{"DeploymentMapping", deserialize_deployment_mapping},
    Reader<RunTarget>{"RunTarget", deserialize_run_target},
};

// Runs the same three inputs through each record of the table. An empty object and an empty array
// must both give the default, since a missing key and a missing position fall back alike, and the
// written default must be accepted by the record's own reader.
TEST(LanguageToolSettings, NothingReadsAsTheDefaultAndTheDefaultWrittenReadsBack) {
    // The lambda recovers the record type from the reader's `type`, so `Record{}` is the default
    // to compare with. A failed ASSERT returns from this lambda call alone and not from the test
    // body.
    each_reader(kRecords, [](const auto& r) {
        using Record = typename std::remove_cvref_t<decltype(r)>::type;
        // The three values must share one type for the braced list to deduce, so `write_value` has
        // to return a plain `json` here.
        for (const json& given : {json::object(), json::array(), write_value(Record{})}) {
            auto read = r.read(given);
            // The streamed text is evaluated only when the assertion fails, so `error()` is not
            // called on a result that holds a value. The other assertions in this file that stream
            // `error()` rely on the same thing.
            ASSERT_TRUE(read) << r.key << " " << given.dump() << ": " << read.error().message();
            EXPECT_EQ(*read, Record{}) << r.key << " " << given.dump();
        }
    });
    // These defaults are not empty values, so they are pinned by hand: comparing a record with
    // `Record{}` above would still hold if the default itself changed.
    EXPECT_EQ(default_external_tool().working_directory, "$ProjectFileDir$");
    EXPECT_EQ(default_cmake_profile().build_type, "Debug");
    EXPECT_EQ(default_deployment_settings().exclude.size(), 8u);
}

// Ties three things together: the default settings, the fixture text, and what an empty object
// reads as. Changing a default, adding a section or renaming a key means updating the fixture
// along with the code.
TEST(LanguageToolSettings, TheWholeDefaultTreeIsTheGoldenForm) {
    const std::string golden = fixture_text("settings_defaults.json");
    const Json written = settings_to_json_value(default_settings());
    // Compares text, not parsed values, so the two-space indent, the key order and the final
    // newline count as well. `dump` ends without a newline, hence the one added here.
    EXPECT_EQ(written.dump(2) + "\n", golden);
    // The number of top-level keys. It changes whenever a section is added to or removed from the
    // tree.
    EXPECT_EQ(written.size(), 26u);
    // By default there is no profile list at all, which is written as null. An empty list would be
    // a different state, as OptionalValuesKeepTheirStatesApart shows.
    EXPECT_TRUE(written.at("cmake").at("profiles").is_null());
    auto from_nothing = deserialize_settings(json::object());
    ASSERT_TRUE(from_nothing) << from_nothing.error().message();
    EXPECT_EQ(settings_to_json_value(*from_nothing).dump(2) + "\n", golden);
    // The opposite direction: the golden text, once parsed, must give a record equal to the
    // default, so nothing is lost or altered between writing and reading.
    auto from_golden = deserialize_settings(json::parse(golden));
    ASSERT_TRUE(from_golden) << from_golden.error().message();
    EXPECT_EQ(*from_golden, default_settings());
}

// A section's answer as one text: "= " and the section written out, or the refusal of the whole tree.
std::string read_in_tree(const char* key, const json& value) {
    // The inner pair starts with a string, so the braces build an object with one member and not
    // an array. The other sections are absent and take their defaults, which leaves the section
    // under `key` as the source of any refusal.
    auto read = deserialize_settings(json{{key, value}});
    if (!read) return read.error().message();
    // The "= " prefix keeps a successful read from being mistaken for a refusal when texts are
    // compared. `at` throws if the section was not written, so `key` must be a top-level key of
    // the written tree.
    return "= " + settings_json_text(settings_to_json_value(*read).at(key));
}

// An array gives the fields by position, in the record's order, and may stop early. Reordering the
// fields of a record therefore changes what its array form means, and these cases would fail.
TEST(LanguageToolSettings, ObjectAndArrayFormsReadTheSameAndShortArraysTakeTheRecordsDefaults) {
    struct Case {
        const char* key;
        const char* object;
        const char* array;
    };
    // A position cannot be skipped, so earlier fields need placeholders: the debugger array spells
    // out nine values to reach the tooltip delay of 0 in the tenth place. The two forms mix freely
    // at each level, and an enum may be a string or a map with one key and null: the second proxy
    // case writes `mode` as a map in the object and as a string in the array, and `kind` the other
    // way round.
    const std::vector<Case> cases = {
        {"proxy", R"({"mode": "manual"})", R"(["manual"])"},
        {"proxy", R"({"mode": {"none": null}, "kind": "socks", "host": "p"})",
         R"(["none", {"socks": null}, "p"])"},
        {"ssh", R"({"configs": [{"id": "a", "host": "h"}]})", R"([[["a", "", "h"]]])"},
        {"ssh", R"({"configs": [{"port": null, "user": "u"}]})", R"([[["", "", "", null, "u"]]])"},
        {"console", R"({"softWrap": true})", "[true]"},
        {"debugger", R"({"python": {"gevent": true}, "valueTooltipDelay": 0})",
         R"([true, false, false, false, true, true, false, true, true, 0, true, [true, true]])"},
        {"cmake", R"({"profiles": [{"name": "Release"}, {"generator": "Ninja"}]})",
         R"([[["Release"], ["Debug", "Debug", "Ninja"]]])"},
        {"languages", R"({"python": {"interpreter": "/usr/bin/python3"}})", R"([["/usr/bin/python3"], {}])"},
        {"languages", R"({"java": {"gradle": {"jvm": "17", "distribution": "local"}}})",
         R"([{}, {}, {}, {}, {}, {}, ["", "", "", [], ["17", "local"]]])"},
        {"deployment", R"({"defaultServer": "web"})", R"([[], "web"])"},
        {"deployment", R"({"servers": [{"kind": "local", "mappings": [{"web": "/w"}]}]})",
         R"([[["local", "", "", "", "", "", [["", "", "/w"]]]]])"},
        {"runTargets", R"([{"name": "box", "syncBeforeRun": true}])", R"([["", "box", "", "", true]])"},
        {"externalTools", R"([{"name": "fmt", "program": "gofmt"}])",
         R"([["", "fmt", "", "External Tools", true, "gofmt"]])"},
        {"tools", R"({"gh": {"path": "/usr/bin/gh", "other": [1]}})", R"({"gh": ["/usr/bin/gh"]})"},
    };
    for (const auto& c : cases) {
        // The object form must first be shown to succeed. Without the check on the prefix, two
        // forms refused with the same message would compare equal and the case would pass.
        const std::string by_key = read_in_tree(c.key, json::parse(c.object));
        EXPECT_EQ(by_key.substr(0, 2), "= ") << c.key << " " << c.object << ": " << by_key;
        EXPECT_EQ(read_in_tree(c.key, json::parse(c.array)), by_key) << c.key << " " << c.array;
    }
    // What the short forms left out comes from the record's own default, not from zero values.
    auto proxy = deserialize_proxy_settings(json::parse(R"(["manual"])"));
    // `["manual"]` fills the first field, the mode, and stops. The port then comes out as 80,
    // where a zero-initialised number would be 0.
    ASSERT_TRUE(proxy) << proxy.error().message();
    EXPECT_EQ(proxy->port, 80);
    EXPECT_EQ(proxy->mode, ProxyMode::manual);
    auto ssh = deserialize_ssh_configuration(json::parse(R"(["a"])"));
    ASSERT_TRUE(ssh) << ssh.error().message();
    // `["a"]` sets just the id. The authentication falls back to the record's default, while the
    // port stays without a value, because absence is its default.
    EXPECT_EQ(ssh->auth, SshAuth::open_ssh);
    EXPECT_FALSE(ssh->port);
    auto profile = deserialize_cmake_profile(json::parse(R"(["Release"])"));
    ASSERT_TRUE(profile) << profile.error().message();
    // "Release" here is the profile's name, the first position, and does not touch the build type,
    // which keeps its default of "Debug".
    EXPECT_EQ(profile->build_type, "Debug");
    auto console = deserialize_console_settings(json::parse("[true]"));
    ASSERT_TRUE(console) << console.error().message();
    EXPECT_EQ(console->fold_patterns, default_console_settings().fold_patterns);
    auto modules = deserialize_go_modules(json::parse("[{}]"));
    ASSERT_TRUE(modules) << modules.error().message();
    // The array holds one empty object for the first field, so `auto_vendor` is still missing and
    // must come out true, not false.
    EXPECT_TRUE(modules->auto_vendor);
}

// Absent, null and empty are separate inputs, and which of them fall together depends on the
// field. Each case gives a whole tree and the exact text expected for its one section.
TEST(LanguageToolSettings, OptionalValuesKeepTheirStatesApart) {
    // Keys come out sorted, whatever order they were given in: `n, m, f, a` is written as `a, f,
    // m, n`. The text also keeps 3.0 apart from 3, which a comparison of JSON values would treat
    // as equal.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // `profiles`: absent and null hold nothing, written as null; an empty list stays a list.
        {R"({"cmake": {}})", R"({"profiles":null})"},
        {R"({"cmake": {"profiles": null}})", R"({"profiles":null})"},
        {R"({"cmake": {"profiles": []}})", R"({"profiles":[]})"},
        {R"({"cmake": [null]})", R"({"profiles":null})"},
        // `args` absent is left out; `[]` is written back as `[]`; null is none.
        {R"({"languageServers": {"x": {}}})",
         R"({"x":{"command":"","enabled":true,"env":{},"languages":[],"rootMarkers":[]}})"},
        {R"({"languageServers": {"x": {"args": null}}})",
         R"({"x":{"command":"","enabled":true,"env":{},"languages":[],"rootMarkers":[]}})"},
        {R"({"languageServers": {"x": {"args": []}}})",
         R"({"x":{"args":[],"command":"","enabled":true,"env":{},"languages":[],"rootMarkers":[]}})"},
        // The JSON values are kept whole, each number of its own kind.
        {R"({"languageServers": {"x": {"initializationOptions": {"n": 3, "m": -2, "f": 3.0, "a": [1, {"b": null}]}, "settings": "s"}}})",
         R"({"x":{"command":"","enabled":true,"env":{},"initializationOptions":{"a":[1,{"b":null}],"f":3.0,"m":-2,"n":3},"languages":[],"rootMarkers":[],"settings":"s"}})"},
        {R"({"languageServers": {"x": {"initializationOptions": null, "settings": false}}})",
         R"({"x":{"command":"","enabled":true,"env":{},"languages":[],"rootMarkers":[],"settings":false}})"},
        // An SSH port: absent and null are no port, left out; 0 is a port.
        {R"({"ssh": {"configs": [{"port": null}, {"port": 0}]}})",
         R"({"configs":[{"auth":"openSsh","host":"","id":"","keyFile":"","name":"","saveSecret":false,"user":""},{"auth":"openSsh","host":"","id":"","keyFile":"","name":"","port":0,"saveSecret":false,"user":""}]})"},
    };
    for (const auto& [given, expected] : cases) {
        auto read = deserialize_settings(json::parse(given));
        ASSERT_TRUE(read) << given << ": " << read.error().message();
        const json tree = settings_to_json_value(*read);
        // Takes the section from the input itself, so each input must have a single top-level key.
        // The key is copied into a string before the temporary document it belongs to is
        // destroyed.
        const std::string key = json::parse(given).begin().key();
        EXPECT_EQ(settings_json_text(tree.at(key)), expected) << given;
        // What is written reads back as the same record.
        auto again = deserialize_settings(json::parse(settings_json_text(tree)));
        // Reads the whole written tree again, not just the section, so a state that is written in
        // a form the reader takes differently shows up here.
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(*again, *read) << given;
    }
    // Equality has to tell the two states apart too. If it did not, the round trip above could
    // turn no list into an empty one unnoticed.
    CMakeSettings none, empty{.profiles = std::vector<CMakeProfile>{}};
    EXPECT_NE(none, empty);
    auto integer =
        deserialize_language_server_settings(json::parse(R"({"initializationOptions": {"n": 3}})"));
    ASSERT_TRUE(integer) << integer.error().message();
    // The parser stores a non-negative integer as unsigned and a negative one as signed. The value
    // must be held as parsed, without passing through a double or a signed integer.
    EXPECT_TRUE(integer->initialization_options->at("n").is_number_unsigned());
}

// Compares full messages, so the wording, the quoting and the order in which variants are listed
// are part of what is fixed here.
TEST(LanguageToolSettings, RefusalsNameWhatDidNotFit) {
    // Elements are read in order before surplus ones are counted. For `go`, which has four fields,
    // `["", "", {}, {}, ""]` is refused for its length of 5, but `[1, 2, 3, 4, 5]` already fails
    // at the 1. A whole number out of range is an invalid value, such as 65536, one above the
    // largest u16, while a wrong kind is an invalid type, such as 1024.0, which is refused even
    // though it has no fraction.
    const std::vector<std::tuple<const char*, const char*, std::string>> cases = {
        {"languages", R"({"java": {"gradle": {"distribution": "Local"}}})",
         "unknown variant `Local`, expected `wrapper` or `local`"},
        {"languages", R"({"java": {"gradle": {"distribution": "gradle"}}})",
         "unknown variant `gradle`, expected `wrapper` or `local`"},
        {"languages", R"({"java": {"gradle": {"distribution": {"local": 1}}}})",
         "invalid type: integer `1`, expected unit"},
        {"languages", R"({"java": {"gradle": {"distribution": 1}}})",
         "invalid type: integer `1`, expected string or map"},
        {"languages", R"({"go": {"buildTags": {"cgo": true}}})",
         "invalid type: boolean `true`, expected a string"},
        {"languages", R"({"go": {"modules": {"env": ["GOPROXY"]}}})",
         "invalid type: sequence, expected a map"},
        {"languages", R"({"go": {"modules": {"env": {"GOFLAGS": 1}}}})",
         "invalid type: integer `1`, expected a string"},
        {"languages", R"({"go": ["", "", {}, {}, ""]})",
         "invalid length 5, expected fewer elements in array"},
        {"languages", R"({"go": [1, 2, 3, 4, 5]})", "invalid type: integer `1`, expected a string"},
        {"languages", R"({"rust": {"rustfmtArgs": ["--edition", "2024"]}})",
         "invalid type: sequence, expected a string"},
        {"languages", R"({"python": null})", "invalid type: null, expected struct PythonSettings"},
        {"languages", R"({"typescript": ["a", "b"]})", "invalid length 2, expected fewer elements in array"},
        {"languages", R"({"maven": 1, "java": {"maven": {"unlinkedProjects": "p"}}})",
         R"(invalid type: string "p", expected a sequence)"},
        {"languages", "[{}, {}, {}, {}, {}, {}, {}, {}, {}]",
         "invalid length 9, expected fewer elements in array"},
        {"proxy", R"({"port": 65536})", "invalid value: integer `65536`, expected u16"},
        {"proxy", R"({"port": -1})", "invalid value: integer `-1`, expected u16"},
        {"proxy", R"({"port": 8080.5})", "invalid type: floating point `8080.5`, expected u16"},
        {"proxy", R"({"port": null})", "invalid type: null, expected u16"},
        {"proxy", R"({"mode": "Manual"})",
         "unknown variant `Manual`, expected one of `none`, `auto`, `manual`"},
        {"proxy", R"({"kind": {"socks": null, "http": null}})",
         "invalid value: map, expected map with a single key"},
        {"ssh", R"({"configs": [{"auth": "key"}]})",
         "unknown variant `key`, expected one of `password`, `keyPair`, `openSsh`"},
        {"ssh", R"({"configs": {}})", "invalid type: map, expected a sequence"},
        {"deployment", R"({"autoUpload": "Always"})",
         "unknown variant `Always`, expected one of `never`, `onExplicitSave`, `always`"},
        {"deployment", R"({"servers": [{"kind": "ftp"}]})",
         "unknown variant `ftp`, expected `sftp` or `local`"},
        {"deployment", R"({"servers": [[1, 2, 3, 4, 5, 6, 7, 8, 9]]})",
         "invalid type: integer `1`, expected string or map"},
        {"deployment", R"({"servers": [["sftp", "", "", "", "", "", [], [], 9]]})",
         "invalid length 9, expected fewer elements in array"},
        {"deployment", R"({"defaultServer": null})", "invalid type: null, expected a string"},
        // A run target has no key it must have: an empty one is the default; a key of the wrong kind fails.
        {"runTargets", "[{}]",
         R"(= [{"id":"","java":"","name":"","node":"","projectRoot":"","python":"","sshConfig":"","syncBeforeRun":false}])"},
        {"runTargets", R"([{"sshConfig": 1}])", "invalid type: integer `1`, expected a string"},
        {"runTargets", R"([["", "", "", "", false, "", "", "", ""]])",
         "invalid length 9, expected fewer elements in array"},
        {"runTargets", R"({})", "invalid type: map, expected a sequence"},
        {"languageServers", R"({"x": {"env": {"PATH": 1}}})", "invalid type: integer `1`, expected a string"},
        {"languageServers", R"({"x": {"command": null}})", "invalid type: null, expected a string"},
        {"languageServers", R"({"x": {"languages": "rust"}})",
         R"(invalid type: string "rust", expected a sequence)"},
        {"languageServers", R"({"x": 1})",
         "invalid type: integer `1`, expected struct LanguageServerSettings"},
        {"cmake", R"({"profiles": [{"env": {"CC": 1}}]})", "invalid type: integer `1`, expected a string"},
        {"cmake", R"({"profiles": [{"cmakeArgs": "-G Ninja"}]})",
         R"(invalid type: string "-G Ninja", expected a sequence)"},
        {"cmake", R"({"profiles": [[1, 2, 3, 4, 5, 6, 7, 8]]})",
         "invalid type: integer `1`, expected a string"},
        {"cmake", R"({"profiles": [["", "", "", [], "", [], {}, 8]]})",
         "invalid length 8, expected fewer elements in array"},
        {"console", R"({"bufferKb": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"console", R"({"bufferKb": 1024.0})", "invalid type: floating point `1024.0`, expected u32"},
        {"console", R"({"foldPatterns": ["a", null]})", "invalid type: null, expected a string"},
        {"console", R"({"encoding": null})", "invalid type: null, expected a string"},
        {"debugger", R"({"python": null})", "invalid type: null, expected struct PythonDebuggerSettings"},
        {"debugger", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]",
         "invalid type: integer `1`, expected a boolean"},
        {"run", R"({"terminationTimeoutMs": 2.5})", "invalid type: floating point `2.5`, expected u32"},
        {"externalTools", R"([{"arguments": ["-w"]}])", "invalid type: sequence, expected a string"},
        {"externalTools", R"(["fmt"])", R"(invalid type: string "fmt", expected struct ExternalTool)"},
        {"tools", R"({"gh": "/usr/bin/gh"})",
         R"(invalid type: string "/usr/bin/gh", expected struct ToolSettings)"},
        {"tools", R"({"gh": ["/a", "/b"]})", "invalid length 2, expected fewer elements in array"},
        {"tools", R"({"gh": {"path": 1}})", "invalid type: integer `1`, expected a string"},
        {"tools", "[]", "invalid type: sequence, expected a map"},
    };
    // The messages do not say which section or field failed, so the key and the input are added to
    // the failure text. The one case that is accepted passes through the same comparison by its "=
    // " prefix.
    for (const auto& [key, given, expected] : cases)
        EXPECT_EQ(read_in_tree(key, json::parse(given)), expected) << key << " " << given;
}

// Reading checks the kind of a value and not its meaning. Code that uses these settings has to
// cope with unknown names, unusual numbers and references that lead nowhere.
TEST(LanguageToolSettings, KeepsWhatItIsGivenWithoutCheckingIt) {
    // Values outside those in use, ranges the pages offer, references to nothing and shared ids.
    const json given = json::parse(R"({
        "languages": {"node": {"packageManager": "deno"}, "go": {"buildTags": {"os": "haiku", "cgo": "1"}},
                      "prettier": {"languages": []}, "Python": {"interpreter": 1}},
        "console": {"bufferKb": 8, "encoding": "utf8", "foldPatterns": []},
        "run": {"terminationTimeoutMs": 900000},
        "deployment": {"defaultServer": "none-such", "exclude": []},
        "externalTools": [{"id": "t"}, {"id": "t", "arguments": "$FilePath$"}],
        "runTargets": [{"sshConfig": "missing"}]
    })");
    auto read = deserialize_settings(given);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->languages.node.package_manager, "deno");
    EXPECT_EQ(read->languages.go.build_tags.os, "haiku");
    EXPECT_EQ(read->languages.go.build_tags.cgo, "1");
    // A list that is given, even an empty one, replaces the default list and is not merged with
    // it. The same holds for the fold patterns and for `exclude`, whose default has eight entries.
    EXPECT_TRUE(read->languages.prettier.languages.empty());
    // Keys are matched by case, so "Python" is an unknown key and is skipped with its contents.
    // Under "python" the number 1 would be refused, as a string is expected there.
    EXPECT_EQ(read->languages.python, PythonSettings{});
    EXPECT_EQ(read->console.buffer_kb, 8u);
    EXPECT_TRUE(read->console.fold_patterns.empty());
    EXPECT_EQ(read->run.termination_timeout_ms, 900000u);
    EXPECT_EQ(read->deployment.default_server, "none-such");
    EXPECT_TRUE(read->deployment.exclude.empty());
    // Both tools have the id "t" and both are kept, in the order given, so an id cannot be relied
    // on to pick out one tool.
    ASSERT_EQ(read->external_tools.size(), 2u);
    EXPECT_EQ(read->external_tools[1].arguments, "$FilePath$");
    // The defaults apply inside list elements as well: this tool gives just its id and arguments,
    // and still gets the default group.
    EXPECT_EQ(read->external_tools[1].group, "External Tools");
    EXPECT_EQ(read->run_targets.at(0).ssh_config, "missing");
}

// Unlike an optional value, a plain field is written even when it equals its default, so the
// expected object lists ten keys although three fields were set. The objects are compared as JSON
// values, so the order of keys plays no part here.
TEST(LanguageToolSettings, AnExternalToolIsWrittenWithEveryKeyAndTheListInItsOrder) {
    ExternalTool tool;
    tool.id = "t";
    tool.open_console = false;
    tool.synchronize_after = false;
    EXPECT_EQ(write_value(tool),
              json::parse(R"({"id": "t", "name": "", "description": "", "group": "External Tools",
        "enabled": true, "program": "", "arguments": "", "workingDirectory": "$ProjectFileDir$",
        "synchronizeAfter": false, "openConsole": false})"));
    ExternalTool second;
    second.id = "t";
    second.name = "second";
    Settings settings;
    // With no tools the key is still there and holds an empty array, neither null nor left out.
    EXPECT_EQ(write_value(settings)["externalTools"], json::array());
    settings.external_tools = {tool, second};
    const Json written = write_value(settings)["externalTools"];
    // Stops the test before the indexing below, because `operator[]` on a constant JSON array does
    // not check its bounds.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], write_value(tool));
    EXPECT_EQ(written[1]["name"], "second");
    // The first tool has this set to false. The second must be written with its own default of
    // true, and nothing may carry over between elements.
    EXPECT_EQ(written[1]["openConsole"], true);
}

// Calls the object reader directly, without the tree around it. "Path" does not match "path" and
// is skipped, and so is a "path" nested under another key, so both leave the path empty. Null is
// refused and does not count as absent.
TEST(LanguageToolSettings, ToolSettingsReadsItsOwnObjectForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"path": "/usr/bin/gh"})", R"(= {"path":"/usr/bin/gh"})"},
        {R"({"Path": "/x", "other": {"path": 1}})", R"(= {"path":""})"},
        {"{}", R"(= {"path":""})"},
        {R"({"path": null})", "invalid type: null, expected a string"},
    };
    for (const auto& [given, expected] : cases) {
        auto read = read_tool_settings_object(json::parse(given));
        // The conditional evaluates one branch, so the value and the error are each touched only
        // when present. Success carries the "= " prefix, as in `read_in_tree`.
        EXPECT_EQ(read ? "= " + settings_json_text(write_value(*read)) : read.error().message(), expected)
            << given;
    }
}

// This reader takes the whole user document but looks at one section, so `"editor": 1` beside it
// does no harm. It reports no error: whatever cannot be read gives an empty map, which a caller
// cannot tell from a document without servers.
TEST(LanguageToolSettings, TheUserLanguageServersAreReadAloneOrNotAtAll) {
    const json document = json::parse(R"({"languageServers": {"rust-analyzer": {"command": "ra", "args": []},
                                                              "clangd": {"enabled": false}}, "editor": 1})");
    const auto servers = read_user_language_servers(document);
    ASSERT_EQ(servers.size(), 2u);
    // The servers are ordered by name, so "clangd" comes first although the document lists it
    // second.
    EXPECT_EQ(servers.begin()->first, "clangd");
    EXPECT_FALSE(servers.at("clangd").enabled);
    // The empty argument list was given explicitly and must arrive as a list, not as the absence
    // of one.
    EXPECT_EQ(servers.at("rust-analyzer").args, std::vector<std::string>{});
    // Four ways to get nothing: no section, a list where a map belongs, a server with `args` of
    // the wrong kind, and a document that is not an object. In the third, the bad field makes the
    // read of the section fail instead of being replaced by its default.
    for (const char* text :
         {R"({})", R"({"languageServers": []})", R"({"languageServers": {"x": {"args": 1}}})", R"([])"})
        EXPECT_TRUE(read_user_language_servers(json::parse(text)).empty()) << text;
}

// The path is put together from the home directory and the path style passed in, so the Windows
// cases give the same result on any platform the test runs on.
TEST(LanguageToolSettings, TheGradleOfALocalDistribution) {
    struct Case {
        GradleDistribution distribution;
        std::string home;
        PathStyle style;
        std::optional<std::string> program;
    };
    // A separator at the end of the home is not doubled: "/opt/gradle/" gives
    // "/opt/gradle/bin/gradle". The Windows style joins with backslashes and names `gradle.bat`.
    // An empty home gives no program, where plain joining would yield "/bin/gradle", and the
    // wrapper distribution gives none even with a home set.
    const std::vector<Case> cases = {
        {GradleDistribution::local, "/opt/gradle-8.7", PathStyle::posix, "/opt/gradle-8.7/bin/gradle"},
        {GradleDistribution::local, "/opt/gradle/", PathStyle::posix, "/opt/gradle/bin/gradle"},
        {GradleDistribution::local, "C:\\Gradle\\gradle-8.7", PathStyle::windows,
         "C:\\Gradle\\gradle-8.7\\bin\\gradle.bat"},
        {GradleDistribution::local, "C:\\Gradle\\", PathStyle::windows, "C:\\Gradle\\bin\\gradle.bat"},
        {GradleDistribution::local, "", PathStyle::posix, std::nullopt},
        {GradleDistribution::wrapper, "/opt/gradle", PathStyle::posix, std::nullopt},
    };
    for (const auto& c : cases) {
        GradleSettings gradle{.distribution = c.distribution, .home = c.home};
        // Compares optionals, so a case expecting `nullopt` fails if an empty string is returned
        // in its place.
        EXPECT_EQ(gradle_local_program(gradle, c.style), c.program) << c.home;
    }
}

}  // namespace
}  // namespace tarnwick::editor::settings
