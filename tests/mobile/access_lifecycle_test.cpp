// Mobile access switched on and off through a stand-in `tailscale` on PATH: the checks before
// turning on, publishing and rolling back, the status, the Funnel watch, the restore at start and
// the closing at exit, and the desktop's six commands.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "app/application.h"
#include "app/dispatch.h"
#include "core/digest.h"
#include "core/shared_ops.h"
#include "mobile/lifecycle.h"
#include "mobile/tailscale.h"
#include "shell/http/loopback_shell.h"
#include "support/build_paths.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The DNS name ends in a dot, which must not reach the addresses built from it. The numeric UserID
// is looked up as a text key under User, and CertDomains is what makes HTTPS count as available.
constexpr std::string_view kStatus =
    R"({"BackendState":"Running","Self":{"DNSName":"box.tail1234.ts.net.","UserID":12345},)"
    R"("User":{"12345":{"LoginName":"owner@example.com"}},"CertDomains":["box.tail1234.ts.net"]})";

// Port and address go into the structure in network byte order. Port 0 asks the system to choose.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A loopback port nothing listens on now.
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 makes the system pick a port, which getsockname then reads back. Closing
    // the socket gives the port up for the code under test.
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Polls every 10 ms. The condition is asked once more after the loop, so it has to stay true once
// it has become true, and asking twice must do no harm.
template <class Done>
bool eventually(Done done, std::chrono::seconds within = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return done();
}

