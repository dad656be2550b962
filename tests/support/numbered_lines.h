// How far a text of numbered lines (1, 2, 3 ... each alone on its line, LF or CR LF) runs in order:
// the output tests that must lose nothing count with it.
#pragma once

#include <sstream>
#include <string>

namespace tarnwick::testing {

// The last number of the run 1, 2, 3 ... found in order among the lines (other lines are passed over).
inline int numbered_lines_through(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int next = 1;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == std::to_string(next)) ++next;
    }
    return next - 1;
}

}  // namespace tarnwick::testing
