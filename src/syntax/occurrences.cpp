/*
 * Turns the UTF-16 offset into a byte, finds the identifier there and returns the other entries
 * with its name and binding as UTF-16 ranges, or nothing when no identifier is there.
 */
#include "syntax/occurrences.h"

#include <algorithm>

#include "syntax/locals.h"

namespace tarnwick::editor::syntax {

std::vector<OffsetRange> occurrences_at(const SyntaxContext& context, std::uint32_t offset) {
    const auto entries = analyse_locals(context);
    const auto byte = utf16_to_byte(context.index, offset);
    const auto* target = entry_at(entries, byte);
    std::vector<OffsetRange> out;
    if (target == nullptr) return out;
    for (const auto& entry : entries) {
        if (entry.name != target->name || entry.definition != target->definition ||
            entry.start == target->start)
            continue;
        // Without a binding to compare, equal text is not enough: the node kind must match too.
        if (!target->definition && (entry.kind != target->kind || entry.role == IdentifierRole::definition))
            continue;
        out.push_back(utf16_range(context.index, entry.start, entry.end));
    }
    return out;
}

}  // namespace tarnwick::editor::syntax
