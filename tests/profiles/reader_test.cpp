#include <gtest/gtest.h>

#include "profiles/profile.h"

namespace tarnwick::profiles {
namespace {

using nlohmann::json;

// The four required members; each case puts what it tests around them.
constexpr std::string_view kMinimal = R"({"id":"a","name":"A","command":"c","resume":{"kind":"none"}})";

std::string with(std::string_view members) {
    return R"({"id":"a","name":"A","command":"c","resume":{"kind":"none"},)" + std::string(members) + "}";
}

std::string text_fault(const std::string& text) {
    auto read = agent_profile_from_json_text(text);
    EXPECT_FALSE(read) << text;
    return read ? "<read>" : read.error().message();
}

std::string value_fault(const json& value) {
    auto read = agent_profile_from_value(value);
    EXPECT_FALSE(read) << value.dump();
    return read ? "<read>" : read.error().message();
}

AgentProfile read_text(const std::string& text) {
    auto read = agent_profile_from_json_text(text);
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message());
    return read ? *read : AgentProfile{};
}

// Every fault the reader reports from a file's text: one message, the first fault, and the place
// where the reader stood: the last byte of `at` (its last occurrence in the one-line text).
TEST(ProfileReader, FaultsOfATextNameTheFirstProblemAndItsPlace) {
    struct Case {
        std::string text;
        std::string message;
        std::string at;
    };
    const std::vector<Case> cases{
        // Missing fields are settled at the closing brace; only the first of id, name, command, resume.
        {R"({"name":"A","command":"c","resume":{"kind":"none"}})", "missing field `id`", "}"},
        {R"({"name":"A","resume":{"kind":"none"}})", "missing field `id`", "}"},
        {R"({"id":"a","command":"c"})", "missing field `name`", "}"},
        {R"({"id":"a","name":"A","command":"c"})", "missing field `resume`", "}"},
        // A key in another case is unknown, and the field it meant is missing.
        {R"({"Id":"a","name":"A","command":"c","resume":{"kind":"none"}})", "missing field `id`", "}"},
        // A key twice, whatever the values (a null first one too); placed at the second key.
        {R"({"id":"a","id":"a","name":"A"})", "duplicate field `id`", R"("id")"},
        {with(R"("sessionIdFile":null,"sessionIdFile":"f")"), "duplicate field `sessionIdFile`",
         R"("sessionIdFile")"},
        {std::string(kMinimal) + " {}", "trailing characters", " {"},
        {std::string(kMinimal) + "x", "trailing characters", "x"},
        // A byte-order mark is not white space.
        {"\xEF\xBB\xBF" + std::string(kMinimal), "expected value", "\xEF"},
        {R"("profile")", "invalid type: string \"profile\", expected struct AgentProfile", R"("profile")"},
        {"null", "invalid type: null, expected struct AgentProfile", "null"},
        {"12", "invalid type: integer `12`, expected struct AgentProfile", "12"},
        // The array form: positions in declaration order; the count is of the elements read.
        {R"(["a","A","c"])", "invalid length 3, expected struct AgentProfile with 21 elements", "]"},
        {"[]", "invalid length 0, expected struct AgentProfile with 21 elements", "]"},
        // Field types.
        {with(R"("args":null)"), "invalid type: null, expected a sequence", "null"},
        {with(R"("args":"x")"), "invalid type: string \"x\", expected a sequence", R"("x")"},
        {with(R"("args":["x",3])"), "invalid type: integer `3`, expected a string", "3"},
        {with(R"("env":{"A":1})"), "invalid type: integer `1`, expected a string", "1"},
        {with(R"("mcp":"x")"), "invalid type: string \"x\", expected struct McpVehicle", R"("x")"},
        {with(R"("mcpGlobal":{"manual":null})"), "invalid type: null, expected a sequence", "null"},
        {with(R"("graphServer":{"file":"f","file":"g"})"), "duplicate field `file`", R"("file")"},
        // The tagged declarations: the tag anywhere; what is read after it is placed at the value's end.
        {R"({"id":"a","name":"A","command":"c","resume":{"kind":"later"}})",
         "unknown variant `later`, expected one of `none`, `cwd`, `id`", R"("later")"},
        {R"({"id":"a","name":"A","command":"c","resume":{"kind":"id"}})", "missing field `args`", R"("id"})"},
        {R"({"id":"a","name":"A","command":"c","resume":{"args":[]}})", "missing field `kind`", "[]}"},
        {R"({"id":"a","name":"A","command":"c","resume":"cwd"})",
         "invalid type: string \"cwd\", expected internally tagged enum ResumeStrategy", R"("cwd")"},
        {with(R"("instructions":{"kind":"arg"})"), "missing field `args`", R"("arg"})"},
        {with(R"("instructions":{"kind":"env","name":"X","name":"Y"})"), "duplicate field `name`", R"("Y"})"},
        {with(R"("instructions":{"kind":"arg","args":["x",1]})"),
         "invalid type: integer `1`, expected a string", "1]}"},
        {with(R"("instructions":["arg"])"),
         "invalid length 0, expected struct variant InstructionsVehicle::Arg with 1 element", R"(["arg"])"},
        {with(R"("instructions":["env","X","Y"])"), "invalid length 2, expected 1 element in sequence",
         R"("Y"])"},
        {with(R"("instructions":{"kind":"other"})"),
         "unknown variant `other`, expected one of `none`, `arg`, `env`", R"("other")"},
        {with(R"("waitingSetup":{"file":"w","steps":[{"kind":"copy","path":"~/x"}]})"),
         "unknown variant `copy`, expected one of `file`, `jsonMerge`, `tomlMerge`", R"("copy")"},
        {with(R"("waitingSetup":{"file":"w","steps":[{"kind":"file","path":"~/x"}]})"),
         "missing field `content`", R"("~/x"})"},
        {with(R"("waitingSetup":{"steps":[]})"), "missing field `file`", "[]}"},
        {with(R"("waitingSetup":{"file":"w","verify":{"command":"c"}})"), "missing field `contains`",
         R"("c"})"},
        // The other declarations; an array that leaves out a required position names that position.
        {with(R"("startupScreen":[])"), "invalid length 2, expected struct StartupScreen with 5 elements",
         "[]"},
        {with(R"("startupScreen":{"pointer":">"})"), "missing field `ready`", R"(">"})"},
        {with(R"("startupScreen":{"pointer":">","ready":{"prompt":">","frame":"-"},"quietMs":-1})"),
         "invalid value: integer `-1`, expected u64", "-1"},
        {with(R"("startupScreen":{"pointer":">","ready":{"prompt":">","frame":"-"},"deadlineMs":1.5})"),
         "invalid type: floating point `1.5`, expected u64", "1.5"},
        {with(R"("startupScreen":{"trust":{"question":"q"},"pointer":">","ready":["p"]})"),
         "missing field `accept`", R"("q"})"},
        {with(R"("sessionSettings":[{"id":"model","name":"M","command":"/m {value}","values":null}])"),
         "invalid type: null, expected a sequence", "null"},
        {with(R"("sessionSettings":[["model","M"]])"),
         "invalid length 2, expected struct SessionSetting with 4 elements", R"("M"])"},
        {with(R"("sessionStatus":{"model":"/m"})"), "missing field `file`", R"("/m"})"},
        {with(R"("sessionStatus":{"file":"s","file":"t"})"), "duplicate field `file`", R"("file")"},
        {with(R"("transcript":["claude-code-jsonl"])"),
         "invalid length 1, expected struct TranscriptSource with 2 elements", R"("claude-code-jsonl"])"},
        {with(R"("oneShot":"x")"), "invalid type: string \"x\", expected struct OneShot", R"("x")"},
    };
    for (const auto& c : cases) {
        const auto column = c.text.rfind(c.at) + c.at.size();
        EXPECT_EQ(text_fault(c.text), c.message + " at line 1 column " + std::to_string(column)) << c.text;
    }
    // Lines count from 1 and columns restart on each line.
    EXPECT_EQ(text_fault("{\n\"id\":\"a\",\n\"name\":\"A\",\n\"command\":\"c\"\n}"),
              "missing field `resume` at line 5 column 1");
    // Nesting is bounded even inside a member nobody reads: the root object and 127 arrays are 128
    // levels; the next bracket is refused.
    const std::string deep = with(R"("extra":)" + std::string(200, '[') + std::string(200, ']'));
    EXPECT_EQ(text_fault(deep),
              "recursion limit exceeded at line 1 column " + std::to_string(deep.find('[') + 128));
}

// From a command argument the members come in key order, so the first faulty one in that order is
// reported; messages carry no place.
TEST(ProfileReader, FaultsOfAnArgumentComeInKeyOrderWithoutAPlace) {
    struct Case {
        json value;
        std::string message;
    };
    const std::vector<Case> cases{
        {json::parse(R"({"resume":{"kind":"none"},"name":"A","id":"a"})"), "missing field `command`"},
        {json::parse(R"({"resume":{"kind":"none"},"name":7,"id":"a","command":5})"),
         "invalid type: integer `5`, expected a string"},
        {json::parse(R"({"name":"A","command":"c","resume":{"kind":"id"},"args":"x","id":"a"})"),
         "invalid type: string \"x\", expected a sequence"},
        {json::parse(R"({"id":"a","name":"A","command":"c","resume":{"kind":"id"}})"),
         "missing field `args`"},
        {json::parse(R"(["a","A"])"), "invalid length 2, expected struct AgentProfile with 21 elements"},
        {json("a"), "invalid type: string \"a\", expected struct AgentProfile"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_fault(c.value), c.message) << c.value.dump();
}

TEST(ProfileReader, WrittenFormsKeepDeclarationOrderAndLeaveOutWhatIsAbsent) {
    struct Case {
        std::string text;
        std::string compact;
    };
    const std::vector<Case> cases{
        {std::string(kMinimal), R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"}})"},
        // Members come out in declaration order whatever the file's order; unknown and null members go.
        {R"({"mcp":null,"resume":{"kind":"none"},"x":{"y":[1,{"z":null}]},"command":"c","name":"A","id":"a"})",
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"}})"},
        // env: null is no environment, {} a present empty one; written sorted by name.
        {with(R"("env":null)"), R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"}})"},
        {with(R"("env":{})"),
         R"({"id":"a","name":"A","command":"c","args":[],"env":{},"resume":{"kind":"none"}})"},
        {with(R"("env":{"B":"1","A":"2","B":"3"})"),
         R"({"id":"a","name":"A","command":"c","args":[],"env":{"A":"2","B":"3"},"resume":{"kind":"none"}})"},
        // The array form: args and env may be left to their defaults, optional positions null.
        {R"(["a","A","c",[],null,{"kind":"none"}])",
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"}})"},
        // Resume strategies: cwd without args is its kind alone, id keeps an empty list; kind goes first.
        {R"({"id":"a","name":"A","command":"c","resume":{"kind":"cwd","args":[]}})",
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"cwd"}})"},
        {R"({"id":"a","name":"A","command":"c","resume":{"args":[],"kind":"id","other":1}})",
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"id","args":[]}})"},
        {R"({"id":"a","name":"A","command":"c","resume":["cwd",["--continue"]]})",
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"cwd","args":["--continue"]}})"},
        // An env vehicle that also carries args keeps its name only.
        {with(R"("instructions":{"kind":"env","args":["x"],"name":"BRIEF"})"),
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"},"instructions":{"kind":"env","name":"BRIEF"}})"},
        // A trust question without showsFolder is written with false; absent limits stay absent.
        {with(
             R"("startupScreen":{"ready":{"prompt":">","frame":"-","x":1},"trust":{"question":"q","accept":"y","reject":"n"},"pointer":">","quietMs":null})"),
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"},"startupScreen":{"trust":{"question":"q","accept":"y","reject":"n","showsFolder":false},"pointer":">","ready":{"prompt":">","frame":"-"}}})"},
        // A setting without values gets [] (the checks refuse it later).
        {with(R"("sessionSettings":[{"id":"model","name":"M","command":"/m {value}"}])"),
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"},"sessionSettings":[{"id":"model","name":"M","command":"/m {value}","values":[]}]})"},
        {with(R"("sessionStatus":{"file":"s","model":null,"other":"x"})"),
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"},"sessionStatus":{"file":"s"}})"},
        // Vehicles: {} is a declaration; lists only when not empty; steps always.
        {with(R"("mcp":{},"graphServer":{"args":[]},"mcpGlobal":{})"),
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"},"graphServer":{},"mcp":{},"mcpGlobal":{"steps":[]}})"},
        // Step kinds: the tag anywhere; a merge value keeps its keys sorted.
        {with(
             R"("waitingSetup":{"file":"w","steps":[{"path":"~/a","kind":"jsonMerge","value":{"b":1,"a":[true]},"marker":"m"},{"kind":"tomlMerge","path":"~/t","marker":"m","value":{}}]})"),
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"},"waitingSetup":{"file":"w","steps":[{"kind":"jsonMerge","path":"~/a","marker":"m","value":{"a":[true],"b":1}},{"kind":"tomlMerge","path":"~/t","marker":"m","value":{}}]}})"},
        {with(R"("oneShot":[["-p","{prompt}"]],"transcript":["codex-rollout-jsonl","~/.codex"])"),
         R"({"id":"a","name":"A","command":"c","args":[],"resume":{"kind":"none"},"transcript":{"format":"codex-rollout-jsonl","dir":"~/.codex"},"oneShot":{"args":["-p","{prompt}"]}})"},
        // Text is written as UTF-8, controls escaped in their short or \u00xx form.
        {R"({"id":"a","name":"Ünï \"q\" \\ \u0001\t","command":"c","resume":{"kind":"none"}})",
         "{\"id\":\"a\",\"name\":\"Ünï \\\"q\\\" \\\\ "
         "\\u0001\\t\",\"command\":\"c\",\"args\":[],\"resume\":{\"kind\":\"none\"}}"},
    };
    for (const auto& c : cases) {
        const AgentProfile profile = read_text(c.text);
        EXPECT_EQ(to_json_agent_profile(profile), c.compact) << c.text;
        // What was written reads back as the same profile, from text and from a value.
        EXPECT_EQ(read_text(c.compact), profile) << c.compact;
        EXPECT_EQ(agent_profile_from_value(json::parse(c.compact)).value(), profile) << c.compact;
    }
}