class MobileLifecycle : public TempHome {
protected:
    MobileLifecycle()
        : stand_in_(root() / "tailscale-state"),
          bin_(root() / "bin"),
          path_env_("PATH", bin_.string() + ":" +
                                std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")),
          stand_in_env_("TAILSCALE_STAND_IN", stand_in_.string()) {
        fs::create_directories(stand_in_);
        fs::create_directories(bin_);
        // The copy has to be named exactly "tailscale", because that is the name looked up on
        // PATH.
        fs::copy_file(fs::path(source_dir()) / "tests" / "mobile" / "tailscale-stand-in", bin_ / "tailscale");
        write_file(stand_in_ / "status.json", kStatus);
    }
    ~MobileLifecycle() override {
        for (auto& access : made_) mobile::close_at_exit(*access);
    }

    std::shared_ptr<mobile::MobileAccess> make_access() {
        // The clock is fixed. Every access made in one test uses the same state file, so a second
        // one sees what the first saved, as after a restart.
        auto access = std::make_shared<mobile::MobileAccess>(state_file(), [] { return 1797700000ull; });
        // The counter is captured by itself and not through the fixture, which may be gone when
        // the listener is called.
        access->set_change_listener([changes = changes_] { ++*changes; });
        made_.push_back(access);
        return access;
    }
    fs::path state_file() const { return data_dir() / "mobile" / "state.json"; }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(stand_in_ / "calls"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The match is on the start of the line, so "serve --https=8443 off" does not count the
    // publishing calls, which begin with "serve --bg".
    std::size_t calls_of(std::string_view prefix) const {
        std::size_t n = 0;
        for (const auto& call : calls()) n += call.starts_with(prefix);
        return n;
    }
    // A refused connection gives an empty result and so counts as no answer, not as an error.
    static bool answers_health(std::uint16_t port) {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Get("/api/health");
        return res && res->status == 200;
    }

    // The order of these members matters: the two paths are initialised first because the
    // environment values after them are built from them.
    fs::path stand_in_;
    fs::path bin_;
    ScopedEnv path_env_;
    ScopedEnv stand_in_env_;
    // Shared with the listeners, which the access's own threads may still call after a test.
    std::shared_ptr<std::atomic<int>> changes_ = std::make_shared<std::atomic<int>>(0);
    // Keeps each access alive until the destructor has closed it, even when the test has dropped
    // its own pointer.
    std::vector<std::shared_ptr<mobile::MobileAccess>> made_;
};

TEST_F(MobileLifecycle, EnablingPublishesOnceAndDisablingRemovesOurEntryOnly) {
    auto access = make_access();
    // A port of its own, since another run of the tests may hold the default one.
    const std::uint16_t local = free_port();
    const std::string served = "http://127.0.0.1:" + std::to_string(local);
    auto on = mobile::enable_access(*access, local, 8443);
    ASSERT_TRUE(on) << on.error().message();
    // The first two reads are the checks before publishing. The serve status after it catches a
    // Funnel that opened meanwhile, and the last two calls belong to the status that is returned.
    EXPECT_EQ(calls(), (std::vector<std::string>{"status --json", "serve status --json",
                                                 "serve --bg --https=8443 " + served, "serve status --json",
                                                 "status --json", "serve status --json"}));
    EXPECT_EQ((*on)["state"], "on");
    EXPECT_EQ((*on)["url"], "https://box.tail1234.ts.net:8443");
    EXPECT_EQ((*on)["tailscale"].dump(),
              R"({"cli":true,"running":true,"dnsName":"box.tail1234.ts.net","https":true,"funnel":false})");
    EXPECT_TRUE(access->state().enabled);
    // Turning on is told once, not once for each step.
    EXPECT_EQ(*changes_, 1);
    EXPECT_EQ(access->owner_login(), "owner@example.com");
    EXPECT_TRUE(answers_health(local));

    // The same ports again: nothing asked, saved or told.
    const auto asked = calls().size();
    ASSERT_TRUE(mobile::enable_access(*access, local, 8443));
    EXPECT_EQ(calls().size(), asked + 2);  // the status answer's own two reads
    EXPECT_EQ(*changes_, 1);

    auto offer = mobile::start_pairing(*access);
    ASSERT_TRUE(offer);
    // The pairing code sits behind '#', a part of the address that browsers do not send to the
    // server.
    EXPECT_TRUE((*offer)["url"].get<std::string>().starts_with("https://box.tail1234.ts.net:8443/#pair="));

    // Other ports while on: the old entry and server go (one change), the new ones come (another);
    // on port 443 the address names no port.
    auto moved = mobile::enable_access(*access, local, 443);
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(calls_of("serve --https=8443 off"), 1u);
    EXPECT_EQ(calls_of("serve --bg --https=443 " + served), 1u);
    EXPECT_EQ(*changes_, 3);
    EXPECT_EQ((*moved)["url"], "https://box.tail1234.ts.net");
    EXPECT_EQ(access->state().https_port, 443);
    EXPECT_TRUE((*mobile::start_pairing(*access))["url"].get<std::string>().starts_with(
        "https://box.tail1234.ts.net/#pair="));

    // Turning off has to undo the entry on 443, the current port, and not the one on 8443 that the
    // move already removed.
    auto off = mobile::disable_access(*access);
    ASSERT_TRUE(off);
    EXPECT_EQ(calls_of("serve --https=443 off"), 1u);
    EXPECT_EQ((*off)["state"], "off");
    EXPECT_FALSE(access->state().enabled);
    EXPECT_EQ(*changes_, 4);
    EXPECT_FALSE(answers_health(local));
    // A pairing code offered while on does not outlive the switch: it is dropped, and no new one
    // can be asked for.
    EXPECT_FALSE(access->pending_pairing_code());
    EXPECT_EQ(mobile::start_pairing(*access).error().kind_name(), "mobileAccessOff");
    // Off and not enabled: disabling asks Tailscale nothing (the status reads twice) and tells nobody.
    const auto before = calls().size();
    ASSERT_TRUE(mobile::disable_access(*access));
    EXPECT_EQ(calls().size(), before + 2);
    EXPECT_EQ(*changes_, 4);

    // Someone else's entry on the port: disabling leaves it alone.
    const std::uint16_t port = free_port();
    ASSERT_TRUE(mobile::enable_access(*access, port, 8443));
    // This replaces our published entry with one that leads to another local port, as if someone
    // had taken over the address.
    write_file(stand_in_ / "serve.json",
               R"({"Web":{"box.tail1234.ts.net:8443":{"Handlers":{"/":{"Proxy":"http://127.0.0.1:9"}}}}})");
    ASSERT_TRUE(mobile::disable_access(*access));
    // The count is still the 1 from the move above, so no removal was asked for this time.
    EXPECT_EQ(calls_of("serve --https=8443 off"), 1u);
    EXPECT_TRUE(fs::exists(stand_in_ / "serve.json"));

    // Our own entry left by a crash: enabling does not publish it again, disabling removes it.
    const std::uint16_t left = free_port();
    // The proxy address ends in a slash here, unlike the one we publish, and must still be
    // recognised as ours.
    write_file(stand_in_ / "serve.json",
               R"({"Web":{"box.tail1234.ts.net:8443":{"Handlers":{"/":{"Proxy":"http://127.0.0.1:)" +
                   std::to_string(left) + R"(/"}}}}})");
    ASSERT_TRUE(mobile::enable_access(*access, left, 8443));
    EXPECT_EQ(calls_of("serve --bg --https=8443 http://127.0.0.1:" + std::to_string(left)), 0u);
    ASSERT_TRUE(mobile::disable_access(*access));
    // The move made the first removal and this one the second; the foreign entry in between caused
    // none.
    EXPECT_EQ(calls_of("serve --https=8443 off"), 2u);
}

