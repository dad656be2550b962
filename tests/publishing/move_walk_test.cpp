// A whole move to the coordination server through the dispatcher: the test's own HTTPS server that
// knows tokens by their digest, a governance repository with a bare origin, gh a stand-in that keeps
// a forge in a file (and commits merged job files to the bare origin), and the events as a page
// reads them from the loopback shell's event stream.
#include "publishing/move_walk.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/digest.h"
#include "core/shared_ops.h"
#include "git/git_fixture.h"
#include "machine/preferences.h"
#include "projects/state_store.h"
#include "publishing/stellwort_peer.h"
#include "publishing/support.h"
#include "publishing/workflow.h"
#include "support/build_paths.h"
#include "support/quorrel_stand_in.h"
#include "support/window_stream.h"

namespace tarnwick::publishing {
namespace {
namespace walk_suite {

using nlohmann::json;
using nlohmann::ordered_json;
using tarnwick::testing::git_ok;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using Frames = tarnwick::testing::WindowStream::Frames;

// The project model names this GitHub address, while the clone's own origin is a bare folder on
// disk. Expected texts therefore speak of o/gov, though the fixture pushes to and clones from that
// folder.
constexpr std::string_view kRemote = "https://github.com/o/gov.git";

using support::within;

// The mask drops the file type bits, so a result compares directly with 0600 or 0700. A failed
// stat is recorded without ending the test, and the zeroed struct then gives mode 0, which matches
// no expected mode.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// A step event without the move's stamp.
std::string shown(const std::pair<std::string, ordered_json>& event) {
    // Works on a copy, because events_of still compares the stamp of the original. The stamp
    // changes from run to run and would spoil exact comparison. ordered_json keeps the members as
    // they were sent, so the expected strings also fix their order: a closing event becomes
    // finished {"outcome":"moved"}.
    ordered_json rest = event.second;
    for (const char* member : {"root", "operationId", "startedAt"}) rest.erase(member);
    return (event.first == "stellwort_move_finished" ? "finished " : "") + rest.dump();
}

// Everything a move touches lives in this fixture: environment, certificate, server, shell, event
// stream and table of known tokens. A test calls governance first, then walk, which starts the
// move through the dispatcher and collects its events. The move runs on after the start is
// answered, so results are read only once its closing event has come.
class MoveWalk : public tarnwick::testing::GitTest {
protected:
    MoveWalk()
        : certificate_(root()),
          server_(certificate_.cert(), certificate_.key()),
          stream_(served_.shell.port(), served_.shell.token(), "main") {
        // The stream joins as window main. Waiting until the shell lists that label keeps a test
        // from starting a move before anything listens for its events.
        EXPECT_TRUE(
            within(20, [&] { return std::ranges::count(served_.shell.window_labels(), "main") > 0; }));
        forge_ = support::forge_with_readme();
        // FORGE_STATE points at this file. forge_ is only the starting state; what gh changes
        // later is read back from the file by forge().
        write_file(root() / "forge.json", forge_.dump());
        // The client token is the installation's own and the server knows it.
        write_file(data_dir() / "stellwort-client.token", "tok-client\n");
        knows("tok-client", "p-7", "client");
        // Installed in the constructor body, when known_ and its lock exist. A request for which
        // answer returns nullopt is left to the peer itself, which is how the document
        // registrations of the history step get their replies.
        server_.intercept([this](const httplib::Request& request, std::size_t) { return answer(request); });
    }
    ~MoveWalk() override {
        // The body of this destructor runs before the members and the base are torn down. A move
        // still running then would lose its environment, its server and its folders, so the
        // fixture first waits for the count to reach zero.
        EXPECT_TRUE(within(120, [] { return running_moves() == 0; }));
    }

    // Stores the digest and never the token, in the same form as POST /tokens does, so tokens
    // issued by hand and tokens registered by a move are looked up alike. A second call for one
    // token replaces its principal and scope. The lock is needed because the server answers on
    // threads of its own.
    void knows(const std::string& token, const std::string& principal, const std::string& scope) {
        std::lock_guard guard(known_lock_);
        known_[app::sha256_hex(token)] = {principal, scope};
    }
    // Replies to the contract, principal and token requests from known_. The lock is held for the
    // whole request, so a lookup and the registration that follows it cannot be split by another
    // request.
    std::optional<peer::Reply> answer(const httplib::Request& request) {
        std::lock_guard guard(known_lock_);
        // Answered before the caller is looked up, so it needs no token. The version in it decides
        // whether a move registers tokens itself: with 3.4.0 it does, with 3.3.0 it leaves them to
        // an operator.
        if (request.path == "/contract")
            return peer::Reply{200,
                               "openapi: 3.1.0\ninfo:\n  title: stellwort\n  version: " + contract_ + "\n"};
        const std::string bearer = request.get_header_value("Authorization");
        // Seven is the length of "Bearer ". The minimum keeps substr within range when the header
        // is shorter or absent, where a plain substr(7) would throw std::out_of_range.
        const auto caller =
            known_.find(app::sha256_hex(bearer.substr(std::min<std::size_t>(7, bearer.size()))));
        if (request.path == "/principal") {
            if (caller == known_.end()) return peer::Reply{401, peer::problem(401, "unauthorized")};
            return peer::Reply{200, json{{"principalId", caller->second.first},
                                         {"clientId", "c-7"},
                                         {"scope", caller->second.second}}
                                        .dump()};
        }
        if (request.path == "/tokens" && request.method == "POST") {
            if (caller == known_.end()) return peer::Reply{401, peer::problem(401, "unauthorized")};
            const auto body = json::parse(request.body);
            const std::string hash = body["sha256"];
            // Must be read before the assignment below, which would make contains true every time.
            // A digest seen for the first time answers 201, a repeated one 200.
            const int status = known_.contains(hash) ? 200 : 201;
            known_[hash] = {body["principalId"], body["scope"]};
            return peer::Reply{status, json{{"tokenId", "t-" + hash.substr(0, 6)},
                                            {"clientId", "c-7"},
                                            {"principalId", body["principalId"]},
                                            {"scope", body["scope"]},
                                            {"createdAt", "2026-01-01T00:00:00Z"}}
                                           .dump()};
        }
        return std::nullopt;
    }

