// The spell check of source code: identifiers cut and accepted by the programming rules, the ranges
// a syntax tree gives, the suggestions, the user's words and custom dictionaries from the settings,
// and the embedded word lists against hunspell itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

#include "app/app_fixture.h"
#include "code_languages/embedded.h"
#include "editor/spell/check.h"
#include "editor/spell/linters.h"
#include "editor/spell/sources.h"
#include "editor/spell/words.h"
#include "platform/process.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

namespace spell = editor::spell;
using nlohmann::json;

// "word:context" of each misspelling.
std::vector<std::string> reported(const std::optional<std::vector<spell::Misspelling>>& found) {
    // Misspellings keep the order in which the check returned them, so the expected lists depend
    // on order.
    std::vector<std::string> out;
    // A check without a result becomes a word of its own, so it cannot pass for a text with no
    // misspellings.
    if (!found) return {"cancelled"};
    // The context is taken from the JSON form, so the tests also pin the name that form gives each
    // range class.
    for (const auto& m : *found)
        out.push_back(m.word + ":" + json(spell::to_json(m))["context"].get<std::string>());
    return out;
}

// Checks the text as one range of the given class, from its first byte to its last, with no syntax
// tree involved. This isolates the word rules from the finding of ranges.
std::vector<std::string> in_range(std::string_view text, spell::RangeClass kind,
                                  const spell::Speller& speller = spell::Speller()) {
    return reported(spell::spell_check_text(speller, text, {{0, text.size(), kind}}, {}));
}

TEST(SpellWords, IdentifiersAreCutAndAcceptedByTheProgrammingRules) {
    using spell::RangeClass;
    // The expected words are "word:context" in text order; an empty list means that everything in
    // the text is accepted.
    struct Case {
        std::string text;
        RangeClass kind;
        std::vector<std::string> words;
    };
    // Only the faulty part of an identifier is reported, in its own capitals: XMLParserStete is
    // cut into XML, Parser and Stete, and gives Stete. A joined word is reported whole, as
    // filepikcer is. The class matters as much as the word: filepicker passes in code and is
    // reported in a comment. In the last case the raw string holds a backslash and an n; read as
    // plain letters they would give nwrod.
    const std::vector<Case> cases = {
        // Humps, acronyms, snake and kebab case.
        {"XMLParserState iPhone parseHttpRequest", RangeClass::code, {}},
        {"snake_case_name kebab-case-name", RangeClass::code, {}},
        // Digits, hexadecimal, links and addresses give no words.
        {"0xDEADBEEF deadbeef v2beta3 utf8 h264", RangeClass::literal, {}},
        {"https://example.com/recieve www.wrod.org someone@exmaple.com", RangeClass::comment, {}},
        {"recieveData", RangeClass::code, {"recieve:code"}},
        {"XMLParserStete", RangeClass::code, {"Stete:code"}},
        // Agent nouns and inflections of the program's own words, with their typo guards.
        {"debouncer autocompleted bitmasking bugfixing autocompletable", RangeClass::comment, {}},
        {"bitmaskign autocompletde", RangeClass::comment, {"bitmaskign:comment", "autocompletde:comment"}},
        {"the dog's bone, the dogs's bones", RangeClass::prose, {}},
        // Two known parts make a word in code only, unless a slip of one letter gives a word.
        {"filepicker tokenstream", RangeClass::code, {}},
        {"filepicker", RangeClass::comment, {"filepicker:comment"}},
        {"filepikcer recievebuffer", RangeClass::code, {"filepikcer:code", "recievebuffer:code"}},
        {"aswell infact eachother", RangeClass::code, {"aswell:code", "infact:code", "eachother:code"}},
        // Capitals, other scripts and short words are never checked.
        {"NASA GPLV αβγδε кошкаа xq", RangeClass::prose, {}},
        // An escape does not glue its letter to the word after it.
        {R"(line\nwrod)", RangeClass::literal, {"wrod:literal"}},
    };
    for (const Case& c : cases) EXPECT_EQ(in_range(c.text, c.kind), c.words) << c.text;
}

