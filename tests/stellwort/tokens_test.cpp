#include "stellwort/tokens.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "support/temp_home.h"

namespace tarnwick::stellwort {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::write_file;

TEST(TokenFiles, EachRoleHasItsFileAndACiDomainMustNameOne) {
    tarnwick::testing::TempDir data;
    TokenPlaces places{data.path(), std::nullopt, std::string("  ")};
    EXPECT_EQ(token_file_path(TokenRole::worker, places, "").value(), data.path() / "stellwort-worker.token");
    EXPECT_EQ(token_file_path(TokenRole::client, places, "").value(), data.path() / "stellwort-client.token");
    places.worker_token_path = "/elsewhere/w.token";
    EXPECT_EQ(token_file_path(TokenRole::worker, places, "").value(), fs::path("/elsewhere/w.token"));
    EXPECT_EQ(token_file_path(TokenRole::ci, places, "acme.web_1").value(),
              data.path() / "stellwort-ci" / "acme.web_1.token");
    EXPECT_EQ(token_file_path(TokenRole::ci, places, "a/b").error().message(), "/");
    EXPECT_EQ(token_file_path(TokenRole::ci, places, "").error().message(), " ");
    EXPECT_EQ(token_for_role(TokenRole::ci, places, "../x").error().message(),
              "io error: the domain '../x' carries '/', which cannot be part of a file name");
    EXPECT_EQ(token_for_role(TokenRole::ci, places, "año").error().message(),
              "io error: the domain 'año' carries 'ñ', which cannot be part of a file name");
    EXPECT_FALSE(fs::exists(data.path() / "stellwort-ci"));
}

TEST(TokenFiles, AMissingFileIsMadeOnceWithAFreshTokenItsOwnerAloneReads) {
    tarnwick::testing::TempDir data;
    const TokenPlaces places{data.path(), std::nullopt, std::nullopt};
    auto first = token_for_role(TokenRole::ci, places, "shop");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{64}")));
    const fs::path file = data.path() / "stellwort-ci" / "shop.token";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(token_for_role(TokenRole::ci, places, "shop").value(), *first);
    // Nothing of the making is left beside the file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);

    // Two processes racing for one missing file read one token.
    const fs::path raced = data.path() / "raced" / "worker.token";
    int pipes[2][2];
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::pipe(pipes[i]), 0);
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            auto made = ensure_token_file(raced);
            auto token = read_token_file(raced);
            const std::string out = made && token ? *token : "failed";
            (void)!::write(pipes[i][1], out.data(), out.size());
            ::_exit(0);
        }
        ::close(pipes[i][1]);
    }
    std::string tokens[2];
    for (int i = 0; i < 2; ++i) {
        char buffer[128];
        ssize_t n;
        while ((n = ::read(pipes[i][0], buffer, sizeof buffer)) > 0)
            tokens[i].append(buffer, static_cast<std::size_t>(n));
        ::close(pipes[i][0]);
        int status = 0;
        ASSERT_GT(children[i], 1);
        ::waitpid(children[i], &status, 0);
    }
    EXPECT_EQ(tokens[0].size(), 64u);
    EXPECT_EQ(tokens[0], tokens[1]);
    EXPECT_EQ(read_token_file(raced).value(), tokens[0]);
}

TEST(TokenFiles, ATokenIsReadWithoutItsLineEndAndNeverEmpty) {
    tarnwick::testing::TempDir data;
    write_file(data.path() / "a.token", "abc123\n");
    EXPECT_EQ(read_token_file(data.path() / "a.token").value(), "abc123");
    write_file(data.path() / "blank.token", " \n\t");
    EXPECT_EQ(read_token_file(data.path() / "blank.token").error().message(),
              "io error: the token file is empty");
    // An empty file already there is kept: it is never rewritten.
    write_file(data.path() / "empty.token", "");
    EXPECT_EQ(ensure_token_file(data.path() / "empty.token").value(), TokenFileCreation::already_there);
    EXPECT_EQ(fs::file_size(data.path() / "empty.token"), 0u);
}

TEST(TokenSteps, PrincipalsAndTheReportsOfEachAnswer) {
    EXPECT_EQ(principal_for_role(TokenRole::ci, "acme", "owner/name").value(), "acme:ci-name");
    EXPECT_EQ(principal_for_role(TokenRole::ci, "acme", "owner/").error().message(),
              "the repository name has 0 characters, and a CI principal takes 1 to 64");
    EXPECT_EQ(principal_for_role(TokenRole::ci, "acme", "o/a b").error().message(),
              "the repository name carries ' ', which a CI principal cannot");
    EXPECT_EQ(principal_for_role(TokenRole::worker, "acme", "").value(), "acme:worker");
    EXPECT_FALSE(principal_for_role(TokenRole::client, "acme", "r"));

    const std::string digest(64, 'a');
    const auto worker_scope = check_token_recognition(TokenRole::ci, WhoAmI{"p", "worker"}, digest);
    EXPECT_EQ(worker_scope.outcome, MoveStepOutcome::failed);
    EXPECT_EQ(worker_scope.detail, "this token is of scope worker, and this step needs client");
    EXPECT_EQ(worker_scope.scope, "worker");
    const auto unknown = check_token_recognition(
        TokenRole::worker, std::unexpected(errors::server_call_refused(401, std::nullopt)), digest);
    EXPECT_EQ(unknown.outcome, MoveStepOutcome::waiting);
    EXPECT_EQ(unknown.detail, "stellwort-ops token-issue <client> worker <principal> " + digest);
    EXPECT_EQ(unknown.sha256, digest);

    auto revoked = interpret_registration(
        TokenRole::worker,
        std::unexpected(errors::server_call_refused_coded(409, "token-revoked", std::nullopt)), digest);
    ASSERT_FALSE(revoked);
    EXPECT_EQ(revoked.error().outcome, MoveStepOutcome::failed);
    EXPECT_EQ(revoked.error().refusal, "token-revoked");
    EXPECT_EQ(
        revoked.error().detail,
        "you registered this token and it is revoked; a revocation is not undone, and the file is kept");
    auto unassigned = interpret_registration(
        TokenRole::ci,
        std::unexpected(errors::server_call_refused_coded(403, "principal-unassigned", std::nullopt)),
        digest);
    ASSERT_FALSE(unassigned);
    EXPECT_EQ(unassigned.error().outcome, MoveStepOutcome::waiting);
    auto other = interpret_registration(
        TokenRole::ci, std::unexpected(errors::server_call_refused_coded(503, "busy", std::nullopt)), digest);
    EXPECT_EQ(other.error().detail, "the registration was not answered: the server answered 503: busy");

    const TokenRegistration known{"k", "acme:worker", "worker", false};
    const auto checked =
        check_registration(TokenRole::worker, known, "acme:worker", WhoAmI{"acme:worker", "worker"});
    EXPECT_EQ(checked.outcome, MoveStepOutcome::ok);
    EXPECT_EQ(checked.detail, "already registered as acme:worker and recognized");
    const auto moved = check_registration(TokenRole::worker, known, "acme:worker", WhoAmI{"other", "client"});
    EXPECT_EQ(
        moved.detail,
        "registered, and the server now reads it as other of scope client, not acme:worker of scope worker");
}

}  // namespace
}  // namespace tarnwick::stellwort
