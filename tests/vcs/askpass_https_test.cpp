// The askpass flow over https with remembered passwords kept in memory; the same flow on the desktop's
// keyring is tests/app/askpass_keyring_test.cpp.
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "vcs/https_askpass_flow.h"

namespace tarnwick::vcs {
namespace {

class AskpassHttpsSuite : public testing::HttpsAskpassFlow {
protected:
    CredentialKeeper keeper() override {
        return {.get = [this](const std::string& name) -> std::optional<std::string> {
                    std::lock_guard guard(kept_lock);
                    auto it = kept.find(name);
                    return it == kept.end() ? std::nullopt : std::optional(it->second);
                },
                .put =
                    [this](const std::string& name, const std::string& value) {
                        std::lock_guard guard(kept_lock);
                        kept[name] = value;
                    },
                .forget =
                    [this](const std::string& name) {
                        std::lock_guard guard(kept_lock);
                        kept.erase(name);
                    }};
    }
    std::optional<std::string> kept_value(const std::string& name) {
        std::lock_guard guard(kept_lock);
        auto it = kept.find(name);
        return it == kept.end() ? std::nullopt : std::optional(it->second);
    }

    std::mutex kept_lock;
    std::map<std::string, std::string> kept;
};

TEST_F(AskpassHttpsSuite, RealHelperAsksRemembersAndForgetsTheFailingHost) {
    const std::string name = git_credential_name(server.host(), "alice");
    const std::string elsewhere = git_credential_name("https://other.example", "alice");
    auto [first, asked] = fetch({"alice", "correct horse"});
    ASSERT_TRUE(first) << failure_text(first.error());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, PromptKind::text);
    EXPECT_TRUE(asked[0].prompt.starts_with("Username for")) << asked[0].prompt;
    EXPECT_FALSE(asked[0].remember);
    EXPECT_EQ(asked[1].kind, PromptKind::secret);
    EXPECT_TRUE(asked[1].remember);
    EXPECT_EQ(kept_value(name), "correct horse");
    {
        std::lock_guard guard(kept_lock);
        kept[elsewhere] = "kept elsewhere";
    }

    // The next run needs only the user name; the password comes from the store without a prompt.
    auto [second, asked_again] = fetch({"alice"});
    ASSERT_TRUE(second) << failure_text(second.error());
    ASSERT_EQ(asked_again.size(), 1u);
    EXPECT_EQ(asked_again[0].kind, PromptKind::text);

    // The server now wants another password: the stored one fails and only this host forgets it.
    server.set_auth("alice:battery staple");
    auto [third, unused] = fetch({"alice", ""});
    ASSERT_FALSE(third);
    EXPECT_EQ(kept_value(name), std::nullopt);
    EXPECT_EQ(kept_value(elsewhere), "kept elsewhere");

    expect_log_holds_no_secret({"correct horse", "battery staple", "kept elsewhere"});
}

}  // namespace
}  // namespace tarnwick::vcs