TEST(SpellWords, UserWordsAndPluralsOfTerms) {
    // The spaces and the capital are there on purpose: a user's word is trimmed and lower-cased
    // before it is kept, so the lower-case lookup below finds it.
    const spell::Speller speller({"  Frobnicate "}, {});
    EXPECT_TRUE(speller.is_own_word("frobnicate"));
    EXPECT_FALSE(speller.is_own_word("frobnicates")) << "user words have no plurals";
    // A term of the lists takes -s and -es; a dictionary word takes its plurals from the dictionary.
    EXPECT_TRUE(speller.is_own_word("mutexes"));
    EXPECT_TRUE(speller.is_own_word("structs"));
    // An ordinary plural is not an own word, even though a check accepts it; is_own_word answers
    // for the user's words and the program's lists, and leaves the rest to the dictionary.
    EXPECT_FALSE(speller.is_own_word("tables"));
    // A check accepts more than is_own_word does: frobnicater was never entered, but passes as a
    // form built on the user's frobnicate.
    EXPECT_EQ(in_range("Frobnicate the frobnicater", spell::RangeClass::prose, speller),
              std::vector<std::string>{});
    // What a check decided is kept for the next with the same words and dictionary sets.
    const auto set = std::make_shared<const spell::WordSet>(spell::WordSet{"zorp"});
    // Identity is tested by the address of the known words: two spellers that share what was
    // decided return the same object.
    const auto first = spell::shared_speller({"Frobnicate"}, {set});
    // " frobnicate" and "Frobnicate" are the same word once trimmed and lower-cased, so they lead
    // to the same store.
    EXPECT_EQ(&first.known_words(), &spell::shared_speller({" frobnicate"}, {set}).known_words());
    // Without the dictionary set the answers could differ, since zorp would no longer be known, so
    // the store must be another one.
    EXPECT_NE(&first.known_words(), &spell::shared_speller({"frobnicate"}, {}).known_words());
    // A copy with equal contents still counts as a different set: sets are told apart by pointer,
    // not by comparing their words.
    EXPECT_NE(
        &first.known_words(),
        &spell::shared_speller({"frobnicate"}, {std::make_shared<const spell::WordSet>(*set)}).known_words());
}

TEST(SpellWords, SuggestionsAreCappedOrderedAndCapitalised) {
    // One candidate comes from the user's words and the other from a dictionary set, so the order
    // below covers both sources.
    const spell::Speller speller({"frobnicate"},
                                 {std::make_shared<const spell::WordSet>(spell::WordSet{"frobnicator"})});
    // From frobnicat, frobnicate is one added letter away and frobnicator two, which fixes their
    // order.
    const auto own = speller.suggestions("frobnicat", 8);
    // Has to be an ASSERT, as the next lines index the first two entries.
    ASSERT_GE(own.size(), 2u);
    EXPECT_EQ(own[0], "frobnicate") << "the own candidates first, nearest first";
    EXPECT_EQ(own[1], "frobnicator");
    const auto plain = speller.suggestions("recieve", 8);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain[0], "receive");
    EXPECT_LE(plain.size(), 8u);
    // The misspelled word itself is never among its own suggestions.
    EXPECT_EQ(std::ranges::find(plain, "recieve"), plain.end());
    // A capital first letter in the word asked about is carried over to the suggestions.
    const auto capital = speller.suggestions("Recieve", 8);
    ASSERT_FALSE(capital.empty());
    EXPECT_EQ(capital[0], "Receive");
    EXPECT_LE(speller.suggestions("thw", 3).size(), 3u);
    // Two neighbouring letters swapped count as one edit; counted as two replacements, this pair
    // would exceed the limit of 1.
    EXPECT_EQ(spell::bounded_edit_distance(U"teh", 1, "the"), 1u);
    // Equal words give no distance rather than 0, so a word does not become a candidate for
    // itself.
    EXPECT_EQ(spell::bounded_edit_distance(U"abc", 1, "abc"), std::nullopt);
    // Three letters longer than the word with a limit of 2: no sequence of allowed edits can reach
    // it.
    EXPECT_EQ(spell::bounded_edit_distance(U"abcdef", 2, "abcdefxyz"), std::nullopt);
}

