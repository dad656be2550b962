// The word sources every spell check shares: the programming vocabulary and the English dictionary
// carried inside the program, built once on first use and read-only after, and the user's own words
// gathered for a check.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::editor::spell {

namespace embedded {
// One entry a line. `en_words` and `en_affixes` are the en_US Hunspell dictionary.
std::string_view programming_terms();
std::string_view code_words();
std::string_view software_terms();
std::string_view en_additions();
std::string_view en_affixes();
std::string_view en_words();
}  // namespace embedded

// A read-only set of words, sorted in one buffer: the dictionary's 62,000 headwords take under a
// megabyte so, against five in a hash set of strings.
class WordList {
public:
    WordList() = default;
    // Duplicates are kept once.
    explicit WordList(std::vector<std::string_view> words);
    bool contains(std::string_view word) const;
    std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }

private:
    std::string_view at(std::size_t i) const;
    std::string chars_;
    std::vector<std::uint32_t> starts_;  // each word's start, then the buffer's end
};

// The texts' trimmed lines, empty ones and those beginning with "#" left out.
WordList load_word_list(std::initializer_list<std::string_view> texts);

// The embedded sets, each built once.
const WordList& programming_terms_set();  // programming_terms and code_words
const WordList& software_terms_set();
// The plain lower-case headwords of en_words and en_additions.
const WordList& english_headwords();

// The en_US dictionary with en_additions read after its words. Read in memory it takes about 8 MB,
// and reading it again about 30 ms: it is read at the first check that is not a plain headword, what
// the trimmer finds unused for kDictionaryIdle it gives back, and the next such check reads it again.
class EnglishDictionary {
public:
    static const EnglishDictionary& get();
    // Hunspell's check, with its case rules and affixes; a word over 360 bytes is never known.
    bool known(std::string_view word) const;
    // Hunspell's suggestions, in its order.
    std::vector<std::string> suggest(std::string_view word) const;
    // Gives the words read back when no check has used them for `idle`; whether it did.
    bool release_if_unused(std::chrono::steady_clock::duration idle) const;
    bool in_memory() const;

    struct Impl;
    explicit EnglishDictionary(std::unique_ptr<Impl> impl);
    ~EnglishDictionary();

private:
    std::unique_ptr<Impl> impl_;
};

inline constexpr std::size_t kMaxDictionaryWord = 360;
// A check after this long without one waits for the words to be read again.
inline constexpr std::chrono::seconds kDictionaryIdle{30};

}  // namespace tarnwick::editor::spell
