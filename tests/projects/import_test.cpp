// Importing a governance repository through the dispatcher, with a stand-in for the maker's tool whose
// upgrade can be held until the test lets it go.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "engine/driver.h"
#include "fixture.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "shell/context/assets.h"
#include "shell/context/config.h"
#include "support/dispatcher.h"
#include "support/log_test_support.h"

namespace tarnwick::projects {
namespace {

using nlohmann::json;

// The stand-ins first on PATH before the application is made.
class ImportPath : public testing::ProjectsTest {
protected:
    // Only the folder's name has to be on PATH at this point; the script is written into it later,
    // by the derived fixture.
    ImportPath() : path_("PATH", (work() / "bin").string() + ":/usr/bin:/bin") {}
    tarnwick::testing::ScopedEnv path_;
};

// The PATH base sits beneath the dispatcher layer, and base classes are built first, which gives
// the order the application needs.
class GovernanceImport : public tarnwick::testing::Dispatching<ImportPath> {
protected:
    // More than one thread of each kind, so that other commands can be served while one import
    // sits in the held script.
    GovernanceImport() : Dispatching({.workers = 3, .blocking = 2}) {
        const std::string w = work().string();
        // `upgrade` answers the report in upgrade.json (writing its arguments down, and holding
        // while `hold` is there); `model` names the project in the folder's name.txt.
        write_file(
            work() / "bin" / "quorrel",
            "#!/bin/sh\n"
            "w='" +
                w +
                "'\n"
                "case \"$1\" in\n"
                "--version) echo 0.30.0 ;;\n"
                "upgrade)\n"
                "  echo \"$*\" >> \"$w/upgrades.txt\"\n"
                "  while [ -f \"$w/hold\" ]; do sleep 0.05; done\n"
                "  cat \"$w/upgrade.json\" ;;\n"
                "model)\n"
                "  [ -f \"$4/name.txt\" ] || { printf '{\"projection\":1,\"engine\":\"q\",\"root\":\"r\","
                "\"project\":{}}'; exit 0; }\n"
                "  printf '{\"projection\":1,\"engine\":\"q\",\"root\":\"r\",\"project\":{\"name\":\"%s\"}}' "
                "\"$(cat \"$4/name.txt\")\" ;;\n"
                "*) exit 2 ;;\n"
                "esac\n");
        fs::permissions(work() / "bin" / "quorrel", fs::perms::owner_all);
        // A version remembered from an earlier test in the same process would otherwise be used
        // instead of this script's 0.30.0.
        governance::forget_engine_versions();
        // The script prints this file on every `upgrade`, so it must exist before the first
        // import; by default nothing is behind.
        report(false);
        shell_.set_context(app::context::build_app_context(app::context::embedded_assets()));
        EXPECT_TRUE(shell_.create_window({.label = "main"}));
    }
    void report(bool behind) {
        write_file(work() / "upgrade.json",
                   std::string(R"({"projection":"upgrade/1","behind":)") + (behind ? "true" : "false") + "}");
    }
    // Returns at once without waiting for the answer. The reply is shared with the call, so a test
    // can look at it with now() while the command is still running, or block on wait().
    std::shared_ptr<tarnwick::testing::KeptReply> send(std::string cmd, json args) {
        auto reply = std::make_shared<tarnwick::testing::KeptReply>();
        EXPECT_TRUE(app::dispatch_command(
            app_, app::CommandCall(shell::Invocation{std::move(cmd), "main", std::move(args), reply})));
        return reply;
    }
    // The script adds its line before it looks at the hold, so any text here means that an
    // `upgrade` has been entered.
    std::string upgrades() const { return read_file(work() / "upgrades.txt"); }
};

TEST_F(GovernanceImport, AnUpgradeUnderWayHoldsNoOtherProjectWorkAndASecondImportIsAlreadyOpen) {
    const fs::path root = git_repository("gov");
    write_file(root / "name.txt", "Shop");
    report(true);
    // The hold has to be in place before the import is sent, or the upgrade could finish before
    // the other commands are tried.
    write_file(work() / "hold", "");
    auto importing = send("project_import_apply", {{"root", root.string()}});
    // From here on the import is known to be inside the script, which makes the answers below
    // overlap with it.
    ASSERT_TRUE(tarnwick::testing::wait_until([&] { return !upgrades().empty(); }));
    // Meanwhile the list answers, and so does work that takes the registry's lock.
    EXPECT_TRUE(tarnwick::testing::answer_value(send("projects_list", json::object())->wait()).is_array());
    // No project has this id, so the claim answers null; what matters is that it answers at all
    // during the upgrade.
    EXPECT_EQ(send("project_bootstrap_claim", {{"id", "nobody"}, {"agentProfileId", "p"}})->wait().json_text,
              "null");
    // Checked after the other answers came in, which proves that they did not have to wait for the
    // import.
    EXPECT_FALSE(importing->now().has_value());
    fs::remove(work() / "hold");
    // The script sees the removal within about 0.05 seconds; the long limit leaves room for the
    // steps that follow the upgrade.
    auto first = tarnwick::testing::answer_value(importing->wait(std::chrono::seconds(60)));
    EXPECT_EQ(first["adapted"], true);
    EXPECT_EQ(first["opened"], "created");
    EXPECT_EQ(first["project"]["name"], "Shop");
    // Searched for within the log, since the script records each `upgrade` call and this need not
    // be the only one.
    EXPECT_NE(upgrades().find("upgrade --write --yes -d " + root.string()), std::string::npos);

    // With nothing behind, the second import adapts nothing, finds the folder already registered
    // and answers with the first project's id instead of making a new one.
    report(false);
    auto second =
        tarnwick::testing::answer_value(send("project_import_apply", {{"root", root.string()}})->wait());
    EXPECT_EQ(second["adapted"], false);
    EXPECT_EQ(second["opened"], "alreadyOpen");
    EXPECT_EQ(second["project"]["id"], first["project"]["id"]);
}

// The folder has no name.txt, so the script answers a model whose project is empty. The import is
// then refused before the project file is written, and the list stays empty.
TEST_F(GovernanceImport, AModelWithoutAProjectNameRegistersNothing) {
    const fs::path root = git_repository("nameless");
    auto refused =
        tarnwick::testing::answer_error(send("project_import_apply", {{"root", root.string()}})->wait());
    EXPECT_EQ(refused["kind"], "engineFailed");
    EXPECT_EQ(refused["message"], "the quorrel engine failed: el modelo de " + root.string() +
                                      " no declara nombre de proyecto, y no se inventa uno");
    EXPECT_FALSE(fs::exists(project_file_path(root)));
    EXPECT_TRUE(tarnwick::testing::answer_value(send("projects_list", json::object())->wait()).empty());
}

}  // namespace
}  // namespace tarnwick::projects
