/*
 * Builds one bracketed paste: a surrounding marker pair is peeled off, controls are filtered out,
 * and fresh markers go around the rest.
 */
#include "core/typed_text.h"

namespace tarnwick::app {

std::string strip_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    return out;
}

std::string_view unwrap_paste(std::string_view text) {
    // Each marker is six bytes, so twelve are needed before the length subtraction cannot wrap; a
    // bare pair gives an empty view.
    if (text.size() > kPasteStart.size() + kPasteEnd.size() - 1 && text.starts_with(kPasteStart) &&
        text.ends_with(kPasteEnd))
        return text.substr(kPasteStart.size(), text.size() - kPasteStart.size() - kPasteEnd.size());
    return text;
}

std::string as_paste(std::string_view text) {
    std::string out(kPasteStart);
    // Unwrapping comes first: the filter drops the ESC byte by which the markers are recognised.
    out += strip_controls(unwrap_paste(text));
    out += kPasteEnd;
    return out;
}

}  // namespace tarnwick::app
