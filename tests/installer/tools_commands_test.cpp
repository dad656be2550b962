// The tools commands as the page calls them: arguments checked, errors as the application error,
// the list through the blocking pool, a cancel that finds nothing answering null.
#include <gtest/gtest.h>

#include "core/runtime.h"
#include "support/kept_reply.h"
#include "tools/commands.h"
#include "tools_fixture.h"

namespace tarnwick::tools {
namespace {

namespace fs = std::filesystem;

using installer::tools_testing::stand_ins;
using tarnwick::testing::KeptReply;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::TempDir;

// Members are built in declaration order: dir_ must exist before home_ and quorrel_ take their
// paths from it, and state_ and runtime_ before ctx_ is made from them.
class ToolsCommands : public ::testing::Test {
protected:
    ToolsCommands() {
        // The hook changes the installer's options and keeps the tools folder it finds there.
        // Until a command has made it run, tools_ is empty, so a test must send a command before
        // it reads tools_.
        state_.adjust = [this](installer::InstallerOptions& options) {
            options.path_value = stand_ins().string() + ":/usr/bin:/bin";
            tools_ = options.tools_folder;
        };
    }
    // Sends one command and blocks until its answer arrives. The entry points return nothing and
    // answer through the reply, so the reply is shared between the invocation and this wait, which
    // is given up to 120 seconds.
    KeptReply::Answer call(void (*entry)(app::CommandCall, Context&), const std::string& name,
                           nlohmann::json args) {
        auto reply = std::make_shared<KeptReply>();
        entry(app::CommandCall(app::Invocation{name, "main", std::move(args), reply}), ctx_);
        return reply->wait(std::chrono::seconds(120));
    }

    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv quorrel_{"QUORREL_HOME", (dir_.path() / "quorrel").string()};
    app::Runtime runtime_;
    ToolsState state_;
    Context ctx_{state_, runtime_};
    fs::path tools_;
};

TEST_F(ToolsCommands, BadInputIsRefusedWithoutWritingAnything) {
    auto empty = call(&tools_install, "tools_install",
                      {{"name", "prettier"}, {"request", ""}, {"onEvent", {{"__channel", 1}}}});
    EXPECT_FALSE(empty.ok);
    // This refusal is searched as plain text for the argument's name, while the refusals below are
    // parsed as JSON with a kind.
    EXPECT_NE(empty.json_text.find("`request`"), std::string::npos) << empty.json_text;

    // The capital P is the point: the catalogue has prettier, so names are matched by exact case.
    // The request is filled in here, which leaves the name as the reason for the refusal.
    auto unknown = call(&tools_install, "tools_install",
                        {{"name", "Prettier"}, {"request", "r1"}, {"onEvent", {{"__channel", 2}}}});
    ASSERT_FALSE(unknown.ok);
    auto error = nlohmann::json::parse(unknown.json_text);
    EXPECT_EQ(error["kind"], "editorToolMissing") << unknown.json_text;
    EXPECT_EQ(error["message"], "Prettier is not a tool the editor installs");

    auto removal = call(&tools_uninstall, "tools_uninstall", {{"name", "nope"}});
    ASSERT_FALSE(removal.ok);
    EXPECT_EQ(nlohmann::json::parse(removal.json_text)["kind"], "editorToolMissing");

    // The install that carried r1 was refused above, so there is nothing to cancel. The second
    // round shows that a cancel with no match leaves nothing behind that changes the next answer.
    for (int i = 0; i < 2; ++i) {
        auto cancelled = call(&tools_cancel, "tools_cancel", {{"request", "r1"}});
        EXPECT_TRUE(cancelled.ok);
        EXPECT_EQ(cancelled.json_text, "null");
    }
    // An empty path does not exist either, so without this line the next check would pass even if
    // the hook had never run.
    EXPECT_FALSE(tools_.empty());
    EXPECT_FALSE(fs::exists(tools_));
}

TEST_F(ToolsCommands, AFinishedInstallIsToldBeforeItsAnswerAFailedOneIsNot) {
    // Made before the hook that looks at it. The second install is sent by hand with this reply,
    // because call() keeps its own reply out of the hook's reach.
    auto reply = std::make_shared<KeptReply>();
    std::vector<std::string> told;
    bool answered_first = false;
    ctx_.installed = [&](const installer::ToolInfo& tool) {
        told.push_back(tool.name);
        // Once true it stays true, so a later call of the hook cannot hide an answer that came too
        // early.
        answered_first = answered_first || reply->now().has_value();
    };
    {
        // The failing mode lasts until the closing brace, and call() waits for the answer inside
        // it, so the second install does not see it.
        ScopedEnv mode("TOOLS_NPM_MODE", "fail");
        auto failed = call(
            &tools_install, "tools_install",
            {{"name", "typescript-language-server"}, {"request", "r1"}, {"onEvent", {{"__channel", 1}}}});
        EXPECT_FALSE(failed.ok);
    }
    EXPECT_TRUE(told.empty());

    ScopedEnv bins("TOOLS_NPM_BINS", "typescript-language-server");
    tools_install(
        app::CommandCall(app::Invocation{
            "tools_install",
            "main",
            {{"name", "typescript-language-server"}, {"request", "r2"}, {"onEvent", {{"__channel", 2}}}},
            reply}),
        ctx_);
    // The list of told names is read after this wait, when the install has answered and the hook
    // has had its turn.
    auto done = reply->wait(std::chrono::seconds(120));
    ASSERT_TRUE(done.ok) << done.json_text;
    EXPECT_EQ(told, std::vector<std::string>{"typescript-language-server"});
    EXPECT_FALSE(answered_first);
}

TEST_F(ToolsCommands, TheListHasEveryCatalogueToolWithItsLanguages) {
    auto listed = call(&tools_list, "tools_list", nlohmann::json::object());
    ASSERT_TRUE(listed.ok) << listed.json_text;
    auto tools = nlohmann::json::parse(listed.json_text);
    ASSERT_EQ(tools.size(), installer::tool_catalogue().size());
    EXPECT_EQ(tools[0]["name"], "taplo");
    // Returns a copy of the entry, or a null value for an unknown name. Looking up a member of
    // that null gives null again, so a missing tool fails the comparison instead of ending the
    // test.
    const auto find = [&](std::string_view name) {
        for (const auto& tool : tools)
            if (tool["name"] == name) return tool;
        return nlohmann::json();
    };
    EXPECT_EQ(find("prettier")["kind"], "formatter");
    EXPECT_EQ(find("stylua")["kind"], "other");
    // A null value counts as empty too, so it is the check of the kind above that proves stylua is
    // in the list.
    EXPECT_TRUE(find("stylua")["languages"].empty());
    EXPECT_EQ(find("typescript-language-server")["kind"], "server");
    EXPECT_FALSE(find("typescript-language-server")["languages"].empty());
    // Debian has no rustup or dotnet here: the Open VSX fallback, and the reason for dotnet.
    EXPECT_EQ(find("rust-analyzer")["origin"], "openVsx");
    EXPECT_EQ(find("csharp-ls")["unavailableReason"],
              "dotnet is not installed, or it is not on the PATH, so it cannot install csharp-ls");
    // Each go tool has its own GOBIN, while GOPATH lies in a cache folder beside the tools. Go
    // makes its module cache read-only unless -modcacherw is given, which would get in the way of
    // deleting it.
    EXPECT_EQ(find("gopls")["command"],
              "GOBIN=" + (tools_ / "gopls").string() + "  GOPATH=" + (tools_ / ".cache" / "go").string() +
                  "  GOFLAGS=-modcacherw  go install golang.org/x/tools/gopls@latest");
}

}  // namespace
}  // namespace tarnwick::tools