    // A governance repository `name` with a bare origin whose main holds one specification.
    fs::path governance(const std::string& name, const std::string& remote = std::string(kRemote),
                        const std::string& branch = "main") {
        // The model answer has one name for the whole fixture, so a test with several repositories
        // walks each one before it creates the next.
        tool_.put("model.out", support::governance_model(remote, branch));
        const fs::path origin = work() / (name + ".git"), repo = work() / name;
        fs::create_directories(work());
        git_ok(work(), {"init", "-q", "--bare", "-b", "main", origin.string()});
        tarnwick::testing::init_repo(repo);
        // Origin is the bare folder and not `remote`, which appears only in the model. `branch` is
        // likewise only what the model claims: the repository itself is pushed to main whatever is
        // passed.
        git_ok(repo, {"remote", "add", "origin", origin.string()});
        write_file(repo / "project-model.yaml", "name: G\n");
        write_file(repo / "specs/auth/SPEC-auth-0007.md", "- **CA-1** one\n");
        commit_and_push(repo, "model");
        // The start command names a project by its identifier, so the project has to be saved
        // under `name` with this root before start is called.
        EXPECT_TRUE(projects::save_project_state(projects::MachineState{.id = name, .root = repo.string()}));
        // Tells on_origin and FORGE_BARE which origin is meant. With several repositories it is
        // the one created last.
        bare_ = origin;
        return repo;
    }
    // The history step reads origin/<branch> in the clone, so the remote-tracking branch has to
    // stand at the pushed commit before a walk begins. Both the push and the fetch name main's
    // origin, the bare folder.
    static void commit_and_push(const fs::path& repo, const std::string& message) {
        git_ok(repo, {"add", "-A"});
        git_ok(repo, {"commit", "-q", "-m", message});
        git_ok(repo, {"push", "-q", "origin", "main"});
        git_ok(repo, {"fetch", "-q", "origin"});
    }
    // Commits files straight onto the bare origin's main, as another person's merge would.
    void on_origin(const std::map<std::string, std::string>& files) {
        // A separate clone makes the commit, so the project's own clone is left behind its origin,
        // as after a colleague's merge. It is removed at the end because a test may call this
        // twice, and git refuses to clone into a folder that is not empty.
        const fs::path clone = work() / "other";
        git_ok(work(), {"clone", "-q", bare_.string(), clone.string()});
        for (const auto& [path, content] : files) write_file(clone / path, content);
        git_ok(clone, {"add", "-A"});
        // The identity is given on the command line because the fresh clone has none configured,
        // and a commit without one can fail.
        git_ok(clone,
               {"-c", "user.name=o", "-c", "user.email=o@example.invalid", "commit", "-q", "-m", "other"});
        git_ok(clone, {"push", "-q", "origin", "main"});
        fs::remove_all(clone);
    }
    // Returns when the command is answered, not when the move ends. An accepted start carries the
    // operationId, root and startedAt that events_of needs; a refused one carries the error kind.
    tarnwick::testing::KeptReply::Answer start(const std::string& project) {
        return tarnwick::testing::dispatch_and_wait(
            served_.app, "stellwort_move_start", "main",
            {{"projectId", project}, {"stellwortUrl", server_.url()}});
    }
    // The events of one move up to its stellwort_move_finished, each shown without its stamp.
    std::vector<std::string> events_of(const json& started) {
        // One stream serves the whole test and may hold the events of an earlier move. Filtering
        // by operationId keeps a second walk from taking the first one's closing event for its
        // own.
        auto mine = [&](const Frames& all) {
            Frames out;
            for (const auto& event : all)
                if (event.second["operationId"] == started["operationId"]) out.push_back(event);
            return out;
        };
        Frames own;
        // A single wait may end before a long move does, so it is repeated up to six times. The
        // result replaces `own` rather than being appended, which keeps events from being doubled.
        // If the closing event never comes, what was collected is returned and the caller's
        // comparison fails.
        for (int round = 0; round < 6; ++round) {
            own = mine(stream_.wait_events_named("stellwort_move_", [&](const Frames& frames) {
                auto found = mine(frames);
                return !found.empty() && found.back().first == "stellwort_move_finished";
            }));
            if (!own.empty() && own.back().first == "stellwort_move_finished") break;
        }
        std::vector<std::string> out;
        for (const auto& event : own) {
            // The stamp is checked here because shown removes it: each event of a move must carry
            // the same root and start time as the answer to the start.
            EXPECT_EQ(event.second["root"], started["root"]);
            EXPECT_EQ(event.second["startedAt"], started["startedAt"]);
            out.push_back(shown(event));
        }
        return out;
    }
    // A refused start is recorded as a failure and gives an empty list, so callers check the list
    // before they use back() or index from its end.
    std::vector<std::string> walk(const std::string& project) {
        const auto answered = start(project);
        EXPECT_TRUE(answered.ok) << answered.json_text;
        if (!answered.ok) return {};
        return events_of(tarnwick::testing::answer_value(answered));
    }
    // The final report of each step, in order.
    static std::vector<std::string> finals(const std::vector<std::string>& events) {
        // Drops just the opening reports. Outcomes ok, waiting and failed stay, and so does the
        // closing line, which never has the outcome started.
        std::vector<std::string> out;
        for (const auto& event : events)
            if (event.find(R"j("outcome":"started")j") == std::string::npos) out.push_back(event);
        return out;
    }
    json forge() const { return json::parse(read_file(root() / "forge.json")); }
    // The gh calls, each as its arguments joined by spaces.
    std::vector<std::string> gh_calls() const {
        std::vector<std::string> out;
        // The state needs a name of its own. A range-for directly over forge()["calls"] would
        // refer into a temporary, which before the C++23 lifetime rule is gone by the time the
        // loop body runs.
        const json state = forge();
        for (const auto& call : state["calls"]) {
            std::string line;
            for (const auto& arg : call["args"]) line += (line.empty() ? "" : " ") + arg.get<std::string>();
            out.push_back(line);
        }
        return out;
    }
    // Token files end with a newline that is not part of the token. Without trimming, the digest
    // would differ from the one the server knows: the file holds "tok-client\n", the table the
    // digest of "tok-client".
    std::string token(const std::string& file) const { return app::trimmed(read_file(data_dir() / file)); }
    std::string hash_of(const std::string& file) const { return app::sha256_hex(token(file)); }

