// A certificate for 127.0.0.1 made with openssl, for the tests' loopback HTTPS servers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarnwick::testing {

// cert.pem and key.pem in `folder`, for the subject 127.0.0.1, on an elliptic-curve key: made at once,
// where an RSA key took a third of a second of CPU for every server a test started. Answers whether
// openssl made them.
inline bool make_loopback_certificate(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -days 2 -keyout '" +
        (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace tarnwick::testing
