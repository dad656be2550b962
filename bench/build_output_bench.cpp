// A build's output as the build reads it: 200,000 lines of cargo JSON and 50,000 tsc lines parsed
// line by line and their messages published (files resolved, columns converted, repeats dropped),
// which must take under 1 s each. Beside them, python3 decoding the same cargo lines with its json
// module, the yardstick for the ratio.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "buildproject/parse.h"
#include "buildproject/publish.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::buildproject;

// Artifacts with a compiler message now and then, as a workspace build prints them.
const std::vector<std::string>& cargo_lines() {
    // Built on the first call and kept, so the parsing and the python3 benchmarks read the same
    // lines and their making falls outside the timed loops.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < 200000; ++i) {
            const std::string n = std::to_string(i);
            // One line in ten is a warning: 20,000 messages among 180,000 artifacts. The number in
            // each warning's manifest path and text makes it differ from the others, so none is an
            // exact repeat.
            if (i % 10 == 0)
                out.push_back(
                    R"({"reason":"compiler-message","package_id":"demo 0.1.0","manifest_path":"/w/crate)" +
                    n + R"(/Cargo.toml","message":{"rendered":"warning: unused variable: `x)" + n +
                    R"(`\n --> src/main.rs:2:9\n","children":[],"code":{"code":"unused_variables"},"level":"warning","message":"unused variable: `x)" +
                    n +
                    R"(`","spans":[{"byte_end":25,"byte_start":24,"column_end":10,"column_start":9,"file_name":"src/main.rs","is_primary":true,"line_end":2,"line_start":2,"label":null}]}})");
            else
                out.push_back(
                    R"({"reason":"compiler-artifact","package_id":"dep)" + n +
                    R"( 1.0.0","manifest_path":"/home/u/.cargo/registry/dep/Cargo.toml","target":{"kind":["lib"],"crate_types":["lib"],"name":"dep)" +
                    n +
                    R"(","src_path":"/home/u/.cargo/registry/dep/src/lib.rs","edition":"2021"},"profile":{"opt_level":"0","debuginfo":2,"test":false},"features":["default"],"filenames":["/w/target/debug/libdep.rlib"],"executable":null,"fresh":true})");
        }
        return out;
    }();
    return lines;
}

// Files repeat every 500 lines and line numbers every 300, so the whole text repeats every 1,500:
// entries 0 and 1500 both read src/module0.ts(1,7). The 50,000 lines hold 1,500 different ones,
// which gives the dropping of repeats much to do.
const std::vector<std::string>& tsc_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < 50000; ++i)
            out.push_back("src/module" + std::to_string(i % 500) + ".ts(" + std::to_string(i % 300 + 1) +
                          ",7): error TS2322: Type 'number' is not assignable to type 'string'.");
        return out;
    }();
    return lines;
}

void parse_and_publish(benchmark::State& state, const std::vector<std::string>& lines, OutputParser format) {
    bench::Scratch scratch;
    std::size_t bytes = 0;
    // One more byte for each line's line feed, which the stored strings do not have.
    for (const auto& line : lines) bytes += line.size() + 1;
    std::size_t published = 0;
    for (auto _ : state) {
        // Context and parser are made anew in each iteration, so nothing kept from one round
        // changes what the next one publishes. The context comes first because the parser holds a
        // pointer to its last_line.
        RootBuildContext context(scratch.path(), [&](ProgressEvent event) {
            // The test is a bool added as 0 or 1, so only events that carry a message are counted.
            published += std::holds_alternative<progress::Message>(event);
            benchmark::DoNotOptimize(event);
        });
        CompileParser parser(format, &context.last_line);
        for (const auto& line : lines) {
            auto outcome = parser.parse_output_line(line);
            // Lines that yield no message skip the publishing.
            if (!outcome.messages.empty())
                publish_build_messages(context, std::move(outcome.messages), scratch.path());
        }
        // The parser can still hold a message after the last line; without this step it would be
        // missing from the count.
        if (auto pending = parser.take_pending())
            publish_build_messages(context, {std::move(*pending)}, scratch.path());
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    // The count runs over all iterations, so it is divided by them: 60,000 events in 3 rounds show
    // as 20,000.
    state.counters["published"] = static_cast<double>(published) / static_cast<double>(state.iterations());
}

void BM_Cargo200000Lines_ParsePublish(benchmark::State& state) {
    parse_and_publish(state, cargo_lines(), OutputParser::cargo);
}
BENCHMARK(BM_Cargo200000Lines_ParsePublish)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Tsc50000Lines_ParsePublish(benchmark::State& state) {
    parse_and_publish(state, tsc_lines(), OutputParser::typescript);
}
BENCHMARK(BM_Tsc50000Lines_ParsePublish)->Unit(benchmark::kMillisecond)->Iterations(3);

// python3 reading the same cargo lines from a file and decoding each with json.loads.
void BM_Cargo200000Lines_Python(benchmark::State& state) {
    bench::Scratch scratch;
    const std::string file = (scratch.path() / "cargo.jsonl").string();
    {
        // The inner block closes the stream, so the whole file is written out before python3 opens
        // it.
        std::ofstream out(file, std::ios::binary);
        for (const auto& line : cargo_lines()) out << line << '\n';
    }
    auto python = platform::find_program_on_path("python3");
    if (!python) {
        state.SkipWithError("python3 is not installed");
        return;
    }
    platform::SpawnOptions options;
    // With -c, sys.argv[1] is the first argument after the program text, here the file.
    options.argv = {
        python->string(), "-c",
        "import json,sys\nfor line in open(sys.argv[1], encoding='utf-8'):\n    json.loads(line)\n", file};
    options.out = platform::Stdio::null;
    options.err = platform::Stdio::null;
    // Each iteration starts a new interpreter, so its startup and the reading of the file are part
    // of the yardstick's time.
    for (auto _ : state) {
        auto process = platform::spawn_process(options);
        if (!process || !process->wait()) state.SkipWithError("python3 did not run");
    }
}
// Real time, because the work is done in a child process and this process's CPU time would leave
// it out.
BENCHMARK(BM_Cargo200000Lines_Python)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
