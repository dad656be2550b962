#include "platform/screen_model.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/utf8.h"

namespace tarnwick::platform {

namespace {

// The wide characters of the first plane above the basic one, by the Unicode table the page's terminal
// uses: libvterm's own table predates most emoji there and gives them one cell.
constexpr std::array<std::pair<char32_t, char32_t>, 51> kWideFirstPlane{
    {{0x16FE0, 0x16FE3}, {0x17000, 0x187F7}, {0x18800, 0x18AF2}, {0x1B000, 0x1B11E}, {0x1B150, 0x1B152},
     {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
     {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251},
     {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
     {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
     {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
     {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
     {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D5}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FA},
     {0x1F7E0, 0x1F7EB}, {0x1F90D, 0x1F971}, {0x1F973, 0x1F976}, {0x1F97A, 0x1F9A2}, {0x1F9A5, 0x1F9AA},
     {0x1F9AE, 0x1F9CA}, {0x1F9CD, 0x1F9FF}, {0x1FA70, 0x1FA73}, {0x1FA78, 0x1FA7A}, {0x1FA80, 0x1FA82},
     {0x1FA90, 0x1FA95}}};

bool wide_first_plane(char32_t c) {
    auto it = std::ranges::lower_bound(kWideFirstPlane, c, {}, &std::pair<char32_t, char32_t>::second);
    return it != kWideFirstPlane.end() && it->first <= c && c <= it->second;
}

// libvterm gives the third plane two cells: a wide first-plane character goes in as its code plus
// this, far above the ideographs assigned there, and is turned back when the rows are read.
constexpr char32_t kStandInShift = 0x20000;

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The most one write into libvterm takes: 64 KiB of its stack at the most.
constexpr std::size_t kFeedSlice = 16 * 1024;

VTermScreenCallbacks screen_model_callbacks() {
    VTermScreenCallbacks callbacks{};
    return callbacks;
}

}  // namespace

ScreenModel::ScreenModel(int rows, int cols) : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c = screen_model_callbacks();
        c.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
            return ScreenModel::on_term_prop(static_cast<int>(prop), value, self);
        };
        return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

ScreenModel::~ScreenModel() {
    if (vt_) vterm_free(vt_);
}

int ScreenModel::on_term_prop(int prop, const void* value, void* self) {
    if (prop == VTERM_PROP_ALTSCREEN)
        static_cast<ScreenModel*>(self)->alternate_ = static_cast<const VTermValue*>(value)->boolean != 0;
    return 1;
}

bool ScreenModel::feed(std::string_view bytes) {
    std::string text = std::move(held_);
    held_.clear();
    text.append(bytes);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != 0xF0) continue;
        if (text.size() - i < 4) {
            // A four-byte character cut short: its width is known once the rest comes.
            if (std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, text.end(),
                            [](char b) { return continuation(static_cast<unsigned char>(b)); })) {
                held_ = text.substr(i);
                text.resize(i);
            }
            break;
        }
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        const auto b2 = static_cast<unsigned char>(text[i + 2]);
        const auto b3 = static_cast<unsigned char>(text[i + 3]);
        if (b1 < 0x90 || b1 > 0x9F || !continuation(b2) || !continuation(b3)) continue;
        const char32_t c =
            0x10000 + ((char32_t{b1} & 0x0F) << 12) + ((char32_t{b2} & 0x3F) << 6) + (b3 & 0x3F);
        // Plus 0x20000 is the second byte plus 0x20 (F0 9x becomes F0 Bx).
        if (wide_first_plane(c)) text[i + 1] = static_cast<char>(b1 + 0x20);
        i += 3;
    }
    // libvterm 0.1 decodes the rest of a write's text onto its stack (four bytes a byte), so one
    // large write overflows it: a program that redraws its alternate screen for long hands on
    // megabytes at once. Slices end where a character ends.
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t end = std::min(text.size(), done + kFeedSlice);
        for (std::size_t back = 0; end < text.size() && back < 3 && end > done + 1 &&
                                   continuation(static_cast<unsigned char>(text[end]));
             ++back)
            --end;
        while (done < end) {
            const std::size_t took = vterm_input_write(vt_, text.data() + done, end - done);
            if (took == 0) return false;
            done += took;
        }
    }
    vterm_screen_flush_damage(screen_);
    return true;
}

void ScreenModel::resize(int rows, int cols) {
    rows_ = std::max(rows, 1);
    cols_ = std::max(cols, 1);
    vterm_set_size(vt_, rows_, cols_);
}

std::vector<std::string> ScreenModel::lines() const {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(rows_));
    for (int row = 0; row < rows_; ++row) {
        std::string text;
        for (int col = 0; col < cols_; ++col) {
            VTermScreenCell cell{};
            if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell)) {
                text += ' ';
                continue;
            }
            if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide one
            if (cell.chars[0] == 0) {
                text += ' ';
                continue;
            }
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
                char32_t c = cell.chars[i];
                if (c >= kStandInShift + 0x10000 && c < kStandInShift + 0x20000 &&
                    wide_first_plane(c - kStandInShift))
                    c -= kStandInShift;
                app::append_utf8(text, c);
            }
            if (cell.width > 1) col += cell.width - 1;
        }
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace tarnwick::platform
