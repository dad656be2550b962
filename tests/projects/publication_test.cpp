// The checks before a publication and before a move to the coordination server, on real
// repositories; the server and gh are stand-ins handed to the move's preparation.
#include "projects/publication.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "machine/preferences.h"
#include "projects/stellwort_move.h"

namespace tarnwick::projects {
namespace {

using testing::ProjectsTest;
using testing::write_file;

// Builds real repositories and prepares publications over them. A successful preparation keeps its
// root reserved until `release_publication`, so the tests either go through `prepare`, which gives
// the root back, or release it themselves.
class Publication : public ProjectsTest {
protected:
    // Runs git in `repo` with a name and address given on the command line, so commits work on a
    // machine without a git identity. The ASSERT returns only from this helper: a failed step is
    // recorded, yet the caller carries on with the next one.
    void git(const fs::path& repo, std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-C", repo.string(), "-c", "user.name=t", "-c", "user.email=t@t"});
        auto run = platform::run_and_capture({.argv = args});
        ASSERT_TRUE(run && run->status.success()) << (run ? run->err : "git did not start");
    }
    // A repository with one commit on `branch`.
    fs::path repository(const std::string& name, const std::string& branch) {
        const fs::path repo = git_repository(name);
        git(repo, {"checkout", "-q", "-b", branch});
        write_file(repo / "README", "x\n");
        git(repo, {"add", "README"});
        git(repo, {"commit", "-q", "-m", "one"});
        return repo;
    }
    Result<PreparedPublication> prepare(const fs::path& root, std::optional<std::string> message = {},
                                        PublicationServerSource server = nullptr) {
        if (!server)
            server = [this]() -> Result<PublicationServer> {
                ++server_calls_;
                return PublicationServer{.url = "http://127.0.0.1:1", .client_token = "t"};
            };
        auto prepared = prepare_publication(root, "the root", message, std::nullopt, server);
        // Only a success is released here, because a refused preparation has already given the
        // root back; the detached HEAD test checks that.
        if (prepared) release_publication(root);
        return prepared;
    }
    int server_calls_ = 0;
};

TEST_F(Publication, BranchesThatAreNeverPublished) {
    // Names are compared by exact case: `main` is refused here, while `Main` passes in the loop
    // below.
    for (const std::string branch : {"main", "develop", "master"}) {
        SCOPED_TRACE(branch);
        auto prepared = prepare(repository("r-" + branch, branch));
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().kind_name(), "publicationIntegrationBranch");
        EXPECT_EQ(prepared.error().message(),
                  "the root is on '" + branch + "', an integration branch: this gesture never publishes one");
    }
    for (const std::string branch : {"Main", "Master", "feature/x"}) {
        SCOPED_TRACE(branch);
        // The branch length and first letter make the folder name: `Main` gives `ok-4M`, `Master`
        // gives `ok-6M` and `feature/x` gives `ok-9f`. The names stay distinct and the slash does
        // not reach the path.
        auto prepared =
            prepare(repository("ok-" + std::to_string(branch.size()) + branch.substr(0, 1), branch));
        ASSERT_TRUE(prepared) << prepared.error().message();
        EXPECT_EQ(prepared->branch, branch);
        EXPECT_FALSE(prepared->has_changes);
        EXPECT_FALSE(prepared->server);
    }
}

TEST_F(Publication, ADetachedHeadIsRefusedAndTheRootIsFreeAgain) {
    const fs::path repo = repository("detached", "work");
    git(repo, {"checkout", "-q", "--detach"});
    // The second round is the point: had the first refusal kept the root, this one would say that
    // a publication is already running.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto prepared = prepare_publication(repo, "the root", std::nullopt, std::nullopt, nullptr);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().kind_name(), "publicationDetachedHead");
        EXPECT_EQ(prepared.error().message(), "the root is on a detached HEAD: there is no branch to push");
    }
}

TEST_F(Publication, OnePublicationPerRoot) {
    const fs::path repo = repository("busy", "work");
    auto first = prepare_publication(repo, "the root", std::nullopt, std::nullopt, nullptr);
    ASSERT_TRUE(first);
    auto second = prepare_publication(repo, "the root", std::nullopt, std::nullopt, nullptr);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "a publication is already running over the root");
    release_publication(repo);
    EXPECT_TRUE(prepare(repo));
}

TEST_F(Publication, PendingChangesNeedAMessage) {
    const fs::path repo = repository("changes", "work");
    write_file(repo / "new.txt", "untracked\n");
    for (std::optional<std::string> message :
         {std::optional<std::string>{}, std::optional<std::string>("   ")}) {
        auto prepared = prepare(repo, message);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().kind_name(), "emptyMessage");
    }
    // Blanks alone count as no message, but a real one keeps its outer blanks: trimming serves the
    // check and not the stored text.
    auto prepared = prepare(repo, " keep me ");
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->has_changes);
    EXPECT_EQ(prepared->message, " keep me ");
}

