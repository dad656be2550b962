// The tasks folder's watcher announces a register another process appended to, and automatic
// delivery types due tasks into a real agent session over a pty.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "sessions/session_fixture.h"
#include "support/kept_reply.h"
#include "tasks/commands.h"
#include "tasks/operations.h"
#include "tasks/watch.h"

namespace tarnwick::tasks {
namespace {

using sessions::testing::kThreadId;
using sessions::testing::SessionTest;
using tarnwick::testing::write_file;

// Drives the watcher and automatic delivery over a temporary data folder, with one session fixture
// supplying the context, the recorded events and the agent's output. The tests share `delivery_`,
// `passes_` and `watched_`. A pass and a task command have to be handed the same ones, since the
// command clears a count that the pass reads.
class TaskAnnounceTest : public SessionTest {
protected:
    // Payloads come back as raw JSON text in the order they were emitted, so an index into the
    // result picks the nth event of that name.
    std::vector<std::string> sent(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& e : sent_.events())
            if (e.name == name) out.push_back(e.payload);
        return out;
    }

    // Delivery starts switched on with the fixture's thread already listening and no watermark
    // given, so a register's first task, id 1, is due at once.
    Delivery delivery_{Stored{.enabled = true,
                              .threads = {{std::string(kThreadId), StoredThread{.listening = true}}},
                              .other = {}},
                       data_dir() / "delivery.json"};
    DeliveryPasses passes_;
    WatchedTasks watched_;
};

TEST_F(TaskAnnounceTest, ATaskAppendedByAnotherProcessIsAnnouncedForEveryRegister) {
    const auto folder = data_dir() / "tasks";
    // Three of these names are registers: two threads' and the general list `app.jsonl`. The
    // `.txt` and `.json` files must bring no event of their own.
    for (const char* name : {"t1.jsonl", "t2.jsonl", "app.jsonl", "notes.txt", "app.json"})
        write_file(folder / name, "");
    DeliveryPorts ports;  // nobody listens: the passes stop before touching a session
    Delivery quiet(Stored{}, data_dir() / "quiet.json");
    watch_task_registers(watched_, sent_.recorder(), {quiet, passes_, ports});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The append has to come from another process. The child leaves through `_exit`, so it runs
    // none of the test program's exit handlers, and its exit code tells the parent whether the
    // append worked.
    if (child == 0)
        ::_exit(add_task(folder / "t1.jsonl", {.text = "from an agent", .by_agent = true}) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(eventually([&] { return sent("tasks_changed").size() >= 1; }));
    // Stopping here ends the watch before the events are compared and before `quiet` and `ports`,
    // which are locals, go out of scope.
    watched_.stop();
    auto threads = sent("thread_tasks_changed");
    // Only t1 was written to, yet t2 is announced as well. The order of the two is not part of the
    // check, hence the sort.
    std::sort(threads.begin(), threads.end());
    EXPECT_EQ(threads, (std::vector<std::string>{R"({"threadId":"t1"})", R"({"threadId":"t2"})"}));
    EXPECT_EQ(sent("tasks_changed"), std::vector<std::string>{"null"});
}

TEST_F(TaskAnnounceTest, DueTasksAreTypedIntoTheSessionFiveInARowUntilTheUserActs) {
    profile("p");
    thread("p");
    std::vector<std::string> acted;  // the user's input into the session, by thread
    // This replaces the session's hook with a plain recorder, so input written to the session does
    // not clear the delivery count here. Only the task command further down does.
    ctx_.user_acted = [&](std::string_view id) { acted.emplace_back(id); };
    ASSERT_TRUE(sessions::session_start(ctx_, kThreadId, std::nullopt, std::nullopt));
    // Typing waits until the agent has printed its greeting, so the first task does not reach a
    // program that is still starting.
    ASSERT_TRUE(eventually([&] { return output().find("agent ready") != std::string::npos; }));

    auto file = task_register_path(kThreadId);
    ASSERT_TRUE(file);
    // The two spaces in this text are deliberate: the typed prompt must show them as one.
    ASSERT_TRUE(add_task(*file, {.text = "one  line", .by_agent = true}));
    ASSERT_TRUE(add_task(*file, {.text = "with description", .description = "d1\nd2", .by_agent = true}));
    // With the two above this makes seven tasks, two more than a thread gets in a row.
    for (int i = 3; i <= 7; ++i)
        ASSERT_TRUE(add_task(*file, {.text = "task " + std::to_string(i), .by_agent = true}));

    std::mutex typed_mutex;
    std::vector<std::string> typed;
    DeliveryPorts ports = app::delivery_ports(ctx_);
    ports.emit = sent_.recorder();
    // Each task goes through the session's one writer, which types its Enter after the paste.
    ports.send = [&, real = ports.send](std::string_view id, std::string_view text) {
        {
            std::lock_guard lock(typed_mutex);
            typed.emplace_back(text);
        }
        // `real` is a copy of the port taken before it was replaced. Calling `ports.send` here
        // would enter this same lambda again. The lock is already released, so it is not held
        // while the session types.
        return real(id, text);
    };
    const DeliveryDeps deps{delivery_, passes_, ports};
    deliver_next_task(deps, kThreadId);

    // One call delivers tasks 1 to 5 and then stops at the limit. Each delivery emits one
    // `session_delivered` and one `delivery_changed`.
    EXPECT_EQ(sent("session_delivered").size(), 5u);
    EXPECT_EQ(sent("delivery_changed").size(), 5u);
    ASSERT_EQ(typed.size(), 5u);
    EXPECT_EQ(typed[0], "Implementa esta tarea del registro del hilo: «one line»");
    // A description makes the prompt span several lines, so it is wrapped in bracketed paste
    // markers. The text given to the port has no carriage return at its end.
    EXPECT_EQ(typed[1],
              "\x1b[200~Implementa esta tarea del registro del hilo: «with description»\nd1\nd2\x1b[201~");
    // The agent's echo arrives later than the call returns. Task 5 was typed last, so once it
    // shows, the echoes checked below are already there.
    ASSERT_TRUE(eventually([&] {
        return output().find("got:Implementa esta tarea del registro del hilo: «task 5»") !=
               std::string::npos;
    }));
    EXPECT_NE(output().find("got:Implementa esta tarea del registro del hilo: «one line»"),
              std::string::npos);
    EXPECT_NE(output().find("got:d2\x1b[201~"), std::string::npos);
    // The announced text is the prompt without the paste markers, unlike what the port received.
    EXPECT_EQ(nlohmann::json::parse(sent("session_delivered")[1])["text"],
              "Implementa esta tarea del registro del hilo: «with description»\nd1\nd2");
    EXPECT_TRUE(acted.empty()) << "automatic deliveries are not the user's input";
    // This is the focus report a terminal sends by itself, so it must not count as typing.
    ASSERT_TRUE(sessions::session_write(ctx_, kThreadId, "\x1b[I", std::nullopt, std::nullopt));
    EXPECT_TRUE(acted.empty()) << "escape sequences alone are not the user's input";
    auto view = delivery_.delivery_view();
    ASSERT_EQ(view.threads.size(), 1u);
    EXPECT_TRUE(view.threads[0].halted);
    EXPECT_EQ(view.threads[0].consecutive, 5u);

    // Halted: a new pass types nothing, until a thread task command clears the count.
    deliver_next_task(deps, kThreadId);
    EXPECT_EQ(sent("session_delivered").size(), 5u);
    // The command's context holds the same `delivery_` that `deps` uses, so clearing the count
    // there lets the next pass go on.
    Context tasks_ctx{delivery_, passes_, watched_, ports, sent_.recorder()};
    auto reply = std::make_shared<tarnwick::testing::KeptReply>();
    thread_task_done(
        app::CommandCall(app::Invocation{
            "thread_task_done", "main", {{"threadId", kThreadId}, {"taskId", 1}, {"done", true}}, reply}),
        tasks_ctx);
    EXPECT_TRUE(reply->wait().ok);
    // The sixth event comes from the command clearing the count, not from a delivery.
    EXPECT_EQ(sent("delivery_changed").size(), 6u);
    ASSERT_TRUE(sessions::session_write(ctx_, kThreadId, "x", std::nullopt, std::nullopt));
    EXPECT_EQ(acted, std::vector<std::string>{std::string(kThreadId)});
    deliver_next_task(deps, kThreadId);
    // Five plus the remaining tasks 6 and 7. The count began again at zero, so the limit is not
    // met.
    EXPECT_EQ(sent("session_delivered").size(), 7u);
    EXPECT_TRUE(eventually([&] {
        return output().find("got:Implementa esta tarea del registro del hilo: «task 7»") !=
               std::string::npos;
    }));
}

// A task the user adds in the thread is not typed back into its own agent, even when the register's
// last line is no `add` and other tasks still wait.
TEST_F(TaskAnnounceTest, TheUsersOwnTaskIsNotTypedBack) {
    auto file = task_register_path(kThreadId);
    ASSERT_TRUE(file);
    ASSERT_TRUE(add_task(*file, {.text = "from elsewhere", .by_agent = true}));
    // Setting task 1 to not done leaves it waiting, but makes the register's last line something
    // other than an `add`.
    ASSERT_TRUE(append_task_done(*file, 1, false));
    DeliveryPorts ports;
    Context tasks_ctx{delivery_, passes_, watched_, ports, sent_.recorder()};
    auto answer = add_own_thread_task(tasks_ctx, kThreadId, {.text = "mine"});
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 2u);
    // Task 1 is from elsewhere and task 2 is the user's. The own task must not hide the older one,
    // so 1 comes first.
    auto next = delivery_.next_task_to_deliver(kThreadId, *answer);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text, "from elsewhere");
    ASSERT_TRUE(delivery_.record_delivery(kThreadId, next->id));
    // With task 1 recorded only the user's task 2 is left, and it is passed over rather than
    // offered.
    EXPECT_FALSE(delivery_.next_task_to_deliver(kThreadId, *answer));
}

}  // namespace
}  // namespace tarnwick::tasks
