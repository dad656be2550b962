// The page's side of a doc_highlights answer that names the version it follows: the colouring held
// for that version, moved through the edits since as the editor's marks move, gives way to the
// answer's runs wherever a run meets one of the answer's ranges.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::testing {

// [from, to) replaced by `inserted` units, in UTF-16 units of the text before it.
struct Utf16Edit {
    std::uint32_t from = 0, to = 0, inserted = 0;
};

// A position moved through an edit: one inside what it replaced, or at an insertion, lands before
// the new text or, with `after`, behind it.
inline std::uint32_t moved_position(std::uint32_t at, const Utf16Edit& edit, bool after) {
    if (at < edit.from) return at;
    if (at > edit.to) return at - edit.to + edit.from + edit.inserted;
    return after ? edit.from + edit.inserted : edit.from;
}

// The triples (from, to, kind) moved through the edits in turn as a mark that does not grow at its
// ends moves; one moved to nothing goes.
inline std::vector<std::array<std::uint32_t, 3>> moved_runs(std::span<const std::uint32_t> held,
                                                            std::span<const Utf16Edit> edits) {
    std::vector<std::array<std::uint32_t, 3>> out;
    for (std::size_t i = 0; i + 2 < held.size(); i += 3) {
        auto from = held[i], to = held[i + 1];
        for (const auto& edit : edits) {
            from = moved_position(from, edit, true);
            to = std::max(from, moved_position(to, edit, false));
        }
        if (from < to) out.push_back({from, to, held[i + 2]});
    }
    return out;
}

// The held triples after the edits and the answer's (ranges, data) applied over them.
inline std::vector<std::uint32_t> applied_delta(std::span<const std::uint32_t> held,
                                                std::span<const Utf16Edit> edits,
                                                std::span<const std::uint32_t> ranges,
                                                std::span<const std::uint32_t> data) {
    auto runs = moved_runs(held, edits);
    std::erase_if(runs, [&](const auto& run) {
        for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
            if (run[0] <= ranges[i + 1] && run[1] >= ranges[i]) return true;
        return false;
    });
    for (std::size_t i = 0; i + 2 < data.size(); i += 3) runs.push_back({data[i], data[i + 1], data[i + 2]});
    std::ranges::sort(runs);
    std::vector<std::uint32_t> out;
    for (const auto& run : runs) out.insert(out.end(), run.begin(), run.end());
    return out;
}

}  // namespace tarnwick::testing
