// Phones pair by a QR code's one-time code and then call and listen with their own credential, always
// with the owner's tailnet login as Tailscale Serve passes it; failures lock out, revocation ends a
// device's access at once. Over the real phone server on loopback, in front of a real application.
#include <atomic>
#include <regex>
#include <thread>

#include <httplib.h>

#include "app/application.h"
#include "app/lifecycle.h"
#include "app/phone_commands.h"
#include "core/digest.h"
#include "core/event_listeners.h"
#include "core/events.h"
#include "core/utf8.h"
#include "mcp/mcp_child.h"
#include "mobile/auth.h"
#include "mobile/pairing.h"
#include "mobile/server.h"
#include "phone_stream_client.h"
#include "platform/process.h"
#include "shell/http/loopback_shell.h"
#include "support/dispatcher.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Set as the owner in SetUp and also the default login header of phone(), so a request passes the
// owner check unless a test gives another login or an empty one.
constexpr std::string_view kOwnerLogin = "owner@example.com";
// 32 characters long: with "/#pair=" (7) and the 22-character code it makes the 61 bytes on which
// the expected QR size rests, so a longer address may change that size.
constexpr std::string_view kAccessUrl = "https://box.tail1234.ts.net:8443";
// Where the fake clock stands at the start of each test. It moves only when a test adds to now_,
// so stamps can be compared exactly.
constexpr std::uint64_t kStart = 1797700000;

// The clock of the phone access, which outlives the application.
class PairingClock : public TempHome {
protected:
    // Atomic because the access reads it on the server's threads through the lambda given in
    // SetUp, while the test body moves it.
    std::atomic<std::uint64_t> now_{kStart};
};

// Swaps the application's phone access for one that runs on the fake clock, then puts a real
// server in front of it. Tests talk to the server by HTTP and look at the result through access().
class PhonePairing : public Dispatching<PairingClock> {
protected:
    // The order matters: the access must exist before it gets an owner, is attached to the
    // application and is shared with the server. A failed ASSERT here keeps the test body from
    // running without a server.
    void SetUp() override {
        state_.mobile = std::make_shared<mobile::MobileAccess>(data_dir() / "mobile" / "state.json",
                                                               [this] { return now_.load(); });
        access().set_owner_login(std::string(kOwnerLogin));
        app::attach_app(access(), app_);
        // Port 0 lets the system choose a free port, so tests can run side by side; port() answers
        // the one chosen.
        auto started = mobile::start_mobile_server(state_.mobile, 0);
        ASSERT_TRUE(started) << started.error().message();
        server_ = std::move(*started);
    }

    mobile::MobileAccess& access() { return *state_.mobile; }
    std::uint16_t port() const { return server_->port(); }
    // Each call makes a new client, so no connection state passes from one request to the next.
    // The read timeout of 60 seconds is real time, independent of now_.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(60, 0);
        return c;
    }
    // An empty credential or login leaves its header out altogether instead of sending it empty.
    // This is how a test plays a caller without the owner's name.
    static httplib::Headers phone(std::string_view credential, std::string_view login = kOwnerLogin) {
        httplib::Headers headers;
        if (!credential.empty()) headers.emplace("Authorization", "Bearer " + std::string(credential));
        if (!login.empty()) headers.emplace("tailscale-user-login", std::string(login));
        return headers;
    }
    // Answers the HTTP status, or -1 when no answer came, so a broken connection shows up as a
    // wrong status and not as a null result being read.
    int invoke(std::string_view credential, std::string_view login = kOwnerLogin) const {
        auto res = client().Post("/api/invoke/tasks_load", phone(credential, login), "", "application/json");
        return res ? res->status : -1;
    }
    // Sends the owner's login but no credential, since a phone that pairs has none yet. The body
    // goes out as given, so malformed ones can be tested too.
    httplib::Result pair(const std::string& body) const {
        return client().Post("/api/pair", phone({}, kOwnerLogin), body, "application/json");
    }
    // Takes the code from behind "#pair=" (6 characters) in the address. Every call makes a new
    // offer and so voids the code of the one before; a failed offer is recorded and gives an empty
    // string.
    std::string offer_code() {
        auto offer = mobile::make_pairing_offer(access(), kAccessUrl);
        EXPECT_TRUE(offer);
        return offer ? offer->url.substr(offer->url.find("#pair=") + 6) : std::string();
    }
    // Pairs a new device and answers its credential.
    std::string paired_device(std::string_view name = "Phone") {
        // A fresh offer is made for each device because a code pairs only once. That offer also
        // voids any code a test still holds.
        auto res = pair(json({{"code", offer_code()}, {"name", name}}).dump());
        EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
        return res ? json::parse(res->body).value("credential", "") : "";
    }
    // Revocation takes a device id while tests hold credentials; this maps one to the other and
    // gives an empty string for an unknown credential.
    std::string device_id_of(std::string_view credential) {
        return access().device_for_credential(credential).value_or("");
    }

    // Owns the running server: resetting it stops the server and ends its streams. As a member of
    // the derived class it goes before the base classes' members, the clock among them.
    std::unique_ptr<mobile::MobileServerHandle> server_;
};

