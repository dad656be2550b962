/*
 * Decides from an agent's terminal output when its start-up is over, and can answer a configured
 * trust question on the way. feed draws the bytes into a screen model; tick waits until the output
 * has been quiet for a while, lets classify_screen judge the rows and returns a wait, keys to
 * write or the outcome. The state goes from watching, through navigating if the pointer must move,
 * to answered, falls back to watching when the question leaves the screen, and stops at ended. An
 * empty outcome means ready; a held one carries a reason and rows.
 */
#include "sessions/startup.h"

#include <algorithm>

namespace tarnwick::sessions {

namespace {

bool startup_is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// The code point at `i` and its length; a broken byte counts as itself.
std::pair<char32_t, std::size_t> startup_decode(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xE2 is 1110 0010, so 3. A byte that fits no pattern, or a
    // sequence cut off by the end of the text, counts as one.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) n = 1;
    if (n == 1) return {b, 1};
    // Masks off the length bits: E2 94 80 starts with 0x2, and the two rounds make 0x94 and then
    // 0x2500.
    char32_t cp = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return {b, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, n};
}

std::string_view startup_trim_leading(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto [cp, n] = startup_decode(s, i);
        if (!startup_is_space(cp)) break;
        i += n;
    }
    return s.substr(i);
}

// Drops all white space, so a path that the screen wraps onto a second row is still found by a
// plain find; both sides of that search have to be compacted.
std::string startup_compact(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, n] = startup_decode(s, i);
        if (!startup_is_space(cp)) out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string startup_flatten_one(std::string_view text) {
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, n] = startup_decode(text, i);
        if (startup_is_space(cp)) {
            space = true;
        } else {
            if (space && !out.empty()) out += ' ';
            space = false;
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

// The flattened line names the option: after the pointer when it starts with one, else anywhere.
bool startup_option_on(std::string_view flat_line, std::string_view pointer, std::string_view option) {
    // With the pointer ">", the row "> Yes, go" names the option "Yes" but "> Not Yes" does not;
    // without the pointer in front, both would.
    if (!pointer.empty() && flat_line.starts_with(pointer)) {
        const std::string rest = startup_flatten_one(flat_line.substr(pointer.size()));
        return rest.starts_with(option);
    }
    return flat_line.find(option) != std::string_view::npos;
}

bool startup_has_rule(std::string_view line, char32_t rule) {
    int run = 0;
    for (std::size_t i = 0; i < line.size();) {
        auto [cp, n] = startup_decode(line, i);
        // Another character in between starts the count again, so 19 rule characters, a title and
        // 19 more are not a rule.
        run = cp == rule ? run + 1 : 0;
        if (run >= 20) return true;
        i += n;
    }
    return false;
}

// A framed input line whose upper rule is on row `first` or below; for a box with a lower edge only,
// its input line on row `first` or below.
bool startup_ready_below(const std::vector<std::string>& lines, const profiles::ReadyMark& ready,
                         std::size_t first) {
    if (!ready.edge.empty()) {
        const char32_t edge = startup_decode(startup_trim_leading(ready.edge), 0).first;
        for (std::size_t i = first; i + 1 < lines.size(); ++i) {
            if (startup_trim_leading(lines[i]).starts_with(ready.prompt) &&
                startup_has_rule(lines[i + 1], edge))
                return true;
        }
        return false;
    }
    if (ready.frame.empty() || lines.size() < 3) return false;
    const char32_t rule = startup_decode(ready.frame, 0).first;
    for (std::size_t i = first + 1; i + 1 < lines.size(); ++i) {
        if (startup_trim_leading(lines[i]).starts_with(ready.prompt) &&
            startup_has_rule(lines[i - 1], rule) && startup_has_rule(lines[i + 1], rule))
            return true;
    }
    return false;
}

// The answered question on screen, and whether an input box is drawn below its last option row (a
// CLI that restarts draws its new screen under the old one).
ScreenClass startup_after_answer(const std::vector<std::string>& lines, const profiles::StartupScreen& config,
                                 std::string_view accept, std::string_view reject) {
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string flat = startup_flatten_one(lines[i]);
        if (startup_option_on(flat, config.pointer, accept) ||
            startup_option_on(flat, config.pointer, reject))
            last = i;
    }
    ScreenClass result{ScreenClass::answered};
    result.input_below = last && startup_ready_below(lines, config.ready, *last + 1);
    return result;
}

}  // namespace

std::string_view hold_reason_word(HoldReason reason) {
    switch (reason) {
        case HoldReason::timeout:
            return "timeout";
        case HoldReason::exited:
            return "exited";
        case HoldReason::dialog:
            return "dialog";
    }
    return "timeout";
}

