// Named secrets on the real credential store (a session bus with an unlocked keyring, as scripts/test
// provides) and the rows in a temporary home's preferences.
#include "secrets/secrets.h"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::secrets {
namespace {

// These tests pin the rule for secret names, the masking of values in text, and the storing and
// removing of secrets. The last works on the user's keyring, which outlives the temporary home, so
// its fixture makes names unique to the process and removes them afterwards. The value goes to the
// keyring while the preferences keep a row with the name and last four characters.
TEST(SecretNames, TheVariableNameRule) {
    for (const auto* good : {"_", "A", "GIT_CRED_X_1", "TOKEN_2"})
        EXPECT_TRUE(is_valid_secret_name(good)) << good;
    // The last entry is a capital É in UTF-8: upper case, but not ASCII.
    for (const auto* bad : {"", "1A", "a", "A-B", "A B", "\xC3\x89"})
        EXPECT_FALSE(is_valid_secret_name(bad)) << bad;
}

TEST(SecretMasks, ValuesMaskedInListOrder) {
    EXPECT_EQ(mask_secrets("x", {}), "x");
    // An empty value would match at every position, so it must be passed over.
    EXPECT_EQ(mask_secrets("x", {""}), "x");
    // A long value keeps its last four; a short one shows nothing of itself.
    EXPECT_EQ(mask_secrets("a=abcdefghijklmn b=abcdefghijklmn", {"abcdefghijklmn"}),
              "a=\u00B7\u00B7\u00B7\u00B7klmn b=\u00B7\u00B7\u00B7\u00B7klmn");
    EXPECT_EQ(mask_secrets("p=12345;", {"12345"}), "p=\u00B7\u00B7\u00B7\u00B7;");
    // The longer value goes first and leaves "alue", in which "value" no longer occurs. In the
    // other order "value" would be masked first and the longer one never found.
    EXPECT_EQ(mask_secrets("secret-long-value", {"secret-long-value", "value"}),
              "\u00B7\u00B7\u00B7\u00B7alue");
}

class SecretStoreOnKeyring : public testing::TempHome {
protected:
    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(bus != nullptr && *bus != '\0')
            << "the credential store needs a session bus: run through scripts/test";
    }
    void TearDown() override {
        for (const auto& name : names_)
            ignore_failure(store_.remove(name), "a test that failed early may have stored nothing to remove");
    }
    // For process 4242, "A" becomes "A_4242", still a valid name. Keys stored under names not made
    // here are not cleaned up.
    std::string name(std::string_view base) {
        names_.push_back(std::string(base) + "_" + std::to_string(::getpid()));
        return names_.back();
    }

    platform::LibsecretStore store_;
    PreferencesIndex index_;
    std::vector<std::string> names_;
};

TEST_F(SecretStoreOnKeyring, SetReplaceDelete) {
    const std::string a = name("A"), b = name("B");
    ASSERT_TRUE(secret_store_put(store_, index_, b, "short"));
    // Storing b before a tells keeping the place apart from sorting by name or moving a replaced
    // row to the end.
    ASSERT_TRUE(secret_store_put(store_, index_, a, "a-long-secret-value"));
    ASSERT_TRUE(secret_store_put(store_, index_, b, "replaced-and-long"));
    EXPECT_EQ(store_.get(b).value(), "replaced-and-long");
    const auto rows = secret_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, b);  // kept in place
    EXPECT_EQ(rows[0].last_four, "long");
    EXPECT_EQ(rows[1].name, a);
    // The value is nowhere in the preferences file.
    EXPECT_EQ(testing::read_file(data_dir() / "preferences.json").find("a-long-secret-value"),
              std::string::npos);

    ASSERT_TRUE(secret_store_remove(store_, index_, b));
    // An absent secret is a success holding nothing, not an error.
    EXPECT_EQ(store_.get(b).value(), std::nullopt);
    EXPECT_EQ(secret_rows().size(), 1u);
    EXPECT_TRUE(secret_store_remove(store_, index_, name("NEVER_SET")));

    const auto refused = secret_store_put(store_, index_, "bad-name", "v");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::secret_name_invalid);
    EXPECT_EQ(secret_store_remove(store_, index_, "1X").error().kind(), ErrorKind::secret_name_invalid);
}

}  // namespace
}  // namespace tarnwick::secrets
