// Remembered git passwords on the desktop's keyring (a session bus with an unlocked keyring, as
// scripts/test provides), kept the way the assembly keeps them, and listed and forgotten through the
// commands.
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/git_credentials.h"
#include "app_fixture.h"
#include "machine/preferences.h"
#include "platform/process.h"
#include "secrets/secrets.h"
#include "support/dispatcher.h"
#include "vcs/https_askpass_flow.h"
#include "vcs/remote/credentials.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class AskpassKeyringSuite : public tarnwick::testing::Dispatching<HttpsAskpassFlow> {
protected:
    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(bus != nullptr && *bus != '\0')
            << "the keyring needs a session bus with an unlocked keyring: run through scripts/test";
        ASSERT_NO_FATAL_FAILURE(HttpsAskpassFlow::SetUp());
        name = vcs::git_credential_name(server.host(), "alice");
        elsewhere_host = "https://other.example";
        elsewhere_user = "alice-" + std::to_string(::getpid());
        elsewhere = vcs::git_credential_name(elsewhere_host, elsewhere_user);
    }
    void TearDown() override {
        for (const auto& kept : {name, elsewhere})
            if (!kept.empty())
                ignore_failure(secrets::secret_store().remove(kept),
                               "a test that failed early may have stored nothing to remove");
        HttpsAskpassFlow::TearDown();
    }
    vcs::CredentialKeeper keeper() override { return app::git_credential_keeper(); }

    // The keyring's value under the name; a failing keyring fails the test.
    std::optional<std::string> on_keyring(const std::string& secret_name) {
        auto value = secrets::secret_store().get(secret_name);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : std::nullopt;
    }
    json listed() {
        return answer_value(dispatch_and_wait(app_, "vcs_credentials_list", "main", json::object()));
    }
    json forget(const std::string& host, const std::string& user) {
        return answer_value(
            dispatch_and_wait(app_, "vcs_credentials_forget", "main", {{"host", host}, {"user", user}}));
    }
    static json credential(const std::string& host, const std::string& user) {
        return {{"host", host}, {"user", user}};
    }
    static std::string upper_hex(std::string_view text) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) out += {kDigits[c >> 4], kDigits[c & 15]};
        return out;
    }

    std::string name, elsewhere, elsewhere_host, elsewhere_user;
};

TEST_F(AskpassKeyringSuite, RememberedOnTheKeyringUsedListedAndForgotten) {
    const json mine = credential(server.host(), "alice");
    auto [first, asked] = fetch({"alice", "correct horse"});
    ASSERT_TRUE(first) << vcs::failure_text(first.error());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, vcs::PromptKind::secret);
    EXPECT_TRUE(asked[1].remember);
    // On the keyring under the credential's name, as another keyring client reads it too; listed;
    // and its value nowhere in the preferences.
    EXPECT_EQ(name, "GIT_CRED_" + upper_hex(server.host()) + "_616C696365");
    EXPECT_EQ(on_keyring(name), "correct horse");
    platform::SpawnOptions lookup;
    lookup.argv = {"secret-tool", "lookup", "service", "tarnwick", "account", name};
    auto looked_up = platform::run_and_capture(lookup);
    ASSERT_TRUE(looked_up) << looked_up.error().message();
    EXPECT_EQ(looked_up->out.substr(0, looked_up->out.find_last_not_of('\n') + 1), "correct horse")
        << looked_up->err;
    EXPECT_EQ(listed(), json::array({mine}));
    const std::string preferences = read_file(data_dir() / "preferences.json");
    EXPECT_EQ(preferences.find("correct horse"), std::string::npos);
    EXPECT_EQ(preferences.find("orse"), std::string::npos) << "not even its last four";
    EXPECT_EQ(machine::load_secret_rows().at(0).last_four, machine::kSecretMask);

    // Another host's password, kept as the secrets are.
    secrets::PreferencesIndex index;
    ASSERT_TRUE(secrets::secret_store_put(secrets::secret_store(), index, elsewhere, "kept elsewhere"));
    const json theirs = credential(elsewhere_host, elsewhere_user);
    EXPECT_EQ(listed(), json::array({mine, theirs}));

    // The next command is answered from the keyring: only the user name is asked.
    auto [second, asked_again] = fetch({"alice"});
    ASSERT_TRUE(second) << vcs::failure_text(second.error());
    ASSERT_EQ(asked_again.size(), 1u);
    EXPECT_EQ(asked_again[0].kind, vcs::PromptKind::text);

    // git's authentication failure forgets this host's password, and only it.
    server.set_auth("alice:battery staple");
    auto [third, unused] = fetch({"alice", ""});
    ASSERT_FALSE(third);
    EXPECT_NE(vcs::failure_text(third.error()).find("Authentication failed"), std::string::npos)
        << vcs::failure_text(third.error());
    EXPECT_EQ(on_keyring(name), std::nullopt);
    EXPECT_EQ(on_keyring(elsewhere), "kept elsewhere");
    EXPECT_EQ(listed(), json::array({theirs}));

    // Remembered again, then forgotten through the command; one never kept is forgotten too.
    auto [fourth, asked_anew] = fetch({"alice", "battery staple"});
    ASSERT_TRUE(fourth) << vcs::failure_text(fourth.error());
    EXPECT_EQ(asked_anew.size(), 2u);
    EXPECT_EQ(on_keyring(name), "battery staple");
    EXPECT_EQ(listed(), json::array({theirs, mine}));
    EXPECT_EQ(forget(server.host(), "alice"), json());
    EXPECT_EQ(on_keyring(name), std::nullopt);
    EXPECT_EQ(forget(elsewhere_host, elsewhere_user), json());
    EXPECT_EQ(on_keyring(elsewhere), std::nullopt);
    EXPECT_EQ(forget(server.host(), "nobody"), json());
    EXPECT_EQ(listed(), json::array());

    // Asked again once forgotten.
    auto [fifth, asked_last] = fetch({"alice", "battery staple"});
    ASSERT_TRUE(fifth) << vcs::failure_text(fifth.error());
    EXPECT_EQ(asked_last.size(), 2u);

    expect_log_holds_no_secret({"correct horse", "battery staple", "kept elsewhere"});
}

}  // namespace
}  // namespace tarnwick::testing
