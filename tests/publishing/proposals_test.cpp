/*
 * Checks which pull request command is prepared from a repository's origin address, and what the
 * chosen tool then receives. The fixture puts shell scripts for gh and forge-propose first on
 * PATH, and each writes its folder, arguments and token to a log under the temporary root. A test
 * sets the origin, declares tools and secret names in the preferences, puts secret values in the
 * keyring, and then calls run(), which prepares the command and executes it or hands back the
 * refusal. A log therefore shows what was run, and a missing log shows that nothing was.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>

#include "git/git_fixture.h"
#include "machine/preferences.h"
#include "publishing/proposals.h"

namespace tarnwick::publishing {
namespace {

using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

class ProposalKeyring final : public platform::SecretStore {
public:
    // The transparent comparator lets find() take a string_view without building a string. The map
    // is public so that tests can fill and clear it directly.
    std::map<std::string, std::string, std::less<>> values;
    platform::SecretResult<std::optional<std::string>> get(std::string_view account) override {
        auto it = values.find(account);
        // An unknown account is a successful answer holding nothing, not a store error; the
        // secretUnreadable case below rests on this.
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    platform::SecretResult<void> set(std::string_view account, std::string_view secret) override {
        values[std::string(account)] = secret;
        return {};
    }
    platform::SecretResult<void> remove(std::string_view account) override {
        values.erase(std::string(account));
        return {};
    }
};

class ProposalSuite : public tarnwick::testing::GitTest {
protected:
    void SetUp() override {
        repo = work() / "p";
        init_repo(repo);
        bin = root() / "bin";
        fs::create_directories(bin);
        // Records its working folder, each argument on a line, and GH_TOKEN.
        for (const std::string name : {"gh", "forge-propose"}) {
            // "$@" in quotes keeps each argument whole, so one with spaces or newlines still shows
            // as a single bracketed entry. The log is overwritten on each run. The last echo
            // prints the token to standard output on purpose, so that a test can see whether it is
            // kept out of the result.
            write_file(bin / name,
                       "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; "
                       "printf 'token=%s\\n' \"$GH_TOKEN\"; } > " +
                           (root() / (name + ".log")).string() + "\necho proposed $GH_TOKEN\n");
            ::chmod((bin / name).c_str(), 0755);
        }
        path_env.emplace("PATH", bin.string() + ":" + std::getenv("PATH"));
    }

    void declare(const std::map<std::string, machine::ProposalTool>& tools,
                 std::vector<std::string> secrets) {
        // Loads first and replaces just the tools and secrets, so the other preferences survive
        // the save. Only a secret's name and a fixed mask are stored here; its value has to be put
        // in the keyring separately.
        auto preferences = machine::load_preferences();
        preferences.proposal_tools = tools;
        preferences.secrets.clear();
        for (auto& name : secrets) preferences.secrets.push_back({name, "····"});
        ASSERT_TRUE(machine::save_preferences(preferences));
    }

    Result<std::string> run(const ProposalRequest& request) {
        auto prepared = prepare_proposal_command(repo, request, keyring);
        if (!prepared) return std::unexpected(prepared.error());
        // The secret values travel beside the command so that they can be taken out of the output
        // that is returned.
        return git::run_noninteractive(prepared->command, prepared->command.program,
                                       "creating the pull request", prepared->secret_values);
    }

    fs::path repo;
    fs::path bin;
    ProposalKeyring keyring;
    std::optional<tarnwick::testing::ScopedEnv> path_env;
};

TEST(ProposalHosts, AddressesAndAuthorities) {
    // The host comes back in lower case without user, password or port, so the first address gives
    // github.com. An IPv6 host keeps its brackets. A drive letter before a colon is not taken for
    // a host as in git@host:path, and file addresses have none in either case of letters.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://u:p@GitHub.com:443/o/r.git", "github.com"},
        {"git@github.com:o/r.git", "github.com"},
        {"ssh://[::1]:22/r", "[::1]"},
        {"/srv/r.git", std::nullopt},
        {"C:\\repo", std::nullopt},
        {"D:/repo", std::nullopt},
        {"file:///srv/r.git", std::nullopt},
        {"FILE://x/r", std::nullopt},
    };
    for (const auto& [address, host] : cases) EXPECT_EQ(host_from_address(address), host) << address;
    // An unknown marker such as {x} stays as it is, and an empty body counts as a value. The
    // absent base does no harm here because the template doesn't use it; the next template does
    // and fails.
    auto filled = substitute_proposal_markers("t={title} {x} b={body}{head}", "T", "B", std::nullopt, "h");
    ASSERT_TRUE(filled);
    EXPECT_EQ(*filled, "t=T {x} b=Bh");
    auto unresolved = substitute_proposal_markers("{base}", "T", "", std::nullopt, "h");
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error().kind_name(), "proposalMarkerUnresolved");
}

TEST_F(ProposalSuite, GithubOriginRunsGhWithItsToken) {
    git_ok(repo, {"remote", "add", "origin", "git@github.com:o/r.git"});
    declare({}, {"GH_TOKEN"});
    keyring.values["GH_TOKEN"] = "ghp_secretvalue1234";
    auto out = run({.head = "feature", .gh_args = {"pr", "create", "--fill"}});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(read_file(root() / "gh.log"),
              repo.string() + "\n[pr]\n[create]\n[--fill]\ntoken=ghp_secretvalue1234\n");
    // The script printed the token, so its absence here shows that the output was redacted.
    EXPECT_EQ(out->find("ghp_secretvalue1234"), std::string::npos) << *out;

    // Declared but not in the keyring: refused before gh runs.
    keyring.values.clear();
    // Drops the log of the successful run; otherwise its presence would say nothing about the
    // refused one.
    fs::remove(root() / "gh.log");
    auto refused = run({.head = "feature", .gh_args = {"pr", "create", "--fill"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "secretUnreadable");
    EXPECT_FALSE(fs::exists(root() / "gh.log"));
    // Not declared: gh runs without it.
    declare({}, {});
    ASSERT_TRUE(run({.head = "feature", .gh_args = {"pr", "create"}}));
    EXPECT_NE(read_file(root() / "gh.log").find("token=\n"), std::string::npos);
}

TEST_F(ProposalSuite, DeclaredToolGetsMarkersAsSingleArguments) {
    git_ok(repo, {"remote", "add", "origin", "https://Forge.Example/o/r.git"});
    // The tool is declared under the lower-case host while the origin says Forge.Example, so the
    // match depends on the host being normalised.
    declare({{"forge.example", {"forge-propose", {"--title={title}", "{body}", "{head}"}, std::nullopt}}},
            {});
    // If the title ever went through a shell, the substitution would create the file pwned. The
    // log must show the text unchanged and the file must not exist.
    const std::string title = "fix $(touch " + (root() / "pwned").string() + "); echo `id`";
    auto out = run({.head = "topic", .gh_args = {}, .title = title, .body = "line 1\nline 2"});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(read_file(root() / "forge-propose.log"),
              repo.string() + "\n[--title=" + title + "]\n[line 1\nline 2]\n[topic]\ntoken=\n");
    EXPECT_FALSE(fs::exists(root() / "pwned"));

    // The tool's arguments need title, body and head, but the first two are absent and the head is
    // blank, so no command is prepared.
    auto untitled = prepare_proposal_command(repo, {.head = " ", .gh_args = {}}, keyring);
    ASSERT_FALSE(untitled);
    EXPECT_EQ(untitled.error().kind_name(), "proposalMarkerUnresolved");

    // A host without a declared tool and a repository without an origin are told apart by
    // different error kinds.
    git_ok(repo, {"remote", "set-url", "origin", "https://elsewhere.example/r.git"});
    auto undeclared = prepare_proposal_command(repo, {.head = "topic"}, keyring);
    ASSERT_FALSE(undeclared);
    EXPECT_EQ(undeclared.error().kind_name(), "proposalToolUndeclared");
    git_ok(repo, {"remote", "remove", "origin"});
    auto hostless = prepare_proposal_command(repo, {.head = "topic"}, keyring);
    ASSERT_FALSE(hostless);
    EXPECT_EQ(hostless.error().kind_name(), "proposalHostUnknown");
}

}  // namespace
}  // namespace tarnwick::publishing
