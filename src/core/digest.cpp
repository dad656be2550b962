/*
 * Computes SHA-256 with OpenSSL's EVP calls, in pieces through Sha256 or in one call through
 * sha256_hex. The constructor starts the context, update feeds it, and finish takes the digest and
 * starts it again, so one object can hash several contents in turn. Both ways write their hex
 * through to_hex.
 */
#include "core/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tarnwick::app {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

namespace {

void start(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256: init failed");
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // A throw from here on still frees the context, because state_ is already built and its
    // destructor runs.
    state_->context = EVP_MD_CTX_new();
    if (!state_->context) throw std::bad_alloc();
    start(state_->context);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, out.data(), &length);
    start(state_->context);
    return out;
}

std::string Sha256::finish_hex() {
    auto digest = finish();
    return to_hex(digest);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        // High half first: 0xAF gives hex[10] and hex[15], so "af".
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return to_hex(std::span<const std::uint8_t>(digest, length));
}

}  // namespace tarnwick::app
