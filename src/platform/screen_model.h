// A terminal screen in memory (libvterm): output with its escape sequences goes in, the rows of the
// screen in use (main or alternate) come out as text. No scroll-back. Characters take the cells the
// page's terminal gives them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace tarnwick::platform {

class ScreenModel {
public:
    // Rows and columns are raised to at least 1.
    ScreenModel(int rows, int cols);
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    // Any amount at once (it reaches the emulator in bounded slices); a character split between two
    // calls is completed by the next one. False when the emulator could not take the bytes.
    bool feed(std::string_view bytes);
    // Both the main and the alternate screen.
    void resize(int rows, int cols);
    // Every row from the top, each over the full width, as UTF-8; empty cells are spaces.
    std::vector<std::string> lines() const;
    bool alternate() const { return alternate_; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }

private:
    static int on_term_prop(int prop, const void* value, void* self);
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_ = 1;
    int cols_ = 1;
    bool alternate_ = false;
    // The start of a character the last feed ended inside.
    std::string held_;
};

}  // namespace tarnwick::platform
