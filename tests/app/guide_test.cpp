/*
 * Checks that the guide's path is built from the resource folder when there is one, else from the
 * program's folder. The first test calls the path function with made-up folders, the second sends
 * the command through the dispatcher, and the third follows the path of the built program to a
 * real file and compares it with the source.
 */
#include "app/guide.h"

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/dispatch.h"
#include "shell/http/loopback_shell.h"
#include "shell/shell.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

TEST(Guide, PathFromTheResourceFolderElseTheProgramFolder) {
    using app::guide_path_text;
    // The backslashes come out as forward slashes, and the second folder is ignored because the
    // first is present.
    EXPECT_EQ(guide_path_text(fs::path("C:\\Apps\\Workbench"), fs::path("/ignored")),
              "C:/Apps/Workbench/tarnwick.md");
    EXPECT_EQ(guide_path_text(fs::path("/opt/tarnwick/share"), std::nullopt),
              "/opt/tarnwick/share/tarnwick.md");
    EXPECT_EQ(guide_path_text(std::nullopt, fs::path("/usr/local/bin")), "/usr/local/bin/tarnwick.md");
    // The byte 0xFF is not valid UTF-8, so it becomes U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(guide_path_text(std::nullopt, fs::path("/x\xff")), "/x\xEF\xBF\xBD/tarnwick.md");
    EXPECT_EQ(guide_path_text(std::nullopt, std::nullopt), std::nullopt);
}

class NoReply final : public shell::ReplySink {
public:
    // The prefix lets one string tell success from failure, so comparing `answer` checks both the
    // outcome and the text.
    void resolve(std::string text) override { answer = "ok " + text; }
    void reject(std::string text) override { answer = "error " + text; }
    std::string answer;
};

TEST(Guide, CommandAnswersBesideTheProgramWhetherOrNotTheFileIsThere) {
    shell::http::LoopbackShell loopback;  // knows no resource folder
    app::AppState state;
    app::Runtime runtime{app::Runtime::Options{.workers = 1, .blocking = 1}};
    app::App app{loopback, runtime, state, {}};
    auto reply = std::make_shared<NoReply>();
    ASSERT_TRUE(app::dispatch_command(
        app, app::CommandCall(shell::Invocation{"tarnwick_guide", "main", nlohmann::json::object(), reply})));
    const auto dir = app::program_dir();
    ASSERT_TRUE(dir);
    // The reply is JSON text, so the expected path is dumped too, which adds the quotes and
    // escapes.
    EXPECT_EQ(reply->answer, "ok " + nlohmann::json((*dir / "tarnwick.md").string()).dump());
}

// The path the built program answers (it is not installed, so beside it) names the guide: a
// Markdown file, the one in the sources.
TEST(Guide, TheBuiltProgramsPathNamesTheShippedGuide) {
    const fs::path program = fs::path(TARNWICK_BINARY_DIR) / "programs" / "tarnwick";
    const auto path = app::guide_path_text(shell::installed_resource_dir(program), program.parent_path());
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (program.parent_path() / "tarnwick.md").string());
    ASSERT_TRUE(fs::is_regular_file(*path)) << *path;
    EXPECT_TRUE(fs::path(*path).extension() == ".md");
    const std::string guide = read_file(*path);
    EXPECT_TRUE(guide.starts_with("# ")) << guide.substr(0, 80);
    // Comparing the whole text catches a stale copy beside the program.
    EXPECT_EQ(guide, read_file(fs::path(TARNWICK_SOURCE_DIR) / "resources" / "tarnwick.md"));
    for (const auto* named : {"TARNWICK_THREAD", ".agent/waiting", "ask_question", "no_development",
                              "list_tasks", "start_conversation", "plugin_request"})
        EXPECT_NE(guide.find(named), std::string::npos) << named;
}

}  // namespace
}  // namespace tarnwick::testing
