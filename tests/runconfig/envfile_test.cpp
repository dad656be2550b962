/*
 * Checks how env file text becomes ordered name and value pairs, and how several such files fold
 * into one map. The first test feeds strings to the parser with a lookup for names defined outside
 * the text. The second loads real files in order over a base map. References resolve as reading
 * goes on, so a value depends on what stands before it.
 */
#include "runconfig/envfile.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::runconfig {
namespace {

// Names missing from outside come back as nullopt, which leaves it to the parser to substitute an
// empty string.
EnvPairs parsed(std::string_view text, EnvMap outside = {}) {
    return parse_env_text(text, [outside](std::string_view name) -> std::optional<std::string> {
        if (auto it = outside.find(std::string(name)); it != outside.end()) return it->second;
        return std::nullopt;
    });
}

TEST(EnvFiles, LinesBecomePairs) {
    struct Case {
        std::string text;
        EnvPairs pairs;
    };
    // An unclosed quote keeps its quote character and ends the reading, so B is missing after it.
    // A repeated KEY moves to the place of its last assignment. The byte order mark literal is
    // split because a following A would be read as part of the hex escape.
    const std::vector<Case> cases{
        {"A=1\r\n# note\n\nB = two words \n", {{"A", "1"}, {"B", "two words"}}},
        {"export  KEY=1\nexport\tKEY2=1\n", {{"KEY", "1"}}},
        {"A=1 # note\nB=1#2\nC=\" both \"\n", {{"A", "1"}, {"B", "1#2"}, {"C", " both "}}},
        {"A=\"x\\ny\"\nB='x\\ny'\nC=x\\ny\n", {{"A", "x\ny"}, {"B", "x\\ny"}, {"C", "x\\ny"}}},
        {"A=\"say \\\"hi\\\" now\" tail\n", {{"A", "say \"hi\" now"}}},
        {"A=\"one\ntwo=2\nthree\"\nB=b\n", {{"A", "one\ntwo=2\nthree"}, {"B", "b"}}},
        {"A='open\nB=b\nC=c\n", {{"A", "'open"}}},
        {"A=\"open ${X}\nB=b\n", {{"A", "\"open x"}}},
        {"KEY=1\nOTHER=x\nKEY=2\n", {{"OTHER", "x"}, {"KEY", "2"}}},
        {"A=1\nB=${A}x\nC=${LATER}\nLATER=l\nD=$X$A\n",
         {{"A", "1"}, {"B", "1x"}, {"C", ""}, {"LATER", "l"}, {"D", "x1"}}},
        {"A=\"\\$X\"\nB=$ x\nC=x$\nD=${X\nE=${NOPE}\n",
         {{"A", "x"}, {"B", "$ x"}, {"C", "x$"}, {"D", "${X"}, {"E", ""}}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "A=1\nnoequals\n=v\nA B=1\n",
         {{"A", "1"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text, {{"X", "x"}}), c.pairs) << c.text;
}

TEST(EnvFiles, ALaterFileWinsAndSeesTheEarlierOnesAndTheBase) {
    tarnwick::testing::TempDir dir;
    std::ofstream(dir.path() / "a.env") << "A=1\nB=${HOMEISH}\n";
    std::ofstream(dir.path() / "b.env") << "C=${A}${B}\nA=2\n";
    auto loaded =
        load_env_files({dir.path() / "a.env", dir.path() / "b.env"}, {{"HOMEISH", "/h"}, {"A", "base"}});
    ASSERT_TRUE(loaded) << loaded.error().message();
    // C is "1/h": when b.env reaches it, A is the "1" of a.env, which hides "base", and A=2 comes
    // a line later.
    EXPECT_EQ(*loaded, (EnvMap{{"A", "2"}, {"B", "/h"}, {"C", "1/h"}})) << "the base is not in the result";

    std::ofstream(dir.path() / "bad.env") << "A=\xFF\n";
    // The good a.env comes first each time, so one bad file refuses the whole load.
    for (const auto& [file, cause] : std::vector<std::pair<fs::path, std::string>>{
             {dir.path() / "none.env", "No such file or directory"},
             {dir.path() / "bad.env", "stream did not contain valid UTF-8"},
             {dir.path(), "it is a folder"}}) {
        auto refused = load_env_files({dir.path() / "a.env", file}, {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), file.string() + ": " + cause);
    }
}

}  // namespace
}  // namespace tarnwick::runconfig
