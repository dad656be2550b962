#include "platform/screen_model.h"

#include <vterm.h>

#include <algorithm>

#include "core/utf8.h"

namespace tarnwick::platform {

namespace {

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
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t took = vterm_input_write(vt_, bytes.data() + done, bytes.size() - done);
        if (took == 0) return false;
        done += took;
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
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
                app::append_utf8(text, cell.chars[i]);
            if (cell.width > 1) col += cell.width - 1;
        }
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace tarnwick::platform
