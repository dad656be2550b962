/*
 * Checks the digest helper against known texts, and the piecewise hasher against the one-shot
 * function.
 */
#include "core/digest.h"

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

TEST(Digest, Sha256OfKnownTextsInLowerCaseHex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, PiecesGiveTheDigestOfTheWholeAndTheHasherStartsAgain) {
    std::string whole(100'000, 'x');
    for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>('a' + i % 26);
    Sha256 hasher;
    // 4097 does not divide 100000, so 24 full pieces leave a short last one of 1672.
    for (std::size_t at = 0; at < whole.size(); at += 4097)
        hasher.update(std::string_view(whole).substr(at, 4097));
    EXPECT_EQ(hasher.finish_hex(), sha256_hex(whole));
    // finish_hex also resets the hasher, so the earlier digest is not repeated.
    EXPECT_EQ(hasher.finish_hex(), sha256_hex(""));
}

}  // namespace
}  // namespace tarnwick::app