// A fixture of each language: misspellings in its comments, literals and declared names, none in
// keywords or calls of library names.
TEST(SpellWords, SourceFilesAreCheckedByTheirSyntaxRanges) {
    // The path goes to the check along with the language, as a document's would.
    struct Case {
        std::string language;
        std::string path;
        std::string text;
        std::vector<std::string> words;
    };
    // A misspelled name is reported where it is declared and not where it is used: wrod_count and
    // totl each occur twice in their code and are listed once. The same letters in another class
    // are reported again, such as avrage in the Python comment and in the function's name. Names
    // that are only called, such as split_whitespace, give nothing.
    const std::vector<Case> cases = {
        {"rust",
         "src/main.rs",
         "// Recieve the mesage.\n"
         "fn proccess_input(buffer: &str) -> usize {\n"
         "    let wrod_count = buffer.split_whitespace().count();\n"
         "    println!(\"coudl not parse {}\", buffer);\n"
         "    std::mem::drop(std::collections::HashMap::<u32, u32>::new());\n"
         "    wrod_count\n"
         "}\n",
         {"Recieve:comment", "mesage:comment", "proccess:code", "wrod:code", "coudl:literal"}},
        {"python",
         "tool.py",
         "import os.path\n"
         "# Calculate the avrage of the values.\n"
         "def compute_avrage(values):\n"
         "    totl = sum(values)\n"
         "    os.path.join(\"dir\", \"file\")\n"
         "    return \"the resutl is %d\" % (totl / len(values))\n",
         {"avrage:comment", "avrage:code", "totl:code", "resutl:literal"}},
        {"typescript",
         "web/profile.ts",
         "/** Fetches the profle from the server. */\n"
         "export function fetchProfle(userId: string): Promise<string> {\n"
         "  const recieved = JSON.stringify({ userId });\n"
         "  return Promise.resolve(`got ${recieved} sucessfully`);\n"
         "}\n",
         // The template string is one literal, its interpolation with it.
         {"profle:comment", "Profle:code", "recieved:code", "recieved:literal", "sucessfully:literal"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reported(spell::spell_document_text(spell::Speller(), c.text, c.language, c.path, {}, {})),
                  c.words)
            << c.language;
    }
    // The scope keeps the kinds it asks for.
    const auto& rust = cases[0];
    // The empty scope in the loop above lets all three classes through; with code and literals
    // switched off, only the two words of the comment remain.
    EXPECT_EQ(reported(spell::spell_document_text(spell::Speller(), rust.text, "rust", rust.path,
                                                  {.code = false, .literals = false, .comments = true}, {})),
              (std::vector<std::string>{"Recieve:comment", "mesage:comment"}));
}

TEST(SpellWords, SyntaxRangesOfATree) {
    using spell::RangeClass;
    // Writes each range as its text, an @ and the number of its class. In the expectations 0 is a
    // comment, 1 a literal and 2 code, so reordering the enumerators of RangeClass changes these
    // strings.
    const auto texts = [](std::string_view language, std::string_view text) {
        std::vector<std::string> out;
        // A range runs from start up to but not including end, in bytes of the text. The doc
        // comment's range takes in its line break, which is why its expected text ends in one.
        for (const auto& r : spell::syntax_ranges(language, std::nullopt, text))
            out.push_back(std::string(text.substr(r.start, r.end - r.start)) + "@" +
                          std::to_string(static_cast<int>(r.kind)));
        return out;
    };
    // A doc comment and a literal; an impl's name is no range, its function's is.
    EXPECT_EQ(texts("rust", "/// Doc.\nimpl Thing { fn go() { let n = 42; \"s\"; } }\n"),
              (std::vector<std::string>{"/// Doc.\n@0", "go@2", "n@2", "\"s\"@1"}));
    // The template string is one literal, its interpolation inside it.
    EXPECT_EQ(texts("javascript", "const t = `a ${b} c`;\n"),
              (std::vector<std::string>{"t@2", "`a ${b} c`@1"}));
    // JSON keys are outline keys: only literals.
    for (const auto& range : spell::syntax_ranges("json", std::nullopt, R"({"kee": "valu", "n": 1})"))
        EXPECT_EQ(range.kind, RangeClass::literal);
    // This language yields no ranges at all; the text is not treated as one large range instead.
    EXPECT_TRUE(spell::syntax_ranges("clojure", std::nullopt, "; x\n").empty());
    // The two slashes and the filler add up to exactly kMaxSyntaxSpellBytes. A text of that size
    // still gives ranges, and one more byte gives none.
    const std::string limit = "//" + std::string(spell::kMaxSyntaxSpellBytes - 2, 'a');
    EXPECT_FALSE(spell::syntax_ranges("rust", std::nullopt, limit).empty());
    EXPECT_TRUE(spell::syntax_ranges("rust", std::nullopt, limit + "a").empty());
}

// The lists hold only what the en_US dictionary lacks, and no common misspelling.
TEST(SpellWords, TheEmbeddedListsAgainstHunspell) {
    // Gathers the words of all three lists for the hunspell runs below, while order and duplicates
    // are checked within each list.
    std::vector<std::string> entries;
    for (const auto text : {spell::embedded::programming_terms(), spell::embedded::code_words(),
                            spell::embedded::software_terms()}) {
        std::vector<std::string> list;
        std::istringstream lines{std::string(text)};
        for (std::string line; std::getline(lines, line);) {
            // Lines starting with # are remarks in the word lists, not entries.
            if (line.starts_with("#")) continue;
            // An entry is at least three letters from a to z, with no capitals, digits, hyphens or
            // stray spaces.
            EXPECT_TRUE(line.size() >= 3 &&
                        std::ranges::all_of(line, [](char c) { return c >= 'a' && c <= 'z'; }))
                << line;
            list.push_back(line);
        }
        EXPECT_TRUE(std::ranges::is_sorted(list)) << list.front();
        // Looking at neighbours finds every duplicate only because the list is sorted, which the
        // line before checks.
        EXPECT_EQ(std::ranges::adjacent_find(list), list.end());
        entries.insert(entries.end(), list.begin(), list.end());
    }
    std::string input;
    for (const auto& entry : entries) input += entry + "\n";
    // With -l hunspell prints just the words it does not know. This needs the hunspell program and
    // its en_US dictionary on the machine that runs the test.
    auto listed = platform::run_and_capture({.argv = {"hunspell", "-l", "-d", "en_US"}}, input);
    // Covers both a program that could not be started and one that ended with an error; either
    // would otherwise look like a wrong count.
    ASSERT_TRUE(listed && listed->status.as_code() == 0);
    std::istringstream unknown(listed->out);
    std::size_t count = 0;
    for (std::string line; std::getline(unknown, line);) ++count;
    // Each entry should come back as unknown, so a lower count means that the dictionary already
    // covers one and the list need not hold it.
    EXPECT_EQ(count, entries.size()) << "an entry the dictionary knows";

    // Misspellings hunspell corrects, none of them an entry.
    const std::vector<std::pair<std::string, std::string>> misspellings = {
        {"recieve", "receive"},        {"seperate", "separate"},
        {"lenght", "length"},          {"occured", "occurred"},
        {"begining", "beginning"},     {"untill", "until"},
        {"adress", "address"},         {"wierd", "weird"},
        {"refrence", "reference"},     {"sucess", "success"},
        {"enviroment", "environment"}, {"teh", "the"},
    };
    std::string asked;
    for (const auto& [wrong, right] : misspellings) {
        // In hunspell's pipe mode some leading characters are commands; the ^ makes the rest of
        // the line plain text to check.
        asked += "^" + wrong + "\n";
        // An entry equal to a common misspelling would make the check accept that misspelling.
        EXPECT_EQ(std::ranges::find(entries, wrong), entries.end()) << wrong;
    }
    // With -a each word gets an answer line. One starting with & means that the word is unknown
    // and has suggestions, which is what the loop below looks for.
    auto piped = platform::run_and_capture({.argv = {"hunspell", "-a", "-d", "en_US"}}, asked);
    ASSERT_TRUE(piped && piped->status.as_code() == 0);
    for (const auto& [wrong, right] : misspellings)
        EXPECT_NE(piped->out.find("& " + wrong + " "), std::string::npos) << wrong;
    // en_additions reads with the dictionary: British forms with their affixes.
    const spell::Speller speller;
    // These go through the embedded dictionary, not the one installed for hunspell. Forms such as
    // colours and initialised show that the affix rules reach the added words too.
    for (const auto* word :
         {"colour", "colours", "behaviour", "initialise", "initialised", "modelling", "centre"})
        EXPECT_TRUE(speller.spell_word_known(word)) << word;
}

TEST(SpellWords, AWordListFindsEachOfItsWordsAndNoOther) {
    // Unsorted, with a duplicate and an empty string, to show that the list needs no preparation
    // by its caller. Several words are beginnings of others: pars, parse, parser.
    const spell::WordList list({"parse", "ab", "a", "parser", "zeta", "ab", "", "pars"});
    EXPECT_EQ(list.size(), 7u);  // "ab" once
    for (const auto* word : {"parse", "ab", "a", "parser", "zeta", "", "pars"})
        EXPECT_TRUE(list.contains(word)) << word;
    // Near misses of each sort: beginnings of entries (pa, zet), entries with letters added
    // (parsers, zetas), one differing in its last letter (parsee), and one differing only in its
    // capital.
    for (const auto* word : {"b", "aa", "abc", "pa", "parsers", "parsee", "zet", "zetas", "Parse"})
        EXPECT_FALSE(list.contains(word)) << word;
    // The empty string is found above because it was given; a list made from nothing does not hold
    // it.
    EXPECT_FALSE(spell::WordList().contains(""));

    const auto& headwords = spell::english_headwords();
    // A lower bound rather than a count, so the dictionary can change a little without breaking
    // the test.
    EXPECT_GT(headwords.size(), 50000u);
    for (const auto* word : {"parse", "zebrawood", "colour", "zebra"})
        EXPECT_TRUE(headwords.contains(word)) << word;
    // The list leaves out the capitalised Paris and the inflected parses; such words have to be
    // answered elsewhere.
    for (const auto* word : {"Paris", "parses", "tokenizer"}) EXPECT_FALSE(headwords.contains(word)) << word;
}

TEST(SpellWords, TheDictionaryGivenBackIsReadAgainByTheNextCheck) {
    // One instance shared by the whole process, so its state carries over between tests. This test
    // first brings it into a known state by using it.
    const auto& english = spell::EnglishDictionary::get();
    // An inflected form on purpose: a plain headword would be answered without loading the
    // dictionary, and there would be nothing to release.
    EXPECT_TRUE(english.known("colours"));
    // The argument is how long the dictionary must have been idle. An hour has not passed since
    // the line above, so it stays.
    EXPECT_FALSE(english.release_if_unused(std::chrono::hours(1)));  // used just now
    EXPECT_TRUE(english.in_memory());
    // With zero as the idle time the dictionary can be released at once.
    EXPECT_TRUE(english.release_if_unused(std::chrono::seconds(0)));
    EXPECT_FALSE(english.in_memory());
    EXPECT_FALSE(english.release_if_unused(std::chrono::seconds(0)));  // nothing left to give back
    // Asking again after the release loads it anew, without any call to reopen it.
    EXPECT_TRUE(english.known("behaviours"));
    EXPECT_FALSE(english.known("recieve"));
    EXPECT_TRUE(english.in_memory());
    // Released once more, so that suggest has to load the dictionary itself instead of finding it
    // there from the calls to known.
    ASSERT_TRUE(english.release_if_unused(std::chrono::seconds(0)));
    const auto suggested = english.suggest("recieve");
    EXPECT_NE(std::ranges::find(suggested, "receive"), suggested.end());
}

// A plain headword is answered without reading the dictionary, the same as Hunspell with the same
// dictionary answers it; any other form still reads it.
TEST(SpellWords, APlainHeadwordIsKnownWithoutReadingTheDictionary) {
    // An earlier test may have left the shared dictionary loaded, so it is released first; whether
    // there was anything to release does not matter.
    const auto& english = spell::EnglishDictionary::get();
    (void)english.release_if_unused(std::chrono::seconds(0));
    for (const auto* word : {"main", "colour", "parse", "zebra"}) EXPECT_TRUE(english.known(word)) << word;
    // Still not loaded after four positive answers, so those came from the headword list alone.
    EXPECT_FALSE(english.in_memory());
    // Released before each word, as otherwise the first would load the dictionary and in_memory
    // would say nothing about the other two.
    for (const auto* word : {"Main", "parses", "mains"}) {
        (void)english.release_if_unused(std::chrono::seconds(0));
        EXPECT_TRUE(english.known(word)) << word;
        EXPECT_TRUE(english.in_memory()) << word;
    }
    ASSERT_TRUE(english.release_if_unused(std::chrono::seconds(0)));
    // The headword list can only confirm a word. Absence from it proves nothing, so a misspelling
    // costs a read of the dictionary as well.
    EXPECT_FALSE(english.known("recieve"));
    EXPECT_TRUE(english.in_memory());

    // Every headword the list holds, asked of hunspell itself with the embedded dictionary.
    const TempDir folder;
    // Writes the parts one after another in binary mode, so the bytes on disk are those embedded.
    const auto write = [](const fs::path& path, std::initializer_list<std::string_view> parts) {
        std::ofstream out(path, std::ios::binary);
        for (const auto part : parts) out << part;
    };
    const std::string_view words = spell::embedded::en_words();
    // Hunspell finds a dictionary as two files with one base name, so the .aff and the .dic must
    // both be called en_US.
    write(folder.path() / "en_US.aff", {spell::embedded::en_affixes()});
    // The additions follow the main words in one file. A line break is put between them if the
    // words do not end in one, or the last word and the first addition would merge into one entry.
    write(folder.path() / "en_US.dic",
          {words, words.ends_with('\n') ? "" : "\n", spell::embedded::en_additions()});
    std::string input;
    std::size_t asked = 0;
    // Starts after the first line of the main list, which in a .dic file holds the number of
    // entries and not a word.
    std::istringstream lines{std::string(words.substr(words.find('\n') + 1)) + "\n" +
                             std::string(spell::embedded::en_additions())};
    for (std::string line; std::getline(lines, line);) {
        // Cuts the affix flags off: an entry such as word/SM gives word. A line without a slash is
        // taken whole, and then loses trailing white space such as a carriage return.
        std::string head = line.substr(0, line.find('/'));
        while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back()))) head.pop_back();
        // Entries the list does not hold, such as capitalised names, are outside what this
        // comparison is about.
        if (!spell::english_headwords().contains(head)) continue;
        input += head + "\n";
        ++asked;
    }
    // Guards the comparison itself: if few words were asked, an empty answer would mean little.
    // The number can be higher than the size, since a word may stand on more than one line.
    EXPECT_GE(asked, spell::english_headwords().size());
    // The dictionary is named by its path without an extension, so hunspell reads the two files
    // written above and not the installed en_US.
    auto listed = platform::run_and_capture(
        {.argv = {"hunspell", "-l", "-d", (folder.path() / "en_US").string()}}, input);
    ASSERT_TRUE(listed && listed->status.as_code() == 0);
    // No output means that hunspell accepts each word asked, so the quick answer for a headword
    // agrees with the full one.
    EXPECT_EQ(listed->out, "") << "headwords hunspell does not know";
}