// Rows are joined by a space, so text wrapped between words is found as written: "Do you" and "
// trust" give "Do you trust".
std::string flatten_lines(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += ' ';
        joined += lines[i];
    }
    return startup_flatten_one(joined);
}

ScreenClass classify_screen(const std::vector<std::string>& lines, const profiles::StartupScreen& config,
                            const std::vector<std::string>& folders, bool answered, bool answer_trust) {
    const std::string screen = flatten_lines(lines);
    const std::string& pointer = config.pointer;
    // The question is tested before the ready mark, so an input box on the same screen cannot hide
    // it.
    if (config.trust) {
        const std::string question = startup_flatten_one(config.trust->question);
        const std::string accept = startup_flatten_one(config.trust->accept);
        const std::string reject = startup_flatten_one(config.trust->reject);
        if (screen.find(question) != std::string::npos && screen.find(accept) != std::string::npos &&
            screen.find(reject) != std::string::npos) {
            if (!answer_trust) return {ScreenClass::dialog};
            if (answered) return startup_after_answer(lines, config, accept, reject);
            // folders must come in compacted, as the StartupWatcher constructor leaves them. An
            // empty one is skipped because find matches it in any text. A question that shows none
            // of the folders goes to the user.
            if (config.trust->shows_folder) {
                const std::string compact = startup_compact(screen);
                const bool shown = std::ranges::any_of(folders, [&](const std::string& folder) {
                    return !folder.empty() && compact.find(folder) != std::string::npos;
                });
                if (!shown) return {ScreenClass::dialog};
            }
            std::optional<std::size_t> a, r;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const std::string flat = startup_flatten_one(lines[i]);
                if (!a && startup_option_on(flat, pointer, accept)) a = i;
                if (!r && startup_option_on(flat, pointer, reject)) r = i;
            }
            if (!a || !r) return {ScreenClass::dialog};
            ScreenClass result{ScreenClass::answer};
            // Counts the rows from one option to the other, both included: accept on row 7 and
            // reject on row 5 give 3. StartupWatcher::tick takes it as the limit on arrow presses.
            result.count = static_cast<std::uint32_t>((*a > *r ? *a - *r : *r - *a) + 1);
            // Empty keys mean the pointer is already on the accept row and Enter can follow.
            // Otherwise the arrow leads from the reject row towards the accept row.
            if (!(!pointer.empty() && startup_trim_leading(lines[*a]).starts_with(pointer)))
                result.keys = std::string(*r < *a ? kArrowDown : kArrowUp);
            return result;
        }
    }
    if (startup_ready_below(lines, config.ready, 0)) return {ScreenClass::ready};
    if (pointer.empty()) return {ScreenClass::nothing};
    // A pointer with text beside it is taken for a menu waiting for a choice; a pointer alone on
    // its row is not.
    for (const auto& line : lines) {
        const std::string_view trimmed = startup_trim_leading(line);
        if (trimmed.starts_with(pointer) && !startup_compact(trimmed.substr(pointer.size())).empty())
            return {ScreenClass::dialog};
    }
    return {ScreenClass::nothing};
}

// quiet_ and deadline_ read config_, not the parameter, which has been moved from, so config_ has
// to be declared before them. The defaults are 300 ms of quiet and 30 s in all.
StartupWatcher::StartupWatcher(profiles::StartupScreen config, std::vector<std::string> folders, int rows,
                               int cols, bool answer_trust, Clock::time_point now)
    : config_(std::move(config)),
      screen_(std::make_unique<platform::ScreenModel>(rows, cols)),
      started_at_(now),
      quiet_(std::chrono::milliseconds(config_.quiet_ms.value_or(300))),
      deadline_(std::chrono::milliseconds(config_.deadline_ms.value_or(30000))),
      answer_trust_(answer_trust) {
    for (auto& folder : folders) folders_.push_back(startup_compact(folder));
}

std::uint64_t StartupWatcher::elapsed_ms(Clock::time_point now) const {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(now - started_at_).count()));
}

GateOutcome StartupWatcher::held(HoldReason reason, std::vector<std::string> lines,
                                 Clock::time_point now) const {
    return GateHeld{std::move(lines), elapsed_ms(now), reason};
}

void StartupWatcher::feed(std::string_view bytes, Clock::time_point now) {
    // After a hold for a dialog the screen is kept, so output is still drawn for question_shown;
    // after another outcome there is none and the bytes are dropped.
    if (!screen_) return;
    if (!screen_->feed(bytes)) {
        screen_failed(now);
        return;
    }
    last_output_at_ = now;
    fresh_ = true;
}

