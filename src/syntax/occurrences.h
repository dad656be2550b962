// The other occurrences of the identifier at an offset: its binding's definition and uses where the
// scope analysis resolves it, else the unresolved identifiers of the same text and kind.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/context.h"

namespace tarnwick::editor::syntax {

std::vector<OffsetRange> occurrences_at(const SyntaxContext& context, std::uint32_t offset);

}  // namespace tarnwick::editor::syntax