TEST_F(MobileLifecycle, AFailedSaveTakesBackWhatWasPublished) {
    // A regular file stands where the state's folder would be, so saving must fail.
    write_file(root() / "not-a-folder", "");
    // make_access is not used because it fixes the path of the state file. The access is still
    // added to the list that the destructor closes.
    auto access =
        std::make_shared<mobile::MobileAccess>(root() / "not-a-folder" / "state.json", [] { return 0ull; });
    made_.push_back(access);
    const std::uint16_t port = free_port();
    auto on = mobile::enable_access(*access, port, 8443);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().kind_name(), "ioError");
    // Publishing comes before saving, so the failed save has something to take back: one publish,
    // one removal, and the local server stopped as well.
    EXPECT_EQ(calls_of("serve --bg --https=8443 http://127.0.0.1:" + std::to_string(port)), 1u);
    EXPECT_EQ(calls_of("serve --https=8443 off"), 1u);
    EXPECT_FALSE(fs::exists(stand_in_ / "serve.json"));
    EXPECT_FALSE(answers_health(port));
    EXPECT_EQ(mobile::access_status(*access)["state"], "off");
}

TEST_F(MobileLifecycle, EveryFailedCheckLeavesNothingPublished) {
    const std::uint16_t held_port = free_port();
    // Each case prepares one obstacle. An empty in_message is found in any text, so such a case
    // checks the kind alone.
    struct Case {
        std::string name;
        std::function<void()> setup;
        std::string kind;
        std::string in_message;
    };
    const std::vector<Case> cases = {
        {"program missing", [&] { fs::remove(bin_ / "tailscale"); }, "mobileTailscaleMissing", ""},
        {"daemon stopped", [&] { fs::remove(stand_in_ / "status.json"); }, "mobileTailscaleLoggedOut", ""},
        {"logged out", [&] { write_file(stand_in_ / "status.json", R"({"BackendState":"NeedsLogin"})"); },
         "mobileTailscaleLoggedOut", ""},
        {"not JSON", [&] { write_file(stand_in_ / "status.json", "Logged out."); },
         "mobileTailscaleLoggedOut", ""},
        {"no HTTPS",
         [&] {
             // The machine has a name, but the list of certificate domains is empty, and that list
             // decides about HTTPS.
             write_file(stand_in_ / "status.json",
                        R"({"BackendState":"Running","Self":{"DNSName":"box.ts.net."},"CertDomains":[]})");
         },
         "mobileTailscaleNoHttps", ""},
        {"a Serve conflict",
         [&] {
             // The expected message lists the handlers by path, "/" before "/docs", although the
             // file names them the other way round.
             write_file(
                 stand_in_ / "serve.json",
                 R"({"Web":{"box.tail1234.ts.net:8443":{"Handlers":{"/docs":{"Path":"/srv/docs"},"/":{"Proxy":"http://127.0.0.1:3000"}}}}})");
         },
         "mobileServeConflict", "/ -> http://127.0.0.1:3000; /docs -> /srv/docs"},
        {"a Funnel",
         [&] {
             // A Funnel on our port is enough for a refusal, even with nothing served there.
             write_file(stand_in_ / "serve.json", R"({"AllowFunnel":{"box.tail1234.ts.net:8443":true}})");
         },
         "mobileFunnelDetected", ""},
        {"serve status fails", [&] { write_file(stand_in_ / "serve.json", "{"); }, "mobileServeFailed",
         "did not answer JSON"},
        {"port busy", [] {}, "mobilePortBusy", std::to_string(held_port)},
        {"publishing fails", [&] { write_file(stand_in_ / "fail-publish", "serve config denied"); },
         "mobileServeFailed", "serve config denied"},
        {"a Funnel opens while publishing", [&] { write_file(stand_in_ / "funnel-on-publish", ""); },
         "mobileFunnelDetected", ""},
    };
    // This socket occupies the port for the "port busy" case and stays open until the loop is
    // over.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(held_port);
    ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(held, 1), 0);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty state folder, so that no file of the one before, such as
        // fail-publish, has an effect on it.
        fs::remove_all(stand_in_);
        fs::create_directories(stand_in_);
        write_file(stand_in_ / "status.json", kStatus);
        // The first case deletes the program, so it has to be put back for the others.
        if (!fs::exists(bin_ / "tailscale"))
            fs::copy_file(fs::path(source_dir()) / "tests" / "mobile" / "tailscale-stand-in",
                          bin_ / "tailscale");
        c.setup();
        const std::uint16_t port = c.name == "port busy" ? held_port : free_port();
        auto access = make_access();
        const int changes = *changes_;
        // These two obstacles show up only while publishing, so the plan would succeed and is not
        // checked. They are picked by the start of their names: renaming a case means changing
        // this line too.
        const bool publish_check = c.name.starts_with("publishing") || c.name.starts_with("a Funnel opens");
        if (!publish_check) {
            // The plan makes the same checks as enabling and must give the same error.
            auto plan = mobile::access_plan(*access, port, 8443);
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().kind_name(), c.kind);
            EXPECT_NE(plan.error().message().find(c.in_message), std::string::npos) << plan.error().message();
        }
        auto on = mobile::enable_access(*access, port, 8443);
        ASSERT_FALSE(on);
        EXPECT_EQ(on.error().kind_name(), c.kind);
        EXPECT_NE(on.error().message().find(c.in_message), std::string::npos) << on.error().message();
        EXPECT_EQ(mobile::access_status(*access)["state"], "off");
        EXPECT_FALSE(access->state().enabled);
        EXPECT_EQ(*changes_, changes);  // off it was, off it stays
        // Nothing of ours is published.
        const std::string serve = read_file(stand_in_ / "serve.json");
        EXPECT_EQ(serve.find("http://127.0.0.1:" + std::to_string(port)), std::string::npos) << serve;
        // Here the test's own socket listens on the port but never answers, so the request would
        // only wait for its time-out.
        if (c.name != "port busy") {
            EXPECT_FALSE(answers_health(port));
        }
    }
    ::close(held);

    // With the defaults the plan names HTTPS port 8443 and loopback port 47821.
    fs::remove_all(stand_in_);
    fs::create_directories(stand_in_);
    write_file(stand_in_ / "status.json", kStatus);
    // 47821 lies in the range the system gives the other tests' connections their own ports from: one
    // of them may hold it for a moment, and a connection of theirs that ended leaves it taken for the
    // minute of its TIME_WAIT, which another may start again on a busy machine: waited for past that.
    const auto default_free = [] {
        // SOCK_CLOEXEC keeps the socket out of programs started at the same moment, which would
        // otherwise go on holding the port.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const sockaddr_in address = loopback(47821);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        // The result is kept until the socket is closed, since the plan tests the same port right
        // afterwards.
        return bound;
    };
    auto access = make_access();
    // decltype names the plan's type without running the call. The optional starts empty because
    // the first plan is made only once the port looks free.
    std::optional<decltype(mobile::access_plan(*access, std::nullopt, std::nullopt))> plan;
    ASSERT_TRUE(eventually(
        [&] {
            if (!default_free()) return false;
            plan = mobile::access_plan(*access, std::nullopt, std::nullopt);
            // Only a busy port is worth another try, as something may take it between the two
            // checks. Any other error ends the wait at once and is reported below.
            return plan->has_value() || plan->error().kind_name() != "mobilePortBusy";
        },
        300s));
    ASSERT_TRUE(plan->has_value()) << plan->error().message();
    EXPECT_EQ((*plan)->dump(), R"({"command":["serve","--bg","--https=8443","http://127.0.0.1:47821"]})");
}