    tarnwick::testing::QuorrelStandIn tool_{root() / "quorrel-answers"};
    tarnwick::testing::ScopedEnv path_{
        "PATH", std::string(TARNWICK_SOURCE_DIR) + "/tests/publishing/stand_ins:" +
                    tarnwick::testing::QuorrelStandIn::stand_in_folder().string() + ":/usr/bin:/bin"};
    tarnwick::testing::ScopedEnv state_{"FORGE_STATE", (root() / "forge.json").string()};
    // Clears a value inherited from the surrounding environment, so that merges go through unless
    // a test asks for a refusal.
    tarnwick::testing::ScopedEnv refuses_{"FORGE_MERGE_REFUSES", std::nullopt};
    // Members are built in the order of declaration, and this order matters: the server takes the
    // certificate's files, the stream takes the shell's port and token, and the environment above
    // is in place before the app starts.
    installer::release_testing::TrustedCertificate certificate_;
    peer::StellwortPeer server_;
    tarnwick::testing::ServedApp served_;
    tarnwick::testing::WindowStream stream_;
    json forge_;
    fs::path bare_;
    std::optional<tarnwick::testing::ScopedEnv> bare_env_;
    // Guards known_, which the test changes while the server's threads read it. It is not
    // recursive, so code that holds it must not call knows.
    std::mutex known_lock_;
    std::map<std::string, std::pair<std::string, std::string>> known_;
    std::string contract_ = "3.4.0";
};

TEST_F(MoveWalk, AWholeMoveEndsMovedWithEveryStepReported) {
    const fs::path repo = governance("gov");
    bare_env_.emplace("FORGE_BARE", bare_.string());
    const auto events = walk("gov");
    // The digests can only be taken after the walk, because the move itself creates the worker and
    // CI tokens. The client token is the one that was there before.
    const std::string worker = hash_of("stellwort-worker.token");
    const std::string ci = hash_of("stellwort-ci/gov.token");
    const std::string topology = (repo / "topology.yaml").string();
    // The whole list is compared, so a step that is missing, repeated or out of place fails the
    // test. The residence changes only after the integration and the preferences, and the
    // verification comes last.
    EXPECT_EQ(
        events,
        (std::vector<std::string>{
            R"j({"step":"identity","outcome":"started"})j",
            R"j({"step":"identity","outcome":"ok","detail":"https://github.com/o/gov.git in the domain gov"})j",
            R"j({"step":"clientToken","outcome":"started"})j",
            R"j({"step":"clientToken","outcome":"ok","detail":"recognized as p-7","scope":"client"})j",
            R"j({"step":"workerToken","outcome":"started"})j",
            R"j({"step":"workerToken","outcome":"ok","detail":"registered as p-7:worker and recognized","scope":"worker"})j",
            R"j({"step":"ciToken","outcome":"started"})j",
            R"j({"step":"ciToken","outcome":"ok","detail":"registered as p-7:ci-gov and recognized","scope":"client"})j",
            R"j({"step":"secret","outcome":"started"})j",
            R"j({"step":"secret","outcome":"ok","detail":"STELLWORT_TOKEN set on o/gov"})j",
            R"j({"step":"variable","outcome":"started"})j",
            R"j({"step":"variable","outcome":"ok","detail":"STELLWORT_URL set on o/gov"})j",
            R"j({"step":"history","outcome":"started"})j",
            R"j({"step":"document","outcome":"started","path":"specs/auth/SPEC-auth-0007.md"})j",
            R"j({"step":"document","outcome":"ok","path":"specs/auth/SPEC-auth-0007.md","detail":"created, 1 versions registered"})j",
            R"j({"step":"history","outcome":"ok","detail":"1 documents on the server"})j",
            R"j({"step":"job","outcome":"started","path":".github/workflows/stellwort-publish.yml"})j",
            R"j({"step":"job","outcome":"ok","path":".github/workflows/stellwort-publish.yml","detail":"built"})j",
            R"j({"step":"job","outcome":"started","path":".github/stellwort/publish.py"})j",
            R"j({"step":"job","outcome":"ok","path":".github/stellwort/publish.py","detail":"built"})j",
            R"j({"step":"integration","outcome":"started"})j",
            R"j({"step":"integration","outcome":"ok","detail":"integrated by https://github.com/o/gov/pull/1"})j",
            R"j({"step":"preferences","outcome":"started"})j",
            R"j({"step":"preferences","outcome":"ok","detail":"the address, the token paths and the domain are saved"})j",
            R"j({"step":"residence","outcome":"started"})j",
            R"j({"step":"residence","outcome":"ok","detail":")j" + topology + R"j( says stellwort"})j",
            R"j({"step":"verify","outcome":"started"})j",
            R"j({"step":"verify","outcome":"ok","detail":"the three checks hold"})j",
            R"j(finished {"outcome":"moved"})j"}));
    // gh: signed in, then the secret (the CI token on standard input only), the variable, the job.
    const auto calls = forge()["calls"];
    // Both lists come from the same log, so lines[1] and calls[1] are the same call. The size is
    // asserted first because the indexes below would otherwise run past the end.
    const auto lines = gh_calls();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "auth status --hostname github.com");
    EXPECT_EQ(lines[1], "secret set STELLWORT_TOKEN --repo o/gov");
    EXPECT_EQ(calls[1]["stdin"], token("stellwort-ci/gov.token"));
    EXPECT_EQ(lines[2], "variable set STELLWORT_URL --repo o/gov --body " + server_.url());
    // The address is no secret and travels as an argument, so nothing is sent on standard input.
    EXPECT_TRUE(calls[2]["stdin"].is_null());
    EXPECT_EQ(lines.back(), "api -X PUT repos/o/gov/pulls/1/merge -f merge_method=merge");
    // Other processes on the machine can read a command line, so the token must not appear in the
    // arguments of a single call, not just of the one that sets the secret.
    for (const auto& line : lines)
        EXPECT_EQ(line.find(token("stellwort-ci/gov.token")), std::string::npos) << line;
    // The registrations carried digests, never tokens.
    std::vector<json> registered;
    for (const auto& seen : server_.seen())
        if (seen.target == "/tokens") registered.push_back(json::parse(seen.body));
    ASSERT_EQ(registered.size(), 2u);
    // Equality covers the whole object, so an additional member, such as the token itself, would
    // fail here. The order of members in the request does not matter to this comparison. The
    // worker is registered before the CI principal.
    EXPECT_EQ(registered[0], (json{{"scope", "worker"}, {"principalId", "p-7:worker"}, {"sha256", worker}}));
    EXPECT_EQ(registered[1], (json{{"scope", "client"}, {"principalId", "p-7:ci-gov"}, {"sha256", ci}}));
    // The files the move made hold credentials.
    EXPECT_EQ(mode_of(data_dir() / "stellwort-worker.token"), 0600u);
    EXPECT_EQ(mode_of(data_dir() / "stellwort-ci/gov.token"), 0600u);
    // The folder is closed to others as well as the file in it, so even the names of the CI token
    // files cannot be listed.
    EXPECT_EQ(mode_of(data_dir() / "stellwort-ci"), 0700u);
    EXPECT_EQ(read_file(repo / "topology.yaml"), "residence: stellwort\n");
    const auto preferences = machine::load_preferences();
    EXPECT_EQ(preferences.stellwort_url, server_.url());
    EXPECT_EQ(preferences.stellwort_domains, std::vector<std::string>{"gov"});
    EXPECT_EQ(preferences.stellwort_token_path, (data_dir() / "stellwort-worker.token").string());
    EXPECT_EQ(preferences.stellwort_client_token_path, (data_dir() / "stellwort-client.token").string());
    // Moved: the gesture has nothing left to do over this root.
    EXPECT_EQ(tarnwick::testing::answer_error(start("gov"))["kind"], "stellwortMoveAlreadyStellwort");
}

TEST_F(MoveWalk, TokensTheServerDoesNotKnowWaitForAnOperatorAndTheMoveResumes) {
    governance("gov");
    bare_env_.emplace("FORGE_BARE", bare_.string());
    {
        // Forgets the client token that the constructor registered. With no known caller, the
        // server answers 401 to both the identity question and a registration.
        std::lock_guard guard(known_lock_);
        known_.clear();
    }
    auto events = finals(walk("gov"));
    // The worker and CI files exist although the move ended waiting: the tokens are made first,
    // and their digests are what the operator is given. Each waiting report shows the digest
    // twice, within the command and as a member of its own.
    const std::string client = hash_of("stellwort-client.token"), worker = hash_of("stellwort-worker.token"),
                      ci = hash_of("stellwort-ci/gov.token");
    EXPECT_EQ(
        events,
        (std::vector<std::string>{
            R"j({"step":"identity","outcome":"ok","detail":"https://github.com/o/gov.git in the domain gov"})j",
            R"j({"step":"clientToken","outcome":"waiting","detail":"stellwort-ops token-issue <client> client <principal> )j" +
                client + R"j(","sha256":")j" + client + R"j(","scope":"client"})j",
            R"j({"step":"workerToken","outcome":"waiting","detail":"stellwort-ops token-issue <client> worker <principal> )j" +
                worker + R"j(","sha256":")j" + worker + R"j(","scope":"worker"})j",
            R"j({"step":"ciToken","outcome":"waiting","detail":"stellwort-ops token-issue <client> client <principal> )j" +
                ci + R"j(","sha256":")j" + ci + R"j(","scope":"client"})j",
            R"j(finished {"outcome":"waiting"})j"}));
    // Without a client principal nothing is registered, and GitHub is not touched.
    for (const auto& seen : server_.seen()) EXPECT_NE(seen.target, "/tokens");
    // The complete list is compared, so neither the secret nor the variable was set while tokens
    // were still unknown to the server.
    EXPECT_EQ(gh_calls(), std::vector<std::string>{"auth status --hostname github.com"});
    // The operator issued the client token: started again, the move registers the other two and ends.
    knows("tok-client", "p-7", "client");
    events = finals(walk("gov"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), R"j(finished {"outcome":"moved"})j");
}

