// The mobile access's state file: what loads, what is set aside, the written layout, and saves that a
// kill cannot leave half done.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/digest.h"
#include "mobile/access.h"
#include "mobile/state.h"
#include "platform/random.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using mobile::PersistedState;

// Unix seconds. Serving as the clock of each MobileAccess here, it lets the tests compute file
// stamps and expiry times exactly.
constexpr std::uint64_t kNow = 1797700000;  // 2026-12-19T...Z

class AccessState : public TempHome {
protected:
    // The mobile folder under data_dir() is not created here, and the first test depends on it
    // being absent at the start.
    fs::path path() const { return data_dir() / "mobile" / "state.json"; }
    // Lists the whole folder, so a stray temporary or set-aside file shows up in a comparison too.
    // The names are sorted because directory_iterator gives no fixed order, and the iterator
    // throws if the folder does not exist.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path().parent_path()))
            names.push_back(entry.path().filename());
        std::ranges::sort(names);
        return names;
    }
};

TEST_F(AccessState, NoFileGivesTheDefaultsAndTheFirstSaveMakesTheFolder) {
    mobile::MobileAccess access(path(), [] { return kNow; });
    EXPECT_EQ(access.state(), PersistedState{});
    EXPECT_EQ(access.state().port, 47821);
    EXPECT_EQ(access.state().https_port, 8443);
    // Building the object and reading its state must not touch the disk; only a save may create
    // the folder.
    EXPECT_FALSE(fs::exists(path().parent_path()));
    ASSERT_TRUE(access.change_state([](PersistedState& s) { s.enabled = true; }));
    // The comparison is byte for byte: key order, two-space indent, an empty list on one line and
    // no newline at the end.
    EXPECT_EQ(read_file(path()),
              "{\n  \"enabled\": true,\n  \"port\": 47821,\n  \"httpsPort\": 8443,\n  \"devices\": []\n}");
}

TEST_F(AccessState, UnreadableFilesAreSetAsideAndTheAccessStartsOff) {
    // Leaves out lastUsedAt and revoked, which are optional. The other four keys are required, as
    // the case without credentialSha256 shows.
    const std::string device =
        R"({"id":"d","name":"P","createdAt":"2026-12-19T10:00:00Z","credentialSha256":"ab"})";
    struct Case {
        std::string text;
        bool loads;
    };
    // Unknown keys and trailing whitespace are accepted. Other trailing text, a repeated key at
    // any depth tried here, a missing device key, a port given as a string or outside 1 to 65535,
    // and a top level that is not an object are all refused.
    const std::vector<Case> cases = {
        {"{}", true},
        {"{\"port\": 9000} \r\n\t", true},
        {"{\"devices\": [" + device + "], \"other\": 1}", true},
        {"{\"port\": 9000} x", false},
        {"{\"port\": 9000, \"port\": 9001}", false},
        {"{\"devices\": "
         "[{\"id\":\"d\",\"id\":\"e\",\"name\":\"P\",\"createdAt\":\"x\",\"credentialSha256\":\"ab\"}]}",
         false},
        {"{\"port\": 70000}", false},
        {"{\"port\": 0}", false},
        {"{\"httpsPort\": 0}", false},
        {"{\"port\": -1}", false},
        {"{\"port\": \"9000\"}", false},
        {"{\"devices\": [{\"id\":\"d\",\"name\":\"P\",\"createdAt\":\"x\"}]}", false},
        {"[]", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Each case needs an empty folder: the clock is fixed, so a set-aside file from the case
        // before would have the same name and make this one pass or fail wrongly.
        fs::remove_all(path().parent_path());
        write_file(path(), c.text);
        const PersistedState state = mobile::load_persisted_state(path(), kNow);
        if (c.loads) {
            EXPECT_TRUE(fs::exists(path())) << c.text;
            EXPECT_EQ(folder_names(), std::vector<std::string>{"state.json"}) << c.text;
        } else {
            // Nothing is kept from a refused file: for {"port": 9000} x the port is the default
            // 47821, not the 9000 read before the error.
            EXPECT_EQ(state, PersistedState{}) << c.text;
            // The bad file is renamed, not deleted, and its stamp comes from the time passed in.
            // Being the only entry also proves that state.json itself is gone.
            EXPECT_EQ(folder_names(),
                      std::vector<std::string>{"state.json.broken-" + mobile::compact_stamp(kNow)})
                << c.text;
        }
    }
}

TEST_F(AccessState, DevicesRoundTripWithEveryKeyWritten) {
    write_file(path(), R"({"enabled":true,"port":9000,"httpsPort":443,"devices":[
        {"id":"d1","name":"Phone","createdAt":"2026-12-19T10:00:00Z","credentialSha256":"ab","extra":1}]})");
    mobile::MobileAccess access(path(), [] { return kNow; });
    ASSERT_EQ(access.state().devices.size(), 1u);
    // A missing revoked key reads as false and a missing lastUsedAt as an empty optional, so
    // neither makes the file unreadable.
    EXPECT_FALSE(access.state().devices[0].revoked);
    EXPECT_FALSE(access.state().devices[0].last_used_at);
    ASSERT_TRUE(
        access.change_state([](PersistedState& s) { s.devices[0].last_used_at = "2026-12-19T11:00:00Z"; }));
    // The save writes the file anew from memory: the unknown key "extra" is dropped, and revoked
    // appears although the input lacked it.
    EXPECT_EQ(read_file(path()), R"({
  "enabled": true,
  "port": 9000,
  "httpsPort": 443,
  "devices": [
    {
      "id": "d1",
      "name": "Phone",
      "createdAt": "2026-12-19T10:00:00Z",
      "lastUsedAt": "2026-12-19T11:00:00Z",
      "credentialSha256": "ab",
      "revoked": false
    }
  ]
})");
    EXPECT_EQ(mobile::load_persisted_state(path(), kNow), access.state());
    EXPECT_EQ(mobile::utc_stamp(0), "1970-01-01T00:00:00Z");
    // 951782400 is 11016 whole days: 10957 up to 2000-01-01 and 59 more to 29 February, a day that
    // exists because 2000 is divisible by 400.
    EXPECT_EQ(mobile::compact_stamp(951782400), "20000229T000000Z");
}

