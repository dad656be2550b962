// Instance locks across real processes: a peer that holds its lock is alive, the same peer killed is
// dead and its lock file is reaped; names that are no plain token cannot be told.
#include "tasks/instances.h"

#include <gtest/gtest.h>

#include "chain/chain_test_support.h"
#include "support/temp_home.h"
#include "tasks/lease_peer.h"

namespace tarnwick::tasks {
namespace {

using tarnwick::testing::LeasePeer;

class InstanceLocks : public tarnwick::testing::TempHome {
protected:
    fs::path folder() const { return data_dir() / "work"; }
};

// The peer is a separate process because the answer has to come from its lock: a live holder reads
// alive, a killed one dead, although the lock file is still there for the reaper to find.
TEST_F(InstanceLocks, AHolderIsAliveUntilItIsKilledAndThenItsLockIsReaped) {
    LeasePeer peer(folder());
    ASSERT_TRUE(peer.held());
    ASSERT_EQ(peer.name().size(), 36u);
    // The peer gets the worker folder and adds "instances" itself, so the lock lies one level
    // below folder() under the printed name.
    const auto lock = folder() / "instances" / (peer.name() + ".lock");
    ASSERT_TRUE(fs::exists(lock));
    EXPECT_EQ(instance_liveness(folder(), peer.name()), InstanceLiveness::alive);
    EXPECT_TRUE(reap_dead_instances(folder()).empty()) << "a live instance's lock stays";

    // kill() waits for the child to end, so the next query cannot catch it half dead.
    peer.kill();
    EXPECT_EQ(instance_liveness(folder(), peer.name()), InstanceLiveness::dead);
    EXPECT_EQ(reap_dead_instances(folder()), std::vector<std::string>{peer.name()});
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(instance_liveness(folder(), peer.name()), InstanceLiveness::dead) << "no lock file at all";
}

TEST_F(InstanceLocks, OwnNameIsAliveAndUnlockedFilesAreDead) {
    const auto& own = own_instance(folder() / "instances");
    // Addresses are compared, not names: a later call with another folder must return the same
    // object.
    EXPECT_EQ(&own, &own_instance(root() / "elsewhere")) << "one instance per process";
    EXPECT_EQ(instance_liveness(folder(), own.name), InstanceLiveness::alive);
    // Nothing in this test creates "another", so the process's own name is recognised without a
    // lock file in the folder asked about.
    EXPECT_EQ(instance_liveness(root() / "another", own.name), InstanceLiveness::alive);

    fs::create_directories(folder() / "instances");
    // Nobody locks these four files. Two end in exactly ".lock" and are reaped; the other case and
    // the extra ending are left alone. The expected names have lost the suffix and are sorted,
    // though "left-behind" is written first.
    for (const char* name : {"left-behind.lock", "b-left.lock", "shout.LOCK", "twice.lock.bak"})
        tarnwick::testing::write_file(folder() / "instances" / name, "");
    EXPECT_EQ(instance_liveness(folder(), "left-behind"), InstanceLiveness::dead);
    EXPECT_EQ(reap_dead_instances(folder()), (std::vector<std::string>{"b-left", "left-behind"}));
    EXPECT_TRUE(fs::exists(folder() / "instances" / "shout.LOCK"));
    EXPECT_TRUE(fs::exists(folder() / "instances" / "twice.lock.bak"));
    EXPECT_TRUE(reap_dead_instances(root() / "no-such-folder").empty());
}

TEST_F(InstanceLocks, NamesThatAreNoPlainTokenAreUnknownWithOneWarning) {
    const auto warnings_while = [&](std::vector<InstanceLiveness>& answers) {
        const auto lines = tarnwick::testing::logged_lines([&] {
            // One name with a path separator, one a single character over the 128 limit, one with
            // a space.
            for (const std::string& name : {std::string("../x"), std::string(129, 'a'), std::string("a b")})
                answers.push_back(instance_liveness(folder(), name));
        });
        std::size_t warnings = 0;
        for (const auto& line : lines)
            if (line.starts_with(
                    "[worker] liveness of other instances could not be told, so they are read as "
                    "alive: ")) {
                ++warnings;
                EXPECT_TRUE(line.ends_with(": an instance name is not a plain token")) << line;
            }
        return warnings;
    };
    std::vector<InstanceLiveness> answers;
    // The first warning of this process, unless a suite before this one in the process gave it.
    EXPECT_LE(warnings_while(answers), 1u);
    EXPECT_EQ(warnings_while(answers), 0u) << "warned once per process";
    // Two rounds of three names make six answers. The silent second round must still say unknown,
    // so the once-only warning does not change the result.
    EXPECT_EQ(answers, std::vector<InstanceLiveness>(6, InstanceLiveness::unknown));
    // At exactly 128 characters the name is valid, and a valid name without a lock file is dead,
    // not unknown.
    EXPECT_EQ(instance_liveness(folder(), std::string(128, 'a')), InstanceLiveness::dead);
    EXPECT_TRUE(is_plain_token("A-z_09"));
    EXPECT_FALSE(is_plain_token(""));
}

}  // namespace
}  // namespace tarnwick::tasks
