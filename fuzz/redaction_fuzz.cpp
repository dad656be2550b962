// The evidence redaction fed anything: it must answer, never crash, and a second run over its answer
// must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rundiagnosis/redaction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarnwick::rundiagnosis::redact_evidence_text;
    const std::string once = redact_evidence_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (redact_evidence_text(once) != once) std::abort();
    return 0;
}