TEST_F(MobileLifecycle, AFunnelTurnsTheAccessOffWithinAWatchTick) {
    const std::uint16_t port = free_port();
    auto access = make_access();
    // The state is written directly, as a run that ended with access on would have left it, so
    // start-up has something to restore.
    ASSERT_TRUE(access->change_state([&](mobile::PersistedState& s) {
        s.enabled = true;
        s.port = port;
    }));
    // The watch looks every 100 ms here, so that the test need not wait for the usual interval.
    mobile::start_mobile_access(
        access, [changes = changes_] { ++*changes; }, 100ms);
    // Start-up works in the background, so the entry and the change count are read only after the
    // access is on.
    ASSERT_TRUE(eventually([&] { return mobile::access_status(*access)["state"] == "on"; }));
    const int changes = *changes_;
    // The Funnel is added to what is already served. Our own entry stays, so the Funnel alone can
    // be the cause of what follows.
    auto serve = json::parse(read_file(stand_in_ / "serve.json"));
    serve["AllowFunnel"] = {{"box.tail1234.ts.net:8443", true}};
    write_file(stand_in_ / "serve.json", serve.dump());
    ASSERT_TRUE(eventually([&] { return *changes_ > changes; }));
    const auto status = mobile::access_status(*access);
    EXPECT_EQ(status["state"], "off");
    EXPECT_EQ(status["reason"], "funnel");
    EXPECT_TRUE(status["tailscale"]["funnel"]);
    // Unlike closing at exit, a Funnel also clears the saved switch, so the next start does not
    // publish again.
    EXPECT_FALSE(access->state().enabled);
    EXPECT_EQ(*changes_, changes + 1);
    EXPECT_FALSE(answers_health(port));
    // While the Funnel is open, turning on by hand is refused too.
    EXPECT_EQ(mobile::enable_access(*access, port, 8443).error().kind_name(), "mobileFunnelDetected");
}

