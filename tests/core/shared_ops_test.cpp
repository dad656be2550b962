/*
 * Checks small helpers for paths, time stamps and text, mostly with tables of an input and its
 * exact result. Paths that exist are resolved on disk in a temporary folder, while missing ones
 * are worked out from their text alone. Ids that come to stand in a path are tested for staying
 * within their folder.
 */
#include "core/shared_ops.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::app {
namespace {

using tarnwick::testing::ScopedEnv;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

TEST(NormalizePath, ExistingPathIsCanonical) {
    TempDir dir;
    write_file(dir.path() / "b" / "f", "");
    fs::create_directories(dir.path() / "a");
    fs::create_symlink(dir.path() / "b", dir.path() / "link");
    // The temporary folder may itself lie behind a link, so the expected paths start from its
    // canonical form.
    const auto root = fs::canonical(dir.path());
    EXPECT_EQ(normalize_path(dir.path() / "a" / ".." / "b"), root / "b");
    EXPECT_EQ(normalize_path(dir.path() / "link" / "f"), root / "b" / "f");
}

TEST(NormalizePath, MissingPathIsNormalisedByItsText) {
    TempDir dir;
    struct Case {
        std::string path, normal;
    };
    const std::string d = dir.path().string();
    // Each ".." cancels the name before it, and one with nothing left to cancel stays. In
    // tarnwick-missing/../../b the first cancels the name and the second remains, which gives
    // ../b. A full cancellation gives the empty path, not a dot.
    for (const auto& [path, normal] : std::initializer_list<Case>{
             {d + "/x/./y/../z", d + "/x/z"},
             {"../tarnwick-missing-a", "../tarnwick-missing-a"},
             {"tarnwick-missing/../../b", "../b"},
             {"../../tarnwick-missing", "../../tarnwick-missing"},
             {"tarnwick-missing/a/../..", ""},
             {"./tarnwick-missing//b/.", "tarnwick-missing/b"},
             {"/tarnwick-missing/../..", "/.."},
         }) {
        // Compared as strings, since path equality takes a//b and a/b as the same.
        EXPECT_EQ(normalize_path(path).string(), normal) << path;
    }
}

TEST(AbsolutePath, OnlyAnAbsolutePathWithoutNulIsAPath) {
    struct Case {
        std::string text;
        std::optional<std::string> path;
    };
    // The last row gives its length, 4, because a plain literal would end at the null and arrive
    // as /a, which is a good path.
    for (const auto& [text, path] : std::initializer_list<Case>{
             {"/", "/"},
             {"/home/u/repo", "/home/u/repo"},
             {"/a/../b", "/a/../b"},  // taken as written; normalising is the caller's
             {"//server/x", "//server/x"},
             {"", std::nullopt},
             {"repo", std::nullopt},
             {"./repo", std::nullopt},
             {"../../../tmp/x", std::nullopt},
             {"~/repo", std::nullopt},
             {"-x", std::nullopt},
             {R"(C:\repo)", std::nullopt},
             {std::string("/a\0b", 4), std::nullopt},
         }) {
        auto got = absolute_path_of(text);
        EXPECT_EQ(got.has_value(), path.has_value()) << text;
        if (got && path) {
            EXPECT_EQ(got->string(), *path) << text;
        }
    }
}

TEST(NormalizePath, VerbatimPrefixIsStrippedButNotFromShares) {
    struct Case {
        std::string_view text, stripped;
    };
    // The first row loses its four leading characters. The UNC row keeps them, since
    // UNC\server\share\x on its own would no longer name the share.
    for (auto [text, stripped] : std::initializer_list<Case>{
             {R"(\\?\C:\b)", R"(C:\b)"},
             {R"(\\?\UNC\server\share\x)", R"(\\?\UNC\server\share\x)"},
             {R"(C:\b)", R"(C:\b)"},
             {R"(\\server\share)", R"(\\server\share)"},
             {R"(\\?\)", ""},
             {"/home/u", "/home/u"},
         }) {
        EXPECT_EQ(strip_verbatim_prefix(text), stripped) << text;
    }
}

TEST(UtcStamp, SecondsToStamp) {
    struct Case {
        std::int64_t seconds;
        std::string_view stamp;
    };
    // A time before 1970 is held at the epoch. The two stamps of 2024 are one second apart across
    // the end of a leap day, and 2000 is a century year that does have one. The last row is the
    // final second a four-digit year can hold.
    for (auto [seconds, stamp] : std::initializer_list<Case>{
             {0, "1970-01-01T00:00:00Z"},
             {-5, "1970-01-01T00:00:00Z"},
             {1709251199, "2024-02-29T23:59:59Z"},
             {1709251200, "2024-03-01T00:00:00Z"},
             {1772355907, "2026-03-01T09:05:07Z"},
             {951782400, "2000-02-29T00:00:00Z"},
             {253402300799, "9999-12-31T23:59:59Z"},
         }) {
        EXPECT_EQ(utc_stamp_of_seconds(seconds), stamp) << seconds;
    }
}

TEST(UtcStamp, CurrentStampHasTheForm) {
    auto stamp = current_utc_stamp();
    // Fatal when it fails, so the fixed positions read below are sure to exist.
    ASSERT_EQ(stamp.size(), 20u) << stamp;
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp.back(), 'Z');
    // Comparing as text works because the stamp starts with its four-digit year.
    EXPECT_GE(stamp, "2024");
}

TEST(McpRunFilePath, InTheDataFoldersMcpFolder) {
    // The expected paths below hang on this variable, so the test sets it rather than depend on
    // the machine.
    ScopedEnv q("QUORREL_HOME", "/srv/q");
    EXPECT_EQ(mcp_run_file_path("t-1", 7).value(), "/srv/q/ui-state/mcp/t-1/run-7.json");
    EXPECT_EQ(mcp_run_file_path("a/b", 7).error(),
              "'a/b' cannot name a file of the run's servers: the path would leave /srv/q/ui-state/mcp");
    // Two dots hold no slash, yet as a folder name they would climb out of mcp.
    EXPECT_FALSE(mcp_run_file_path("..", 1).has_value());
}

TEST(ValidUtf8, BrokenSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string_view text, valid;
    };
    // One replacement stands for a sequence that began well and was cut short, so E2 82 gives one.
    // In C0 AF and ED A0 80 no byte goes on from a valid start, so each gets its own: two and
    // three. Literals are split where a letter that is also a hex digit follows an escape, which
    // would otherwise swallow it.
    for (auto [text, valid] : std::initializer_list<Case>{
             {"plain", "plain"},
             {"\xC3\xB1"
              "and\xC3\xBA",
              "\xC3\xB1"
              "and\xC3\xBA"},
             {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
             {"a\xFF"
              "b",
              "a\xEF\xBF\xBD"
              "b"},
             {"\xE2\x82", "\xEF\xBF\xBD"},  // cut short: one replacement
             {"\xE2\x82x", "\xEF\xBF\xBDx"},
             {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
             {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
         }) {
        EXPECT_EQ(to_valid_utf8(text), valid);
    }
}

}  // namespace
}  // namespace tarnwick::app