// Checks the offer's address, then draws the SVG to a PNG with rsvg-convert and reads it back with
// zbarimg, so a code that merely looks right is not enough. Both programs must be installed.
TEST_F(PhonePairing, TheQrCodeReadsBackAsThePairingAddress) {
    auto offer = mobile::make_pairing_offer(access(), kAccessUrl);
    ASSERT_TRUE(offer) << offer.error().message();
    // The code stands in the fragment, behind '#', which a browser does not send to the server
    // when it loads the page. regex_match covers the whole address, so nothing may follow the 22
    // characters.
    EXPECT_TRUE(std::regex_match(
        offer->url, std::regex(R"(https://box\.tail1234\.ts\.net:8443/#pair=[A-Za-z0-9_-]{22})")))
        << offer->url;
    EXPECT_EQ(offer->expires_at, mobile::utc_stamp(kStart + 300));
    // Key order is part of the check: a plain nlohmann object sorts its keys by name, an ordered
    // one keeps the order of insertion.
    EXPECT_EQ(offer_json(*offer).begin().key(), "url");
    // 61 bytes at level M need version 4: 33 modules and the quiet zone make 41, 7 px each.
    EXPECT_NE(offer->svg.find(R"(width="287" height="287")"), std::string::npos);

    write_file(root() / "pair.svg", offer->svg);
    auto drawn = platform::run_and_capture(
        {.argv = {"rsvg-convert", "-o", (root() / "pair.png").string(), (root() / "pair.svg").string()}});
    ASSERT_TRUE(drawn && drawn->status.as_code() == 0) << (drawn ? drawn->err : "rsvg-convert did not start");
    auto read =
        platform::run_and_capture({.argv = {"zbarimg", "--quiet", "--raw", (root() / "pair.png").string()}});
    ASSERT_TRUE(read && read->status.as_code() == 0) << (read ? read->err : "zbarimg did not start");
    // With --raw, zbarimg prints the bare content and ends it with a newline, hence the one added
    // here.
    EXPECT_EQ(read->out, offer->url + "\n");

    // The largest QR code, version 40, holds 2953 bytes at its lowest correction level, so 4000
    // bytes must give an error and not a cut-off code.
    EXPECT_FALSE(mobile::qr_svg(std::string(4000, 'x')));
}