TEST_F(AccessState, AFailedSaveLeavesMemoryAndFileAsTheyWere) {
    mobile::MobileAccess nowhere(fs::path(), [] { return kNow; });
    auto failed = nowhere.change_state([](PersistedState& s) { s.enabled = true; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind_name(), "ioError");
    // The edit set enabled to true, yet the state still says false: a change becomes visible only
    // once its save has succeeded.
    EXPECT_FALSE(nowhere.state().enabled);

    // The folder is a file: the save cannot make it.
    write_file(root() / "blocked", "x");
    mobile::MobileAccess blocked(root() / "blocked" / "state.json", [] { return kNow; });
    EXPECT_FALSE(blocked.change_state([](PersistedState& s) { s.port = 9000; }));
    EXPECT_EQ(blocked.state().port, 47821);
}

TEST_F(AccessState, OnlyAPairedDeviceThatIsNotRevokedIsAccepted) {
    mobile::MobileAccess access(path(), [] { return kNow; });
    ASSERT_TRUE(access.change_state([](PersistedState& s) {
        // Only the SHA-256 hex of a credential is stored, so the lookups below must hash what they
        // are given before comparing.
        s.devices.push_back({"a", "A", "t", std::nullopt, app::sha256_hex("alpha"), false});
        s.devices.push_back({"b", "B", "t", std::nullopt, app::sha256_hex("beta"), true});
    }));
    EXPECT_EQ(access.device_for_credential("alpha"), "a");
    EXPECT_FALSE(access.device_for_credential("beta"));
    EXPECT_FALSE(access.device_for_credential(""));
    // The stored digest does not work as a credential, since it is hashed once more and then
    // matches nothing.
    EXPECT_FALSE(access.device_for_credential(app::sha256_hex("alpha")));
    EXPECT_TRUE(access.device_active("a"));
    EXPECT_FALSE(access.device_active("b"));
    // The lookup goes by id and is case sensitive; "A" is only the name of device "a".
    EXPECT_FALSE(access.device_active("A"));
}

// A child saves two states in turn as fast as it can and is killed with SIGKILL in the middle; the
// file then holds one of them whole.
TEST_F(AccessState, AKillDuringSavesLeavesTheOldOrTheNewFile) {
    // The two states differ greatly in length, so a cut-off or mixed file could not equal either
    // of them.
    PersistedState a;
    PersistedState b;
    b.enabled = true;
    b.port = 9000;
    for (int i = 0; i < 50; ++i)
        b.devices.push_back({"device-" + std::to_string(i), "Phone", "2026-12-19T10:00:00Z", std::nullopt,
                             app::sha256_hex(std::to_string(i)), i % 2 == 0});
    ASSERT_TRUE(mobile::save_persisted_state(path(), a));
    for (int round = 0; round < 3; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            for (std::uint64_t n = 0;; ++n) {
                // The child leaves with _exit, never by returning, or it would go on to run the
                // test's cleanup and the remaining tests as a second process.
                if (!mobile::save_persisted_state(path(), n % 2 == 0 ? b : a)) ::_exit(3);
                const char tick = 't';
                // One byte is sent per finished save, so the parent counts saves instead of
                // guessing with a sleep.
                if (::write(pipe_fds[1], &tick, 1) != 1) ::_exit(4);
            }
        }
        ::close(pipe_fds[1]);
        // Some saves done, and more under way.
        char ticks[64];
        std::size_t seen = 0;
        // The rounds wait for at least 20, 35 and 50 saves, which moves the moment of the kill.
        while (seen < 20 + 15 * static_cast<std::size_t>(round)) {
            // A child that stops early gives 0 here instead of a hang, because the parent has
            // closed its own write end.
            const ssize_t got = ::read(pipe_fds[0], ticks, sizeof ticks);
            ASSERT_GT(got, 0) << "the saving child stopped";
            seen += static_cast<std::size_t>(got);
        }
        // kill() with 0 or -1 would signal a whole process group or every process it may reach.
        ASSERT_GT(child, 1);
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting first ensures the child can no longer write when the file is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        ::close(pipe_fds[0]);

        // Parsed directly on purpose: load_persisted_state would set a broken file aside and
        // return the defaults, which equal a, and the test would pass.
        auto loaded = mobile::parse_state_text(read_file(path()));
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_TRUE(*loaded == a || *loaded == b);
    }
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

// The padding sign '=' fails this check, and an empty text passes. The cast is needed because
// isalnum is undefined for negative char values.
bool base64url_only(const std::string& text) {
    return std::ranges::all_of(
        text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

TEST(RandomTokens, CodesAndCredentialsAreUnpaddedBase64url) {
    // Six bits go into each character, rounded up: 16 bytes are 128 bits and give 22 characters,
    // and 0 bytes give an empty token.
    for (auto [bytes, length] : {std::pair{16u, 22u}, {32u, 43u}, {1u, 2u}, {2u, 3u}, {3u, 4u}, {0u, 0u}}) {
        auto token = platform::random_token(bytes);
        ASSERT_TRUE(token) << bytes;
        EXPECT_EQ(token->size(), length) << bytes;
        EXPECT_TRUE(base64url_only(*token)) << *token;
    }
    EXPECT_NE(*platform::random_token(32), *platform::random_token(32));
}

TEST_F(AccessState, ANewPairingCodeReplacesThePendingOneUntilItIsWithdrawn) {
    mobile::MobileAccess access(path(), [] { return kNow; });
    EXPECT_FALSE(access.pending_pairing_code());
    auto first = access.new_pairing_code(kNow);
    auto second = access.new_pairing_code(kNow + 10);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->code.size(), 22u);
    EXPECT_EQ(first->expires_at, kNow + 300);
    EXPECT_NE(first->code, second->code);
    // Code and expiry both belong to the second call: kNow + 10 plus the 300 seconds a code lasts
    // is kNow + 310.
    EXPECT_EQ(access.pending_pairing_code(), (mobile::MobileAccess::PairingCode{second->code, kNow + 310}));
    access.clear_locked_text();
    EXPECT_FALSE(access.pending_pairing_code());
}

}  // namespace
}  // namespace tarnwick::testing