// Three projects are walked in one fixture, so each round has to undo what the last one left in
// the data folder and in the server's table.
TEST_F(MoveWalk, EachTokenCaseEndsTheMoveWhereItShould) {
    struct Case {
        std::string name, contract, remote;
        std::function<void()> arrange;
        std::vector<std::string> last;  // the final reports from workerToken on, then the end
    };
    // One character more than the 64 that a CI principal takes, so the name fails at the nearest
    // value outside the range.
    const std::string long_name(65, 'r');
    const std::vector<Case> cases = {
        {"older contract",
         "3.3.0",
         std::string(kRemote),
         [] {},
         {R"j({"step":"workerToken","outcome":"waiting","detail":"stellwort-ops token-issue <client> worker <principal> WORKER","sha256":"WORKER","scope":"worker"})j",
          R"j({"step":"ciToken","outcome":"waiting","detail":"stellwort-ops token-issue <client> client <principal> CI","sha256":"CI","scope":"client"})j",
          R"j(finished {"outcome":"waiting"})j"}},
        {"worker of scope client",
         "3.4.0",
         std::string(kRemote),
         [this] {
             // A worker token that is already on disk is taken as it is, not replaced. Since the
             // server knows it with scope client, the step fails instead of registering a new one.
             write_file(data_dir() / "stellwort-worker.token", "tok-worker\n");
             knows("tok-worker", "p-7", "client");
         },
         {R"j({"step":"workerToken","outcome":"failed","detail":"this token is of scope client, and this step needs worker","scope":"client"})j",
          R"j(finished {"outcome":"failed","failedStep":"workerToken"})j"}},
        {"long repository name",
         "3.4.0",
         "https://github.com/o/" + long_name + ".git",
         [] {},
         {R"j({"step":"workerToken","outcome":"ok","detail":"registered as p-7:worker and recognized","scope":"worker"})j",
          R"j({"step":"ciToken","outcome":"failed","detail":"the repository name has 65 characters, and a CI principal takes 1 to 64","scope":"client"})j",
          R"j(finished {"outcome":"failed","failedStep":"ciToken"})j"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        contract_ = c.contract;
        // The names gov0, gov1 and gov2 keep the repositories apart within one work folder. The CI
        // token file is still gov.token in each round, because it is named after the domain and
        // not after the project.
        const std::string name = "gov" + std::to_string(index++);
        governance(name, c.remote);
        c.arrange();
        auto events = finals(walk(name));
        for (auto& event : events) {
            for (const auto& [mark, file] :
                 {std::pair<std::string, std::string>{"WORKER", "stellwort-worker.token"},
                  {"CI", "stellwort-ci/gov.token"}}) {
                // A move that fails early may not have made this file, and reading it would then
                // be an error.
                if (!fs::exists(data_dir() / file)) continue;
                const std::string hash = hash_of(file);
                // The digest occurs twice in a waiting report, so one replacement is not enough.
                // The loop ends because neither mark contains a digest.
                for (std::size_t at; (at = event.find(hash)) != std::string::npos;)
                    event.replace(at, hash.size(), mark);
            }
        }
        // Keeps the iterator below from being moved to before the start of a shorter list. Only
        // the tail is compared, as the reports on the identity and the client token are the same
        // in each case.
        ASSERT_GE(events.size(), c.last.size());
        EXPECT_EQ(
            std::vector<std::string>(events.end() - static_cast<std::ptrdiff_t>(c.last.size()), events.end()),
            c.last);
        // Each case starts from tokens the server has not seen.
        fs::remove_all(data_dir() / "stellwort-ci");
        // Without this the third case would find the worker token of scope client left by the
        // second, and would stop at workerToken before the repository name is looked at.
        fs::remove(data_dir() / "stellwort-worker.token");
        std::lock_guard guard(known_lock_);
        known_.clear();
        // Written straight into the table, because knows would lock the mutex that this scope
        // already holds.
        known_[app::sha256_hex("tok-client")] = {"p-7", "client"};
    }
}

TEST_F(MoveWalk, TheJobReachesTheIntegrationBranchOnlyAsComposed) {
    // Composed from the same remote and domain as the move uses, so the bytes equal what the move
    // would propose. A difference in either would turn the first half into the case of other
    // content.
    const auto composed = compose_publication_files({std::string(kRemote), "gov"});
    ASSERT_TRUE(composed);
    std::map<std::string, std::string> job;
    for (const auto& file : *composed) job[file.path] = file.content;

    // Already there byte for byte: no pull request; the untracked copies in the clone are named.
    const fs::path same = governance("same");
    // The project's clone has not fetched this commit. The answer that the files are already in
    // main can therefore not come from the origin/main it had when the walk began.
    on_origin(job);
    // Git refuses a pull that would overwrite untracked files, which is why the report names these
    // copies. It lists the workflow first, so it does not follow the sorted order of this map,
    // where .github/stellwort comes before .github/workflows.
    for (const auto& [path, content] : job) write_file(same / path, content);
    auto events = finals(walk("same"));
    EXPECT_NE(
        std::ranges::find(
            events,
            R"j({"step":"integration","outcome":"ok","detail":"already in main; remove the uncommitted copies before pulling: .github/workflows/stellwort-publish.yml, .github/stellwort/publish.py"})j"),
        events.end());
    EXPECT_EQ(events.back(), R"j(finished {"outcome":"moved"})j");
    for (const auto& line : gh_calls())
        EXPECT_FALSE(line.starts_with("api") || line.starts_with("pr")) << line;

    // Another content there: refused with its path, nothing written on GitHub.
    const fs::path different = governance("different");
    // One file of the two is enough to refuse the integration. The workflow file is absent from
    // this origin, and the report names the one that differs.
    on_origin({{".github/stellwort/publish.py", "print('theirs')\n"}});
    // The log of gh calls runs on through both walks, so the check below starts at the first call
    // of the second.
    const std::size_t before = gh_calls().size();
    events = finals(walk("different"));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(
        events[events.size() - 2],
        R"j({"step":"integration","outcome":"failed","path":".github/stellwort/publish.py","detail":"exists in main with other content"})j");
    EXPECT_EQ(events.back(), R"j(finished {"outcome":"failed","failedStep":"integration"})j");
    const auto after = gh_calls();
    for (std::size_t i = before; i < after.size(); ++i)
        EXPECT_FALSE(after[i].starts_with("api") || after[i].starts_with("pr")) << after[i];
}

// The expected report contains a parenthesis followed by a quote, as in (HTTP 409)", which would
// end a plain raw string. The delimiter j used throughout these strings prevents that.
TEST_F(MoveWalk, AMergeGitHubRefusesWaitsAndAnOpenProposalIsReused) {
    governance("gov");
    bare_env_.emplace("FORGE_BARE", bare_.string());
    tarnwick::testing::ScopedEnv refuses{"FORGE_MERGE_REFUSES", "1"};
    auto events = finals(walk("gov"));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(
        events[events.size() - 2],
        R"j({"step":"integration","outcome":"waiting","detail":"https://github.com/o/gov/pull/1: gh: Pull Request is not mergeable (HTTP 409)"})j");
    EXPECT_EQ(events.back(), R"j(finished {"outcome":"waiting"})j");
    // The residence step comes after the integration. A merge that is still waiting must leave the
    // project where it was, so the file must not exist yet.
    EXPECT_FALSE(fs::exists(work() / "gov" / "topology.yaml"));

    // GitHub merges now: the open proposal is merged, no second one opened.
    ::unsetenv("FORGE_MERGE_REFUSES");
    events = finals(walk("gov"));
    EXPECT_NE(
        std::ranges::find(
            events,
            R"j({"step":"integration","outcome":"ok","detail":"integrated by https://github.com/o/gov/pull/1"})j"),
        events.end());
    EXPECT_EQ(events.back(), R"j(finished {"outcome":"moved"})j");
    // The log covers both walks, so a count of one shows that the second walk merged the proposal
    // of the first.
    EXPECT_EQ(std::ranges::count_if(gh_calls(),
                                    [](const std::string& line) { return line.starts_with("pr create"); }),
              1);
}

TEST_F(MoveWalk, UnsafeValuesAreRefusedBeforeAnythingIsSent) {
    // A branch that begins with a dash could be read by git as an option, and a question mark
    // would start the query of an address. Both values come from the project model.
    const struct {
        std::string name, remote, branch, kind;
    } cases[] = {
        {"dash", std::string(kRemote), "-x", "ioError"},
        {"query", "https://github.com/o/g?v.git", "main", "stellwortMoveForgeNotGithub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        governance(c.name, c.remote, c.branch);
        // The error is the answer to the start itself, so no events are awaited: the move was
        // never begun.
        EXPECT_EQ(tarnwick::testing::answer_error(start(c.name))["kind"], c.kind);
    }
    // Not even the contract was requested, and gh was not asked whether it is signed in, which a
    // normal start causes.
    EXPECT_TRUE(server_.seen().empty());
    EXPECT_TRUE(gh_calls().empty());
}

TEST_F(MoveWalk, ASecondStartWhileAMoveRunsIsBusy) {
    governance("gov");
    bare_env_.emplace("FORGE_BARE", bare_.string());
    const fs::path hold = root() / "hold";
    write_file(hold, "");
    tarnwick::testing::ScopedEnv held{"FORGE_HOLD", hold.string()};
    const auto first = start("gov");
    ASSERT_TRUE(first.ok) << first.json_text;
    EXPECT_TRUE(within(120, [&] { return fs::exists(root() / "hold.reached"); }));
    const auto contracts = [&] {
        return std::ranges::count_if(server_.seen(),
                                     [](const peer::Seen& seen) { return seen.target == "/contract"; });
    };
    const auto asked = contracts();
    const auto busy = tarnwick::testing::answer_error(start("gov"));
    // Found busy before the server or gh is asked anything.
    EXPECT_EQ(contracts(), asked);
    EXPECT_EQ(busy["kind"], "stellwortMoveBusy");
    EXPECT_EQ(busy["message"], "a move to stellwort is already running over " + (work() / "gov").string());
    // Lets the first move continue. Without it the move could not end, and both events_of and the
    // destructor would wait in vain.
    fs::remove(hold);
    // The first move goes on undisturbed to its own end.
    const auto events = finals(events_of(tarnwick::testing::answer_value(first)));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), R"j(finished {"outcome":"moved"})j");
}

TEST_F(MoveWalk, HistoryRegistersTheIntegrationBranchsDocumentsInIdentifierOrder) {
    // Two documents whose folders list them in the other order; the one of the first commit removed.
    const fs::path repo = governance("gov");
    bare_env_.emplace("FORGE_BARE", bare_.string());
    // The document stays in the history of main but is gone from its tip. It must not be
    // registered, since the step takes the documents of the branch as it stands now.
    git_ok(repo, {"rm", "-q", "specs/auth/SPEC-auth-0007.md"});
    // By path, specs/a comes before specs/b; by identifier, SPEC-alpha-0001 comes before
    // SPEC-zeta-0001. The two orders disagree on purpose, so the expected list, which begins with
    // specs/b, can only come from sorting by identifier.
    write_file(repo / "specs/a/SPEC-zeta-0001.md", "- **CA-1** z\n");
    write_file(repo / "specs/b/SPEC-alpha-0001.md", "- **CA-1** a\n");
    commit_and_push(repo, "two");
    std::vector<std::string> documents;
    for (const auto& event : walk("gov"))
        if (event.find(R"j("step":"document")j") != std::string::npos ||
            event.find(R"j("step":"history")j") != std::string::npos)
            documents.push_back(event);
    EXPECT_EQ(
        documents,
        (std::vector<std::string>{
            R"j({"step":"history","outcome":"started"})j",
            R"j({"step":"document","outcome":"started","path":"specs/b/SPEC-alpha-0001.md"})j",
            R"j({"step":"document","outcome":"ok","path":"specs/b/SPEC-alpha-0001.md","detail":"created, 1 versions registered"})j",
            R"j({"step":"document","outcome":"started","path":"specs/a/SPEC-zeta-0001.md"})j",
            R"j({"step":"document","outcome":"ok","path":"specs/a/SPEC-zeta-0001.md","detail":"created, 1 versions registered"})j",
            R"j({"step":"history","outcome":"ok","detail":"2 documents on the server"})j"}));
}

TEST_F(MoveWalk, AnIntegrationBranchTheCloneLacksStopsTheMoveAtHistory) {
    // The model names trunk while only main is ever pushed, so origin/trunk does not exist in the
    // clone.
    governance("gov", std::string(kRemote), "trunk");
    const auto events = finals(walk("gov"));
    ASSERT_GE(events.size(), 3u);
    // The tokens, the secret and the variable ran first.
    EXPECT_EQ(events[events.size() - 3],
              R"j({"step":"variable","outcome":"ok","detail":"STELLWORT_URL set on o/gov"})j");
    EXPECT_EQ(
        events[events.size() - 2],
        R"j({"step":"history","outcome":"failed","detail":"origin/trunk is not in this clone: fetch that branch and press again"})j");
    EXPECT_EQ(events.back(), R"j(finished {"outcome":"failed","failedStep":"history"})j");
}

TEST_F(MoveWalk, AControlCharacterInTheIdentityStopsTheWalkBeforeAnythingOfItIsWritten) {
    const fs::path repo = governance("gov");
    // Each value is stopped by the first step that has to write it. The domain is part of the CI
    // token's file name, so the tab ends the walk at ciToken; the newline in the remote gets as
    // far as the job files.
    const struct {
        std::string remote, domain, end, last;
    } cases[] = {
        {"https://github.com/o/gov\n", "gov", "job",
         "job the identity carries the control character '\\n': nothing written"},
        {std::string(kRemote), "go\tv", "ciToken",
         "ciToken io error: the domain 'go\tv' carries '\\t', which cannot be part of a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // The plan is built by hand and the walk called directly, without the dispatcher, so the
        // values reach the steps unchecked. slug and default_branch are ordinary here, which
        // leaves one bad value for each case.
        const projects::MovePlan plan{.remote = c.remote,
                                      .name = c.domain,
                                      .server_url = server_.url(),
                                      .slug = "o/gov",
                                      .default_branch = "main",
                                      .modern_contract = true};
        std::vector<std::string> finals;
        const auto end =
            walk_stellwort_move(repo, plan, move_walk_services(), [&](const projects::MoveStep& step) {
                // The reports arrive while walk_stellwort_move runs, so the list is complete when
                // it returns. A step without a detail adds an empty text after its name.
                if (step.outcome != "started") finals.push_back(step.step + " " + step.detail.value_or(""));
            });
        EXPECT_EQ(end.outcome, "failed");
        EXPECT_EQ(end.failed_step, c.end);
        ASSERT_FALSE(finals.empty());
        EXPECT_EQ(finals.back(), c.last);
    }
    // Checked after both cases, since they share the repository: neither may leave a job file in
    // it.
    EXPECT_FALSE(fs::exists(repo / ".github"));
}

TEST_F(MoveWalk, PreferencesKeepWhatIsSetAndFillWhatIsBlank) {
    governance("gov");
    bare_env_.emplace("FORGE_BARE", bare_.string());
    // A worker token path of its own (no file there yet), a blank client path, the domain known.
    const fs::path own = root() / "mine" / "worker.token";
    // Set before the walk. The parent folder of the worker path does not exist either, so the move
    // has to create both, and the file still has to end with mode 0600.
    ASSERT_TRUE(machine::update_preferences([&](machine::Preferences& p) {
        p.stellwort_token_path = own.string();
        // Two spaces count as blank, so the default client path takes their place, whereas the
        // worker path above is kept.
        p.stellwort_client_token_path = "  ";
        // The domain is already listed, so the move must neither add it twice nor change the order
        // of the list.
        p.stellwort_domains = {"other", "gov"};
    }));
    const auto events = finals(walk("gov"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), R"j(finished {"outcome":"moved"})j");
    const auto preferences = machine::load_preferences();
    EXPECT_EQ(preferences.stellwort_token_path, own.string());
    EXPECT_EQ(mode_of(own), 0600u);
    EXPECT_EQ(preferences.stellwort_client_token_path, (data_dir() / "stellwort-client.token").string());
    EXPECT_EQ(preferences.stellwort_domains, (std::vector<std::string>{"other", "gov"}));
}

TEST_F(MoveWalk, AnEventTheShellRefusesIsLoggedAndTheMoveGoesOn) {
    const fs::path repo = governance("gov");
    bare_env_.emplace("FORGE_BARE", bare_.string());
    const projects::MovePlan plan{.remote = std::string(kRemote),
                                  .name = "gov",
                                  .server_url = server_.url(),
                                  .slug = "o/gov",
                                  .default_branch = "main",
                                  .modern_contract = true};
    std::vector<std::string> refused;
    ::testing::internal::CaptureStderr();
    // Runs the move in this thread with an emitter of the test's own. When the call returns,
    // `refused` is complete and can be read without a lock.
    projects::run_move(
        repo, plan, projects::new_move_operation(repo),
        [&](const projects::MovePlan& p, const std::function<void(const projects::MoveStep&)>& report) {
            return walk_stellwort_move(repo, p, move_walk_services(), report);
        },
        [&](std::string_view name, std::string_view payload) -> std::expected<void, std::string> {
            refused.push_back(std::string(name) + " " + std::string(payload));
            // Refuses each event the same way, the closing one included. The move must treat this
            // as something to log, not as a failed step.
            return std::unexpected(std::string("no window"));
        });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused.empty());
    // The closing event is still offered after all the refusals, and its outcome is that of the
    // walk.
    EXPECT_TRUE(refused.back().starts_with("stellwort_move_finished ")) << refused.back();
    EXPECT_NE(refused.back().find(R"j("outcome":"moved")j"), std::string::npos) << refused.back();
    std::size_t lines = 0;
    // Searches on from one character past each hit. Without the increment, find would return the
    // same position forever.
    for (std::size_t at = 0; (at = err.find("[ipc] a move to stellwort event could not be emitted: no window",
                                            at)) != std::string::npos;
         ++at)
        ++lines;
    // One log line for each refused event: none is lost silently and none is logged twice.
    EXPECT_EQ(lines, refused.size());
}

}  // namespace walk_suite
}  // namespace
}  // namespace tarnwick::publishing
