#include "term/kept_output.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>

#include "core/json_text.h"

namespace tarnwick::term {

namespace {

// The modes a view must know to draw and to encode input: application cursor keys, the cursor's
// visibility, mouse reports and their encodings, focus reports, bracketed paste.
constexpr std::array<int, 10> kKeptModes{1, 25, 1000, 1002, 1003, 1004, 1005, 1006, 1015, 2004};

// The test's hold; read at each write only while one is set.
std::atomic<bool> held_writes{false};
std::mutex hold_mutex;
std::shared_ptr<const WriteHold> write_hold;

void hold_here(std::string_view text) {
    if (!held_writes.load(std::memory_order_acquire)) return;
    std::shared_ptr<const WriteHold> hold;
    {
        std::lock_guard lock(hold_mutex);
        hold = write_hold;
    }
    if (hold && *hold) (*hold)(text);
}

bool kept_mode(int mode) { return std::ranges::find(kKeptModes, mode) != kKeptModes.end(); }

// The alternate screen's switches: kept by where they stand in the text, never replayed at its end
// (a second switch would clear the screen the text drew).
bool alternate_mode(int mode) { return mode == 47 || mode == 1047 || mode == 1049; }

}  // namespace

// Read by hand rather than parsed as JSON: every message of a flood goes through it.
std::optional<std::string> json_literal_text(std::string_view literal) {
    std::string out;
    if (!app::read_json_string(literal, out) || !literal.empty()) return std::nullopt;
    return out;
}

void hold_kept_writes(WriteHold hold) {
    std::lock_guard lock(hold_mutex);
    write_hold = hold ? std::make_shared<const WriteHold>(std::move(hold)) : nullptr;
    held_writes.store(write_hold != nullptr, std::memory_order_release);
}

void KeptOutput::add_literal(std::string_view literal, const std::function<void()>& then) {
    auto text = json_literal_text(literal);
    if (!text) {
        if (then) then();
        return;
    }
    add(*text, then);
}

void KeptOutput::add(std::string_view text, const std::function<void()>& then) {
    std::lock_guard lock(mutex_);
    std::size_t from = 0;
    const auto keep = [&](std::size_t to) {
        const std::string_view part = text.substr(from, to - from);
        text_.append(part);
        newlines_ += static_cast<std::size_t>(std::ranges::count(part, '\n'));
        from = to;
    };
    for (const auto& change : track_modes(text)) {
        const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(change.at, 0));
        if (change.on) {
            if (alternate_) continue;
            if (!picture_) keep(std::max(at, from));
            switched_at_ = text_.size() - static_cast<std::size_t>(std::max<std::ptrdiff_t>(-change.at, 0));
            alternate_ = true;
            continue;
        }
        if (alternate_ && change.end > change.at) {
            // Left: what the alternate screen drew is gone from every view, and the main screen's
            // text goes on where it stopped, with its cursor where the switch left it.
            picture_.reset();
            if (switched_at_) {
                newlines_ -= static_cast<std::size_t>(std::count(
                    text_.begin() + static_cast<std::ptrdiff_t>(*switched_at_), text_.end(), '\n'));
                text_.erase(*switched_at_);
            }
            from = std::max(from, static_cast<std::size_t>(change.end));
        } else if (picture_) {
            picture_.reset();  // a full reset
            from = std::max(from, at);
        }
        switched_at_.reset();
        alternate_ = false;
    }
    if (picture_) {
        (void)picture_->feed(text.substr(from));
    } else {
        const std::string_view rest = text.substr(from);
        text_.append(rest);
        newlines_ += static_cast<std::size_t>(std::ranges::count(rest, '\n'));
        // Trimmed by a quarter at a time, so a flood does not move the whole text at each chunk.
        if (newlines_ > max_lines_ + max_lines_ / 4 || text_.size() > max_bytes_ + max_bytes_ / 4) trim();
    }
    hold_here(text);
    if (then) then();
}

