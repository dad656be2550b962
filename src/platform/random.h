// Random names and secrets from the kernel's generator.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "core/error.h"

namespace tarnwick::platform {

// `bytes` random bytes from getrandom(2) as lower-case hex; the errno when the kernel refuses.
Expected<std::string, int> random_hex(std::size_t bytes);

// `bytes` random bytes as unpadded base64url (RFC 4648 section 5): 16 bytes give 22 characters, 32
// give 43. ioError "the system's random source did not answer" when the kernel refuses.
Result<std::string> random_token(std::size_t bytes);

}  // namespace tarnwick::platform
