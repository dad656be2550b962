// A language server's large answers as the reader takes them: framed in 8 KiB reads, parsed and
// routed until the waiting request holds the result. Beside it, `jq -c .` on the same body, the
// yardstick for a 50 MB answer; and a completion of 20,000 items, which must take under 100 ms.
// Freeing the value once its caller is done with it comes after the answer and is not in the time:
// the counter `free_ms` shows it (malloc's folding of the freed blocks is most of it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include <asio/io_context.hpp>

#include "editor/lsp/framing.h"
#include "editor/lsp/jsonrpc.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::editor::lsp;

// A result with `count` completion items, about 250 bytes each.
std::string completion_body(std::size_t count) {
    std::string items;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) items += ',';
        const std::string n = std::to_string(i);
        items +=
            "{\"label\":\"item_" + n + "\",\"kind\":3,\"detail\":\"int item_" + n +
            "(const char* text, size_t size)\",\"sortText\":\"0000" + n +
            "\",\"textEdit\":{\"newText\":\"item_" + n +
            "\",\"range\":{\"start\":{\"line\":10,\"character\":4},\"end\":{\"line\":10,\"character\":8}}}," +
            "\"data\":{\"id\":" + n + "}}";
    }
    return R"({"id":1,"jsonrpc":"2.0","result":{"isIncomplete":false,"items":[)" + items + "]}}";
}

struct NoHandler : ServerMessageHandler {
    void on_notification(const std::string&, nlohmann::json) override {}
    RpcOutcome on_request(const std::string&, nlohmann::json) override { return nlohmann::json(nullptr); }
    void on_closed() override {}
};

// Frames, parses and routes one answer as the reader does; the result as its request takes it.
nlohmann::json frame_parse_route(const std::string& frame) {
    asio::io_context io;
    auto bell = std::make_shared<Bell>(io.get_executor());
    auto queue = std::make_shared<OutgoingQueue>(io.get_executor());
    QueueSender replies(queue);
    PendingRequests pending;
    auto slot = std::make_shared<AnswerSlot>(bell);
    pending.entries.insert_or_assign(1, PendingRequest("textDocument/completion", std::nullopt, slot));
    NoHandler handler;
    PositionConverter converter;
    FrameReader reader;
    for (std::size_t at = 0; at < frame.size(); at += 8192) {
        std::string_view chunk = std::string_view(frame).substr(at, 8192);
        while (!chunk.empty()) {
            auto event = reader.feed(chunk);
            if (!event) break;
            if (auto* message = std::get_if<FrameMessage>(&*event))
                route_message(std::move(message->value), handler, converter, replies, pending);
        }
    }
    std::lock_guard lock(slot->mutex);
    return slot->value && *slot->value ? std::move(**slot->value) : nlohmann::json();
}

// Times answers until the request holds them; their freeing is the `free_ms` counter.
void run_answers(benchmark::State& state, const std::string& body) {
    const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    double free_ms = 0;
    for (auto _ : state) {
        nlohmann::json result = frame_parse_route(frame);
        state.PauseTiming();
        if (result["items"].size() == 0) state.SkipWithError("the answer did not reach its request");
        const auto began = std::chrono::steady_clock::now();
        result = nullptr;
        free_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        state.ResumeTiming();
    }
    state.counters["free_ms"] = free_ms / static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_Completion20000(benchmark::State& state) { run_answers(state, completion_body(20000)); }
BENCHMARK(BM_Completion20000)->Unit(benchmark::kMillisecond);

const std::string& fifty_mb_body() {
    static const std::string body = completion_body(220000);  // about 50 MB
    return body;
}

void BM_Answer50MB_FrameParseRoute(benchmark::State& state) { run_answers(state, fifty_mb_body()); }
BENCHMARK(BM_Answer50MB_FrameParseRoute)->Unit(benchmark::kMillisecond)->Iterations(3);

// `jq -c .` reading the same body from a file and writing to /dev/null.
void BM_Answer50MB_Jq(benchmark::State& state) {
    const std::string& body = fifty_mb_body();
    bench::Scratch scratch;
    const std::string file = (scratch.path() / "answer.json").string();
    std::ofstream(file, std::ios::binary) << body;
    auto jq = platform::find_program_on_path("jq");
    if (!jq) {
        state.SkipWithError("jq is not installed (scripts/packages.txt)");
        return;
    }
    platform::SpawnOptions options;
    options.argv = {jq->string(), "-c", ".", file};
    options.out = platform::Stdio::null;
    options.err = platform::Stdio::null;
    for (auto _ : state) {
        auto process = platform::spawn_process(options);
        if (!process || !process->wait()) state.SkipWithError("jq did not run");
    }
    state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_Answer50MB_Jq)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
