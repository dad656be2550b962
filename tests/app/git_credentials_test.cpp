/*
 * Checks that hiding the hints of remembered git passwords masks the row named as a git
 * credential, leaves another secret's last four alone, and keeps both rows in their order.
 */
#include "app/git_credentials.h"

#include <gtest/gtest.h>

#include "machine/preferences.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

class PasswordRows : public TempHome {};

TEST_F(PasswordRows, AnEarlierVersionsHintOfARememberedPasswordIsDropped) {
    // "GIT_CRED_" + hex("example.com") + "_" + hex("alice"), and a secret of the user's own.
    const std::string credential = "GIT_CRED_6578616D706C652E636F6D_616C696365";
    write_file(data_dir() / "preferences.json",
               R"({"secrets":[{"name":")" + credential +
                   R"(","lastFour":"orse"},{"name":"API_TOKEN","lastFour":"9f3a"}]})");
    app::hide_remembered_password_hints();
    const auto rows = machine::load_secret_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, credential);
    EXPECT_EQ(rows[0].last_four, machine::kSecretMask);
    EXPECT_EQ(rows[1].last_four, "9f3a");
    // The file itself is searched, since the loaded rows alone would not show that the old hint
    // had left the disk.
    EXPECT_EQ(read_file(data_dir() / "preferences.json").find("orse"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::testing