void KeptOutput::trim() {
    std::size_t drop = newlines_ > max_lines_ ? newlines_ - max_lines_ : 0;
    std::size_t at = 0;
    // Whole lines go, so what stays starts where a line starts.
    while (drop > 0 && at < text_.size()) {
        at = text_.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
        --drop;
    }
    if (text_.size() - at > max_bytes_) {
        const auto next = text_.find('\n', text_.size() - max_bytes_);
        at = next == std::string::npos ? text_.size() - max_bytes_ : next + 1;
    }
    if (alternate_ && switched_at_ && at > *switched_at_) {
        // The switch would go: what the text draws from it on becomes a picture of the screen.
        picture_ = std::make_unique<platform::ScreenModel>(rows_, cols_);
        (void)picture_->feed(std::string_view(text_).substr(*switched_at_));
        newlines_ -= static_cast<std::size_t>(
            std::count(text_.begin() + static_cast<std::ptrdiff_t>(*switched_at_), text_.end(), '\n'));
        text_.erase(*switched_at_);
        switched_at_.reset();
        return;
    }
    if (switched_at_) *switched_at_ -= at;
    newlines_ -= static_cast<std::size_t>(
        std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    text_.erase(0, at);
}

std::vector<KeptOutput::AltSwitch> KeptOutput::track_modes(std::string_view text) {
    std::vector<AltSwitch> switches;
    // A sequence begun in the last output stands at the start of this one.
    const std::size_t carried = partial_.size();
    const auto in_text = [&](std::size_t at) {
        return static_cast<std::ptrdiff_t>(at) - static_cast<std::ptrdiff_t>(carried);
    };
    std::string joined;
    if (!partial_.empty()) {
        joined = partial_ + std::string(text);
        partial_.clear();
        text = joined;
    }
    for (std::size_t at = text.find('\x1b'); at != std::string_view::npos; at = text.find('\x1b', at + 1)) {
        // Where the sequence is cut by the end of this output, the rest comes with the next.
        const auto cut = [&] {
            if (text.size() - at <= 64) partial_ = std::string(text.substr(at));
        };
        if (at + 1 >= text.size()) {
            cut();
            break;
        }
        if (text[at + 1] == 'c') {
            modes_.clear();  // a full reset, back on the main screen
            switches.push_back({in_text(at), in_text(at), false});
            continue;
        }
        if (text[at + 1] != '[') continue;
        if (at + 2 >= text.size()) {
            cut();
            break;
        }
        if (text[at + 2] != '?') continue;
        std::size_t i = at + 3;
        const std::size_t params = i;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ';')) ++i;
        if (i >= text.size()) {
            cut();
            break;
        }
        if (text[i] != 'h' && text[i] != 'l') continue;
        const bool on = text[i] == 'h';
        const std::string_view list = text.substr(params, i - params);
        for (std::size_t from = 0; from <= list.size();) {
            const std::size_t end = std::min(list.find(';', from), list.size());
            int mode = 0;
            const auto [ptr, ec] = std::from_chars(list.data() + from, list.data() + end, mode);
            const bool whole = ec == std::errc() && ptr == list.data() + end;
            if (whole && kept_mode(mode)) modes_[mode] = on;
            if (whole && alternate_mode(mode)) switches.push_back({in_text(at), in_text(i + 1), on});
            from = end + 1;
        }
    }
    return switches;
}

void KeptOutput::replay(const std::function<void(const std::string&)>& use) const {
    std::lock_guard lock(mutex_);
    std::string out;
    out = text_;
    if (picture_) {
        // The screen as it stands, row by row, on the alternate screen it is on.
        out += "\x1b[?1049h\x1b[H\x1b[2J";
        const auto rows = picture_->lines();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const auto end = rows[row].find_last_not_of(' ');
            if (end == std::string::npos) continue;
            out += "\x1b[" + std::to_string(row + 1) + ";1H" + rows[row].substr(0, end + 1);
        }
    }
    for (const auto& [mode, on] : modes_) out += "\x1b[?" + std::to_string(mode) + (on ? 'h' : 'l');
    use(out);
}

void KeptOutput::resize(int rows, int cols) {
    std::lock_guard lock(mutex_);
    rows_ = std::max(rows, 1);
    cols_ = std::max(cols, 1);
    if (picture_) picture_->resize(rows_, cols_);
}

std::string KeptOutput::replay() const {
    std::string out;
    replay([&](const std::string& text) { out = text; });
    return out;
}

}  // namespace tarnwick::term