TEST_F(MobileLifecycle, TheAccessComesBackAfterARestartAndExitKeepsTheSwitch) {
    const std::uint16_t port = free_port();
    {
        auto access = make_access();
        ASSERT_TRUE(mobile::enable_access(*access, port, 8443));
        // Closing at exit removes the entry and stops the server but leaves the saved switch on,
        // which is what the next start goes by.
        mobile::close_at_exit(*access);
        EXPECT_TRUE(access->state().enabled);
        EXPECT_EQ(calls_of("serve --https=8443 off"), 1u);
        EXPECT_FALSE(answers_health(port));
    }
    // A new access on the same state file plays the part of the restarted program.
    auto again = make_access();
    mobile::start_mobile_access(again, [changes = changes_] { ++*changes; });
    ASSERT_TRUE(eventually([&] { return mobile::access_status(*again)["state"] == "on"; }));
    // Once from enabling and once from the restore, since the exit had taken the first entry away.
    EXPECT_EQ(calls_of("serve --bg --https=8443 http://127.0.0.1:" + std::to_string(port)), 2u);
    EXPECT_TRUE(answers_health(port));

    // A start-up that fails shows why, and the switch stays on for the next start.
    mobile::close_at_exit(*again);
    fs::remove(bin_ / "tailscale");
    auto failing = make_access();
    mobile::start_mobile_access(failing, [] {});
    ASSERT_TRUE(eventually([&] { return mobile::access_status(*failing)["state"] == "failed"; }));
    const auto status = mobile::access_status(*failing);
    EXPECT_EQ(status["reason"], "mobileTailscaleMissing");
    EXPECT_FALSE(status["tailscale"]["cli"]);
    EXPECT_TRUE(failing->state().enabled);

    // After a failed start-up a failed enable stays failed, with its own kind; a good one is on.
    fs::copy_file(fs::path(source_dir()) / "tests" / "mobile" / "tailscale-stand-in", bin_ / "tailscale");
    write_file(stand_in_ / "status.json", R"({"BackendState":"Stopped"})");
    // The failure shown changes from the missing program to the stopped daemon, so the status
    // gives the latest cause and not the first.
    EXPECT_EQ(mobile::enable_access(*failing, port, 8443).error().kind_name(), "mobileTailscaleLoggedOut");
    EXPECT_EQ(mobile::access_status(*failing)["reason"], "mobileTailscaleLoggedOut");
    write_file(stand_in_ / "status.json", kStatus);
    auto on = mobile::enable_access(*failing, port, 8443);
    ASSERT_TRUE(on) << on.error().message();
    EXPECT_EQ((*on)["state"], "on");
    // Success must also clear the reason of the earlier failure.
    EXPECT_FALSE(on->contains("reason"));
}