// Follows codes through the three ways they go void, each answered with 410: replaced by a newer
// offer, already used, and expired. Then it checks what a pairing stores and what it must not
// leave on disk.
TEST_F(PhonePairing, ACodePairsOneDeviceOnceBeforeItExpires) {
    std::vector<std::string> changes;
    access().set_change_listener([&] { changes.push_back("changed"); });
    // A new offer replaces the pending code.
    const std::string replaced = offer_code();
    const std::string code = offer_code();
    EXPECT_EQ(pair(json({{"code", replaced}}).dump())->status, 410);
    // The blanks around the name are trimmed before it is stored, and the unknown key "extra" does
    // not make the request fail.
    auto res = pair(json({{"code", code}, {"name", "  Pixel  "}, {"extra", 1}}).dump());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json answer = json::parse(res->body);
    const std::string credential = answer["credential"];
    // 43 characters is the length of 32 bytes in base64 without padding.
    EXPECT_EQ(credential.size(), 43u);
    // Compared as a whole, so the order of the attributes counts too. HttpOnly keeps the cookie
    // from page scripts, and Path=/api keeps it off requests for the page and its files.
    EXPECT_EQ(res->get_header_value("Set-Cookie"),
              "twm_cred=" + credential + "; HttpOnly; Secure; SameSite=Strict; Path=/api");
    // One notice for the one pairing that succeeded: neither the two offers nor the refused code
    // count as a change.
    EXPECT_EQ(changes.size(), 1u);

    const auto devices = access().state().devices;
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, answer["deviceId"]);
    EXPECT_EQ(devices[0].name, "Pixel");
    EXPECT_EQ(devices[0].created_at, mobile::utc_stamp(kStart));
    // Only the digest is kept, so a credential is recognised by hashing it again and cannot be
    // read back from the state.
    EXPECT_EQ(devices[0].credential_sha256, app::sha256_hex(credential));
    EXPECT_EQ(invoke(credential), 200);
    EXPECT_EQ(
        client()
            .Post("/api/invoke/tasks_load",
                  {{"Cookie", "twm_cred=" + credential}, {"tailscale-user-login", std::string(kOwnerLogin)}},
                  "", "application/json")
            ->status,
        200);

    EXPECT_EQ(pair(json({{"code", code}}).dump())->status, 410);
    const std::string late = offer_code();
    // Brings the clock to exactly expires_at (kStart + 300): a code is already void in that
    // second, not one second later.
    now_ += 300;
    auto expired = pair(json({{"code", late}}).dump());
    EXPECT_EQ(expired->status, 410);
    EXPECT_EQ(json::parse(expired->body), json({{"kind", "mobilePairingInvalid"}}));
    EXPECT_EQ(access().state().devices.size(), 1u);

    // Bodies that are no pairing request are refused without counting toward the lock-out.
    for (int i = 0; i < 12; ++i) {
        // Seven bodies in twelve rounds are 84 refusals, far beyond the ten failures that lock.
        // They cover a repeated key, a null or missing code, trailing text, a name of the wrong
        // type, a body that is no object, and an empty one.
        for (const char* body : {R"({"code":"a","code":"b"})", R"({"code":null})", R"({"name":"x"})",
                                 R"({"code":"a"} x)", R"({"code":"a","name":7})", "[]", ""}) {
            auto refused = pair(body);
            ASSERT_EQ(refused->status, 400) << body;
            EXPECT_EQ(json::parse(refused->body), json({{"kind", "mobileBadRequest"}}));
        }
    }
    EXPECT_FALSE(access().locked(now_));

    // The credential is nowhere on disk: not in the state file, not in the log. (The use's save is
    // waited for first: its temporary file would vanish under grep.)
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!access().state().devices.at(0).last_used_at && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(access().state().devices.at(0).last_used_at);
    // grep ends with 2 when a file went while it walked (another save's temporary file): asked again.
    const auto search = [&] {
        // -F takes the credential literally, and -e keeps one that starts with '-' from being read
        // as an option. The search covers the whole temporary home.
        return platform::run_and_capture(
            {.argv = {"grep", "-r", "-F", "-l", "-e", credential, root().string()}});
    };
    auto grep = search();
    for (int again = 0; again < 50 && grep && grep->status.as_code() == 2; ++again) grep = search();
    ASSERT_TRUE(grep);
    // grep ends with 1 when it ran well and found nothing; 0 would mean that some file holds the
    // credential.
    EXPECT_EQ(grep->status.as_code(), 1) << grep->out << grep->err;
}

