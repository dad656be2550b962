#include "term/pump.h"

#include <string>
#include <vector>

#include "core/error_log.h"
#include "term/utf8.h"

namespace tarnwick::term {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

void read_terminal_output(std::shared_ptr<platform::Pty> pty, FeedSender feed) {
    std::vector<char> buffer(read_buffer_size);
    while (true) {
        auto n = pty->read(buffer.data(), buffer.size());
        if (!n || *n == 0) break;
        if (!feed.send(OutputChunk{std::string(buffer.data(), *n)})) break;
    }
}

void wait_terminal_exit(std::shared_ptr<platform::Child> shell, FeedSender feed,
                        std::shared_ptr<std::atomic<bool>> shell_exited, std::uint32_t id) {
    std::optional<std::int32_t> code;
    if (auto status = shell->wait()) {
        code = status->as_code();
    } else {
        app::log_error("[term] waiting for terminal " + std::to_string(id) +
                  " failed: " + status.error().message());
    }
    shell_exited->store(true);
    feed.send(ExitNotice{code});
}

void pump_terminal_output(FeedReceiver feed, PumpTargets targets) {
    Utf8Decoder decoder;
    std::string batch;
    bool batching = false;  // the batch got text since it was last sent
    Clock::time_point batch_start{};
    bool exited = false;  // an exit notice came
    std::optional<std::int32_t> exit_code;
    Clock::time_point exit_deadline{};
    auto send = [&] {
        if (!batch.empty()) {
            std::string text;
            text.swap(batch);
            targets.output(std::move(text));
        }
        batching = false;
    };

    while (true) {
        Clock::time_point deadline =
            batching ? batch_start + batch_delay : Clock::now() + std::chrono::hours(1);
        if (exited && exit_deadline < deadline) deadline = exit_deadline;
        FeedEvent event = feed.receive_until(deadline);
        if (auto* message = std::get_if<TerminalMessage>(&event)) {
            if (auto* chunk = std::get_if<OutputChunk>(message)) {
                decoder.push(chunk->bytes, batch);
                if (!batching && !batch.empty()) {
                    batching = true;
                    batch_start = Clock::now();
                }
                if (batch.size() > batch_limit) send();
            } else {
                exit_code = std::get<ExitNotice>(*message).code;
                exited = true;
                exit_deadline = Clock::now() + exit_drain;
            }
            continue;
        }
        if (std::holds_alternative<FeedDisconnected>(event)) break;
        auto now = Clock::now();
        if (exited && now >= exit_deadline) break;
        if (batching && now - batch_start >= batch_delay) send();
    }

    decoder.finish(batch);
    send();
    targets.output_finished->store(true);
    if (targets.table) targets.table->remove(targets.id);
    targets.exit(TerminalExited{targets.id, exit_code});
}

}  // namespace tarnwick::term
