// The profile's MCP ways, session settings and tagged kinds: what is required, what a missing field
// means, and the array forms.
#include <gtest/gtest.h>

#include "profiles/profile.h"

namespace tarnwick::profiles {
namespace {

// The members follow a comma, so at least one must be given. A resume entry is already there,
// which matters to cases that bring their own.
std::string mcp_profile_text(std::string_view members) {
    return R"({"id":"a","name":"A","command":"c","resume":{"kind":"none"},)" + std::string(members) + "}";
}

// Reports a failed read together with its text and message, then returns a default profile, so
// that the calling test can go on to its own checks.
AgentProfile read_profile_text(const std::string& text) {
    auto read = agent_profile_from_json_text(text);
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message());
    return read ? *read : AgentProfile{};
}

TEST(ProfileMcpRecords, EmptyFormsReadAsAVehicleWithNothingSaid) {
    // Unknown keys are skipped, and null counts as not said for env, file and passesThread. An
    // empty array is the positional form with every field left out.
    for (std::string_view mcp : {"{}", "[]", R"({"other":1,"more":[2]})", R"({"env":null,"file":null})",
                                 R"({"passesThread":null,"// note":"skipped"})"}) {
        const auto profile = read_profile_text(mcp_profile_text(R"("mcp":)" + std::string(mcp)));
        ASSERT_TRUE(profile.mcp) << mcp;
        EXPECT_EQ(*profile.mcp, McpVehicle{}) << mcp;
        // Writing leaves out whatever was not said, so all five forms come out as the same empty
        // object.
        EXPECT_EQ(to_json(*profile.mcp).dump(), "{}");
    }
    // In the array form position gives the meaning: args, env, file, passesThread. Writing it back
    // always uses the object form with names.
    const auto full =
        read_profile_text(mcp_profile_text(R"("mcp":[["--mcp","{mcpConfig}"],{"K":"v"},"{}",true])"));
    ASSERT_TRUE(full.mcp);
    EXPECT_EQ(full.mcp->args, (std::vector<std::string>{"--mcp", "{mcpConfig}"}));
    EXPECT_EQ(full.mcp->file, "{}");
    EXPECT_EQ(full.mcp->passes_thread, true);
    EXPECT_EQ(to_json(*full.mcp).dump(),
              R"({"args":["--mcp","{mcpConfig}"],"env":{"K":"v"},"file":"{}","passesThread":true})");
    // An array may stop early; the fields after its end keep their defaults.
    EXPECT_EQ(read_profile_text(mcp_profile_text(R"("mcp":[["x"]])")).mcp->args,
              std::vector<std::string>{"x"});
}

TEST(ProfileMcpRecords, GlobalWithOnlyManualTextsHasNoStepsAndAlwaysWritesSteps) {
    const auto profile = read_profile_text(mcp_profile_text(R"("mcpGlobal":{"manual":["run this"]})"));
    ASSERT_TRUE(profile.mcp_global);
    EXPECT_TRUE(profile.mcp_global->steps.empty());
    EXPECT_FALSE(profile.mcp_global->verify);
    EXPECT_EQ(profile.mcp_global->manual, std::vector<std::string>{"run this"});
    // The steps were not in the input, but they are written as an empty list all the same, while
    // the absent verify stays out.
    EXPECT_EQ(agent_profile_to_json_value(profile)["mcpGlobal"].dump(),
              R"({"manual":["run this"],"steps":[]})");
}

TEST(ProfileMcpRecords, SessionSettingsNeedTheirCommandAndValuesTheirLabel) {
    // Object and array forms may be mixed, even within one list of values: ["hi","High"] and
    // {"value":"lo","label":"Low"} read alike. The first setting has no values, which gives an
    // empty list and no error.
    const auto profile = read_profile_text(mcp_profile_text(
        R"("sessionSettings":[{"id":"model","name":"Model","command":"/model {value}"},)"
        R"(["effort","Effort","/effort {value}",[["hi","High"],{"value":"lo","label":"Low"}]]])"));
    ASSERT_TRUE(profile.session_settings);
    ASSERT_EQ(profile.session_settings->size(), 2u);
    EXPECT_TRUE((*profile.session_settings)[0].values.empty());
    EXPECT_EQ((*profile.session_settings)[1].values,
              (std::vector<SessionSettingValue>{{"hi", "High"}, {"lo", "Low"}}));
}

TEST(ProfileMcpRecords, FaultsNameWhatIsWrong) {
    struct Case {
        std::string members;
        std::string part;  // a piece of the message
    };
    // Null is not accepted everywhere: args and steps refuse it, unlike env and file. Arrays fail
    // when too short for a required field, such as ["only"] without its label, or when longer than
    // the record, such as five items for the four of mcp. A repeated key is an error too, so
    // neither value wins silently.
    const std::vector<Case> cases = {
        {R"("sessionSettings":[{"id":"model","name":"M"}])", "missing field `command`"},
        {R"("sessionSettings":[["model","M","/m {value}",[["only"]]]])", "invalid length 1"},
        {R"("sessionSettings":[{"id":"model","name":"M","command":"/m","values":[{"value":"x"}]}])",
         "missing field `label`"},
        {R"("instructions":{"kind":"file"})", "unknown variant `file`, expected one of `none`, `arg`, `env`"},
        {R"("resume":{"kind":"last"})", "unknown variant `last`, expected one of `none`, `cwd`, `id`"},
        {R"("mcp":{"env":{"K":1}})", "invalid type: integer `1`, expected a string"},
        {R"("mcp":{"args":null})", "invalid type: null, expected a sequence"},
        {R"("mcp":{"args":["a",2]})", "invalid type: integer `2`, expected a string"},
        {R"("mcp":{"file":"a","file":"b"})", "duplicate field `file`"},
        {R"("mcp":{"passesThread":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"("mcp":[[],null,null,null,null])", "invalid length 5"},
        {R"("mcpGlobal":[[],null,null,[],1])", "invalid length 5"},
        {R"("mcpGlobal":{"steps":null})", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        std::string text = mcp_profile_text(c.members);
        // The shared text already has a resume entry. Adding a second would bring in a repeated
        // key, so this case builds its profile without the first.
        if (c.members.starts_with(R"("resume")"))
            text = R"({"id":"a","name":"A","command":"c",)" + c.members + "}";
        auto read = agent_profile_from_json_text(text);
        ASSERT_FALSE(read) << text;
        // Looks for a piece of the message only, so the text around it may change freely.
        EXPECT_NE(read.error().message().find(c.part), std::string::npos) << text << "\n"
                                                                          << read.error().message();
    }
}

}  // namespace
}  // namespace tarnwick::profiles
