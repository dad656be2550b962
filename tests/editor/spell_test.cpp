// The spell check of open documents with the system's English dictionary: prose outside code, the
// cap on reports, cancellation through the request number, and the user's custom dictionaries.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "editor/spell/check.h"
#include "editor/spell/dictionary.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

namespace spell = editor::spell;
using nlohmann::json;

// Fixture for tests that go through the app's own commands as well as those that call the spell
// functions directly. Every document it opens lies under one temporary root, registered with a
// thread whose id `open` passes back.
class SpellCheck : public AppFixture {
protected:
    SpellCheck() {
        // The canonical path is taken once and used for the thread's root, for the files written
        // and for the root sent to `doc_open`, so all three spell the directory the same way even
        // if the temporary path runs through a symlink.
        root_ = fs::canonical(dir_.path());
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "spelling";
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
    }

    // Opened in the language given (files open as plain text until languages are detected).
    std::uint32_t open(std::string_view name, std::string_view text, std::string language = "markdown") {
        // The file has to be on disk first, since `doc_open` is given only its root and name, not
        // its text.
        write_file(root_ / name, text);
        const json view = answer_value(
            answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", name}}));
        const std::uint32_t id = view.value("id", 0u);
        // The language is set on the store that holds the document, after opening, and it decides
        // how a later `check` reads the text.
        if (auto store = state_.documents.find_store_for_document(id)) {
            EXPECT_TRUE(store->set_language(id, language));
        }
        return id;
    }
    // Tests that don't cancel can share request number 1; the cancellation test passes its own
    // number so that `editor_cancel` can name it.
    KeptReply::Answer check(std::uint32_t doc, json scope = json::object(), std::uint32_t request = 1) {
        return answer("spell_check", "main",
                      {{"doc", doc}, {"scope", std::move(scope)}, {"request", request}});
    }

    // Builds the English speller without the app, with any custom word sets added to it.
    static spell::Speller speller(std::vector<std::shared_ptr<const spell::WordSet>> custom = {}) {
        auto made = spell::Speller::english(std::move(custom));
        EXPECT_TRUE(made) << made.error().message();
        return *made;
    }

    TempDir dir_;
    fs::path root_;
};

TEST_F(SpellCheck, MarkdownIsCheckedOutsideFencesAndInlineCode) {
    const auto doc = open("notes.md", "A mispeled word.\n```\nanotherr wrongg\n```\nInline `codde` here.\n");
    EXPECT_EQ(answer_value(check(doc)),
              json::parse(R"([{"word":"mispeled","start":2,"end":10,"context":"prose"}])"));
    // Plain text is prose whatever the scope asks.
    const auto plain = open("notes.txt", "Tilde ~~~ and a wrod.\n", "plaintext");
    // With all three scope flags off `wrod` is still reported, and the `~~~` in the middle of the
    // line opens no fence: a fence there would have hidden the word.
    EXPECT_EQ(answer_value(check(plain, {{"code", false}, {"literals", false}, {"comments", false}})),
              json::parse(R"([{"word":"wrod","start":16,"end":20,"context":"prose"}])"));
}

TEST_F(SpellCheck, ProseRangesFollowFencesOfTheirOwnKindAndBackticks) {
    struct Case {
        std::string text;
        std::vector<std::string> checked;
    };
    // In the first case the backtick fence runs past `~~~` and ends only at the indented
    // backticks, so b and c are skipped. The third shows that an unclosed backtick hides the rest
    // of its own line only. The last shows that a line holding nothing but inline code yields no
    // range at all, not an empty one.
    const std::vector<Case> cases = {
        {"a\n```\nb\n~~~\nc\n  ```\nd\n", {"a\n", "d\n"}},
        {"~~~\n```\n~~~\ne", {"e"}},
        {"before `after\nnext\n", {"before ", "next\n"}},
        {"x `y` z\n", {"x ", " z\n"}},
        {"`y`", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> checked;
        for (const auto& range : spell::prose_ranges(c.text)) {
            EXPECT_EQ(range.kind, spell::RangeClass::prose);
            checked.push_back(c.text.substr(range.start, range.end - range.start));
        }
        EXPECT_EQ(checked, c.checked) << c.text;
    }
}

TEST_F(SpellCheck, WordsAreCutAsIdentifiersAndCountedInUtf16) {
    const spell::Speller english = speller();
    // Apart from the misspellings, the line holds pieces that must pass unreported: a word with a
    // digit, a hex-like word, an all-capitals word, contractions, a URL and an e-mail address. The
    // `wrod` inside the URL is not reported, but the same word after it is.
    const std::string text =
        "😀 wrod utf8 deadbeef NASA XMLParserStete snake_casse it's dog's https://x.y/wrod a@b.cd wrod\n";
    const auto found = spell::spell_check_text(english, text, spell::prose_ranges(text), {});
    ASSERT_TRUE(found);
    std::vector<std::string> words;
    for (const auto& m : *found) words.push_back(m.word + "@" + std::to_string(m.start));
    // The emoji is two UTF-16 units and the space one, so the first `wrod` starts at 3; counted in
    // UTF-8 bytes it would be 5. `XMLParserStete` starts at 27 and is cut into XML, Parser and
    // Stete, which puts the last part at 27 + 3 + 6 = 36.
    EXPECT_EQ(words, (std::vector<std::string>{"wrod@3", "Stete@36", "casse@48", "wrod@89"}));
}

TEST_F(SpellCheck, StopsAtTwoThousandMisspellingsInDocumentOrder) {
    std::string text;
    std::vector<std::string> written;
    for (int i = 0; i < 2600; ++i) {
        std::string word = "xq";
        // Writes i as three base-26 digits, lowest first: 0 gives `xqaaa`, 1 gives `xqbaa`, 27
        // gives `xqbba`. As 2600 is below 26 cubed, no word repeats, so the comparisons below pin
        // down the order.
        for (int n = i, k = 0; k < 3; ++k, n /= 26) word += static_cast<char>('a' + n % 26);
        written.push_back(word);
        text += word + (i % 10 == 9 ? "\n" : " ");
    }
    const auto doc = open("many.md", text);
    const json found = answer_value(check(doc));
    ASSERT_EQ(found.size(), spell::kMisspellingCap);
    EXPECT_EQ(found[0]["word"], written[0]);
    // The last entry kept is the 2000th word written, so the cap drops the 600 at the end rather
    // than any in between.
    EXPECT_EQ(found[1999]["word"], written[1999]);
}

TEST_F(SpellCheck, ACancelledRequestAnswersEditorCancelled) {
    // The check asks before every 64th range: a token fired after the first ask ends it at the next.
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line\n";
    // Counts the calls and answers true from the second one on. A final count of 2 shows that the
    // check stops at the first true and does not ask again.
    int asked = 0;
    EXPECT_FALSE(
        spell::spell_check_text(speller(), text, spell::prose_ranges(text), [&] { return ++asked > 1; }));
    EXPECT_EQ(asked, 2);

    const auto doc = open("long.md", text);
    // The cancel arrives before any check under 77 has begun; it is remembered, and the check that
    // starts later with that number is the one refused.
    EXPECT_EQ(answer_value(answer("editor_cancel", "main", {{"request", 77}})), json(nullptr));
    const json error = answer_error(check(doc, json::object(), 77));
    EXPECT_EQ(error["kind"], "editorCancelled") << error.dump();
    EXPECT_EQ(error["message"], "the request was cancelled");
    // The number's entry is gone with its request: the next check under it runs.
    EXPECT_EQ(answer_value(check(doc, json::object(), 77)), json::array());
}

TEST_F(SpellCheck, ADocumentNotOpenOrOfAnotherLanguage) {
    const json error = answer_error(check(4242));
    EXPECT_EQ(error["kind"], "editorNotFound") << error.dump();
    EXPECT_EQ(error["message"], "document 4242 is not open");
    // A language without a grammar has nothing to check; language ids are exact.
    EXPECT_EQ(answer_value(check(open("main.clj", "; a wrod\n", "clojure"))), json::array());
    // Capitalised `Markdown` matches no language, and the result is an empty list, not an error.
    EXPECT_EQ(spell::spell_document_text(speller(), "// a wrod\n", "Markdown", std::nullopt, {}, {}),
              std::vector<spell::Misspelling>{});
    // A scope flag that is not a boolean makes the whole request fail instead of falling back to a
    // default.
    EXPECT_FALSE(check(open("x.md", "x"), json{{"code", "yes"}}).ok);
}

TEST_F(SpellCheck, CustomDictionariesAreReadAgainAfterTheirFileChanges) {
    // The leading count, the `#` line and the blank line give no words; the flag after the slash
    // and the surrounding spaces are cut, and words are lowercased. A number counts as the word
    // count only on the first line, so `12` below is kept as a word.
    EXPECT_EQ(spell::parse_word_list("1200\nColour/S\n# flurbish\n\n  Zorbl  \n"),
              (spell::WordSet{"colour", "zorbl"}));
    EXPECT_EQ(spell::parse_word_list("Hello\n12\n"), (spell::WordSet{"hello", "12"}));
    EXPECT_EQ(spell::parse_word_list("ÉCOLE/X\r\n"), (spell::WordSet{"école"}));

    const fs::path file = root_ / "words.dic";
    write_file(file, "2\nflurbish/S\n# glorpish\n");
    const auto time = fs::last_write_time(file);
    auto first = spell::custom_dictionary(file);
    EXPECT_EQ(*first, (spell::WordSet{"flurbish"}));
    // Shared pointers compare by address, so this checks that the set was reused, not merely read
    // again with equal contents.
    EXPECT_EQ(spell::custom_dictionary(file), first) << "the same shared set while the file stays";
    const std::string text = "Flurbish and glorpish.\n";
    const auto before = spell::spell_check_text(speller({first}), text, spell::prose_ranges(text), {});
    ASSERT_EQ(before->size(), 1u);
    EXPECT_EQ(before->front().word, "glorpish");

    write_file(file, "2\nflurbish/S\nglorpish\n");
    // Moves the time on explicitly, because two writes in quick succession could otherwise carry
    // the same timestamp and the change would not show in it.
    fs::last_write_time(file, time + std::chrono::seconds(5));
    auto second = spell::custom_dictionary(file);
    EXPECT_EQ(*second, (spell::WordSet{"flurbish", "glorpish"}));
    EXPECT_EQ(spell::spell_check_text(speller({second}), text, spell::prose_ranges(text), {})->size(), 0u);

    EXPECT_TRUE(spell::custom_dictionary(root_ / "missing.dic")->empty());
    // A lone E9 byte is not valid UTF-8. Such a file yields an empty set, as a missing one does,
    // so callers get a set to dereference in both cases.
    write_file(root_ / "latin1.dic", "caf\xE9\n");
    EXPECT_TRUE(spell::custom_dictionary(root_ / "latin1.dic")->empty());
}

}  // namespace
}  // namespace tarnwick::testing
