// A FIFO an agent leaves in a worktree, opened by the page from the real program: every open answers
// an error naming the file, the other commands go on answering meanwhile, the tree lists it as a FIFO,
// and SIGTERM still ends the program.
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/served_program.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

constexpr int kOpensAtOnce = 32;
// Only for liveness: a program that hangs fails here instead of holding the suite.
constexpr auto kLiveness = std::chrono::seconds(90);

class SpecialFilesProgram : public TempHome {
protected:
    SpecialFilesProgram() {
        worktree_ = home() / "src" / "work";
        fs::create_directories(worktree_);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "fifo";
        thread.agent_profile_id = "claude";
        thread.created_at = "2026-01-01T00:00:00Z";
        thread.roots.push_back({worktree_.string(), worktree_.string(), threads::Role::governed});
        EXPECT_TRUE(threads::write_thread_record(quorrel_home() / "threads", thread.id, thread));
        for (int n = 0; n < kOpensAtOnce; ++n)
            EXPECT_EQ(::mkfifo((worktree_ / fifo_name(n)).c_str(), 0600), 0);
    }
    static std::string fifo_name(int n) { return "build-" + std::to_string(n) + ".log"; }
    // The call, again when its connection never got through: 33 at once overrun the listen queue of
    // the loopback server, and a refused connection carried no request.
    static std::pair<bool, json> call(ServedProgram& program, const std::string& cmd, const json& args) {
        for (int tries = 0;; ++tries) {
            auto answer = program.invoke(cmd, args);
            if (answer.second != json("no answer") || tries == 5) return answer;
        }
    }

    fs::path worktree_;
};

TEST_F(SpecialFilesProgram, FifoOpensAnswerAnErrorAndNeitherTheOtherCommandsNorSigtermWait) {
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");

    std::vector<std::future<std::pair<bool, json>>> opens;
    for (int n = 0; n < kOpensAtOnce; ++n)
        opens.push_back(std::async(std::launch::async, [&program, this, n] {
            return call(program, "doc_open",
                        {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", fifo_name(n)}});
        }));
    auto listed =
        std::async(std::launch::async, [&program] { return call(program, "projects_list", json::object()); });
    ASSERT_EQ(listed.wait_for(kLiveness), std::future_status::ready) << "projects_list never answered";
    EXPECT_TRUE(listed.get().first);

    for (int n = 0; n < kOpensAtOnce; ++n) {
        ASSERT_EQ(opens[n].wait_for(kLiveness), std::future_status::ready) << "doc_open never answered";
        auto [ok, answer] = opens[n].get();
        EXPECT_FALSE(ok) << answer.dump();
        const std::string message = answer.contains("error") ? answer["error"].value("message", "") : "";
        EXPECT_NE(message.find(fifo_name(n)), std::string::npos) << answer.dump();
        EXPECT_NE(message.find("it is a FIFO, not a regular file"), std::string::npos) << message;
    }

    // The tree lists each as what it is.
    auto [listed_ok, entries] =
        call(program, "fs_list", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", ""}});
    ASSERT_TRUE(listed_ok) << entries.dump();
    ASSERT_EQ(entries.size(), std::size_t{kOpensAtOnce}) << entries.dump();
    for (const auto& entry : entries) EXPECT_EQ(entry.value("special", ""), "fifo") << entry.dump();

    EXPECT_TRUE(program.stop_within(SIGTERM, kLiveness)) << "SIGTERM did not end the program";
}

TEST_F(SpecialFilesProgram, SigtermEndsTheProgramWhileOpensWaitOnFifos) {
    // Whatever still waits on a special file when the signal comes, the program ends.
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");
    std::vector<std::future<std::pair<bool, json>>> opens;
    for (int n = 0; n < kOpensAtOnce; ++n)
        opens.push_back(std::async(std::launch::async, [&program, this, n] {
            return call(program, "doc_ui_mode",
                        {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", fifo_name(n)}});
        }));
    // The answer of one command after them: the opens have reached the program.
    auto listed =
        std::async(std::launch::async, [&program] { return call(program, "projects_list", json::object()); });
    ASSERT_EQ(listed.wait_for(kLiveness), std::future_status::ready) << "projects_list never answered";
    EXPECT_TRUE(program.stop_within(SIGTERM, kLiveness)) << "SIGTERM did not end the program";
    for (auto& open : opens) EXPECT_EQ(open.wait_for(kLiveness), std::future_status::ready);
}

}  // namespace
}  // namespace tarnwick::testing
