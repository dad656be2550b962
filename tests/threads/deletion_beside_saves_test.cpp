// A thread deleted while two windows keep editing and saving one of its files, in the real program:
// the windows hear of the deletion, their saves into the folder going away are refused with a reason
// that names it, nothing comes back into that folder, and the deletion ends whole.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "git/git_fixture.h"
#include "support/log_test_support.h"
#include "support/served_program.h"
#include "support/window_stream.h"

namespace tarnwick::threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::ServedProgram;
using tarnwick::testing::WindowStream;
using ::testing::HasSubstr;

class DeletionBesideSaves : public tarnwick::testing::GitTest {};

TEST_F(DeletionBesideSaves, SavesIntoTheThreadBeingDeletedAreRefusedAndNothingComesBack) {
    ScopedEnv home("HOME", (root() / "home").string());
    ScopedEnv quorrel("QUORREL_HOME", (root() / "quorrel").string());
    const fs::path app = root() / "home" / "src" / "app";
    tarnwick::testing::init_repo(app);
    // Many files, so the removal takes a while beside the saves.
    for (int n = 0; n < 2000; ++n) tarnwick::testing::write_file(app / "data" / std::to_string(n), "x\n");
    tarnwick::testing::write_file(app / "f.txt", "start\n");
    tarnwick::testing::git_ok(app, {"add", "data", "f.txt"});
    tarnwick::testing::git_ok(app, {"commit", "-q", "-m", "data"});

    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");
    WindowStream stream(program.port(), program.token(), "main");
    ASSERT_TRUE(stream.wait_ready());
    auto [created, record] =
        program.invoke("thread_create", {{"name", "Raced"},
                                         {"description", ""},
                                         {"agentProfileId", "claude"},
                                         {"repos", json::array({json::array({app.string(), "governed"})})}});
    ASSERT_TRUE(created) << record.dump();
    const std::string id = record["id"];
    const fs::path worktree = record["roots"][0]["worktree"].get<std::string>();

    // Two windows, each with f.txt open, editing and saving it until the deletion has ended.
    std::atomic<bool> ended{false};
    struct Saves {
        int saved = 0;
        std::vector<std::string> refused;
    };
    std::vector<Saves> saves(2);
    std::vector<std::jthread> windows;
    std::atomic<int> opened{0};
    for (int w = 0; w < 2; ++w)
        windows.emplace_back([&, w] {
            const std::string label = w == 0 ? "main" : "second";
            auto [ok, view] = program.invoke_from(
                label, "doc_open", {{"threadId", id}, {"root", worktree.string()}, {"path", "f.txt"}});
            ++opened;
            if (!ok) {
                saves[w].refused.push_back("doc_open: " + view.dump());
                return;
            }
            const auto doc = view["id"];
            while (!ended) {
                auto [snapped, snapshot] = program.invoke_from(label, "doc_snapshot", {{"doc", doc}});
                if (!snapped) break;
                program.invoke_from(label, "doc_edit",
                                    {{"doc", doc},
                                     {"baseVersion", snapshot.value("version", 0)},
                                     {"changes", {{{"from", 0}, {"to", 0}, {"insert", label + "\n"}}}}});
                auto [done, answer] =
                    program.invoke_from(label, "doc_save", {{"doc", doc}, {"reason", "explicit"}});
                if (done)
                    ++saves[w].saved;
                else
                    saves[w].refused.push_back(answer.dump());
            }
        });
    // The windows save before the deletion begins.
    ASSERT_TRUE(
        tarnwick::testing::wait_until([&] { return opened == 2 && saves[0].saved + saves[1].saved > 0; }));

    auto [asked, answer] =
        program.invoke("thread_delete", {{"id", id}, {"confirmDirty", true}, {"confirmUnmerged", true}});
    ASSERT_TRUE(asked) << answer.dump();
    const auto finished = stream.wait_events("thread_delete_finished", 1);
    ended = true;
    windows.clear();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].value("ok", false), true) << finished[0].dump();
    EXPECT_TRUE(finished[0].value("leftBehind", json::array()).empty()) << finished[0].dump();

    // Nothing came back into the folder, and no listing shows the thread.
    EXPECT_FALSE(fs::exists(worktree));
    auto [listed, threads] = program.invoke("threads_list", json::object());
    ASSERT_TRUE(listed) << threads.dump();
    for (const auto& thread : threads) EXPECT_NE(thread.value("id", ""), id) << thread.dump();

    // The windows were told by an event, and the saves in between were refused with the reason.
    bool told = false;
    for (const auto& changed : stream.wait_events("catalog_changed", 1))
        for (const auto& each : changed.value("threadIds", json::array())) told = told || each == id;
    EXPECT_TRUE(told);
    std::vector<std::string> reasons;
    for (const auto& each : saves)
        for (const auto& refusal : each.refused)
            if (refusal.find("is being deleted") != std::string::npos) reasons.push_back(refusal);
    ASSERT_FALSE(reasons.empty()) << "no save was refused for the deletion";
    EXPECT_THAT(reasons.front(), HasSubstr("the thread 'Raced' is being deleted"));
}

}  // namespace
}  // namespace tarnwick::threads
