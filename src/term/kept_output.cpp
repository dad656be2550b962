#include "term/kept_output.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "core/json_text.h"

namespace tarnwick::term {

namespace {

// The modes a view must know to draw and to encode input: application cursor keys, the cursor's
// visibility, mouse reports and their encodings, focus reports, bracketed paste.
constexpr std::array<int, 10> kKeptModes{1, 25, 1000, 1002, 1003, 1004, 1005, 1006, 1015, 2004};

bool kept_mode(int mode) { return std::ranges::find(kKeptModes, mode) != kKeptModes.end(); }

}  // namespace

// Read by hand rather than parsed as JSON: every message of a flood goes through it.
std::optional<std::string> json_literal_text(std::string_view literal) {
    std::string out;
    if (!app::read_json_string(literal, out) || !literal.empty()) return std::nullopt;
    return out;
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
    track_modes(text);
    text_.append(text);
    newlines_ += static_cast<std::size_t>(std::ranges::count(text, '\n'));
    // Trimmed by a quarter at a time, so a flood does not move the whole text at each chunk.
    if (newlines_ > max_lines_ + max_lines_ / 4 || text_.size() > max_bytes_ + max_bytes_ / 4) trim();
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
    newlines_ -= static_cast<std::size_t>(
        std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    text_.erase(0, at);
}

void KeptOutput::track_modes(std::string_view text) {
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
            modes_.clear();  // a full reset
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
            if (ec == std::errc() && ptr == list.data() + end && kept_mode(mode)) modes_[mode] = on;
            from = end + 1;
        }
    }
}

void KeptOutput::replay(const std::function<void(const std::string&)>& use) const {
    std::lock_guard lock(mutex_);
    std::string out = text_;
    for (const auto& [mode, on] : modes_) out += "\x1b[?" + std::to_string(mode) + (on ? 'h' : 'l');
    use(out);
}

std::string KeptOutput::replay() const {
    std::string out;
    replay([&](const std::string& text) { out = text; });
    return out;
}

}  // namespace tarnwick::term