TEST(SpellWords, OneLanguageServerLinterPerServerName) {
    auto registry = editor::languages::builtin_language_configs();
    ASSERT_TRUE(registry);
    // The built-in languages come first, as a check on real data; the small made-up registry below
    // fixes the order exactly.
    const auto linters = spell::language_server_linters((*registry)->definitions());
    // c and cpp both declare clangd: it comes once, where it first appears.
    const auto clangd = std::ranges::count(linters, spell::LanguageServerLinter{"clangd", "lsp:clangd"});
    EXPECT_EQ(clangd, 1);
    ASSERT_FALSE(linters.empty());
    EXPECT_EQ(linters.front(), (spell::LanguageServerLinter{"clangd", "lsp:clangd"}));
    // Servers b and a, then a and c: the second a is dropped and the rest keep the order of first
    // appearance. Sorted by name, a would come before b.
    std::vector<editor::languages::LanguageConfig> two(2);
    two[0].language_servers.resize(2);
    two[0].language_servers[0].name = "b";
    two[0].language_servers[1].name = "a";
    two[1].language_servers.resize(2);
    two[1].language_servers[0].name = "a";
    two[1].language_servers[1].name = "c";
    EXPECT_EQ(spell::language_server_linters(two),
              (std::vector<spell::LanguageServerLinter>{{"b", "lsp:b"}, {"a", "lsp:a"}, {"c", "lsp:c"}}));
}

