/*
 * Draws 16 random bytes, stamps the version and variant bits over them and writes them as
 * hexadecimal text. No state is shared between calls.
 */
#include "core/uuid.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <random>

namespace tarnwick::app {
namespace {

std::array<unsigned char, 16> uuid_random_bytes() {
    std::array<unsigned char, 16> bytes{};
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    if (fd >= 0) {
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // A read may return fewer bytes than asked, hence the loop; an error or end of file
            // leaves `got` short.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    // The fallback refills all 16 bytes, also those already read.
    if (got < bytes.size()) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    return bytes;
}

}  // namespace

std::string random_uuid_v4() {
    auto bytes = uuid_random_bytes();
    // Only the high four bits change here: 0xAB becomes 0x4B. Byte 8 loses just its top two: 0xFF
    // becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    std::string text;
    constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace tarnwick::app
