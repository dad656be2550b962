// Cleaning a text before it enters a diagnosis package: terminal control sequences are removed and
// credentials replaced by "[REDACTED]". Running it twice changes nothing more.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::rundiagnosis {

inline constexpr std::string_view kRedacted = "[REDACTED]";

std::string redact_evidence_text(std::string_view text);

}  // namespace tarnwick::rundiagnosis
