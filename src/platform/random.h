// Random names and secrets from the kernel's generator.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace tarnwick::platform {

// `bytes` random bytes from getrandom(2) as lower-case hex; the errno when the kernel refuses.
std::expected<std::string, int> random_hex(std::size_t bytes);

}  // namespace tarnwick::platform
