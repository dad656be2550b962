// What a program drew lately, for a view that attaches later (a reloaded page, a second tab): the
// last lines of its output as they came, escape sequences included, and the terminal modes it set,
// so the view shows the same screen and scroll-back and encodes input as the program asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_model.h"

namespace tarnwick::term {

// As many lines as the page's terminal keeps in its scroll-back, and a bound on their bytes.
inline constexpr std::size_t kept_lines = 5000;
inline constexpr std::size_t kept_bytes = 4 * 1024 * 1024;

// The text of a JSON string literal (quotes included); none when it is not one.
std::optional<std::string> json_literal_text(std::string_view literal);

// A hold on the writes into the kept screens, for a test: called on the writing thread (a pump's)
// with the text, in the middle of the write (the screen taken, the text not handed on yet), until
// it returns. None: nothing is held, which is how the program runs.
using WriteHold = std::function<void(std::string_view text)>;
void hold_kept_writes(WriteHold hold);

// The screen a program's output draws, kept for the views: one owner at a time writes it, under its
// lock, whether the pump writing its output, a resize, or a view attaching for its replay; the pump
// and the session each hold it, so it is freed only once the last of them lets go (a restart or a
// view's detach never frees it under a pump still writing).
class KeptOutput {
public:
    explicit KeptOutput(std::size_t lines = kept_lines, std::size_t bytes = kept_bytes)
        : max_lines_(lines), max_bytes_(bytes) {}

    // Keeps the text, then calls `then` (which sends it on) before any replay is taken: a replay
    // holds exactly the output sent before it.
    void add(std::string_view text, const std::function<void()>& then = {});
    // The same for output as a JSON string literal (quotes included), as the pump sends it; a
    // literal that is not one is sent on and not kept.
    void add_literal(std::string_view literal, const std::function<void()>& then = {});
    // The kept output followed by the sequences that set the modes as they stand, given to `use`
    // while no output is added.
    void replay(const std::function<void(const std::string&)>& use) const;
    // The same, as text.
    std::string replay() const;
    // The terminal's size, which a picture of the alternate screen takes.
    void resize(int rows, int cols);

private:
    // Where in a piece of output the program switches to (on) or leaves its alternate screen.
    struct AltSwitch {
        std::ptrdiff_t at;   // where its sequence starts (before 0 when begun in the last output)
        std::ptrdiff_t end;  // and ends
        bool on;
    };
    std::vector<AltSwitch> track_modes(std::string_view text);
    void trim();

    std::size_t max_lines_;
    std::size_t max_bytes_;
    mutable std::mutex mutex_;
    std::string text_;
    std::size_t newlines_ = 0;
    // A mode sequence cut by the end of the last output.
    std::string partial_;
    // DEC private modes the program set (true) or reset (false), by number.
    std::map<int, bool> modes_;
    int rows_ = 24;
    int cols_ = 80;
    // On the alternate screen: where its switch starts in the kept text while it is kept there, and
    // once it is not, the screen as drawn since (the kept text then holds the main screen's lines
    // before the switch until the program leaves it).
    bool alternate_ = false;
    std::optional<std::size_t> switched_at_;
    std::unique_ptr<platform::ScreenModel> picture_;
};

}  // namespace tarnwick::term
