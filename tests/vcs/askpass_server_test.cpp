/*
 * Runs the real askpass client against a real AskpassServer in one process, with remembered
 * passwords in an in-memory map. A test takes a command's variables from env_for_command(), asks
 * with them, and ends the command with command_finished(), which decides what is stored or
 * forgotten. Prompts arrive through a callback that queues them under the fixture's lock, and a
 * helper thread from answer_next() delivers the answers. Two plain tests check how prompts are
 * read and how credential names are encoded.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "vcs/remote/askpass_client.h"
#include "vcs/remote/askpass_server.h"
#include "vcs/remote/credentials.h"
#include "vcs/state.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;

struct AskpassStoreStandIn {
    std::mutex lock;
    std::map<std::string, std::string> values;
    // The three closures hold a plain `this`, so the object must neither move nor go away while
    // anything still uses the keeper.
    CredentialKeeper keeper() {
        return {.get = [this](const std::string& name) -> std::optional<std::string> {
                    std::lock_guard guard(lock);
                    auto it = values.find(name);
                    return it == values.end() ? std::nullopt : std::optional(it->second);
                },
                .put =
                    [this](const std::string& name, const std::string& value) {
                        std::lock_guard guard(lock);
                        values[name] = value;
                    },
                .forget =
                    [this](const std::string& name) {
                        std::lock_guard guard(lock);
                        values.erase(name);
                    }};
    }
};

class AskpassServerSuite : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback only records the window and the prompt; answering is left to answer_next().
        // The 2s given here is shorter than the 5s the client waits in ask(), so the server's
        // reply to an unanswered prompt can still arrive.
        auto started = AskpassServer::start(
            [this](const std::optional<std::string>& window, const AskpassPrompt& prompt) {
                std::lock_guard guard(lock);
                prompts.emplace_back(window, prompt);
            },
            "/bin/true", store.keeper(), 2s);
        ASSERT_TRUE(started) << failure_text(started.error());
        server = *started;
    }

    // Runs the askpass client with the command's variables (its secret changed when `secret` is given).
    std::pair<int, std::string> ask(const EnvPairs& env, const std::string& prompt,
                                    std::optional<std::string> secret = std::nullopt) {
        AskpassVariables variables;
        for (const auto& [name, value] : env) {
            if (name == askpass_port_variable) variables.port = value;
            // `secret` replaces the token alone, so port and command id still belong to the
            // original command.
            if (name == askpass_token_variable) variables.token = secret.value_or(value);
            if (name == git_command_id_variable) variables.command_id = value;
        }
        std::ostringstream out;
        auto status = askpass_client_main(prompt, variables, out, 5s);
        // -1 marks a call the client did not take, which keeps it apart from the statuses 0 and 1.
        return {status.value_or(-1), out.str()};
    }

    // Answers the next prompt that arrives with `answer`.
    std::thread answer_next(std::string answer, bool remember) {
        // Start it before the blocking ask() and join it afterwards. It polls 400 times at 5 ms,
        // about 2 s, and then ends without answering.
        return std::thread([this, answer, remember] {
            for (int i = 0; i < 400; ++i) {
                {
                    std::lock_guard guard(lock);
                    // `answered` is the index of the next open prompt. After one answer it is 1,
                    // so the next helper waits until a second prompt arrives and takes prompts[1].
                    if (prompts.size() > answered) {
                        auto id = prompts[answered++].second.id;
                        // Called with `lock` held, so deliver() must not run the prompt callback
                        // on this thread: a std::mutex cannot be taken twice.
                        server->deliver(id, answer, remember);
                        return;
                    }
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }

    // Declared ahead of `server`, so the fixture lets go of its server pointer before the store
    // that the keeper points into is destroyed.
    AskpassStoreStandIn store;
    std::shared_ptr<AskpassServer> server;
    std::mutex lock;
    std::vector<std::pair<std::optional<std::string>, AskpassPrompt>> prompts;
    std::size_t answered = 0;
};

TEST(AskpassPromptRead, KindsHostsUsersAndNames) {
    struct Case {
        std::string prompt;
        PromptKind kind;
        std::optional<std::string> host;
        std::optional<std::string> user;
    };
    // The second row drops the password and path, keeps port 8443 and decodes u%40x to u@x. In the
    // last row the upper-case scheme gives no host, yet the user is still read.
    const std::vector<Case> cases = {
        {"Username for 'https://h': ", PromptKind::text, "https://h", std::nullopt},
        {"Password for 'https://u%40x:p@h:8443/r.git': ", PromptKind::secret, "https://h:8443", "u@x"},
        {"Enter passphrase for key '/root/.ssh/id_ed25519': ", PromptKind::secret, std::nullopt,
         std::nullopt},
        {"Are you sure you want to continue connecting (yes/no/[fingerprint])? ", PromptKind::confirm,
         std::nullopt, std::nullopt},
        {"Password for 'HTTPS://u@h': ", PromptKind::secret, std::nullopt, "u"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(askpass_prompt_kind(c.prompt), c.kind) << c.prompt;
        EXPECT_EQ(prompt_url_host(c.prompt), c.host) << c.prompt;
        EXPECT_EQ(prompt_url_user(c.prompt), c.user) << c.prompt;
    }
    EXPECT_EQ(git_credential_name("https://h", "u"), "GIT_CRED_68747470733A2F2F68_75");
    EXPECT_TRUE(is_git_auth_failure("fatal: Authentication failed for 'https://h/r.git/'"));
    EXPECT_TRUE(is_git_auth_failure("The requested URL returned error: 401"));
    EXPECT_FALSE(is_git_auth_failure("fatal: unable to access: Could not resolve host"));
}

TEST(AskpassCredentialNames, ListedFromTheRowsAndForgottenByName) {
    const std::string umlaut = git_credential_name("https://h:8443", "J\xc3\xbcrgen");
    VcsHost host;
    std::vector<std::string> forgotten;
    // Rows that must be skipped: one without the prefix, one with the non-hex digit G, one with an
    // odd digit count (687) and one without a user part. "GIT_CRED__" is well formed and decodes
    // to an empty host and user.
    host.secret_row_names = [&] {
        return std::vector<std::string>{"OPENAI_KEY",      umlaut,          "GIT_CRED_6G_75",
                                        "GIT_CRED_687_75", "GIT_CRED_6874", "GIT_CRED_68747470733A2F2F68_75",
                                        "GIT_CRED__"};
    };
    host.forget_secret = [&](const std::string& name) -> Result<void> {
        forgotten.push_back(name);
        return {};
    };
    EXPECT_EQ(
        list_git_credentials(host),
        (std::vector<CredentialHost>{{"https://h:8443", "J\xc3\xbcrgen"}, {"https://h", "u"}, {"", ""}}));
    EXPECT_EQ(to_json(CredentialHost{"https://h", "u"}).dump(), R"({"host":"https://h","user":"u"})");
    // Forgetting rebuilds the row name from host and user, so the encoding has to match the one
    // used for storing.
    ASSERT_TRUE(forget_git_credential(host, "https://h", "u"));
    EXPECT_EQ(forgotten, (std::vector<std::string>{"GIT_CRED_68747470733A2F2F68_75"}));
    // A host without secret_row_names set yields an empty list.
    EXPECT_TRUE(list_git_credentials(VcsHost{}).empty());
}

TEST_F(AskpassServerSuite, PromptsGoToTheCommandsWindowAndAnswersAreRemembered) {
    auto env = server->env_for_command(7, "w1");
    // ask() blocks until a reply comes, so the answering thread has to be running before it is
    // called.
    auto typed_user = answer_next("u", false);
    auto [status, out] = ask(env, "Username for 'https://h': ");
    typed_user.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "u\n");
    auto typed_password = answer_next("s3cret", true);
    std::tie(status, out) = ask(env, "Password for 'https://h': ");
    typed_password.join();
    EXPECT_EQ(out, "s3cret\n");
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(prompts.size(), 2u);
        EXPECT_EQ(prompts[0].first, "w1");
        // The trailing blank of the question is gone in the prompt the window receives.
        EXPECT_EQ(to_json(prompts[0].second).dump(),
                  R"({"id":1,"prompt":"Username for 'https://h':","kind":"text","remember":false})");
        EXPECT_TRUE(prompts[1].second.remember);
    }
    // Ticking remember stores nothing yet; the password is kept only once the command has
    // succeeded, so a wrong one is not saved.
    EXPECT_TRUE(store.values.empty());
    server->command_finished(7, true, "");
    // The password prompt named no user. The 75 in the key is the "u" typed for the earlier user
    // name question of the same command.
    EXPECT_EQ(store.values["GIT_CRED_68747470733A2F2F68_75"], "s3cret");

    // The next command is answered from the store without a prompt.
    auto next = server->env_for_command(8, "w1");
    std::tie(status, out) = ask(next, "Password for 'https://u@h': ");
    EXPECT_EQ(out, "s3cret\n");
    std::lock_guard guard(lock);
    EXPECT_EQ(prompts.size(), 2u);
    // An id that has already been answered is refused.
    EXPECT_FALSE(server->deliver(prompts[1].second.id, "again", false));
}

TEST_F(AskpassServerSuite, OnlyTheLiveCommandsSecretIsAnswered) {
    auto env = server->env_for_command(9, std::nullopt);
    auto other = server->env_for_command(10, std::nullopt);
    std::string other_secret;
    for (const auto& [name, value] : other)
        if (name == askpass_token_variable) other_secret = value;
    // Pairs the id of command 9 with the secret of command 10: a live secret is no use for another
    // command.
    EXPECT_EQ(ask(env, "Password for 'https://h': ", other_secret).first, 1);
    server->command_finished(9, false, "");
    // The same variables stop working once their command has finished.
    EXPECT_EQ(ask(env, "Password for 'https://h': ").first, 1);
    std::lock_guard guard(lock);
    // Both requests were turned down before a window was asked.
    EXPECT_TRUE(prompts.empty());
}

TEST_F(AskpassServerSuite, AnAuthFailureForgetsOnlyTheFailingHost) {
    store.values[git_credential_name("https://a", "u")] = "pa";
    store.values[git_credential_name("https://b", "u")] = "pb";
    auto env = server->env_for_command(11, std::nullopt);
    EXPECT_EQ(ask(env, "Password for 'https://u@a': ").second, "pa\n");
    EXPECT_EQ(ask(env, "Password for 'https://u@b': ").second, "pb\n");
    server->command_finished(11, false,
                             "remote: denied\nfatal: Authentication failed for 'https://b/r.git/'\n");
    EXPECT_EQ(store.values.count(git_credential_name("https://a", "u")), 1u);
    EXPECT_EQ(store.values.count(git_credential_name("https://b", "u")), 0u);

    // A command scoped to its remotes' hosts gets no remembered password for another host.
    store.values[git_credential_name("https://b", "u")] = "pb";
    std::optional<EnvPairs> scoped;
    {
        // The scope surrounds env_for_command() alone. The questions below come after it has ended
        // and are still limited, so the hosts are fixed when the variables are made.
        RemoteHostsScope hosts({"https://a"});
        scoped = server->env_for_command(14, std::nullopt);
    }
    // The store does hold a password for b; without this typed answer the scoped question would go
    // unanswered.
    auto typed = answer_next("typed", false);
    EXPECT_EQ(ask(*scoped, "Password for 'https://u@b': ").second, "typed\n");
    typed.join();
    EXPECT_EQ(ask(*scoped, "Password for 'https://u@a': ").second, "pa\n");
    server->command_finished(14, true, "");

    // A failure of another kind forgets nothing; an unanswered question gets an empty answer.
    auto again = server->env_for_command(12, std::nullopt);
    EXPECT_EQ(ask(again, "Password for 'https://u@a': ").second, "pa\n");
    server->command_finished(12, false, "fatal: could not resolve host");
    EXPECT_EQ(store.values.count(git_credential_name("https://a", "u")), 1u);
    auto silent = server->env_for_command(13, std::nullopt);
    // Nobody answers this prompt, so the client receives an empty answer and prints a bare line
    // feed.
    auto [status, out] = ask(silent, "Password for 'https://c': ");
    EXPECT_EQ(out, "\n");
}

}  // namespace
}  // namespace tarnwick::vcs