TEST_F(Publication, TheTopologyDecidesBeforeGitAndWhetherTheServerIsAsked) {
    const fs::path repo = repository("topology", "work");
    write_file(repo / "topology.yaml", "residence: GitHub\n");
    git(repo, {"add", "topology.yaml"});
    git(repo, {"commit", "-q", "-m", "t"});
    // Now two things stand in the way at once, an invalid residence and a detached HEAD.
    // `topologyInvalid` as the answer shows that the topology is looked at before the branch.
    git(repo, {"checkout", "-q", "--detach"});
    auto invalid = prepare(repo);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind_name(), "topologyInvalid");

    git(repo, {"checkout", "-q", "work"});
    write_file(repo / "topology.yaml", "residence: stellwort\n");
    // The change is committed because a pending one would need a message, which `prepare` is not
    // given here.
    git(repo, {"commit", "-q", "-am", "s"});
    auto prepared = prepare(repo);
    ASSERT_TRUE(prepared) << prepared.error().message();
    ASSERT_TRUE(prepared->server);
    // One call for both preparations: the refused one ended before asking for the server.
    EXPECT_EQ(server_calls_, 1);
}

TEST_F(Publication, TheServerSettingsFromThePreferences) {
    // The url is checked before the token, so the first call fails on it with neither of them set.
    // A file with just a line break counts as empty because the token is trimmed, which also
    // strips the blanks and the line break around `secret` at the end.
    auto missing = read_publication_server();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "this project's work lives on the server and the installation declares no url");
    const fs::path token = work() / "token";
    write_file(token, "\n");
    ASSERT_TRUE(machine::update_preferences([&](machine::Preferences& p) {
        p.stellwort_url = "https://server.example";
        p.stellwort_client_token_path = token.string();
    }));
    auto empty = read_publication_server();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(),
              "the client credential at " + token.string() + " cannot be read: the file is empty");
    write_file(token, "  secret\n");
    auto server = read_publication_server();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->client_token, "secret");
}

TEST(StellwortMove, GithubSlugs) {
    // A trailing slash goes before `.git`, so `owner/repo.git/` first becomes `owner/repo.git` and
    // then `owner/repo`. What is left must be exactly two parts that are not empty, on github.com.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"https://github.com/owner/repo.git/", "owner/repo"},
        {"git@github.com:owner/repo.git", "owner/repo"},
        {"https://github.com/owner/repo", "owner/repo"},
        {"https://gitlab.com/owner/repo", std::nullopt},
        {"https://github.com/owner", std::nullopt},
        {"https://github.com/owner/repo/extra", std::nullopt},
        {"https://github.com//repo", std::nullopt},
    };
    for (const auto& [remote, slug] : cases) {
        SCOPED_TRACE(remote);
        EXPECT_EQ(github_slug(remote), slug);
    }
}

TEST(StellwortMove, ContractVersions) {
    // Parts are compared as numbers: 10.0.0 is above 3.2.0, although as text `1` sorts before `3`.
    // Anything but three plain numbers, apart from a leading plus, answers false, and so does
    // 99999999999, which is beyond the largest 32-bit value, 4294967295.
    const std::vector<std::pair<std::string, bool>> at_least_3_2_0{
        {"3.2.0", true}, {"3.4.0", true},      {"+3.2.0", true}, {"10.0.0", true}, {"3.1.9", false},
        {"3.2", false},  {"3.2.0-rc1", false}, {"3..0", false},  {"+", false},     {"99999999999.0.0", false},
    };
    for (const auto& [version, expected] : at_least_3_2_0) {
        SCOPED_TRACE(version);
        EXPECT_EQ(contract_version_at_least(version, 3, 2, 0), expected);
    }
}

TEST(StellwortMove, TheServedContract) {
    struct Case {
        int status;
        std::string body;
        std::string outcome;  // the version, or the error's detail
    };
    // The version is looked for two spaces deep under `info:`; at four spaces it is not found.
    // Quotes, a trailing comment and CRLF line ends do not become part of it. 3.1.0 is found but
    // too old, and a 404 is reported by its status.
    const std::vector<Case> cases{
        {200, "openapi: 3\ninfo:\n  title: x\n  version: '3.4.0' # now\n", "3.4.0"},
        {200, "info:  \r\n  version: 3.2.0\r\n", "3.2.0"},
        {200, "info:\n    version: 3.4.0\n", "the served contract declares no version"},
        {200, "nothing here\n", "the served contract declares no version"},
        {200, "info:\n  version: 3.1.0\n", "the served contract is older than 3.2.0"},
        {404, "", "the server answered 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        MoveServices services{.fetch = [&](std::string_view) -> Result<FetchAnswer> {
            return FetchAnswer{c.status, c.body};
        }};
        auto version = check_served_contract("https://server", services);
        if (version) {
            EXPECT_EQ(*version, c.outcome);
        } else {
            EXPECT_EQ(version.error().data()["detail"], c.outcome);
        }
    }
}