// Through the commands, with the settings of a thread's project and the global layer.
class SpellSettings : public TempHome {
protected:
    // Makes a project folder in the temporary home and a thread t1 that has it as its root. The
    // home is made canonical first, so that root_ compares equal to resolved paths even if the
    // temporary folder is reached through a symbolic link. The check is an EXPECT because the
    // fatal ASSERT forms cannot be used in a constructor.
    SpellSettings() {
        root_ = fs::canonical(home()) / "repo";
        fs::create_directories(root_);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "spelling";
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(app_->state_.threads.append_thread(thread));
    }
    // Opens up the fixture's members for use from another fixture. The empty TestBody is needed to
    // create an object of a test class by hand; GoogleTest does not run it as a test.
    struct App : AppFixture {
        using AppFixture::answer;
        using AppFixture::state_;
        void TestBody() override {}
    };
    // Layers settle before they are kept: each is dated back past that.
    void write_layer(const fs::path& file, std::string_view text) {
        // The times are an hour back and one second later with each call: the first layer gets one
        // second past that hour, the second two. Writing the same layer again therefore always
        // changes its modification time.
        write_file(file, text);
        fs::last_write_time(
            file, fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(++layers_));
    }
    // The global layer lies in the application's data folder and the project's layer inside the
    // repository; which of the two names a dictionary decides what it may reach.
    fs::path global_layer() const { return data_dir() / "editor" / "settings.toml"; }
    fs::path project_layer() const { return root_ / ".tarnwick" / "settings.toml"; }
    // Creates the file in the project, opens it through the command as thread t1 and returns the
    // document's id, or 0 if the answer has none. The language is then set by hand, so the check
    // does not rest on what was detected.
    std::uint32_t open(std::string_view name, std::string_view text) {
        write_file(root_ / name, text);
        const json view = answer_value(
            app_->answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", name}}));
        const std::uint32_t id = view.value("id", 0u);
        if (auto store = app_->state_.documents.find_store_for_document(id)) {
            EXPECT_TRUE(store->set_language(id, "markdown"));
        }
        return id;
    }
    // Returns the misspelled words alone, in the order of the answer. The empty scope leaves each
    // class at its default.
    json check(std::uint32_t doc) {
        json words = json::array();
        for (const auto& m : answer_value(app_->answer(
                 "spell_check", "main", {{"doc", doc}, {"scope", json::object()}, {"request", 5}})))
            words.push_back(m["word"]);
        return words;
    }
    json suggest(json args) { return answer_value(app_->answer("spell_suggest", "main", std::move(args))); }

    fs::path root_;
    // Counts the layers written, to give each its own modification time.
    int layers_ = 0;
    // Created after the TempHome base and before the constructor's body runs, so the body can
    // already add the thread to its state.
    std::unique_ptr<App> app_ = std::make_unique<App>();
};

TEST_F(SpellSettings, WordsAndDictionariesOfTheThreadsSettings) {
    // This list lies in the home but outside the project, so the layer that names it decides
    // whether it may be read.
    write_file(home() / "words.txt", "glorbix\n");
    // In .dic form: a count on the first line, then a word with an affix flag.
    write_file(root_ / "team.dic", "1\nzentrix/S\n");
    write_layer(global_layer(),
                "[spelling]\nideWords = [\" Quuxly \"]\ncustomDictionaries = [\"~/words.txt\"]\n");
    const auto doc = open("notes.md", "Quuxly glorbix zentrix zentrixes.\n");
    // The global layer gives Quuxly and glorbix. Nothing names team.dic yet, so both of its forms
    // are reported.
    EXPECT_EQ(check(doc), json({"zentrix", "zentrixes"}));
    // The project layer sets only the dictionaries, so the global ideWords stay in effect and
    // Quuxly is still accepted.
    write_layer(project_layer(),
                "[spelling]\ncustomDictionaries = [\"team.dic\", \"../../etc/passwd\", \"~/words.txt\"]\n");
    // The project's list replaces the global one; its entries outside the roots are refused.
    EXPECT_EQ(check(doc), json({"glorbix", "zentrixes"}));

    // A dictionary edited on disk is read again once its modification time changes.
    const auto time = fs::last_write_time(root_ / "team.dic");
    write_file(root_ / "team.dic", "zentrix\nzentrixes\n");
    // Set five seconds on from the old time, since two writes in quick succession could otherwise
    // carry the same time and the change would go unseen.
    fs::last_write_time(root_ / "team.dic", time + std::chrono::seconds(5));
    EXPECT_EQ(check(doc), json({"glorbix"}));

    // Both zentrix and zentrixes are one edit from zentrixs; the shorter one is expected first.
    EXPECT_EQ(suggest({{"word", "zentrixs"}, {"threadId", "t1"}}).at(0), "zentrix");
    EXPECT_EQ(suggest({{"word", "Zentrixs"}, {"threadId", "t1"}}).at(0), "Zentrix");
    // Without a thread: the embedded sources alone.
    const json plain = suggest({{"word", "zentrixs"}});
    EXPECT_EQ(std::ranges::find(plain, json("zentrix")), plain.end());
    // A word that is already accepted gets an empty list, as do blank text and a correct English
    // word below; none of these is an error.
    EXPECT_EQ(suggest({{"word", "zentrix"}, {"threadId", "t1"}}), json::array());
    EXPECT_EQ(suggest({{"word", "   "}}), json::array());
    EXPECT_EQ(suggest({{"word", "receive"}}), json::array());
    const json many = suggest({{"word", "tha"}});
    EXPECT_TRUE(!many.empty() && many.size() <= spell::kSuggestionLimit) << many.dump();
    // A word that is not a string makes the command answer with a failure, unlike the empty lists
    // above.
    EXPECT_FALSE(app_->answer("spell_suggest", "main", {{"word", 3}}).ok);
}

TEST_F(SpellSettings, DictionaryEntriesStayWhereTheirLayerMayReach) {
    using spell::DictionaryEntry;
    // The repository lies inside the home, so a path can be within the home and still outside the
    // roots.
    const std::vector<fs::path> roots{root_};
    // Resolved paths have their links followed, so the expected ones must start from the canonical
    // home.
    const auto home_dir = fs::canonical(home());
    write_file(home_dir / "outside" / "words.txt", "a\n");
    // A link whose own place is inside the project while its target is outside it, to show that
    // the target is what counts.
    fs::create_symlink(home_dir / "outside" / "words.txt", root_ / "link.txt");
    // The flag in an entry is true for one from the project's layer. Those are held to the
    // project's roots, while entries of the global layer may also point into the home.
    struct Case {
        DictionaryEntry entry;
        std::optional<fs::path> resolved;
    };
    // An entry is trimmed and its dots are resolved before it is judged: " sub/../dict.txt "
    // becomes dict.txt in the root. Neither sub nor dict.txt exists here, so a path can resolve
    // without a file behind it. The link gives nothing for the project's layer but its target for
    // the global one, as that lies in the home. An absolute path outside both is refused for
    // either layer.
    const std::vector<Case> cases = {
        {{"dict.txt", true}, root_ / "dict.txt"},
        {{" sub/../dict.txt ", true}, root_ / "dict.txt"},
        {{"../../etc/passwd", true}, std::nullopt},
        {{"/etc/passwd", true}, std::nullopt},
        {{"~/outside/words.txt", true}, std::nullopt},
        {{"link.txt", true}, std::nullopt},
        {{"~/outside/words.txt", false}, home_dir / "outside" / "words.txt"},
        {{"link.txt", false}, home_dir / "outside" / "words.txt"},
        {{"/etc/passwd", false}, std::nullopt},
        {{"   ", false}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spell::resolve_dictionary_path(c.entry, home_dir, roots), c.resolved) << c.entry.entry;
    // A relative entry needs a root to start from, and without one it gives nothing, even for the
    // global layer.
    EXPECT_EQ(spell::resolve_dictionary_path({"dict.txt", false}, home_dir, {}), std::nullopt);
    // With no home known, ~ cannot be expanded; the entry is dropped rather than looked for in the
    // roots.
    EXPECT_EQ(spell::resolve_dictionary_path({"~/dict.txt", false}, std::nullopt, roots), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::testing
