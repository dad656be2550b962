// The per-thread bookkeeping of automatic task delivery: listening, the next task, the count of
// deliveries in a row and the watermark saved in delivery.json.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_home.h"
#include "tasks/delivery.h"

namespace tarnwick::tasks {
namespace {

using tarnwick::testing::read_file;

class DeliveryTest : public tarnwick::testing::TempHome {
protected:
    Delivery delivery(bool enabled, std::uint64_t watermark, bool listening = true) {
        Stored stored;
        stored.enabled = enabled;
        stored.threads["t1"] = StoredThread{.listening = listening, .watermark = watermark, .other = {}};
        return Delivery(file(), stored);
    }
    std::filesystem::path file() const { return data_dir() / "delivery.json"; }
};

TEST_F(DeliveryTest, TheNextTaskIsTheSmallestAboveTheWatermark) {
    EXPECT_EQ(delivery(true, 7).next_task_id("t1", {3, 12, 9}), 9u);
    EXPECT_EQ(delivery(true, 12).next_task_id("t1", {3, 12, 9}), std::nullopt);
    EXPECT_EQ(delivery(false, 7).next_task_id("t1", {9}), std::nullopt);
    EXPECT_EQ(delivery(true, 7, false).next_task_id("t1", {9}), std::nullopt);
    EXPECT_FALSE(delivery(true, 0).is_listening("t2"));
    EXPECT_TRUE(delivery(true, 0).is_listening("t1"));
}

TEST_F(DeliveryTest, FiveInARowThenNoneForThatThreadOnly) {
    auto d = delivery(true, 0);
    for (std::uint64_t id = 1; id <= 5; ++id) ASSERT_TRUE(d.record_delivery("t1", id));
    EXPECT_EQ(d.next_task_id("t1", {6}), std::nullopt);
    d.reset_count("t1");
    EXPECT_EQ(d.next_task_id("t1", {6}), 6u);
}

TEST_F(DeliveryTest, AnOlderTaskCountsButLeavesTheWatermarkAndItIsSaved) {
    auto d = delivery(true, 10);
    ASSERT_TRUE(d.record_delivery("t1", 4));
    ASSERT_TRUE(d.record_delivery("nobody", 40));
    auto saved = nlohmann::json::parse(read_file(file()));
    EXPECT_EQ(saved["threads"]["t1"]["watermark"], 10);
    EXPECT_FALSE(saved["threads"].contains("nobody"));
    EXPECT_EQ(stored_from_json_text(read_file(file()))->threads.at("t1").watermark, 10u);
}

}  // namespace
}  // namespace tarnwick::tasks
