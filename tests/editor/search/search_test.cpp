// Go to File and Go to Symbol's ranking on tables of keys: the order the weights give (file-name
// matches over path matches, exact names and prefixes, word starts, camel humps, recent files), the
// query forms that search alike, the limits and the empty-query listings.
#include "editor/search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "editor/index/file_map.h"
#include "editor/search/fuzzy.h"

namespace tarnwick::editor::search {
namespace {

using syntax::SymbolKind;

// Copies the keys out in rank order, so the answer can outlive the table that the hits point into.
// Scores are left out: tests that use this check the order alone.
std::vector<std::string> ranked(const FileTable& table, const std::vector<std::string>& recent,
                                std::string_view query, std::optional<std::uint32_t> limit = std::nullopt) {
    std::vector<std::string> keys;
    for (const auto& hit : find_files_in_index(table, recent, query, limit)) keys.emplace_back(hit.file->key);
    return keys;
}

TEST(FileSearch, TheWeightsGiveTheStatedOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        std::vector<std::string> recent;
        const char* query;
        std::vector<std::string> expected;
    };
    // The scores behind the first rows come from name_bonus: for "main.rs" an exact name gains
    // 4200, the same name in another case 4000, and my_main.rs.bak nothing. A stem gains 3200
    // against 800 for a prefix. In the row of equal scores the three names are identical, so the
    // length of the key decides first, and a/x.rs goes before b/x.rs by its bytes. For "src/a",
    // src/b/c.rs falls out because c.rs has no a, and test/a.rs because its folder does not match.
    const Case cases[] = {
        {"the exact name beats a fuzzy one, and its own case beats another",
         {"src/my_main.rs.bak", "src/Main.rs", "src/main.rs"},
         {},
         "main.rs",
         {"src/main.rs", "src/Main.rs", "src/my_main.rs.bak"}},
        {"a stem beats a prefix",
         {"lib/mainframe.rs", "lib/main.rs"},
         {},
         "main",
         {"lib/main.rs", "lib/mainframe.rs"}},
        {"letters at the start of segments beat letters inside words",
         {"x/fabric.rs", "x/foo_bar.rs"},
         {},
         "fb",
         {"x/foo_bar.rs", "x/fabric.rs"}},
        {"camel humps are word starts",
         {"web/fabricate.ts", "web/FooBarClient.ts"},
         {},
         "fbc",
         {"web/FooBarClient.ts", "web/fabricate.ts"}},
        {"the recent file comes first among equals",
         {"a/util.rs", "b/util.rs"},
         {"b/util.rs"},
         "util",
         {"b/util.rs", "a/util.rs"}},
        {"a file-name match beats a match in the folders only",
         {"src/lib/a.rs", "tools/srcmap.rs"},
         {},
         "src",
         {"tools/srcmap.rs", "src/lib/a.rs"}},
        {"equal scores: the shorter key, then byte order",
         {"b/x.rs", "a/x.rs", "aa/x.rs"},
         {},
         "x.rs",
         {"a/x.rs", "b/x.rs", "aa/x.rs"}},
        {"a directory part narrows to the folders that match",
         {"src/a.rs", "test/a.rs", "src/b/c.rs"},
         {},
         "src/a",
         {"src/a.rs"}},
        {"a query ending in / takes every file of the matching folders",
         {"src/a.rs", "doc/b.md", "src/z/y.rs"},
         {},
         "src/",
         {"src/a.rs", "src/z/y.rs"}},
        {"nothing that lacks a letter", {"alpha.rs", "beta.rs"}, {}, "xq", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ranked(file_table(c.keys), c.recent, c.query), c.expected) << c.what;
}

TEST(FileSearch, QueryFormsThatSearchAlike) {
    const auto table = file_table({"src/main.rs", "src/lib.rs", "main.rs", "docs/main.md"});
    // The reference answer for the loop below. It must not be empty, or the comparisons there
    // could pass without comparing a hit.
    const auto plain = find_files_in_index(table, {}, "src/main.rs", std::nullopt);
    ASSERT_FALSE(plain.empty());
    // Between them these cover backslashes, blanks around the query, a leading ./ or /, and a line
    // with or without a column. None of it may change the score or the positions, so the cleaning
    // has to come before the matching.
    for (const char* query : {"src\\main.rs:10:4", "  ./src/main.rs  ", "/src/main.rs", "src/main.rs:12"}) {
        const auto hits = find_files_in_index(table, {}, query, std::nullopt);
        ASSERT_EQ(hits.size(), plain.size()) << query;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            // Compares pointers, so both hits must be the same entry of the same table, not just
            // entries with equal keys.
            EXPECT_EQ(hits[i].file, plain[i].file) << query;
            EXPECT_EQ(hits[i].score, plain[i].score) << query;
            EXPECT_EQ(hits[i].indices, plain[i].indices) << query;
        }
    }
    // Blanks inside a query are dropped too, so a name typed in pieces searches as one word.
    EXPECT_EQ(ranked(table, {}, "mai n"), ranked(table, {}, "main"));
    // What follows a colon that is no number stays in the query.
    EXPECT_TRUE(normalize_file_query("a:b").has_value());
    // A colon is cut off only together with a number after it; otherwise it counts as a character
    // to be matched.
    EXPECT_EQ(normalize_file_query("a:b")->file.lowered, "a:b");
    EXPECT_EQ(normalize_file_query("foo:")->file.lowered, "foo:");
}

TEST(FileSearch, PositionsAreInTheKeyAndFileNameMatchesAreShifted) {
    const auto table = file_table({"src/main.rs"});
    const auto hits = find_files_in_index(table, {}, "main", std::nullopt);
    ASSERT_EQ(hits.size(), 1u);
    // "main" matches characters 0 to 3 of the file name, and the name starts after the four
    // characters of "src/", which gives 4 to 7 in the key.
    EXPECT_EQ(hits[0].indices, (std::vector<std::uint32_t>{4, 5, 6, 7}));
    // 3200 is the bonus for typing the whole stem. The letters' own score comes on top, hence a
    // lower bound and not an exact value.
    EXPECT_GE(hits[0].score, kNameMatch + 3200);
    const auto dir = find_files_in_index(table, {}, "sr/ma", std::nullopt);
    ASSERT_EQ(dir.size(), 1u);
    // The part before the slash is matched in the folder and the rest in the file name: "sr" gives
    // 0 and 1, "ma" gives 0 and 1 in the name, shifted by 4.
    EXPECT_EQ(dir[0].indices, (std::vector<std::uint32_t>{0, 1, 4, 5}));
}

TEST(FileSearch, RecentFilesScoreAndListTheEmptyQuery) {
    std::vector<std::string> keys, recent;
    for (int i = 0; i < 80; ++i) keys.push_back("f" + std::to_string(i) + ".txt");
    for (int i = 0; i < 80; ++i) recent.push_back("f" + std::to_string(i) + ".txt");
    recent.insert(recent.begin() + 1, "gone.txt");  // not in the index: listed not, but counted
    const auto table = file_table(keys);
    EXPECT_EQ(recency_bonus(recent, "f0.txt"), 900u);
    // The bonus falls by 12 a place from 900. gone.txt stands at place 1 and pushes f1.txt to
    // place 2, so it gets 900 - 24 = 876. f74.txt is at place 75, where 900 - 75 * 12 reaches 0.
    EXPECT_EQ(recency_bonus(recent, "f1.txt"), 876u);
    EXPECT_EQ(recency_bonus(recent, "f74.txt"), 0u);
    EXPECT_EQ(recency_bonus(recent, "other"), 0u);

    // A query of blanks counts as empty and lists recent files. Here the score falls by 1 for each
    // file listed, not by 12 a place, and gone.txt uses up no step: f1.txt gets 899 right after
    // f0.txt.
    for (const char* blank : {"", "   "}) {
        const auto listing = find_files_in_index(table, recent, blank, 3);
        ASSERT_EQ(listing.size(), 3u) << blank;
        EXPECT_EQ(listing[0].file->key, "f0.txt");
        EXPECT_EQ(listing[1].file->key, "f1.txt");
        EXPECT_EQ(listing[0].score, 900u);
        EXPECT_EQ(listing[1].score, 899u);
        EXPECT_EQ(listing[2].score, 898u);
        EXPECT_TRUE(listing[0].indices.empty());
    }
    // Never below 1.
    std::vector<std::string> many;
    // Counting down from 900 over 1000 files would pass zero; the scores must stop at 1, as an
    // unsigned value would wrap round to a huge one. The limit is given below because the default
    // of 100 would cut the list before that point.
    for (int i = 0; i < 1000; ++i) many.push_back("k" + std::to_string(i));
    const auto long_listing = find_files_in_index(file_table(many), many, "", 1000);
    ASSERT_EQ(long_listing.size(), 1000u);
    EXPECT_EQ(long_listing.back().score, 1u);
}

TEST(FileSearch, LimitsAndTheCutKeepRecentFiles) {
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) keys.push_back("dir/file" + std::to_string(i) + ".rs");
    // Holds the letters of "file" with a dash between them, so it matches but earns no prefix
    // bonus, unlike the 3000 names that start with "file".
    keys.push_back("zzz/deep/far/away/f-i-l-e.rs");
    const auto table = file_table(keys);
    // A limit of 0 means no results, for a query and for the empty listing alike; it is not read
    // as "no limit".
    EXPECT_TRUE(find_files_in_index(table, {}, "file", 0).empty());
    EXPECT_TRUE(find_files_in_index(table, {"dir/file1.rs"}, "", 0).empty());
    EXPECT_EQ(find_files_in_index(table, {}, "file", std::nullopt).size(), 100u);
    EXPECT_EQ(effective_limit(50'000), 10'000u);
    // 50,000 is brought down to 10,000, which is still more than the 3001 keys, and each of them
    // matches "file".
    EXPECT_EQ(find_files_in_index(table, {}, "file", 50'000).size(), keys.size());
    // A weak match that the cut drops comes back when it was opened lately.
    const std::string far = "zzz/deep/far/away/f-i-l-e.rs";
    const auto without = ranked(table, {}, "file");
    EXPECT_EQ(std::ranges::find(without, far), without.end());
    // The recency bonus is worth nothing if the cut has already dropped the file, so recent files
    // have to be put back before the final scores are made. With its bonus, this one then gets
    // into the first 100.
    const auto with = ranked(table, {far}, "file");
    EXPECT_NE(std::ranges::find(with, far), with.end());
}

// The ranking as its rules state it, with no shortcut: every key scored, every candidate sorted.
struct PlainHit {
    std::string key;
    std::uint32_t score;
    std::vector<std::uint32_t> indices;
    // Compares key, score and positions, so comparing two lists of hits checks their order and
    // each of these parts at once.
    friend bool operator==(const PlainHit&, const PlainHit&) = default;
};
// Works in two rounds. Each key first gets a base score, and the best are kept, with matching
// recent files put back. These then gain the bonuses for word starts and recency and are sorted
// again. The round that cuts must not see the later bonuses, or the answer would differ from the
// one being tested. The query must not be blank, since the parsed query is dereferenced unchecked.
std::vector<PlainHit> plain_ranking(std::vector<std::string> keys, const std::vector<std::string>& recent,
                                    std::string_view query, std::size_t wanted) {
    const auto parsed = *normalize_file_query(query);
    FuzzyMatcher matcher(path_preset());
    std::vector<std::uint32_t> at, more;
    // The views point into the key passed to split, so that string has to outlive the Split. shift
    // is the number of characters before the file name, used to turn positions in the name into
    // positions in the key.
    struct Split {
        std::string_view key, name, dir;
        std::uint32_t shift;
    };
    auto split = [](std::string_view key) {
        const auto slash = key.rfind('/');
        if (slash == std::string_view::npos) return Split{key, key, {}, 0};
        std::uint32_t shift = 0;
        // Counts the bytes that begin a UTF-8 character by leaving out those of the form 10xxxxxx.
        // For "café/x" the shift is 5, although the name starts at byte 6; positions count
        // characters.
        for (const char c : key.substr(0, slash + 1)) shift += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return Split{key, key.substr(slash + 1), key.substr(0, slash), shift};
    };
    auto base = [&](const Split& f) -> std::optional<std::uint32_t> {
        const auto& part = parsed.file;
        // The mask test is part of the rule and not just a quick way out. char_mask gives é no
        // bit, so a text whose only e is accented is turned away when the part asks for a plain e,
        // although the matcher by itself would take é for e.
        auto fits = [&](const QueryPart& p, std::string_view text) {
            return mask_covers(char_mask(text), p.mask) ? matcher.match(p.needle, text) : std::nullopt;
        };
        // Without a folder part the file name is tried first, at four times its score plus
        // kNameMatch and the name bonus. The whole key is tried only when the name fails, and then
        // counts its bare score, which keeps it behind the name matches.
        if (!parsed.dir) {
            if (auto s = fits(part, f.name))
                return kNameMatch + 4 * std::uint32_t{*s} + name_bonus(part, f.name);
            if (auto s = fits(part, f.key)) return std::uint32_t{*s};
            return std::nullopt;
        }
        // With a folder part both halves must match, the folder's score counting once and the
        // name's four times. An empty file part, as in "src/", skips the name altogether, so it
        // gains no name bonus either.
        std::uint32_t total = kNameMatch;
        if (!part.empty()) {
            auto s = fits(part, f.name);
            if (!s) return std::nullopt;
            total += 4 * std::uint32_t{*s} + name_bonus(part, f.name);
        }
        auto d = fits(*parsed.dir, f.dir);
        return d ? std::optional(total + *d) : std::nullopt;
    };
    // Higher scores come first. The score is widened to a signed type before it is negated, since
    // negating an unsigned one would wrap and put 0 ahead of everything. Then come the shorter key
    // and byte order, so different keys never tie.
    auto order = [](const PlainHit& a, const PlainHit& b) {
        return std::tuple(-std::int64_t{a.score}, a.key.size(), a.key) <
               std::tuple(-std::int64_t{b.score}, b.key.size(), b.key);
    };
    std::vector<PlainHit> candidates;
    for (const auto& key : keys)
        if (auto b = base(split(key))) candidates.push_back({key, *b, {}});
    std::ranges::sort(candidates, order);
    // The cut leaves some slack over what is asked for, as later bonuses can still move candidates
    // up: a limit of 5 keeps 84, the default of 100 keeps 464. It has to follow the sort, or it
    // would drop keys at random.
    if (candidates.size() > 4 * wanted + 64) candidates.resize(4 * wanted + 64);
    // A recent key is put back if it is in the index, survived neither the cut nor an earlier turn
    // of this loop, and matches the query. Without the check on candidates, a key that is twice in
    // recent would appear twice in the answer.
    for (const auto& key : recent)
        if (std::ranges::find(keys, key) != keys.end() &&
            std::ranges::find(candidates, key, &PlainHit::key) == candidates.end())
            if (auto b = base(split(key))) candidates.push_back({key, *b, {}});
    std::vector<PlainHit> out;
    for (auto c : candidates) {
        const auto f = split(c.key);
        // Brings positions into ascending order without repeats, the form in which they are both
        // scored and returned.
        auto sorted = [](std::vector<std::uint32_t> v) {
            std::ranges::sort(v);
            v.erase(std::unique(v.begin(), v.end()), v.end());
            return v;
        };
        std::uint32_t starts = 0;
        if (!parsed.dir) {
            if (matcher.match_positions(parsed.file.needle, f.name, at)) {
                at = sorted(at);
                // The matcher can find the name although the base score came from the whole key:
                // for "cafe" and "core/café" the name's mask lacks the e, but the key's has it
                // from "core". A score under kNameMatch tells that case. Word starts are then
                // judged on the key, with shifted positions; otherwise on the name, before the
                // shift. The order of these three lines matters for that reason.
                if (c.score >= kNameMatch) starts = boundary_bonus(f.name, at);
                for (auto& i : at) i += f.shift;
                if (c.score < kNameMatch) starts = boundary_bonus(f.key, at);
            } else {
                matcher.match_positions(parsed.file.needle, f.key, at);
                at = sorted(at);
                starts = boundary_bonus(f.key, at);
            }
        } else {
            // The folder starts the key, so its positions need no shift. The name's go into a
            // second vector because match_positions replaces what its output held.
            matcher.match_positions(parsed.dir->needle, f.dir, at);
            if (!parsed.file.empty()) {
                matcher.match_positions(parsed.file.needle, f.name, more);
                for (auto i : more) at.push_back(i + f.shift);
            }
            at = sorted(at);
            starts = boundary_bonus(f.key, at);
        }
        // Recency is added only here, after the cut, which is why recent files had to be put back
        // by hand above.
        out.push_back({c.key, c.score + starts + recency_bonus(recent, c.key), at});
    }
    // The bonuses may have changed the order, so the first sort no longer holds. Trimming to the
    // wanted number must wait until this one is done.
    std::ranges::sort(out, order);
    if (out.size() > wanted) out.resize(wanted);
    return out;
}

TEST(FileSearch, TheShortcutsGiveThePlainAnswer) {
    // Enough keys that the walk is shared out; words that give many equal scores, camel humps,
    // digits, accents, and recent files that the cut would drop.
    const std::vector<std::string> words = {"src",  "core", "user",     "Session", "router",
                                            "util", "main", "café",     "schema",  "index",
                                            "net2", "auth", "_private", "lib"};
    // The fixed seed makes the same keys on each run of a build, so a failure can be repeated.
    std::mt19937 random(76);
    std::vector<std::string> keys;
    for (int i = 0; i < 33'000; ++i) {
        std::string key;
        // Takes the random number once, as the start of the countdown, and gives a key from zero
        // to three folders.
        for (int d = static_cast<int>(random() % 4); d > 0; --d) key += words[random() % words.size()] + "/";
        key += words[random() % words.size()] + words[random() % words.size()] + std::to_string(i % 31);
        key += std::array{".rs", ".ts", "", ".test.ts"}[random() % 4];
        // Six keys in seven end in their own number and so differ from the rest. The seventh keeps
        // its plain ending, such as .test.ts, so that names ending in real suffixes are searched
        // as well.
        keys.push_back(key + (i % 7 == 0 ? "" : "~" + std::to_string(i)));
    }
    std::vector<std::string> recent;
    for (int i = 0; i < 40; ++i) recent.push_back(keys[random() % keys.size()]);
    // A recent file that the index lacks must not turn up in an answer.
    recent.push_back("not/in/the/index.rs");
    const auto table = file_table(keys);
    for (const char* query : {"m", "s", "us", "usrs", "rtr", "Main", "café", "cafe", "idx.rs", "src/",
                              "core/us", "sr/ma", "_p", "net2", "sessionrouter", "zzz", "u/s/r"})
        for (const std::optional<std::uint32_t> limit :
             {std::optional<std::uint32_t>(5), std::optional<std::uint32_t>()}) {
            // The limit of 5 cuts to 84 candidates out of 33,000 keys, where a wrong shortcut or a
            // forgotten recent file shows soonest. effective_limit hands the plain ranking the
            // same number the search works with.
            std::vector<PlainHit> found;
            for (const auto& hit : find_files_in_index(table, recent, query, limit))
                found.push_back({std::string(hit.file->key), hit.score, hit.indices});
            EXPECT_EQ(found, plain_ranking(keys, recent, query, effective_limit(limit))) << query;
        }
}

TEST(FuzzyMatcher, NoHaystackScoresAboveItsBound) {
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"a", "b", "c", "A", "B", "_", "/", ".", "-", "1", " ", "é", "x"};
    FuzzyMatcher matcher(path_preset());
    // Counts the pairs that really matched; the check at the end keeps the test from passing
    // because hardly any needle was found.
    std::size_t matched = 0;
    for (int i = 0; i < 20'000; ++i) {
        std::string haystack, needle;
        for (int n = static_cast<int>(random() % 40); n > 0; --n)
            haystack += pieces[random() % pieces.size()];
        for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) needle += "abc_/1x"[random() % 7];
        const auto lowered = make_needle(needle);
        const auto score = matcher.match(lowered, haystack);
        if (!score) continue;
        ++matched;
        // The chain to keep is score <= bound with hints <= bound from the needle alone. If a
        // bound fell below a real score, passing over a key because of it would lose a hit. The
        // hints may only tighten the general bound, never loosen it.
        EXPECT_LE(*score, matcher.max_score(lowered, matcher.hints(haystack)))
            << needle << " in " << haystack;
        EXPECT_LE(matcher.max_score(lowered, matcher.hints(haystack)), matcher.max_score(lowered));
    }
    EXPECT_GT(matched, 1000u);
}

// A key's facts in one pass are those of the masks and hints of its parts, whatever the key holds.
TEST(FuzzyMatcher, LongNeedlesScoreUnderTheirBound) {
    // Needles past the characters the bound weighs one by one, as a pasted path gives.
    std::mt19937 random(177);
    const std::vector<std::string> pieces = {"a", "b", "c", "A", "_", "/", ".", "-", "1", "é", "x"};
    FuzzyMatcher matcher(path_preset());
    std::size_t matched = 0;
    for (int i = 0; i < 5'000; ++i) {
        std::string haystack;
        // Gives 20 to 99 pieces, long enough that a needle with a quarter of its bytes left out
        // still tends to pass the length checked below.
        for (int n = 20 + static_cast<int>(random() % 80); n > 0; --n)
            haystack += pieces[random() % pieces.size()];
        // Most needles are a stretch of the haystack with characters left out, so they match.
        std::string needle;
        // Goes byte by byte, so it may keep one of the two bytes of é and drop the other; the
        // matcher thus gets broken UTF-8 in some needles too.
        for (const char c : haystack)
            if (random() % 4 != 0) needle += c;
        // The needle is copied from a haystack that holds capitals, so it is lowered first, where
        // the other tests write their needles in lower case.
        const auto lowered = make_needle(lower_text(needle));
        // Needles of up to 16 characters are skipped, which leaves this test to the long ones
        // alone.
        if (lowered.size() <= 16) continue;
        const auto score = matcher.match(lowered, haystack);
        if (!score) continue;
        ++matched;
        EXPECT_LE(*score, matcher.max_score(lowered, matcher.hints(haystack)))
            << needle << " in " << haystack;
        EXPECT_LE(matcher.max_score(lowered, matcher.hints(haystack)), matcher.max_score(lowered));
    }
    EXPECT_GT(matched, 500u);
}

TEST(FileSearch, APastedPathRanksItsFileFirst) {
    // Many keys alike in their folders and names, as a package tree gives; each key pasted whole
    // (with the forms a path is pasted in) finds itself first, and the answer is the plain ranking's.
    const std::vector<std::string> packages = {"@babel/core",      "@babel/parser", "typescript",
                                               "react-dom",        "vite",          "@types/node",
                                               "esbuild-linux-64", "rollup"};
    const std::vector<std::string> folders = {"lib", "dist", "src", "esm", "cjs", "lib/config", "dist/types"};
    const std::vector<std::string> names = {"index.js",
                                            "index.d.ts",
                                            "parser.js",
                                            "index.cjs",
                                            "package.json",
                                            "README.md",
                                            "configuration-loader.js"};
    std::vector<std::string> keys;
    for (const auto& package : packages)
        for (const auto& folder : folders)
            for (const auto& name : names)
                keys.push_back("web/node_modules/" + package + "/" + folder + "/" + name);
    std::ranges::sort(keys);
    const auto table = file_table(keys);
    std::size_t long_ones = 0;
    // 8 packages, 7 folders and 7 names make 392 keys; each fifth one is tried, 79 in all. As 5
    // shares no factor with 7, the steps go through all the file names.
    for (std::size_t i = 0; i < keys.size(); i += 5) {
        const auto& key = keys[i];
        long_ones += key.size() >= 50;
        // The bare key, two leading forms and a trailing line number have to be cleaned away
        // alike, so that the same file comes first for each.
        for (const auto& query : {key, "/" + key, "./" + key, key + ":12"}) {
            SCOPED_TRACE(query);
            const auto found = ranked(table, {}, query);
            ASSERT_FALSE(found.empty());
            EXPECT_EQ(found.front(), key);
        }
        std::vector<PlainHit> found;
        for (const auto& hit : find_files_in_index(table, {}, key, std::nullopt))
            found.push_back({std::string(hit.file->key), hit.score, hit.indices});
        // Beyond the first place, the complete list for the bare key must equal the plain ranking:
        // long needles against many near-identical keys are where a wrong bound would drop or
        // misplace a hit.
        EXPECT_EQ(found, plain_ranking(keys, {}, key, effective_limit(std::nullopt))) << key;
    }
    // Makes sure that enough of the keys tried have 50 bytes or more, so the test keeps covering
    // long queries if the lists above are changed.
    EXPECT_GT(long_ones, 15u);
}

TEST(FuzzyMatcher, PathFactsAreThoseOfTheKeysParts) {
    std::mt19937 random(11);
    const std::vector<std::string> pieces = {"a", "B", "c", "_", "/", ".", "-", "1", " ", "é", "x", "Ω"};
    FuzzyMatcher matcher(path_preset());
    for (int i = 0; i < 20'000; ++i) {
        std::string key;
        for (int n = static_cast<int>(random() % 30); n > 0; --n) key += pieces[random() % pieces.size()];
        const auto facts = matcher.path_facts(key);
        const auto slash = key.rfind('/');
        // Without a slash the whole key is the name, and the folder is empty. A key such as "/x"
        // has an empty folder as well, but its name starts at 1.
        const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
        const std::string_view name = std::string_view(key).substr(name_at);
        const std::string_view dir =
            name_at == 0 ? std::string_view() : std::string_view(key).substr(0, name_at - 1);
        // Counts the characters before the name, its slash included, while name_at counts bytes:
        // for "é/x" they are 2 and 3.
        std::uint32_t name_chars = 0;
        for (std::size_t at = 0; at < name_at; ++at)
            name_chars += (static_cast<unsigned char>(key[at]) & 0xC0) != 0x80;
        EXPECT_EQ(facts.name_at, name_at) << key;
        EXPECT_EQ(facts.name_chars, name_chars) << key;
        EXPECT_EQ(facts.key_mask, char_mask(key)) << key;
        EXPECT_EQ(facts.name_mask, char_mask(name)) << key;
        EXPECT_EQ(facts.dir_mask, char_mask(dir)) << key;
        // An empty key, which the loop above can produce, counts as ASCII, since all_of holds for
        // an empty range.
        EXPECT_EQ(facts.ascii,
                  std::ranges::all_of(key, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << key;
        // The key and the name get hints of their own, worked out as if each stood alone, so what
        // precedes the name must not leak into the name's hints.
        const auto key_hints = matcher.hints(key), name_hints = matcher.hints(name);
        EXPECT_EQ(facts.key_hints.bonus_chars, key_hints.bonus_chars) << key;
        EXPECT_EQ(facts.key_hints.pairs, key_hints.pairs) << key;
        EXPECT_EQ(facts.name_hints.bonus_chars, name_hints.bonus_chars) << key;
        EXPECT_EQ(facts.name_hints.pairs, name_hints.pairs) << key;
    }
}

// A table made from the one before, after keys came and went in the index, is the table made afresh,
// and a table made afresh holds each key's facts as worked out alone: the kept entries are those of
// the same keys, and no entry is left unwritten, whether one thread makes the table or several.
TEST(FileSearch, ATableMadeFromTheOneBeforeIsTheFreshOne) {
    // Ties the facts into one value that can be compared. The keys are compared by their text, so
    // entries of two separate tables can be equal.
    const auto fields = [](const FileEntry& e) {
        return std::tuple(e.key, e.name_at, e.name_chars, e.key_mask, e.name_mask, e.dir_mask,
                          e.key_hints.bonus_chars, e.key_hints.pairs, e.name_hints.bonus_chars,
                          e.name_hints.pairs, e.ascii);
    };
    const FuzzyMatcher matcher(path_preset());
    // Below the size a walk is shared out at, and past it.
    for (const int count : {3000, 40'000}) {
        index::FileMap map;
        {
            // The std::map puts the keys in byte order before they are appended; counting i
            // upwards would not, as File10 sorts before File2.
            std::map<std::string, index::FileRecord> records;
            for (int i = 0; i < count; ++i)
                records.emplace("src/m" + std::to_string(i % 40) + "/File" + std::to_string(i) + ".rs",
                                index::FileRecord{});
            for (const auto& [key, record] : records) map.append(key, record);
        }
        const auto before = file_table(map.key_views());
        // Two keys come and two go, so the count stays the same while the entries between them
        // move. The changes hit the edges as well: src/m0/File0.rs was the first key and
        // zz/é/last.txt becomes the last.
        map.insert_or_assign("src/m1/Added.rs", {});
        map.insert_or_assign("zz/é/last.txt", {});
        map.erase("src/m3/File3.rs");
        map.erase("src/m0/File0.rs");
        const auto again = file_table(map.key_views(), &before);
        const auto fresh = file_table(map.key_views());
        // Has to stop the test on a mismatch, because the loop below indexes both tables with one
        // counter.
        ASSERT_EQ(again.files.size(), fresh.files.size()) << count;
        ASSERT_EQ(again.files.size(), static_cast<std::size_t>(count)) << count;
        for (std::size_t i = 0; i < fresh.files.size(); ++i) {
            EXPECT_EQ(fields(again.files[i]), fields(fresh.files[i])) << count << " " << i;
            // The fresh table is also held against facts worked out key by key; otherwise an error
            // shared by both ways of making a table would go unseen.
            const auto alone = matcher.path_facts(fresh.files[i].key);
            FileEntry expected{.key = fresh.files[i].key,
                               .name_at = alone.name_at,
                               .name_chars = alone.name_chars,
                               .key_mask = alone.key_mask,
                               .name_mask = alone.name_mask,
                               .dir_mask = alone.dir_mask,
                               .key_hints = alone.key_hints,
                               .name_hints = alone.name_hints,
                               .ascii = alone.ascii};
            EXPECT_EQ(fields(fresh.files[i]), fields(expected)) << count << " " << i;
        }
        EXPECT_NE(again.find("src/m1/Added.rs"), nullptr);
        EXPECT_EQ(again.find("src/m3/File3.rs"), nullptr);
        const std::vector<std::string> none;
        // No other key here has the letters of "last" in order, so finding it shows that the facts
        // of an entry added later are usable in a search.
        EXPECT_EQ(find_files_in_index(again, none, "last", std::nullopt).front().file->key, "zz/é/last.txt");
    }
}

// Walks at once share the helper threads: each gets the answer it gets alone.
TEST(FileSearch, SearchesAtOnceGiveTheirOwnAnswers) {
    std::vector<std::string> keys;
    for (int i = 0; i < 60'000; ++i)
        keys.push_back("d" + std::to_string(i % 97) + "/sub" + std::to_string(i % 13) + "/file" +
                       std::to_string(i) + (i % 3 == 0 ? ".rs" : ".txt"));
    const auto table = file_table(keys);
    const std::vector<std::string> queries = {"f1", "d9/f", "sub1rs", "e7", "txt"};
    const std::vector<std::string> recent = {keys[7], keys[7000]};
    // The answers are worked out before the threads start, while no other search of this test
    // runs, and serve as the reference.
    std::vector<std::vector<std::string>> alone;
    for (const auto& query : queries) alone.push_back(ranked(table, recent, query, 50));
    // One list for each thread, all made beforehand: each thread appends to its own and the outer
    // vector never grows, so no lock is needed.
    std::vector<std::vector<std::vector<std::string>>> got(4);
    {
        // The jthreads join when this block ends, so the results are complete before they are read
        // below. Moving the checks inside the block would race with the searches.
        std::vector<std::jthread> searches;
        // t is captured by value because the loop changes it while the threads already run; by
        // reference they could write into each other's lists.
        for (std::size_t t = 0; t < got.size(); ++t)
            searches.emplace_back([&, t] {
                for (int round = 0; round < 10; ++round)
                    for (const auto& query : queries) got[t].push_back(ranked(table, recent, query, 50));
            });
    }
    for (const auto& answers : got) {
        ASSERT_EQ(answers.size(), 10 * queries.size());
        // Each thread runs through the queries in the same order ten times, so answer i belongs to
        // query i modulo 5.
        for (std::size_t i = 0; i < answers.size(); ++i)
            EXPECT_EQ(answers[i], alone[i % queries.size()]) << queries[i % queries.size()];
    }
}

TEST(NameBonus, ExactStemAndPrefix) {
    struct Case {
        const char* part;
        const char* name;
        std::uint32_t bonus;
    };
    // An exact name gives 4200, a whole stem 3200 and a mere prefix 800, each 200 less when the
    // case differs. The empty part is a prefix of "foo" and gets 800, but it is the whole stem of
    // ".hidden", where nothing stands before the dot, and gets 3200.
    const Case cases[] = {
        {"main.rs", "main.rs", 4200},  {"main.rs", "Main.rs", 4000}, {"main", "main.rs", 3200},
        {"main", "mainframe.rs", 800}, {"Main", "main.rs", 3000},    {"", "foo", 800},
        {"", ".hidden", 3200},         {"xyz", "main.rs", 0},        {"ma", "Main.rs", 600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name_bonus(query_part(c.part), c.name), c.bonus) << c.part << " " << c.name;
}

TEST(WordBoundaries, StartsAfterSeparatorsHumpsAndDigits) {
    const std::u32string text = U"fooBar_baz9x";
    std::vector<bool> starts;
    for (std::size_t i = 0; i < text.size(); ++i) starts.push_back(is_word_boundary(text, i));
    // True at f, at B after a small letter, at b after the underscore and at 9 after a letter. The
    // underscore itself starts no word, nor does the x that follows the digit.
    EXPECT_EQ(starts, (std::vector<bool>{true, false, false, true, false, false, false, true, false, false,
                                         true, false}));
    // Each matched word start gives 12, and 40 more come in when the match begins at the start of
    // the text. With {1, 3} it begins inside "foo", so just the 12 for B remain.
    EXPECT_EQ(boundary_bonus("fooBar", {0, 3}), 12u + 12u + 40u);
    EXPECT_EQ(boundary_bonus("fooBar", {1, 3}), 12u);
    EXPECT_EQ(boundary_bonus("fooBar", {}), 0u);
    // Position 9 lies past the end of "ab" and adds nothing, so the sum is that of position 0
    // alone.
    EXPECT_EQ(boundary_bonus("ab", {0, 9}), 12u + 40u);
}

TEST(CharMask, TheAlphabetAndNothingElse) {
    // Letters take bits 0 to 25 whatever their case, digits start at bit 26, and the eight signs
    // fill bits 36 to 43. Any other character leaves the mask unchanged, so a mask can tell that a
    // listed character is missing but says nothing about é or a blank.
    EXPECT_EQ(char_mask("a"), 1u);
    EXPECT_EQ(char_mask("Z"), std::uint64_t{1} << 25);
    EXPECT_EQ(char_mask("0"), std::uint64_t{1} << 26);
    EXPECT_EQ(char_mask("_-./$:~#"), std::uint64_t{0xFF} << 36);
    EXPECT_EQ(char_mask("é !"), char_mask(""));
    EXPECT_TRUE(mask_covers(char_mask("src/main.rs"), char_mask("MAIN")));
    EXPECT_FALSE(mask_covers(char_mask("src/main.rs"), char_mask("x")));
}

TEST(FuzzyMatcher, CaseAccentsAndPositions) {
    FuzzyMatcher matcher(path_preset());
    std::vector<std::uint32_t> positions;
    EXPECT_TRUE(matcher.match_positions(make_needle("abc"), "xAyBzC", positions));
    EXPECT_EQ(positions, (std::vector<std::uint32_t>{1, 3, 5}));
    EXPECT_FALSE(matcher.match(make_needle("abd"), "abc"));
    // An empty needle matches with score 0, which is not the same as no match. Callers must test
    // the optional itself and not its value.
    EXPECT_EQ(matcher.match(make_needle(""), "abc"), std::optional<std::uint16_t>(0));
    // Accented letters match their base letter; positions count characters.
    EXPECT_TRUE(matcher.match_positions(make_needle("cafe"), "Café/menu", positions));
    // é takes two bytes but one position; counting bytes would shift whatever follows it.
    EXPECT_EQ(positions, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // A run of neighbours scores above the same letters apart.
    EXPECT_GT(*matcher.match(make_needle("abc"), "xabcx"), *matcher.match(make_needle("abc"), "xaxbxc"));
}

// The files are out of order and one has no symbols, so a table made from them shows both the
// sorting and the leaving out. Foo and HashMap are at once symbols and the containers of others,
// which the qualified queries need.
std::vector<std::pair<std::string, std::vector<syntax::Symbol>>> sample_symbols() {
    auto symbol = [](std::string name, SymbolKind kind, std::optional<std::string> container,
                     std::uint32_t line) {
        return syntax::Symbol{std::move(name), kind, std::move(container), {{line, 0}, {line, 5}}};
    };
    return {
        {"src/map.rs",
         {symbol("HashMap", SymbolKind::struct_, "collections", 1),
          symbol("insert", SymbolKind::method, "HashMap", 4),
          symbol("hash_map_len", SymbolKind::function, std::nullopt, 9)}},
        {"src/foo.ts",
         {symbol("Foo", SymbolKind::class_, std::nullopt, 0), symbol("bar", SymbolKind::method, "Foo", 2),
          symbol("baz", SymbolKind::field, "Foo", 3)}},
        {"src/empty.txt", {}},
    };
}

std::vector<std::string> symbol_names(const SymbolTable& table, std::string_view query,
                                      bool types_only = false, const std::vector<std::string>& recent = {}) {
    std::vector<std::string> names;
    for (const auto& hit : find_symbols_in_index(table, recent, query, types_only, std::nullopt))
        names.push_back(hit.symbol->symbol.name);
    return names;
}

TEST(SymbolSearch, QualifiersFiltersAndListing) {
    const auto table = symbol_table(sample_symbols());
    // The files are sorted by key and src/empty.txt is gone, as it has no symbols to find.
    EXPECT_EQ(table.files, (std::vector<std::string>{"src/foo.ts", "src/map.rs"}));
    struct Case {
        const char* query;
        bool types_only;
        std::vector<std::string> expected;
    };
    // Only the qualifier next to the name counts, so "std::" and "x." do no harm although nothing
    // in the sample bears those names. With "Foo::" the name part is empty and each member of Foo
    // matches. "::Foo" has nothing before its separator and is searched as a name with the colons
    // in it, which no symbol has. In "hm" the types-only flag removes the function hash_map_len.
    const Case cases[] = {
        {"std::collections::HashMap", false, {"HashMap"}},
        {"Foo#bar", false, {"bar"}},
        {"x.Foo.baz", false, {"baz"}},
        {"Foo::", false, {"bar", "baz"}},
        {"::Foo", false, {}},
        {"#Foo", false, {}},
        {"hm", false, {"HashMap", "hash_map_len"}},
        {"hm", true, {"HashMap"}},
        {"ins", false, {"insert"}},
    };
    for (const auto& c : cases) EXPECT_EQ(symbol_names(table, c.query, c.types_only), c.expected) << c.query;

    // Blanks list the table in its own order with score 0: the three symbols of src/foo.ts, then
    // the first of src/map.rs as the fourth.
    const auto listing = find_symbols_in_index(table, {}, "  ", false, 4);
    ASSERT_EQ(listing.size(), 4u);
    EXPECT_EQ(listing[0].symbol->symbol.name, "Foo");
    EXPECT_EQ(listing[3].symbol->symbol.name, "HashMap");
    EXPECT_EQ(listing[0].score, 0u);
    EXPECT_TRUE(find_symbols_in_index(table, {}, "Foo", false, 0).empty());

    // An empty name part gives no positions; a type gains 20; a recent file a quarter of its bonus.
    const auto members = find_symbols_in_index(table, {}, "Foo::", false, std::nullopt);
    ASSERT_FALSE(members.empty());
    EXPECT_TRUE(members[0].indices.empty());
    const auto plain = find_symbols_in_index(table, {}, "bar", false, std::nullopt);
    const auto recent = find_symbols_in_index(table, {"src/foo.ts"}, "bar", false, std::nullopt);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(recent.size(), 1u);
    // The file is first in the recent list, which is worth 900, and a quarter of that is 225.
    EXPECT_EQ(recent[0].score, plain[0].score + 225);
    EXPECT_EQ(plain[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(SymbolSearch, QueryNormalisation) {
    // Blanks are dropped around the separators as well as at the ends, and of several qualifiers
    // the last is kept: "collections", not "std".
    auto q = normalize_symbol_query(" std :: collections::HashMap ");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->name.typed, "HashMap");
    ASSERT_TRUE(q->container);
    EXPECT_EQ(q->container->typed, "collections");
    q = normalize_symbol_query("a.b.c");
    EXPECT_EQ(q->name.typed, "c");
    EXPECT_EQ(q->container->typed, "b");
    // With nothing before the separator there is no container, and the separator stays in the name
    // instead of being dropped.
    q = normalize_symbol_query("::Foo");
    EXPECT_EQ(q->name.typed, "::Foo");
    EXPECT_FALSE(q->container);
    // Blanks alone give no query at all, the case in which the search falls back to its plain
    // listing.
    EXPECT_FALSE(normalize_symbol_query(" \t "));
}

}  // namespace
}  // namespace tarnwick::editor::search
