// The per-thread bookkeeping of automatic task delivery: listening, the next task, the count of
// deliveries in a row, the watermark saved in delivery.json and the tasks the user wrote there.
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_home.h"
#include "tasks/delivery.h"
#include "tasks/delivery_pass.h"
#include "tasks/operations.h"

namespace tarnwick::tasks {
namespace {

using tarnwick::testing::read_file;

// Builds bare records with only an id and a text. The order given is kept, so a test can pass ids
// unsorted.
std::vector<TaskRecord> tasks_with_ids(std::initializer_list<std::uint64_t> ids) {
    std::vector<TaskRecord> out;
    for (auto id : ids) out.push_back(TaskRecord{.id = id, .text = "t" + std::to_string(id)});
    return out;
}

// Reduces the offered task to its id, with `nullopt` when nothing is due, so a test can state the
// outcome in one comparison.
std::optional<std::uint64_t> next_id(Delivery& d, std::string_view thread,
                                     std::initializer_list<std::uint64_t> ids) {
    auto next = d.next_task_to_deliver(thread, tasks_with_ids(ids));
    if (!next) return std::nullopt;
    return next->id;
}

// Checks the bookkeeping through a `Delivery` built straight from stored values for thread t1, so
// a test can start at any watermark without a history. `file()` is the path that the object saves
// to, which lets tests read back what a call left on disk.
class TaskDeliveryTest : public tarnwick::testing::TempHome {
protected:
    Delivery delivery(bool enabled, std::uint64_t watermark, bool listening = true) {
        Stored stored;
        stored.enabled = enabled;
        stored.threads["t1"] =
            StoredThread{.listening = listening, .watermark = watermark, .own = {}, .other = {}};
        return Delivery(stored, file());
    }
    std::filesystem::path file() const { return data_dir() / "delivery.json"; }
};

TEST_F(TaskDeliveryTest, TheNextTaskIsTheSmallestAboveTheWatermark) {
    auto on = delivery(true, 7);
    // Of 3, 12 and 9 only 12 and 9 are above 7, and the smaller one wins whatever the order of the
    // list.
    EXPECT_EQ(next_id(on, "t1", {3, 12, 9}), 9u);
    auto past = delivery(true, 12);
    // The comparison is strict: with the watermark at 12, task 12 counts as handled.
    EXPECT_EQ(next_id(past, "t1", {3, 12, 9}), std::nullopt);
    auto off = delivery(false, 7);
    // The general switch and the thread's own listening must both be on; either one off holds back
    // a task that is otherwise due.
    EXPECT_EQ(next_id(off, "t1", {9}), std::nullopt);
    auto deaf = delivery(true, 7, false);
    EXPECT_EQ(next_id(deaf, "t1", {9}), std::nullopt);
    EXPECT_FALSE(on.listening_on("t2"));
    EXPECT_TRUE(on.listening_on("t1"));
}

TEST_F(TaskDeliveryTest, FiveInARowHaltTheThreadUntilTheUserActs) {
    auto d = delivery(true, 0);
    for (std::uint64_t id = 1; id <= 5; ++id) ASSERT_TRUE(d.record_delivery("t1", id));
    // Task 6 is above the watermark, now 5, but five deliveries in a row withhold it.
    EXPECT_EQ(next_id(d, "t1", {6}), std::nullopt);
    EXPECT_EQ(
        to_json(d.delivery_view()).dump(),
        R"({"enabled":true,"threads":[{"threadId":"t1","listening":true,"consecutive":5,"halted":true}]})");
    EXPECT_TRUE(d.reset_consecutive_deliveries("t1"));
    // The result tells whether there was a count to clear, so a second reset in a row answers
    // false.
    EXPECT_FALSE(d.reset_consecutive_deliveries("t1"));
    EXPECT_EQ(next_id(d, "t1", {6}), 6u);
}

TEST_F(TaskDeliveryTest, AnOlderTaskCountsButLeavesTheWatermarkAndItIsSaved) {
    auto d = delivery(true, 10);
    // Task 4 is below the watermark 10. Lowering it to 4 would offer tasks 5 to 10 again, so it
    // stays at 10.
    ASSERT_TRUE(d.record_delivery("t1", 4));
    // Recording for an unknown thread succeeds but must not create an entry for it.
    ASSERT_TRUE(d.record_delivery("nobody", 40));
    auto saved = nlohmann::json::parse(read_file(file()));
    EXPECT_EQ(saved["threads"]["t1"]["watermark"], 10);
    EXPECT_FALSE(saved["threads"].contains("nobody"));
    EXPECT_EQ(stored_from_json_text(read_file(file()))->threads.at("t1").watermark, 10u);
}

TEST_F(TaskDeliveryTest, ListeningStartsAboveTheTasksThereAndKeepsItsWatermark) {
    Delivery d(Stored{.enabled = true, .threads = {}, .other = {}}, file());
    // The watermark starts at the highest id present, 7, so tasks written before listening began
    // are not typed.
    ASSERT_TRUE(d.set_thread_listening("t1", true, tasks_with_ids({1, 4, 7})));
    EXPECT_EQ(next_id(d, "t1", {1, 4, 7}), std::nullopt);
    ASSERT_TRUE(d.set_thread_listening("t1", false, {}));
    // Switching back on keeps the watermark at 7 instead of moving it to 9, so task 9, added in
    // the meantime, is still delivered.
    ASSERT_TRUE(d.set_thread_listening("t1", true, tasks_with_ids({1, 4, 7, 9})));
    EXPECT_EQ(next_id(d, "t1", {1, 4, 7, 9}), 9u);
    ASSERT_TRUE(d.set_thread_listening("t2", true, {}));
    // With no tasks at the start, the very first id is already above the watermark.
    EXPECT_EQ(next_id(d, "t2", {1}), 1u);
}

// The user's own task is never typed back, even when tasks from elsewhere still wait below it.
TEST_F(TaskDeliveryTest, TheUsersOwnTasksArePassedOver) {
    auto d = delivery(true, 3);
    ASSERT_TRUE(d.note_own_task("t1", 4));  // right above: the watermark follows
    EXPECT_EQ(stored_from_json_text(read_file(file()))->threads.at("t1").watermark, 4u);
    // Moving the watermark to 7 now would lose 5 and 6, so 7 is remembered apart as the user's
    // own.
    ASSERT_TRUE(d.note_own_task("t1", 7));  // 5 and 6 came from elsewhere
    EXPECT_EQ(next_id(d, "t1", {5, 6, 7, 8}), 5u);
    ASSERT_TRUE(d.record_delivery("t1", 5));
    ASSERT_TRUE(d.record_delivery("t1", 6));
    // Once 6 is recorded, the watermark runs on over the remembered 7 and 8 is next. The list of
    // own tasks is then empty again, as the saved file shows.
    EXPECT_EQ(next_id(d, "t1", {5, 6, 7, 8}), 8u);
    const auto saved = stored_from_json_text(read_file(file()))->threads.at("t1");
    EXPECT_EQ(saved.watermark, 7u);
    EXPECT_TRUE(saved.own.empty());
    ASSERT_TRUE(d.note_own_task("nobody", 1));
    EXPECT_FALSE(d.stored().threads.contains("nobody"));
}

TEST_F(TaskDeliveryTest, TwoPassesAtOnceTypeEachTaskOnceAndMissNone) {
    auto d = delivery(true, 0);
    const auto file = task_register_path("t1");
    ASSERT_TRUE(file);
    ASSERT_TRUE(add_task(*file, {.text = "one", .by_agent = true}));
    // The first task's typing holds until the test lets it go.
    std::mutex typed_mutex;
    // Written by whichever thread is typing, so it is guarded by the mutex until that thread has
    // been joined.
    std::vector<std::string> typed;
    std::atomic<bool> typing{false};
    std::atomic<bool> go_on{false};
    DeliveryPorts ports;
    ports.gate_wait = [](std::string_view, std::function<void()>) { return GateAnswer::none; };
    ports.session_exists = [](std::string_view) { return true; };
    ports.send = [&](std::string_view, std::string_view text) -> Result<void> {
        {
            std::lock_guard lock(typed_mutex);
            typed.emplace_back(text);
        }
        // `exchange` returns false only to the first send, so only that one stops here; the second
        // task passes straight through. The lock was released above, otherwise the size check in
        // the test would wait forever.
        if (!typing.exchange(true)) {
            typing.notify_all();
            go_on.wait(false);
        }
        return {};
    };
    ports.note_sent_prompt = [](std::string_view, std::string_view) {};
    ports.append_history = [](std::string_view, std::string_view, std::string_view) -> Result<void> {
        return {};
    };
    DeliveryPasses passes;
    const DeliveryDeps deps{d, passes, ports};

    std::thread first([&] { deliver_next_task(deps, "t1"); });
    // Blocks until the first send is under way, so the second pass is certain to overlap with it.
    typing.wait(false);
    // A task comes while the first pass types and a second pass is asked for: that one returns at
    // once, and the running pass goes round again for the new task.
    ASSERT_TRUE(add_task(*file, {.text = "two", .by_agent = true}));
    // This call must return while the first is still held. If it waited for the running pass, the
    // test would hang, because `go_on` is set only afterwards.
    deliver_next_task(deps, "t1");
    {
        std::lock_guard lock(typed_mutex);
        EXPECT_EQ(typed.size(), 1u);
    }
    // The value is stored before the notification, since a woken waiter looks at it again and goes
    // back to sleep if it is still false.
    go_on = true;
    go_on.notify_all();
    first.join();
    // After the join no lock is needed. Task one appears once and task two was picked up by the
    // running pass.
    EXPECT_EQ(typed, (std::vector<std::string>{"Implementa esta tarea del registro del hilo: «one»",
                                               "Implementa esta tarea del registro del hilo: «two»"}));
    EXPECT_EQ(d.delivery_view().threads.at(0).consecutive, 2u);
}

TEST(DeliveryPrompt, OneLineOrABracketedPasteOfCleanText) {
    // Runs of blanks, tabs and newlines in the title become one space. A description of only
    // whitespace counts as none, which leaves a single line ended by Enter.
    EXPECT_EQ(compose_delivery_prompt(" fix\t the\n\n login ", " \n "),
              "Implementa esta tarea del registro del hilo: «fix the login»\r");
    // Escape and bell characters are removed, so a marker inside the text shrinks to `[201~` and
    // cannot end the paste early. The description keeps its line breaks and indentation, with CRLF
    // turned into LF and the final newline dropped.
    EXPECT_EQ(compose_delivery_prompt("a\x1b[201~b", "line one\r\n  line\x07 two\x1b[201~\n"),
              "\x1b[200~Implementa esta tarea del registro del hilo: «a[201~b»\nline one\n  line "
              "two[201~\x1b[201~\r");
    EXPECT_EQ(delivered_text(compose_delivery_prompt("a", "d1\nd2")),
              "Implementa esta tarea del registro del hilo: «a»\nd1\nd2");
    EXPECT_EQ(delivered_text(compose_delivery_prompt("a", "")),
              "Implementa esta tarea del registro del hilo: «a»");
}

TEST(DeliveryPrompt, TheAnnouncedTextDropsOneCarriageReturnAndBothPasteMarkers) {
    struct Case {
        std::string delivered, announced;
    };
    // One carriage return is taken off the end first, then the markers, but only as a pair around
    // the whole text. So "hello\r\r" keeps one return, a lone marker stays, and so does a pair
    // followed by "x".
    for (const auto& c : std::initializer_list<Case>{
             {"\x1b[200~hello\x1b[201~\r", "hello"},
             {"\x1b[200~hello\x1b[201~", "hello"},
             {"\x1b[200~hello\r", "\x1b[200~hello"},
             {"hello\x1b[201~", "hello\x1b[201~"},
             {"hello\r\r", "hello\r"},
             {"hello", "hello"},
             {"\x1b[200~\x1b[201~\r", ""},
             {"\r", ""},
             {"\x1b[200~\x1b[201~x", "\x1b[200~\x1b[201~x"},
         }) {
        EXPECT_EQ(delivered_text(c.delivered), c.announced) << c.delivered;
    }
    // Comparing the dumped text also fixes the order of the keys, which comparing parsed values
    // would not.
    EXPECT_EQ(to_json(DeliveredText{"t1", "hello", "2026-01-01T00:00:00Z"}).dump(),
              R"({"threadId":"t1","text":"hello","at":"2026-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace tarnwick::tasks