// Drives the lock with real requests: ten failures set it, then it is tried on commands, pairing,
// health and the event stream, and finally lifted by moving the clock.
TEST_F(PhonePairing, RepeatedFailuresLockOutEveryFailingRequestForAMinute) {
    const std::string good = paired_device();
    struct Step {
        std::string credential;
        std::string login;
        int status;
    };
    // Ten refusals within a minute (a wrong credential, the owner's name missing or wrong): the
    // tenth still answers 401, the next ones 429 uncounted, while a good call goes through.
    std::vector<Step> steps;
    for (int i = 0; i < 8; ++i) steps.push_back({"wrong", std::string(kOwnerLogin), 401});
    // A valid credential does not help without the owner's login: this and the next step are
    // failures nine and ten.
    steps.push_back({good, "", 401});
    steps.push_back({good, "someone@example.com", 401});
    steps.push_back({"wrong", std::string(kOwnerLogin), 429});
    steps.push_back({good, std::string(kOwnerLogin), 200});
    steps.push_back({good, "", 429});
    for (const auto& step : steps)
        EXPECT_EQ(invoke(step.credential, step.login), step.status) << step.credential << " " << step.login;

    // The code is fresh and valid, yet the lock refuses it: unlike a command with a good
    // credential, pairing has no way past the lock.
    auto locked_pair = pair(json({{"code", offer_code()}}).dump());
    EXPECT_EQ(locked_pair->status, 429);
    EXPECT_EQ(json::parse(locked_pair->body), json({{"kind", "mobileLocked"}}));
    auto health = client().Get("/api/health");
    EXPECT_EQ(health->status, 200);
    PhoneStream stream(port(), "wrong", kOwnerLogin);
    ASSERT_TRUE(stream.wait_closed());
    // The first 12 characters of the answer are the protocol, a blank and the status, so the check
    // does not depend on the reason phrase.
    EXPECT_EQ(stream.received().substr(0, 12), "HTTP/1.1 429");

    // A minute later refusals count from zero again; failures spread over more than a minute never lock.
    now_ += 60;
    // This refusal and the eight below are nine failures at most, one short of a lock. After the
    // next 60 seconds they have lapsed, so the two that follow still answer 401.
    EXPECT_EQ(pair(json({{"code", "not-the-code"}}).dump())->status, 410);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(invoke("wrong"), 401);
    now_ += 60;
    EXPECT_EQ(invoke("wrong"), 401);
    EXPECT_EQ(invoke("wrong"), 401);

    // Without an owner (the access is off) a login matches nothing.
    access().set_owner_login(std::nullopt);
    EXPECT_EQ(invoke(good), 401);
}

TEST_F(PhonePairing, LastUseIsWrittenAtMostOnceAMinuteOffTheRequest) {
    const std::string credential = paired_device();
    auto last_used = [&] { return access().state().devices.at(0).last_used_at; };
    // Polls because the stamp is written after the request was answered. It gives up after 30
    // seconds and then reads once more, so the result reflects the final state.
    auto wait_for = [&](const std::optional<std::string>& stamp) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (last_used() != stamp && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return last_used() == stamp;
    };
    EXPECT_EQ(invoke(credential), 200);
    EXPECT_TRUE(wait_for(mobile::utc_stamp(kStart)));
    // The use at +30 must not be written. If it were, the next write would be due at +90 and the
    // wait for kStart + 60 below would run out.
    now_ += 30;
    EXPECT_EQ(invoke(credential), 200);
    now_ += 30;
    EXPECT_EQ(invoke(credential), 200);
    EXPECT_TRUE(wait_for(mobile::utc_stamp(kStart + 60)));
}

