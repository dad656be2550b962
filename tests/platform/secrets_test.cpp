/*
 * Stores, reads, replaces and removes secrets in the running credential store, and uses the
 * secret-tool command to check that entries written on one side can be read on the other. Fixture
 * tests work under an account name made of the process id and the test name, which keeps
 * concurrent runs apart, and TearDown clears that entry. The last test stands outside the fixture
 * and looks at the process-wide store instead.
 */
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/secrets.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

// The real credential store needs a session bus with an unlocked keyring (scripts/test runs the
// suites inside dbus-run-session with gnome-keyring).
class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A missing bus is a failure, not a skip: a test that did not run has shown nothing.
        ASSERT_TRUE(bus != nullptr && *bus != '\0') << "no session bus: run through scripts/test";
        account_ = "test-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        // The name is still empty when SetUp stopped at the missing bus, since the failed
        // assertion returns before it is set.
        if (!account_.empty())
            ignore_failure(store_.remove(account_),
                           "a test that failed early may have stored nothing to remove");
    }

    // secret-tool, the reference client, on the same entries.
    static std::string run(const std::string& command) {
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
        return out;
    }

    platform::LibsecretStore store_;
    std::string account_;
};

TEST_F(Secrets, SetGetReplaceRemove) {
    // Two layers: value() demands that the lookup itself worked, and nullopt inside it means that
    // no secret is stored.
    EXPECT_EQ(store_.get(account_).value(), std::nullopt);
    ASSERT_TRUE(store_.set(account_, "first value"));
    EXPECT_EQ(store_.get(account_).value(), "first value");
    ASSERT_TRUE(store_.set(account_, "second"));
    EXPECT_EQ(store_.get(account_).value(), "second");
    ASSERT_TRUE(store_.remove(account_));
    EXPECT_EQ(store_.get(account_).value(), std::nullopt);
    EXPECT_TRUE(store_.remove(account_)) << "a missing secret counts as removed";
}

TEST_F(Secrets, EntriesAreKeptUnderTheServiceTarnwick) {
    ASSERT_TRUE(store_.set(account_, "from us"));
    EXPECT_EQ(run("secret-tool lookup service tarnwick account '" + account_ + "'"), "from us");

    // printf adds no newline, which echo would have made part of the stored secret.
    run("printf 'from secret-tool' | secret-tool store --label=t service tarnwick account '" + account_ +
        "'");
    EXPECT_EQ(store_.get(account_).value(), "from secret-tool");
}

TEST(SecretStore, InstalledOnce) {
    auto first = std::make_unique<platform::LibsecretStore>();
    // Taken before the move, as ownership passes to the install call. Nothing may have installed a
    // store earlier in this process, or the first call would be the refused one.
    platform::SecretStore* kept = first.get();
    EXPECT_TRUE(platform::install_secret_store(std::move(first)));
    EXPECT_FALSE(platform::install_secret_store(std::make_unique<platform::LibsecretStore>()));
    EXPECT_EQ(platform::secret_store(), kept);
}

}  // namespace
}  // namespace tarnwick::testing
