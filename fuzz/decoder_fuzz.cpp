// One decoder of downloaded assets fed anything: it must answer (output or a message), never crash,
// read out of bounds or pass its output limit. Which decoder is chosen when building.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "installer/decoders.h"

namespace {

constexpr std::uint64_t kLimit = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::uint64_t produced = 0;
    auto sink = [&](std::string_view piece) { produced += piece.size(); };
    const auto decoded = TARNWICK_DECODER(input, kLimit, sink);
    // One byte past the limit is how a decoder tells that the limit was passed; never more.
    if (produced > kLimit + 1) std::abort();
    tarnwick::ignore_failure(decoded,
                             "most inputs are refused; only a crash or output past the limit is a fault");
    return 0;
}