TEST_F(MobileLifecycle, AHangingProgramIsKilledAtTheDeadline) {
    write_file(stand_in_ / "hang", "");
    // The runner is used directly, so that the time measured is that of one command.
    mobile::CliTailscaleRunner runner;
    const auto start = std::chrono::steady_clock::now();
    auto status = runner.read_status();
    ASSERT_FALSE(status);
    // A program that hangs is told apart from one that is not installed, as the two need different
    // messages.
    EXPECT_FALSE(status.error().not_found);
    EXPECT_EQ(status.error().message, "tailscale did not answer in time");
    // The runner must wait the whole deadline and not give up early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, mobile::kTailscaleDeadline);
    const std::string pid = app::trimmed(read_file(stand_in_ / "hung-pid"));
    ASSERT_FALSE(pid.empty());
    // A killed process keeps its /proc entry until its parent has collected it, so this checks the
    // waiting as well as the kill.
    EXPECT_FALSE(fs::exists("/proc/" + pid)) << "the hung tailscale is still there";
}

TEST_F(MobileLifecycle, TheDesktopCommandsCheckTheirArguments) {
    shell::http::LoopbackShell shell;
    app::AppState state;
    state.mobile = make_access();
    app::Runtime runtime{app::Runtime::Options{.workers = 2, .blocking = 2}};
    app::App app{shell, runtime, state};
    // Commands answer through a reply object, possibly from a worker thread. The helper waits up
    // to 60 s for it, so the test can read like plain calls.
    auto call = [&](std::string command, json args) {
        auto reply = std::make_shared<KeptReply>();
        EXPECT_TRUE(app::dispatch_command(
            app, app::CommandCall(app::Invocation{std::move(command), "", std::move(args), reply})));
        return reply->wait(60s);
    };
    // In turn: no HTTPS port, a port above 65535, a negative one, a number given as text, and zero
    // for either port.
    for (const json& args :
         {json{{"port", 47821}}, json{{"port", 70000}, {"httpsPort", 8443}},
          json{{"port", -1}, {"httpsPort", 8443}}, json{{"port", "47821"}, {"httpsPort", 8443}},
          json{{"port", 0}, {"httpsPort", 8443}}, json{{"port", 47821}, {"httpsPort", 0}}}) {
        auto answer = call("mobile_access_enable", args);
        EXPECT_FALSE(answer.ok) << args.dump();
        // The error names the command, so the front end can tell which call was wrong.
        EXPECT_NE(answer.json_text.find("mobile_access_enable"), std::string::npos) << answer.json_text;
    }
    EXPECT_FALSE(call("mobile_access_plan", json{{"port", 0}}).ok);
    // Bad arguments are refused before Tailscale is asked anything and before any state is saved.
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(fs::exists(state_file()));

    auto revoke = call("mobile_device_revoke", json{{"deviceId", "no-such-device"}});
    ASSERT_FALSE(revoke.ok);
    EXPECT_EQ(json::parse(revoke.json_text)["kind"], "mobileDeviceNotFound");
    EXPECT_EQ(json::parse(call("mobile_pairing_start", json::object()).json_text)["kind"], "mobileAccessOff");
    auto status = call("mobile_access_status", json::object());
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(json::parse(status.json_text)["state"], "off");
    // The plan may leave out the HTTPS port, while enabling must name it, as the first case above
    // shows.
    auto plan = call("mobile_access_plan", json{{"port", free_port()}});
    ASSERT_TRUE(plan.ok) << plan.json_text;
    auto on = call("mobile_access_enable", json{{"port", free_port()}, {"httpsPort", 8443}});
    ASSERT_TRUE(on.ok) << on.json_text;
    EXPECT_EQ(json::parse(on.json_text)["state"], "on");
    auto off = call("mobile_access_disable", json::object());
    ASSERT_TRUE(off.ok) << off.json_text;
    EXPECT_EQ(json::parse(off.json_text)["state"], "off");
    runtime.shutdown();
}

