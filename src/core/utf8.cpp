#include "core/utf8.h"

namespace tarnwick::app {

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Utf8Unit unit = decode_utf8(bytes);
        if (!unit.valid) return false;
        bytes.remove_prefix(unit.length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // Well-formed runs are copied whole, up to each broken part.
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Unit unit = decode_utf8(bytes.substr(i));
        if (!unit.valid) {
            text.append(bytes.substr(run, i - run));
            text.append(utf8_replacement);
            run = i + unit.length;
        }
        i += unit.length;
    }
    text.append(bytes.substr(run));
    return text;
}

}  // namespace tarnwick::app
