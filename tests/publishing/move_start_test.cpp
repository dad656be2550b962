// The start of a move through the dispatcher: the contract asked of the test's own HTTPS server, gh
// a stand-in first on PATH, and the project registry free while the server is slow.
#include "publishing/move_start.h"
#include "publishing/move_walk.h"

#include <sys/stat.h>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "git/git_fixture.h"
#include "projects/state_store.h"
#include "publishing/stellwort_peer.h"
#include "publishing/support.h"
#include "support/dispatcher.h"
#include "support/gh_stand_in.h"
#include "support/quorrel_stand_in.h"

namespace tarnwick::publishing {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// The stand-ins and the server, there before the application is made and after it is gone.
class MoveStartPeers : public tarnwick::testing::GitTest {
protected:
    MoveStartPeers() : certificate_(root()), server_(certificate_.cert(), certificate_.key()) {}

    fs::path repo = work() / "gov";
    tarnwick::testing::QuorrelStandIn tool_{root() / "quorrel-answers"};
    tarnwick::testing::ScopedEnv path_{
        "PATH", (root() / "bin").string() + ":" +
                    tarnwick::testing::QuorrelStandIn::stand_in_folder().string() + ":/usr/bin:/bin"};
    installer::release_testing::TrustedCertificate certificate_;
    peer::StellwortPeer server_;
    std::atomic<bool> contract_asked_{false}, contract_released_{false};
};

class MoveStart : public tarnwick::testing::Dispatching<MoveStartPeers> {
protected:
    MoveStart() {
        tool_.put("model.out", support::governance_model("https://github.com/o/gov.git", "main"));
        tarnwick::testing::init_repo(repo);
        write_file(repo / "project-model.yaml", "name: G\n");
        EXPECT_TRUE(projects::save_project_state(projects::MachineState{.id = "g", .root = repo.string()}));
        // gh records its arguments and is signed in.
        fs::create_directories(root() / "bin");
        tarnwick::testing::write_gh_stand_in(
            root() / "bin", "printf '%s\\n' \"$*\" >> '" + (root() / "gh-calls").string() + "'\n");
        server_.intercept([this](const httplib::Request& request, std::size_t) -> std::optional<peer::Reply> {
            if (request.path != "/contract") return std::nullopt;
            contract_asked_ = true;
            for (int i = 0; i < 6000 && !contract_released_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return peer::Reply{200, "openapi: 3.1.0\ninfo:\n  title: stellwort\n  version: 3.4.0\n"};
        });
    }
    std::string gh_calls() { return read_file(root() / "gh-calls"); }
    static bool no_move_running() {
        return support::within(120, [] { return running_moves() == 0; });
    }
    ~MoveStart() override { EXPECT_TRUE(no_move_running()); }
};

TEST_F(MoveStart, ProjectCommandsAnswerWhileTheServerIsSlow) {
    auto move = std::async(std::launch::async, [&] {
        return answer("stellwort_move_start",
                      {{"projectId", "g"}, {"stellwortUrl", " " + server_.url() + "/ "}});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!contract_asked_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(contract_asked_);
    // The move waits on the server and holds no lock of the registry meanwhile.
    EXPECT_TRUE(answer("projects_list", json::object()).ok);
    EXPECT_FALSE(contract_released_);
    contract_released_ = true;
    const auto started = move.get();
    // Its checks passed: the contract is new enough and gh is signed in; the move is under way.
    const auto handle = tarnwick::testing::answer_value(started);
    EXPECT_EQ(handle["root"], repo.string());
    EXPECT_EQ(handle["operationId"].get<std::string>().size(), 36u);
    EXPECT_TRUE(gh_calls().starts_with("auth status --hostname github.com\n"));
    EXPECT_EQ(server_.seen().front().authorization, "");
    // Its walk ends and sets the root free again.
    EXPECT_TRUE(no_move_running());
    EXPECT_TRUE(answer("stellwort_move_start", {{"projectId", "g"}, {"stellwortUrl", server_.url()}}).ok);
}

TEST_F(MoveStart, AnAddressThatIsNotHttpsIsRefusedBeforeAnythingIsSent) {
    contract_released_ = true;
    for (const std::string url : {"http://127.0.0.1:1", "ftp://server", "server"}) {
        auto refused = tarnwick::testing::answer_error(
            answer("stellwort_move_start", {{"projectId", "g"}, {"stellwortUrl", url}}));
        EXPECT_EQ(refused["kind"], "stellwortMoveServerUnavailable") << url;
        EXPECT_EQ(refused["message"],
                  "the server at the given address does not serve a usable contract: the address is not an "
                  "https address");
    }
    EXPECT_EQ(tarnwick::testing::answer_error(
                  answer("stellwort_move_start", {{"projectId", "g"}, {"stellwortUrl", "  "}}))["kind"],
              "stellwortMoveServerUnconfigured");
    EXPECT_TRUE(server_.seen().empty());
    EXPECT_FALSE(fs::exists(root() / "gh-calls"));
    EXPECT_EQ(
        tarnwick::testing::answer_error(answer(
            "stellwort_move_start", {{"projectId", "nobody"}, {"stellwortUrl", server_.url()}}))["kind"],
        "projectMissing");
    // A root that already declares stellwort asks nothing either.
    write_file(repo / "topology.yaml", "residence: stellwort\n");
    EXPECT_EQ(tarnwick::testing::answer_error(answer(
                  "stellwort_move_start", {{"projectId", "g"}, {"stellwortUrl", server_.url()}}))["kind"],
              "stellwortMoveAlreadyStellwort");
    EXPECT_TRUE(server_.seen().empty());
}

}  // namespace
}  // namespace tarnwick::publishing
