/*
 * Pins down how words are quoted for a POSIX shell, first against exact text and then by having a
 * real /bin/sh read them back. Plain and empty words get single quotes too, and an optional
 * program goes before the arguments, which keep their order.
 */
#include "term/posix_quote.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace tarnwick::term {
namespace {

TEST(PosixQuote, Words) {
    struct Case {
        std::string word, quoted;
    };
    // A single quote cannot stand inside single quotes, so it's becomes 'it', an escaped quote,
    // then 's'. Everything else, newlines included, stays as it is.
    for (const auto& c : std::vector<Case>{
             {"", "''"},
             {"it's", "'it'\\''s'"},
             {"'", "''\\'''"},
             {"$HOME and \"x\"", "'$HOME and \"x\"'"},
             {"a\\b `c` *?~ ñ\n\t", "'a\\b `c` *?~ ñ\n\t'"},
         }) {
        EXPECT_EQ(quote_posix_word(c.word), c.quoted) << c.word;
    }
}

TEST(PosixQuote, CommandLines) {
    EXPECT_TRUE(quote_posix_words(std::nullopt, {}).empty());
    EXPECT_EQ(quote_posix_words("prog", {}), (std::vector<std::string>{"'prog'"}));
    EXPECT_EQ(quote_posix_words("", {}), (std::vector<std::string>{"''"}));
    EXPECT_EQ(quote_posix_words("/opt/my tool", {"z", "a", "m"}),
              (std::vector<std::string>{"'/opt/my tool'", "'z'", "'a'", "'m'"}));
}

TEST(PosixQuote, AShellReadsTheWordsBack) {
    std::vector<std::string> words{"",   "it's", "'", "''", "$HOME",   "`id`", "$(id)", "a b\tc\nd", "\\",
                                   "\"", "*",    "~", "-n", "ñandú 😀", ";",    "&&",    "|",         "#x"};
    // printf repeats its format for each argument, so every word ends in a NUL. No argument can
    // contain that byte, so words holding spaces or newlines still separate correctly.
    std::string line = "printf '%s\\0'";
    for (const auto& q : quote_posix_words(std::nullopt, words)) line += " " + q;
    auto output = platform::run_and_capture({.argv = {"/bin/sh", "-c", line}});
    ASSERT_TRUE(output) << output.error().message();
    std::vector<std::string> back;
    std::string current;
    for (char c : output->out) {
        if (c == '\0') {
            back.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    EXPECT_EQ(back, words);
}

}  // namespace
}  // namespace tarnwick::term