// Opens streams for two phones, lets an agent create a task, and compares what the phones get with
// what a desktop listener got. Then it revokes one device and checks that only its stream ends.
TEST_F(PhonePairing, PhonesFollowTheWorkbenchsEventsUntilTheirDeviceIsRevoked) {
    std::vector<app::LifecycleStep> steps;
    // Picks the one step the test needs out of the start-up list, so no other start-up work runs.
    for (const auto& step : app::startup_steps())
        if (step.name == "[tasks]") steps.push_back(step);
    app::run_steps(app_, steps);
    // Guards desktop, which the listener fills on the emitting thread while the test body reads
    // it. Both must be declared before the guard that removes the listener, so that they outlive
    // it.
    std::mutex lock;
    std::vector<std::string> desktop;  // what the windows were sent
    const auto listener = app::events::listen("tasks_changed", [&](std::string_view payload) {
        std::lock_guard held(lock);
        desktop.emplace_back(payload);
    });
    // Gone however the test ends: a listener left behind would reach this frame's locals.
    struct Unlisten {
        std::uint64_t id;
        ~Unlisten() { app::events::unlisten(id); }
    };
    // Built in place: a temporary put into the optional would remove the listener in its own
    // destructor. The optional also lets the test remove it early with reset().
    std::optional<Unlisten> unlisten(std::in_place, listener);
    // Passes each change of the access on as an application event, which is how phones hear of
    // pairings and revocations here.
    access().set_change_listener([] {
        ignore_failure(app::events::try_emit("mobile_access_changed", "null"),
                       "no window shell runs in this test: the windows refuse it, the phones hub takes it");
    });

    const std::string a = paired_device("A");
    const std::string b = paired_device("B");
    PhoneStream phone_a(port(), a, kOwnerLogin);
    PhoneStream phone_b(port(), b, kOwnerLogin);
    // The blank line ends the response head. Events are sent only after both phones have it, so
    // that none is emitted before the streams are open.
    ASSERT_TRUE(phone_a.wait_for("\r\n\r\n"));
    ASSERT_TRUE(phone_b.wait_for("\r\n\r\n"));
    EXPECT_EQ(phone_a.received().substr(0, 12), "HTTP/1.1 200");
    EXPECT_NE(phone_a.received().find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(phone_a.received().find("Cache-Control: no-cache"), std::string::npos);

    const auto run = run_mcp(
        R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"name":"create_task","arguments":{"title":"from the agent"}}})"
        "\n");
    ASSERT_NE(run.out.find(R"("title":"from the agent")"), std::string::npos) << run.out;
    ASSERT_TRUE(phone_a.wait_for("event: tasks_changed\n"));
    ASSERT_TRUE(phone_b.wait_for("event: tasks_changed\n"));
    // The phones' hub hears the event before this listener does, on the emitting thread.
    ASSERT_TRUE(tarnwick::testing::wait_until([&] {
        std::lock_guard held(lock);
        return !desktop.empty();
    }));
    std::string first;
    {
        std::lock_guard held(lock);
        first = desktop.front();
    }
    // The phone must get the desktop's payload unchanged, in one event-stream frame: an event
    // line, a data line and a blank line.
    EXPECT_TRUE(phone_a.wait_for("event: tasks_changed\ndata: " + first + "\n\n"));
    unlisten.reset();

    // A third pairing is news for every phone; then A is revoked: its stream ends, B's goes on.
    (void)paired_device("C");
    EXPECT_TRUE(phone_b.wait_for("event: mobile_access_changed\ndata: null\n\n"));
    const auto revoked_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(access().revoke_device(device_id_of(a)));
    // At the revocation, not at the next keep-alive (25 s away); the bound leaves room for a loaded
    // machine.
    EXPECT_TRUE(phone_a.wait_closed(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - revoked_at, 5s);
    EXPECT_EQ(invoke(a), 401);
    PhoneStream again(port(), a, kOwnerLogin);
    EXPECT_TRUE(again.wait_closed());
    EXPECT_EQ(again.received().substr(0, 12), "HTTP/1.1 401");
    // The two notices are the pairing of C and the revocation of A; A and B were paired before
    // this stream was open.
    EXPECT_TRUE(phone_b.wait_count("event: mobile_access_changed\ndata: null\n\n", 2));
    ignore_failure(app::events::try_emit("run_exit", R"({"runId":"r"})"),
                   "no window shell runs in this test: the windows refuse it, the phones hub takes it");
    EXPECT_TRUE(phone_b.wait_for("event: run_exit\ndata: {\"runId\":\"r\"}\n\n"));
    EXPECT_EQ(access().revoke_device("no-such-device").error().kind_name(), "mobileDeviceNotFound");
    // Revoking marks a device and does not remove it, so A still counts beside B and C.
    EXPECT_EQ(access().state().devices.size(), 3u);

    // Stopping the server ends every stream.
    server_.reset();
    EXPECT_TRUE(phone_b.wait_closed());
}

