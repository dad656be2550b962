// The start-up screen of an agent: its output goes into a screen model, the screen is examined once
// the output has been quiet for a while, the folder-trust question is answered by key presses, and
// exactly one outcome is decided: ready for input, or deliveries held ("timeout", "exited",
// "dialog"). No thread and no lock of its own: the session's gate drives it under its lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/screen_model.h"
#include "profiles/profile.h"

namespace tarnwick::sessions {

using Clock = std::chrono::steady_clock;

enum class HoldReason : std::uint8_t { timeout = 0, exited = 1, dialog = 2 };
std::string_view hold_reason_word(HoldReason reason);

struct GateHeld {
    std::vector<std::string> lines;
    std::uint64_t elapsed_ms = 0;
    HoldReason reason = HoldReason::timeout;
};
// Empty: open.
using GateOutcome = std::optional<GateHeld>;

inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kArrowUp = "\x1b[A";
inline constexpr std::string_view kArrowDown = "\x1b[B";

// What one look at the screen found.
// `answered`: the trust question it already answered is on screen.
struct ScreenClass {
    enum Kind { nothing, ready, dialog, answer, answered } kind = nothing;
    std::string keys;  // answer: the arrow to press, empty when the pointer is on the accept option
    std::uint32_t count = 0;
    bool input_below = false;  // answered: a framed input line below the question's options
};
// `answer_trust` false: a trust question on screen is a dialog for the user to answer.
ScreenClass classify_screen(const std::vector<std::string>& lines, const profiles::StartupScreen& config,
                            const std::vector<std::string>& folders, bool answered, bool answer_trust);
std::string flatten_lines(const std::vector<std::string>& lines);

class StartupWatcher {
public:
    struct Wait {
        Clock::duration duration;
    };
    struct Write {
        std::string bytes;
    };
    struct Done {
        GateOutcome outcome;
    };
    using Tick = std::variant<Wait, Write, Done>;

    // `answer_trust`: the folder belongs to a project the user trusts, so the trust question may be
    // answered for them.
    StartupWatcher(profiles::StartupScreen config, std::vector<std::string> folders, int rows, int cols,
                   bool answer_trust, Clock::time_point now);

    void feed(std::string_view bytes, Clock::time_point now);
    Tick tick(Clock::time_point now);
    void exited(std::optional<std::int32_t> code, Clock::time_point now);
    GateOutcome end(GateOutcome outcome);
    void screen_failed(Clock::time_point now);
    void resize(int rows, int cols);

    bool ended() const { return state_ == State::ended; }
    bool has_screen() const { return screen_ != nullptr; }
    const GateOutcome& outcome() const { return outcome_; }
    // Decided "dialog" and the declared trust question still on the screen kept since.
    bool question_shown() const;
    // The screen kept after a "dialog" decision is no longer looked at.
    void release_screen() { screen_.reset(); }
    // The gate's reopen: a held outcome other than "exited" becomes open; whether it changed.
    bool reopen();
    std::uint64_t elapsed_ms(Clock::time_point now) const;

private:
    enum class State { watching, navigating, answered, ended };
    GateOutcome held(HoldReason reason, std::vector<std::string> lines, Clock::time_point now) const;

    profiles::StartupScreen config_;
    std::vector<std::string> folders_;
    std::unique_ptr<platform::ScreenModel> screen_;
    State state_ = State::watching;
    std::string keys_;
    std::uint32_t presses_left_ = 0;
    // The screen on which Enter answered the trust question.
    std::vector<std::string> answered_lines_;
    Clock::time_point started_at_;
    Clock::duration quiet_;
    Clock::duration deadline_;
    std::optional<Clock::time_point> last_output_at_;
    bool answered_ = false;
    bool fresh_ = false;
    bool answer_trust_ = false;
    GateOutcome outcome_;
};

}  // namespace tarnwick::sessions
