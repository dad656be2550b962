// The diagnosis manifest reader fed anything: it must answer, never crash, and a manifest it accepts
// must read back the same from its own JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rundiagnosis/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::rundiagnosis;
    const auto manifest = read_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!manifest) return 0;
    const auto again = read_manifest(to_json(*manifest).dump());
    if (!again || *again != *manifest) std::abort();
    return 0;
}
