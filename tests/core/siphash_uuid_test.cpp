// SipHash-1-3 with both keys zero against values of the reference algorithm (CPython's bytes hash
// with PYTHONHASHSEED=0, which is that function), and the shape of a random UUID.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "core/siphash.h"
#include "core/uuid.h"

namespace tarnwick::app {
namespace {

TEST(SipHash13, MatchesTheReferenceWithZeroKeys) {
    std::string counting;
    for (int i = 0; i < 64; ++i) counting += static_cast<char>(i);
    struct Case {
        std::string bytes;
        std::uint64_t hash;
    };
    for (const auto& [bytes, hash] : std::initializer_list<Case>{
             {"a", 0x407448d2b89b1813ULL},
             {"abcdefgh", 0x3f7b849c0b8e35eaULL},
             {std::string("project-model.yaml\xff\0\0\0\0\0\0\0\0", 27), 0x027b2520549eaa59ULL},
             {counting, 0x75e05fd5bbc870c6ULL}}) {
        SipHasher13 whole;
        whole.write(bytes);
        EXPECT_EQ(whole.finish(), hash) << bytes.size();
        // Fed a byte at a time, the stream hashes the same.
        SipHasher13 pieces;
        for (char c : bytes) pieces.write(&c, 1);
        EXPECT_EQ(pieces.finish(), hash) << bytes.size();
        // And in uneven pieces: a word left unfinished, then whole words, then a tail again.
        SipHasher13 uneven;
        for (std::size_t at = 0, step = 3; at < bytes.size(); at += step, step += 10)
            uneven.write(bytes.data() + at, std::min(step, bytes.size() - at));
        EXPECT_EQ(uneven.finish(), hash) << bytes.size();
    }
}

TEST(RandomUuid, IsVersionFourInLowercaseHyphenatedForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = random_uuid_v4();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[at], '-') << id;
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace tarnwick::app