// Looks at both ends of a stream's life without traffic trouble and with it: a short keep-alive
// shows the pings, then a phone that does not read is dropped while one that reads loses nothing.
TEST_F(PhonePairing, AQuietStreamIsPingedAndAStalledOneEndsOnceItLags) {
    access().events().set_keep_alive(100ms);
    const std::string credential = paired_device();
    PhoneStream quiet(port(), credential, kOwnerLogin);
    // A line that starts with a colon is a comment in an event stream, so the ping keeps the
    // connection busy without a browser reporting an event.
    EXPECT_TRUE(quiet.wait_for("\r\n: ping\n\n"));

    // An hour keeps pings out of the two streams opened next, so what fills the stalled one is the
    // events alone.
    access().events().set_keep_alive(std::chrono::hours(1));
    PhoneStream reader(port(), credential, kOwnerLogin);
    PhoneStream stalled(port(), credential, kOwnerLogin, 4096);
    ASSERT_TRUE(reader.wait_for("\r\n\r\n"));
    ASSERT_TRUE(stalled.wait_for("\r\n\r\n"));
    // Large events fill the stalled phone's socket, then its place in the hub runs out; the reader
    // keeps up and gets every one of them.
    const std::string filler(16 * 1024, 'x');
    // 600 events of a little over 16 KiB make about 9.4 MiB, which the stalled connection must
    // fail to hold. Much less might fit into the socket buffers, and the phone would then not lag.
    constexpr int kEvents = 600;
    for (int i = 0; i < kEvents; ++i) {
        const std::string payload = "\"" + std::to_string(i) + filler + "\"";
        ignore_failure(app::events::try_emit("tasks_changed", payload),
                       "no window shell runs in this test: the windows refuse it, the phones hub takes it");
        // Waiting for each event before sending the next keeps the reader from falling behind. The
        // number ends at the first 'x' of the filler, so the search for 1 cannot match 12.
        ASSERT_TRUE(reader.wait_for("data: \"" + std::to_string(i) + "x")) << i;
    }
    EXPECT_TRUE(stalled.wait_closed());
    EXPECT_LT(stalled.count("event: tasks_changed"), static_cast<std::size_t>(kEvents));
    EXPECT_EQ(reader.count("event: tasks_changed"), static_cast<std::size_t>(kEvents));
}

