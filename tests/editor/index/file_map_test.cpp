// The index's flat file map against a std::map given the same steps: the same keys in the same order
// with the same records (symbols packed and unpacked whole), and views of its keys that outlive the
// packing of its blocks.
#include "editor/index/file_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::editor::index {
namespace {

FileRecord record_of(std::mt19937& random, const std::string& key) {
    FileRecord record{random() % 1000, static_cast<std::int64_t>(random() % 3) - 1, {}};
    for (int n = static_cast<int>(random() % 4); n > 0; --n) {
        syntax::Symbol symbol;
        symbol.name = n % 2 ? "f" + key : "";
        symbol.kind = static_cast<syntax::SymbolKind>(random() % 16);
        if (random() % 2) symbol.container = n % 3 ? "Größe" : "";
        symbol.range = {{static_cast<std::uint32_t>(random()), 2}, {3, static_cast<std::uint32_t>(random())}};
        record.symbols.push_back(std::move(symbol));
    }
    return record;
}

TEST(FileMapSteps, KeepWhatAMapOfTheSameStepsKeeps) {
    std::mt19937 random(3);
    std::map<std::string, FileRecord> expected;
    FileMap map;
    std::vector<KeyViews> kept;
    for (int step = 0; step < 400; ++step) {
        // Runs of keys merged in order, small (placed one by one) and large (one merge).
        std::map<std::string, FileRecord> run;
        for (int n = static_cast<int>(random() % (step % 7 == 0 ? 3000 : 12)); n > 0; --n) {
            const auto key = "d" + std::to_string(random() % 50) + "/f" + std::to_string(random() % 5000);
            run.emplace(key, record_of(random, key));
        }
        std::vector<std::pair<std::string, FileRecord>> ordered(run.begin(), run.end());
        std::size_t next = 0;
        map.merge(
            ordered.size(), [&](std::size_t i) -> std::string_view { return ordered[i].first; },
            [&](FileMap::Entry& entry, bool made) {
                const auto& [key, record] = ordered[next++];
                EXPECT_EQ(made, !expected.contains(key)) << key;
                entry.assign(record);
                expected.insert_or_assign(key, record);
            });
        // Some keys go, one by one and in one pass.
        std::vector<std::size_t> places;
        for (std::size_t at = 0; at < map.size(); ++at)
            if (random() % 3 == 0) places.push_back(at);
        for (const auto at : places) expected.erase(std::string(map.key(at)));
        map.erase_at(places);
        if (!expected.empty()) {
            const auto first = expected.begin()->first;
            EXPECT_TRUE(map.erase(first));
            EXPECT_FALSE(map.erase(first));
            expected.erase(first);
        }
        EXPECT_EQ(map.insert_or_assign("single", {1, 2, {}}), !expected.contains("single"));
        expected.insert_or_assign("single", FileRecord{1, 2, {}});
        if (step % 50 == 0) kept.push_back(map.key_views());
        ASSERT_EQ(map.records(), expected) << step;
    }
    for (const auto& [key, record] : expected) {
        const auto at = map.find(key);
        ASSERT_NE(at, FileMap::npos) << key;
        EXPECT_TRUE(map.at(at).same(record)) << key;
        EXPECT_EQ(map.lower_bound(key), at);
    }
    // Views copied long ago read the keys as they were, though the map has packed its blocks since.
    for (const auto& views : kept) {
        ASSERT_FALSE(views.keys.empty());
        for (const auto key : views.keys) EXPECT_TRUE(key.starts_with("d") || key == "single") << key;
        EXPECT_TRUE(std::ranges::is_sorted(views.keys));
    }
}

// Rows appended as a store reads them, in key order with a few out of it and a repeat, make the map a
// std::map of them makes.
TEST(FileMapSteps, EqualRecordsOfTwoMapsShareOneAllocation) {
    const auto symbols = [](const std::string& name, std::uint32_t line) {
        return std::vector<syntax::Symbol>{
            {name, syntax::SymbolKind::function, std::string("m"), {{line, 2}, {3, 4}}},
            {"S", syntax::SymbolKind::struct_, std::nullopt, {{5, 0}, {6, 1}}}};
    };
    // Records of one length that differ in a name or a position do not share.
    const std::vector<std::vector<syntax::Symbol>> records = {
        symbols("ab", 1), symbols("ac", 1), symbols("ab", 2), {}};
    FileMap first, second;
    for (std::size_t i = 0; i < records.size(); ++i) {
        first.append("k" + std::to_string(i), {1, 2, records[i]});
        second.append("k" + std::to_string(i), {1, 2, records[i]});
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(first.at(i).symbols.shares(second.at(i).symbols)) << i;
        EXPECT_EQ(second.at(i).record().symbols, records[i]) << i;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(first.at(i).symbols.shares(first.at(j).symbols)) << i;
    }
    // A record changed in one map leaves the other's as it was.
    first.insert_or_assign("k0", {1, 2, records[1]});
    EXPECT_TRUE(first.at(0).symbols.shares(second.at(1).symbols));
    EXPECT_EQ(second.at(0).record().symbols, records[0]);
    second = FileMap();
    EXPECT_EQ(first.at(2).record().symbols, records[2]);

    // Held, copied and let go from many threads at once, each record stays what was packed.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int n = 0; n < 2000; ++n) {
                PackedSymbols made(records[static_cast<std::size_t>(n) % 3]);
                const PackedSymbols copy = made;
                if (copy.unpack() != records[static_cast<std::size_t>(n) % 3]) ADD_FAILURE() << n;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(PackedSymbols(records[0]).unpack(), records[0]);
    EXPECT_EQ(first.at(1).record().symbols, records[1]);
}

TEST(FileMapSteps, AppendedRowsMakeTheMapOfThoseRows) {
    std::mt19937 random(5);
    std::map<std::string, FileRecord> expected;
    FileMap map;
    for (int i = 0; i < 5000; ++i) {
        const auto key =
            i % 97 == 0 ? "a" + std::to_string(random() % 100) : "k" + std::to_string(100000 + i);
        auto record = record_of(random, key);
        map.append(key, record);
        expected.insert_or_assign(key, std::move(record));
    }
    EXPECT_EQ(map.records(), expected);
    EXPECT_EQ(map.size(), expected.size());
}

}  // namespace
}  // namespace tarnwick::editor::index
