// Which lease backend a chain run gets: the residence decides, and the server one needs its address
// and a readable worker credential.
#include "projects/lease_backend.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "machine/preferences.h"

namespace tarnwick::projects {
namespace {

using testing::ProjectsTest;
using testing::write_file;

class LeaseBackend : public ProjectsTest {
protected:
    // Exists only to be handed back by the openers. No test here calls its methods; they give the
    // simplest successful answers so that the interface is complete.
    struct Opened : WorkLeaseBackend {
        Result<ClaimAnswer> claim() override { return ClaimAnswer{NothingToClaim{}}; }
        Result<std::string> renew(const std::string& lease) override { return lease; }
        Result<void> release(const std::string&, ReleaseReason) override { return {}; }
        Result<Delivered> deliver(const std::string&, const RunReport& report) override {
            return Delivered{report.delivery_key, false};
        }
        std::vector<std::string> degradations() const override { return {}; }
    };
    // Each opener records what it was given, so the tests can tell which backend was chosen and
    // with what settings. The lists are declared further down, which is fine because the lambdas
    // touch them only when called, after the fixture is complete.
    LeaseOpeners openers_{
        .local = [this](const fs::path& folder) -> Result<std::unique_ptr<WorkLeaseBackend>> {
            local_.push_back(folder);
            return std::make_unique<Opened>();
        },
        .server = [this](const ServerLeaseSettings& server) -> Result<std::unique_ptr<WorkLeaseBackend>> {
            servers_.push_back(server);
            return std::make_unique<Opened>();
        }};
    std::vector<fs::path> local_;
    std::vector<ServerLeaseSettings> servers_;
    fs::path root_ = folder("gov");
};

TEST_F(LeaseBackend, WorkOnTheGitHostIsLeasedLocally) {
    // With no topology.yaml in the root, the work counts as local.
    ASSERT_TRUE(open_work_lease_backend(root_, openers_));
    // The leases go into the application's data folder, not into the governance repository.
    EXPECT_EQ(local_, std::vector<fs::path>{data_dir() / "work"});
    // The capital letter matters: the server's residence is spelled in lower case, as in the next
    // test. An unknown residence is an error and does not reach the server opener.
    write_file(root_ / "topology.yaml", "residence: Stellwort\n");
    auto refused = open_work_lease_backend(root_, openers_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "ioError");
    EXPECT_TRUE(servers_.empty());
}

TEST_F(LeaseBackend, WorkOnTheServerNeedsItsAddressAndCredential) {
    // The text after `#` is a YAML comment and not part of the value.
    write_file(root_ / "topology.yaml", "residence: stellwort # moved\n");
    // Opens anew on every call, so each message reflects the preferences and files as they are at
    // that moment.
    auto message = [&] { return open_work_lease_backend(root_, openers_).error().message(); };
    EXPECT_EQ(message(),
              "io error: this project declares that its work lives on the server, and this "
              "installation has no server address declared");
    ASSERT_TRUE(
        machine::update_preferences([](machine::Preferences& p) { p.stellwort_url = " https://s "; }));
    EXPECT_EQ(message(),
              "io error: this project declares that its work lives on the server, and this "
              "installation has no worker credential declared");
    const fs::path token = work() / "worker-token";
    ASSERT_TRUE(machine::update_preferences(
        [&](machine::Preferences& p) { p.stellwort_token_path = token.string(); }));
    // A file holding only a newline counts as empty, and the message names its path so that the
    // user can find it.
    write_file(token, "\n");
    EXPECT_EQ(message(), "io error: the worker credential at " + token.string() + " is empty");
    write_file(token, " secret-worker-token \n");
    ASSERT_TRUE(open_work_lease_backend(root_, openers_));
    // One entry after four attempts: the three refused ones never got as far as the opener.
    ASSERT_EQ(servers_.size(), 1u);
    // The address is handed over exactly as stored, blanks included, whereas the credential below
    // loses its blanks and its newline.
    EXPECT_EQ(servers_[0].url, " https://s ");
    EXPECT_EQ(servers_[0].token, "secret-worker-token");
    EXPECT_TRUE(local_.empty());
}

}  // namespace
}  // namespace tarnwick::projects