TEST(TailscaleAnswers, StatusAndServeStatusAreReadByTheirFields) {
    // A negative id is still an integer and finds its user under "-7". The empty login name is
    // kept as an empty text, which is different from having none.
    auto status = mobile::parse_tailnet_status(
        R"({"BackendState":"Running","Self":{"DNSName":"a.b.","UserID":-7},"User":{"-7":{"LoginName":""}},"CertDomains":["a.b"]})");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dns_name, "a.b");
    EXPECT_EQ(status->owner_login, "");
    EXPECT_TRUE(status->running && status->https_available);
    // Near misses count as absent: "running" in small letters, a name of nothing but dots, an id
    // given as text, and a fractional id. None of them makes the whole answer fail.
    for (
        const char* text :
        {R"({"BackendState":"running","Self":{"DNSName":"...","UserID":"1"},"User":{"1":{"LoginName":"x"}}})",
         R"({"Self":{"UserID":1.5},"User":{"1.5":{"LoginName":"x"}},"CertDomains":[]})"}) {
        auto other = mobile::parse_tailnet_status(text);
        ASSERT_TRUE(other);
        EXPECT_FALSE(other->dns_name || other->owner_login || other->running || other->https_available)
            << text;
    }
    EXPECT_EQ(mobile::parse_tailnet_status("nope").error().message(),
              "tailscale status --json did not answer JSON");

    // The "/x" handler has neither a path nor a proxy, and port 8443 is listed under TCP as well
    // as under Web.
    const std::string web =
        R"({"Web":{"h:8443":{"Handlers":{"/docs":{"Path":"/d"},"/":{"Proxy":"http://127.0.0.1:1"},"/x":{}}}},"TCP":{"8443":{}},)"
        R"("AllowFunnel":{"h:443":true,"h:8443":false}})";
    auto serve = mobile::parse_serve_status(web, 8443);
    ASSERT_TRUE(serve);
    // The entries come sorted by path, and an unknown target shows as "?". The TCP record adds no
    // entry of its own where Web already describes the port.
    EXPECT_EQ(serve->entries,
              (std::vector<mobile::ServeEntry>{{"/", "http://127.0.0.1:1"}, {"/docs", "/d"}, {"/x", "?"}}));
    EXPECT_FALSE(serve->funnel);
    // Funnel and entries are judged for the port asked about: 443 has a Funnel and no entries,
    // 8443 the reverse.
    EXPECT_TRUE(mobile::parse_serve_status(web, 443)->funnel);
    EXPECT_TRUE(mobile::parse_serve_status(web, 443)->entries.empty());
    // With no Web part the TCP record is the only sign that the port is taken, so it becomes an
    // entry itself.
    auto tcp = mobile::parse_serve_status(R"({"TCP":{"8443":{"HTTPS":true}}})", 8443);
    EXPECT_EQ(tcp->entries, (std::vector<mobile::ServeEntry>{{"tcp :8443", "tcp"}}));
    // A blank answer means that nothing is served and is not an error, unlike a broken one.
    EXPECT_TRUE(mobile::parse_serve_status(" \n", 8443)->entries.empty());
    EXPECT_EQ(mobile::parse_serve_status("{", 8443).error().message(),
              "tailscale serve status --json did not answer JSON");

    // The two bytes of "é" are numbers 2048 and 2049. A cut after 2048 would split it, so the text
    // ends at 2047. The leading blanks are removed first, or fewer letters would be left.
    std::string long_error = std::string(2047, 'e') + "é" + "tail";
    EXPECT_EQ(mobile::clip_message("  " + long_error), std::string(2047, 'e'));
    EXPECT_EQ(mobile::clip_message(" short \n"), "short");
}

TEST(TailscaleProgram, IsFoundOnPathPastFoldersOfItsName) {
    TempDir dir;
    // A folder named like the program comes first on PATH and must be passed over rather than
    // taken or ending the search.
    fs::create_directories(dir.path() / "first" / "tailscale");
    write_file(dir.path() / "second" / "tailscale", "#!/bin/sh\n");
    ScopedEnv path("PATH", (dir.path() / "first").string() + ":" + (dir.path() / "second").string());
    EXPECT_EQ(mobile::find_tailscale(), dir.path() / "second" / "tailscale");
    // PATH is narrowed to the folder alone. The two settings are undone in reverse order, so the
    // original value comes back at the end.
    ScopedEnv none("PATH", (dir.path() / "first").string());
    EXPECT_FALSE(mobile::find_tailscale());
    // A missing program is reported through not_found, the flag that stays false for one that
    // hangs.
    EXPECT_TRUE(mobile::run_tailscale({"status", "--json"}).error().not_found);
}

}  // namespace
}  // namespace tarnwick::testing