class MovePreparation : public ProjectsTest {
protected:
    // The brace levels matter: nlohmann turns a list into an object when every item is a pair that
    // starts with a string, and into an array otherwise. The extra pair of braces makes
    // `repositories` an array with one object.
    nlohmann::ordered_json model_ = {{"repositories",
                                      {{{"id", "gov"},
                                        {"role", "governance"},
                                        {"name", "Gov"},
                                        {"remote", "git@github.com:o/gov.git"},
                                        {"defaultBranch", "trunk"}}}}};
    int fetches_ = 0;
    MoveServices services_{
        .fetch = [this](std::string_view) -> Result<FetchAnswer> {
            ++fetches_;
            return FetchAnswer{200, "info:\n  version: 3.4.0\n"};
        },
        .run_gh = [](const fs::path&, const std::vector<std::string>& args) -> Result<GhRun> {
            EXPECT_EQ(args, (std::vector<std::string>{"auth", "status", "--hostname", "github.com"}));
            return GhRun{0, ""};
        }};
};

TEST_F(MovePreparation, APlanAndOneMovePerRoot) {
    const fs::path root = folder("gov");
    auto plan = prepare_stellwort_move(root, model_, "  https://server  ", services_);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->slug, "o/gov");
    EXPECT_EQ(plan->server_url, "https://server");
    EXPECT_EQ(plan->default_branch, "trunk");
    EXPECT_TRUE(plan->modern_contract);
    auto busy = prepare_stellwort_move(root, model_, "https://server", services_);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind_name(), "stellwortMoveBusy");

    // A worker that throws after starting `secret`: the move fails there and the root is free again.
    std::vector<std::string> events;
    run_move(
        root, *plan, new_move_operation(root),
        [](const MovePlan&, const std::function<void(const MoveStep&)>& report) -> MoveEnd {
            // This report is what lets the end name `secret` as the failed step, since the
            // exception says only `boom`. `run_move` catches it, so the test sees two events, the
            // started step and the failed end.
            report({.step = "secret", .outcome = "started"});
            throw std::runtime_error("boom");
        },
        [&](std::string_view name, std::string_view payload) -> std::expected<void, std::string> {
            events.push_back(std::string(name) + " " + std::string(payload));
            return {};
        });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("stellwort_move_step "), std::string::npos);
    EXPECT_NE(events[1].find(R"("outcome":"failed","failedStep":"secret")"), std::string::npos);
    // Succeeds because `run_move` released the root even after the throw. This call reserves it
    // again, so it has to be released by hand.
    EXPECT_TRUE(prepare_stellwort_move(root, model_, "https://server", services_));
    release_move(root);
}

TEST_F(MovePreparation, RefusalsReleaseTheRoot) {
    const fs::path root = folder("gov");
    // Each refusal below is followed by another attempt on the same root. One that kept the
    // reservation would turn the next answer into `stellwortMoveBusy`.
    auto blank = prepare_stellwort_move(root, model_, "   ", services_);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().kind_name(), "stellwortMoveServerUnconfigured");
    EXPECT_EQ(fetches_, 0);

    write_file(root / "topology.yaml", "residence: stellwort\n");
    auto already = prepare_stellwort_move(root, model_, "https://server", services_);
    ASSERT_FALSE(already);
    EXPECT_EQ(already.error().kind_name(), "stellwortMoveAlreadyStellwort");
    // Removed so that the next refusal can come from the empty model alone.
    fs::remove(root / "topology.yaml");

    auto no_identity =
        prepare_stellwort_move(root, nlohmann::ordered_json::object(), "https://server", services_);
    ASSERT_FALSE(no_identity);
    EXPECT_EQ(no_identity.error().kind_name(), "stellwortMoveNoIdentity");

    MoveServices no_gh = services_;
    no_gh.run_gh = [](const fs::path&, const std::vector<std::string>&) -> Result<GhRun> {
        return GhRun{1, "  not logged in \n"};
    };
    auto gh = prepare_stellwort_move(root, model_, "https://server", no_gh);
    ASSERT_FALSE(gh);
    EXPECT_EQ(gh.error().message(), "gh cannot act on github.com: not logged in");

    EXPECT_TRUE(prepare_stellwort_move(root, model_, "https://server", services_));
    release_move(root);
}

}  // namespace
}  // namespace tarnwick::projects