TEST(ProfileReader, PrettyAndValueForms) {
    const AgentProfile profile = read_text(with(R"("env":{"KEY":"secret"},"oneShot":{})"));
    EXPECT_EQ(agent_profile_to_json_pretty(profile),
              "{\n"
              "  \"id\": \"a\",\n"
              "  \"name\": \"A\",\n"
              "  \"command\": \"c\",\n"
              "  \"args\": [],\n"
              "  \"env\": {\n"
              "    \"KEY\": \"secret\"\n"
              "  },\n"
              "  \"resume\": {\n"
              "    \"kind\": \"none\"\n"
              "  },\n"
              "  \"oneShot\": {\n"
              "    \"args\": []\n"
              "  }\n"
              "}");
    // The value keeps its members in key order, as the phone receives them, and the phone's list
    // masks the environment's values.
    EXPECT_EQ(
        agent_profile_to_json_value(profile).dump(),
        R"({"args":[],"command":"c","env":{"KEY":"secret"},"id":"a","name":"A","oneShot":{"args":[]},"resume":{"kind":"none"}})");
    EXPECT_EQ(agent_profiles_for_phone({profile})[0]["env"], (json{{"KEY", "\u2022\u2022\u2022\u2022"}}));
    EXPECT_EQ(write_agent_profiles_json({profile, profile}),
              "[" + to_json_agent_profile(profile) + "," + to_json_agent_profile(profile) + "]");
}

}  // namespace
}  // namespace tarnwick::profiles