StartupWatcher::Tick StartupWatcher::tick(Clock::time_point now) {
    if (state_ == State::ended) return Wait{Clock::duration::max()};
    const auto deadline_at = started_at_ + deadline_;
    if (now >= deadline_at) return Done{end(held(HoldReason::timeout, {}, now))};
    const auto remaining = deadline_at - now;
    if (!fresh_) return Wait{remaining};
    if (last_output_at_) {
        const auto silence = now - *last_output_at_;
        // With quiet at 300 ms and the last output 120 ms ago the wait is 180 ms, or less when the
        // deadline is nearer.
        if (silence < quiet_) return Wait{std::min(remaining, quiet_ - silence)};
    }
    // One look per burst of output: the same screen is not judged again until feed brings more.
    fresh_ = false;
    if (!screen_) return Wait{remaining};
    auto lines = screen_->lines();
    const ScreenClass found = classify_screen(lines, config_, folders_, answered_, answer_trust_);
    switch (found.kind) {
        case ScreenClass::ready:
            return Done{end(std::nullopt)};
        case ScreenClass::dialog:
            return Done{end(held(HoldReason::dialog, std::move(lines), now))};
        case ScreenClass::nothing:
            // The question has left the screen. answered_ stays set, so if the question returns it
            // is classed as answered and, with the state back at watching, goes to the user.
            if (state_ == State::answered) state_ = State::watching;
            return Wait{remaining};
        case ScreenClass::answered:
            // Still on screen since the Enter: an input box drawn below it is the agent going on;
            // redrawn otherwise (a notice under it, say), the agent is acting on the answer and the
            // next screen decides. Unchanged, or back after it was gone: the user's to answer.
            if (state_ == State::answered) {
                if (found.input_below) return Done{end(std::nullopt)};
                if (lines != answered_lines_) return Wait{remaining};
            }
            return Done{end(held(HoldReason::dialog, std::move(lines), now))};
        case ScreenClass::answer:
            break;
    }
    if (state_ == State::answered) return Done{end(held(HoldReason::dialog, std::move(lines), now))};
    // answered_ is set with the first Enter and keeps classify_screen from asking for a second
    // one. The rows are kept to tell a redrawn screen from an unchanged one.
    if (found.keys.empty()) {
        answered_ = true;
        answered_lines_ = std::move(lines);
        state_ = State::answered;
        return Write{std::string(kEnter)};
    }
    if (state_ == State::watching) {
        state_ = State::navigating;
        keys_ = found.keys;
        // The press returned here is one of the count: with 3, one goes out now and two are left.
        // A later press needs new output first, so it acts on a redrawn screen.
        presses_left_ = found.count == 0 ? 0 : found.count - 1;
        return Write{keys_};
    }
    // The pointer did not reach the accept row within the limit, so the choice is left to the
    // user.
    if (presses_left_ == 0) return Done{end(held(HoldReason::dialog, std::move(lines), now))};
    --presses_left_;
    return Write{keys_};
}

void StartupWatcher::exited(std::optional<std::int32_t> code, Clock::time_point now) {
    if (state_ == State::ended) return;
    std::vector<std::string> lines;
    if (code) lines.push_back(std::to_string(*code));
    end(held(HoldReason::exited, std::move(lines), now));
}

GateOutcome StartupWatcher::end(GateOutcome outcome) {
    // A question left to the user is looked at again by every sender until it is gone.
    if (!outcome || outcome->reason != HoldReason::dialog) screen_.reset();
    state_ = State::ended;
    outcome_ = std::move(outcome);
    return outcome_;
}

void StartupWatcher::screen_failed(Clock::time_point now) {
    if (state_ == State::ended) return;
    // Held as a timeout, which reopen can lift, unlike exited.
    end(held(HoldReason::timeout, {"screen model failed"}, now));
}

void StartupWatcher::resize(int rows, int cols) {
    if (screen_) screen_->resize(rows, cols);
}

bool StartupWatcher::question_shown() const {
    if (!screen_ || !config_.trust) return false;
    const std::string question = startup_flatten_one(config_.trust->question);
    return !question.empty() && flatten_lines(screen_->lines()).find(question) != std::string::npos;
}

bool StartupWatcher::reopen() {
    // Drops the outcome but leaves state_ at ended, so tick does not start classifying again, and
    // a second call answers false. A program that has exited stays held.
    if (state_ != State::ended || !outcome_ || outcome_->reason == HoldReason::exited) return false;
    outcome_.reset();
    return true;
}

}  // namespace tarnwick::sessions
