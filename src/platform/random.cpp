/*
 * Fills a buffer from the kernel's random source and writes it out as text, either hex digits or
 * base64url characters. Both public functions draw through the same helper and differ in how they
 * report its failure: the hex one passes the errno on, the token one puts an application error in
 * its place. No state is kept between calls, and a request for zero bytes gives an empty string.
 */
#include "platform/random.h"
#include "core/expected.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace tarnwick::platform {

namespace {

Expected<std::vector<unsigned char>, int> random_bytes(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    std::size_t got = 0;
    while (got < buffer.size()) {
        // With flags 0 the call waits until the kernel's generator is initialised. It may deliver
        // less than asked for, so the loop goes on from got until the buffer is full.
        ssize_t n = ::getrandom(buffer.data() + got, buffer.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        got += static_cast<std::size_t>(n);
    }
    return buffer;
}

}  // namespace

Expected<std::string, int> random_hex(std::size_t bytes) {
    auto filled = random_bytes(bytes);
    if (!filled) return std::unexpected(filled.error());
    const auto& buffer = *filled;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : buffer) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

}  // namespace tarnwick::platform

namespace tarnwick::platform {

Result<std::string> random_token(std::size_t bytes) {
    auto filled = random_bytes(bytes);
    if (!filled) return std::unexpected(errors::io_error("the system's random source did not answer"));
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const auto& in = *filled;
    std::string out;
    out.reserve((bytes * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    if (const std::size_t rest = in.size() - i; rest > 0) {
        // One or two bytes are left over; the missing low bits are zero and no padding is written.
        // A lone 0xFF gives the indexes 63 and 48, so "_w".
        const unsigned v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
    }
    return out;
}

}  // namespace tarnwick::platform
