/*
 * Checks member lookups that answer with nothing, or false, instead of throwing when a line has an
 * unexpected shape.
 */
#include "core/lenient_members.h"

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

using nlohmann::json;

TEST(LenientMembers, WhatIsAbsentOrOfAnotherTypeIsNotThere) {
    const json line = json::parse(R"({"op":"ask","n":3,"neg":-1,"big":1.5,"yes":true,"no":"true"})");
    EXPECT_EQ(text_member(line, "op"), "ask");
    EXPECT_EQ(text_member(line, "n"), std::nullopt);
    EXPECT_EQ(text_member(line, "absent"), std::nullopt);
    EXPECT_EQ(text_member(json::array({"op"}), "op"), std::nullopt);
    EXPECT_EQ(member_of(json("text"), "op"), nullptr);
    // The lookup's pointer goes straight into the conversion, so a null pointer has to be accepted
    // as "no number"; negative and fractional numbers are turned away rather than converted.
    EXPECT_EQ(non_negative_integer(member_of(line, "n")), 3u);
    EXPECT_EQ(non_negative_integer(member_of(line, "neg")), std::nullopt);
    EXPECT_EQ(non_negative_integer(member_of(line, "big")), std::nullopt);
    EXPECT_EQ(non_negative_integer(nullptr), std::nullopt);
    EXPECT_TRUE(flag_member(line, "yes"));
    EXPECT_FALSE(flag_member(line, "no"));
    EXPECT_FALSE(flag_member(line, "absent"));
}

}  // namespace
}  // namespace tarnwick::app
