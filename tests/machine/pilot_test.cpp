// The pilot's keep-awake request over the loopback shell: a page's pilot counts while its event
// stream is open, and the machine stays awake while any page's pilot is active.
#include "machine/pilot.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "machine/keep_awake.h"
#include "support/log_test_support.h"
#include "support/window_stream.h"

namespace tarnwick::machine {
namespace {

using namespace std::chrono_literals;

class PilotKeepAwake : public tarnwick::testing::TempHome {
protected:
    PilotKeepAwake() { set_keep_awake_enabled(true); }
    ~PilotKeepAwake() override { set_keep_awake_enabled(false); }

    std::unique_ptr<tarnwick::testing::WindowStream> page(const std::string& label) {
        auto stream = std::make_unique<tarnwick::testing::WindowStream>(served_.shell.port(),
                                                                        served_.shell.token(), label);
        EXPECT_TRUE(tarnwick::testing::wait_until(
            [&] { return std::ranges::count(served_.shell.window_labels(), label) == 1; }));
        return stream;
    }
    tarnwick::testing::KeptReply::Answer pilot(const std::string& label, nlohmann::json args) {
        return tarnwick::testing::dispatch_and_wait(served_.app, "vigil_pilot", label, std::move(args));
    }
    // A gone page is found when its stream is next written to.
    bool after_pages_go(const std::function<bool()>& condition) {
        return tarnwick::testing::wait_until([&] {
            app::events::emit("vigil_probe");
            std::this_thread::sleep_for(20ms);
            return condition();
        });
    }

    // No system bus: the request is the logged no-op, which the vigil holds all the same.
    tarnwick::testing::ScopedEnv bus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string()};
    tarnwick::testing::ServedApp served_;
};

TEST_F(PilotKeepAwake, HeldWhileAnyPagesPilotIsActiveAndDroppedWithThePage) {
    auto main = page("main");
    auto other = page("other");
    for (const auto& args :
         {nlohmann::json::object(), nlohmann::json{{"active", "true"}}, nlohmann::json{{"active", nullptr}}})
        EXPECT_FALSE(pilot("main", args).ok) << args.dump();
    EXPECT_FALSE(vigil().holds_request());

    EXPECT_EQ(pilot("main", {{"active", true}}).json_text, "null");
    EXPECT_TRUE(vigil().holds_request());
    EXPECT_EQ(pilot("other", {{"active", true}}).json_text, "null");
    // The page closes (or reloads): its pilot goes with it, the other page's keeps the request.
    main.reset();
    ASSERT_TRUE(after_pages_go([] { return active_window_pilots() == 1; }));
    EXPECT_TRUE(vigil().holds_request());
    other.reset();
    ASSERT_TRUE(after_pages_go([] { return !vigil().holds_request(); }));
    EXPECT_EQ(active_window_pilots(), 0u);

    // Switched off, an active pilot takes nothing; switched on again, it is taken at once.
    // A label not seen before, so its stream is known to be connected once the shell lists it.
    auto third = page("third");
    set_keep_awake_enabled(false);
    EXPECT_EQ(pilot("third", {{"active", true}}).json_text, "null");
    EXPECT_FALSE(vigil().holds_request());
    set_keep_awake_enabled(true);
    EXPECT_TRUE(vigil().holds_request());
    EXPECT_EQ(pilot("third", {{"active", false}}).json_text, "null");
    EXPECT_FALSE(vigil().holds_request());
}

}  // namespace
}  // namespace tarnwick::machine
