#include "machine/keep_awake.h"

#include <cstdlib>
#include <deque>

#include <gtest/gtest.h>

#include "core/folders.h"
#include "core/log.h"
#include "diagnostics/log_file.h"
#include "diagnostics/writer.h"
#include "support/log_test_support.h"
#include "support/temp_home.h"

namespace tarnwick::machine {
namespace {

using namespace tarnwick::testing;

// --- Child action: the process's own vigil, writing to its own diagnostics log -----------------

// 0 when every line of `wanted` reached today's log file as an "error" record, in that order.
int wait_for_lines(const std::vector<std::string>& wanted) {
    if (app::diagnostics_sender() == nullptr) return 3;
    auto dir = app::ui_state_dir();
    if (!dir) return 5;
    const fs::path file = *dir / "logs" / diagnostics::log_file_name(diagnostics::local_today());
    return wait_until([&] {
        std::vector<std::string> texts;
        for (const auto& r : records_of_kind(read_log_records(file), "error"))
            if (r.value("text", "").starts_with("vigil: ")) texts.push_back(r.value("text", ""));
        return texts == wanted;
    })
               ? 0
               : 4;
}

int run_vigil_child() {
    diagnostics::install_log_writer();  // as the program does at start-up
    set_runs_active(true);              // switched off until the preference says otherwise: nothing happens
    set_keep_awake_enabled(true);
    set_pilot_active(true);
    set_runs_active(false);
    set_pilot_active(false);
    set_keep_awake_enabled(false);
    if (vigil().holds_request()) return 6;
    return wait_for_lines({"vigil: taken (runs)", "vigil: released (idle)"});
}

[[maybe_unused]] const bool child_action_done = [] {
    const char* action = std::getenv(kChildActionVar);
    // Other folders' suites share the program and have child actions of their own.
    if (action == nullptr || std::string_view(action) != "vigil") return false;
    std::_Exit(run_vigil_child());
}();

TEST(ProcessVigil, LogsTheTakenAndReleasedLinesInTheDiagnosticsLog) {
    TempDir scratch;
    // A system bus that is not there: the request is the logged no-op, which the vigil still holds.
    auto child = run_child("vigil",
                           {{"QUORREL_HOME", (scratch.path() / "quorrel").string()},
                            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (scratch.path() / "no-bus").string()},
                            {"TARNWICK_LOG", std::nullopt}},
                           scratch.path());
    EXPECT_EQ(child.exit_code, 0) << child.standard_error;
    EXPECT_NE(child.standard_error.find("[power] no logind inhibitor is available ("), std::string::npos)
        << child.standard_error;
    EXPECT_NE(child.standard_error.find("vigil: taken (runs)\n"), std::string::npos);
}

// --- The vigil's rules, with a power source that grants or refuses as told ----------------------

class FakePowerRequest final : public platform::PowerRequest {
public:
    explicit FakePowerRequest(int& live) : live_(live) { ++live_; }
    ~FakePowerRequest() override { --live_; }
    bool holds_inhibitor() const override { return true; }

private:
    int& live_;
};

struct Harness {
    int live = 0;                      // requests held right now
    int asked = 0;                     // requests asked for
    std::deque<std::string> refusals;  // the next requests fail with these
    std::vector<std::string> lines;
    Vigil vigil{[this]() -> platform::PowerResult {
                    ++asked;
                    if (!refusals.empty()) {
                        auto cause = refusals.front();
                        refusals.pop_front();
                        return std::unexpected(errors::platform_refused(cause));
                    }
                    return std::make_unique<FakePowerRequest>(live);
                },
                [this](std::string_view line) { lines.emplace_back(line); }};

    std::vector<std::string> take_lines() { return std::exchange(lines, {}); }
};

using Lines = std::vector<std::string>;

TEST(Vigil, SwitchedOffTakesNothingForALiveRun) {
    Harness h;
    h.vigil.set_enabled(false);
    h.vigil.set_runs(true);
    h.vigil.set_pilot(true);
    EXPECT_EQ(h.asked, 0);
    EXPECT_EQ(h.take_lines(), Lines{});
}

TEST(Vigil, SwitchingOffAndOnWhileARunIsLive) {
    Harness h;
    h.vigil.set_enabled(true);
    h.vigil.set_runs(true);
    EXPECT_EQ(h.take_lines(), Lines{"vigil: taken (runs)"});
    h.vigil.set_enabled(false);
    EXPECT_EQ(h.take_lines(), Lines{"vigil: released (switch off)"});
    EXPECT_EQ(h.live, 0);
    h.vigil.set_enabled(true);
    EXPECT_EQ(h.take_lines(), Lines{"vigil: taken (runs)"});
    EXPECT_EQ(h.live, 1);
}

TEST(Vigil, PilotAloneAndOverlappingInputs) {
    Harness h;
    h.vigil.set_enabled(true);
    h.vigil.set_pilot(true);
    EXPECT_EQ(h.take_lines(), Lines{"vigil: taken (pilot)"});
    h.vigil.set_runs(true);
    h.vigil.set_runs(false);  // pilot still asks: the request stays, nothing is logged
    h.vigil.set_pilot(true);  // the value it already has
    EXPECT_EQ(h.take_lines(), Lines{});
    EXPECT_EQ(h.asked, 1);
    EXPECT_EQ(h.live, 1);
    h.vigil.set_pilot(false);
    EXPECT_EQ(h.take_lines(), Lines{"vigil: released (idle)"});
    h.vigil.set_pilot(false);
    EXPECT_EQ(h.take_lines(), Lines{});
    EXPECT_EQ(h.live, 0);
}

TEST(Vigil, ARefusedRequestIsTriedAgainAtEachChange) {
    Harness h;
    h.refusals = {"Inhibit failed with Permission denied", "Inhibit failed with Permission denied"};
    h.vigil.set_enabled(true);
    h.vigil.set_runs(true);
    h.vigil.set_pilot(true);
    h.vigil.set_pilot(false);
    EXPECT_EQ(h.take_lines(),
              (Lines{"vigil: not taken: Inhibit failed with Permission denied",
                     "vigil: not taken: Inhibit failed with Permission denied", "vigil: taken (runs)"}));
    EXPECT_TRUE(h.vigil.holds_request());
}

TEST(Vigil, ARequestThatThrowsPoisonsTheVigilAndLaterChangesDoNothing) {
    int asked = 0;
    std::vector<std::string> lines;
    Vigil vigil(
        [&]() -> platform::PowerResult {
            ++asked;
            throw std::runtime_error("broken");
        },
        [&](std::string_view line) { lines.emplace_back(line); });
    vigil.set_enabled(true);
    EXPECT_THROW(vigil.set_runs(true), std::runtime_error);
    vigil.set_pilot(true);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(vigil.holds_request());
}

}  // namespace
}  // namespace tarnwick::machine