TEST(PhoneCredential, ComesFromTheFirstAuthorizationHeaderElseTheCookie) {
    // The scheme's case does not matter and blanks around the value are dropped, but a tab does
    // not separate. An Authorization header that is empty or of another scheme still rules out the
    // cookie; one with a control character counts as absent. Of several twm_cred entries in a
    // cookie the first decides, even when empty, and the name is case-sensitive.
    const std::vector<std::pair<mobile::HeaderList, std::optional<std::string>>> cases = {
        {{{"Authorization", "Bearer X"}}, "X"},
        {{{"authorization", "bearer X"}}, "X"},
        {{{"Authorization", "BEARER  X  "}}, "X"},
        {{{"Authorization", "Bearer    "}, {"Cookie", "twm_cred=Y"}}, std::nullopt},
        {{{"Authorization", "Token X"}, {"Cookie", "twm_cred=Y"}}, std::nullopt},
        {{{"Authorization", "Bearer\tX"}}, std::nullopt},
        {{{"Authorization", "Bearer X"}, {"Authorization", "Bearer Z"}}, "X"},
        {{{"Authorization", "Bearer \x01X"}, {"Cookie", "twm_cred=Y"}}, "Y"},
        {{{"Cookie", "a=1; twm_cred= X ; b=2"}}, "X"},
        {{{"Cookie", "twm_cred=; twm_cred=X"}}, std::nullopt},
        {{{"Cookie", "TWM_CRED=X"}}, std::nullopt},
        {{{"Cookie", "flag; other=1"}, {"Cookie", "twm_cred=Z"}}, "Z"},
        {{}, std::nullopt},
    };
    for (const auto& [headers, expected] : cases) {
        EXPECT_EQ(mobile::credential_from_headers(headers), expected)
            << (headers.empty() ? "" : headers[0].first + ": " + headers[0].second);
    }
}

TEST(PhoneDeviceName, KeepsSixtyFourCharactersTrimmedWithoutControlCharacters) {
    const std::string seventy(70, 'n');
    // The limit counts characters, not bytes: 63 letters and "é" are 65 bytes but stay whole. The
    // cut comes before the trim: of 63 blanks and "ab" the first 64 characters are kept, and
    // trimming leaves "a". Blanks beyond ASCII, such as U+3000, are trimmed too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {seventy, std::string(64, 'n')},
        {"", "Mobile device"},
        {"   ", "Mobile device"},
        {"\u3000Pixel\u00a0", "Pixel"},
        {std::string(63, 'a') + "é" + "zz", std::string(63, 'a') + "é"},
        {std::string(63, ' ') + "ab", "a"},
        {"Pi\x07x\u0085el\n", "Pixel"},  // control characters are left out before counting
    };
    for (const auto& [requested, stored] : cases)
        EXPECT_EQ(app::device_display_name(requested), stored) << requested;
}

TEST(PhoneLockOut, CountsTenFailuresWithinAMinute) {
    mobile::AuthThrottle throttle;
    // Nine failures at 100, 107 and so on up to 156, one short of the limit.
    for (std::uint64_t t = 0; t < 9; ++t) mobile::record_failure(throttle, 100 + t * 7);
    EXPECT_EQ(throttle.locked_until, 0u);
    mobile::record_failure(throttle, 100 + 60);  // the first lies 60 s back: dropped
    EXPECT_EQ(throttle.locked_until, 0u);
    // Those from 107 to 156 (eight), the one at 160 and this one make ten, so the lock runs to 161
    // + 60 = 221. The list is emptied with it, so counting starts anew afterwards.
    mobile::record_failure(throttle, 161);
    EXPECT_EQ(throttle.locked_until, 221u);
    EXPECT_TRUE(throttle.failures.empty());

    // An answer of true also records the time for that device. After 1000, 1059 is 59 seconds
    // later and too early, and 900, a clock set back, is refused as well. Refusals do not move the
    // mark, so 1060 passes; "e" has a mark of its own.
    EXPECT_TRUE(mobile::should_touch(throttle, "d", 1000));
    EXPECT_FALSE(mobile::should_touch(throttle, "d", 1059));
    EXPECT_FALSE(mobile::should_touch(throttle, "d", 900));
    EXPECT_TRUE(mobile::should_touch(throttle, "e", 1059));
    EXPECT_TRUE(mobile::should_touch(throttle, "d", 1060));
}

}  // namespace
}  // namespace tarnwick::testing
