// Usage events at 100 000 a second through `usage_emit` (batches of 50 as the page sends them, each
// read from its text), first with no observer, then with three observer plugins built here by jco
// and run in the real host process. Reports the workbench's own CPU time (all its threads; the
// plugins' host process apart) per second of stream, beside `jq -c .` reading the same stream from a
// file, and the ratio; beside them what reading the text alone costs, and with observers what each
// plugin received and what its queue dropped (the plugins' host is slower than the stream).
//
// Run from the source folder (or with TARNWICK_SOURCE_DIR), after scripts/deps.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command_call.h"
#include "core/wire.h"
#include "platform/process.h"
#include "plugins/manager_commands.h"
#include "plugins/observe_hub.h"
#include "plugins/plugin_commands.h"
#include "wasm/fixture_components.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace std::chrono;

constexpr int kEventsPerSecond = 100'000;
constexpr int kBatch = 50;
constexpr int kSeconds = 3;
constexpr int kBatches = kEventsPerSecond / kBatch * kSeconds;

// An observer that only counts what it is handed: events, and those its queue dropped.
constexpr const char* kCounter = R"(let count = 0;
let dropped = 0;
export function activate(context) {}
export function deactivate() {}
export function runCommand(id, argument) { return `${count} ${dropped}`; }
export function onEvents(events) {
  for (const e of events) {
    if (e.kind === "usage.dropped") dropped += Number(e.fields[0][1]);
    else count += 1;
  }
  return undefined;
}
export function onSettingChanged(key) {}
)";

struct Ignored final : app::ReplySink {
    bool refused = false;
    void resolve(std::string) override {}
    void reject(std::string) override { refused = true; }
};

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The page's batches as it sends them: 50 actions each, ids and ways as a person makes them.
std::vector<std::string> stream() {
    static constexpr const char* kVias[] = {"menu", "keymap", "search", "toolbar", "context"};
    std::vector<std::string> out;
    out.reserve(kBatches);
    for (int b = 0; b < kBatches; ++b) {
        nlohmann::json events = nlohmann::json::array();
        for (int i = 0; i < kBatch; ++i)
            events.push_back({{"kind", "action.invoked"},
                              {"id", "editor.action." + std::to_string((b * kBatch + i) % 400)},
                              {"via", kVias[i % 5]}});
        out.push_back(nlohmann::json{{"events", std::move(events)}}.dump());
    }
    return out;
}

struct Run {
    double wall, cpu;
};

// Sends the stream paced to 100 000 events a second; the workbench's CPU over the run.
Run send(plugins::CommandsContext& ctx, const std::vector<std::string>& texts) {
    const auto start = steady_clock::now();
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto every = microseconds(1'000'000 * kBatch / kEventsPerSecond);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::this_thread::sleep_until(start + every * i);
        auto reply = std::make_shared<Ignored>();
        plugins::usage_emit(
            app::CommandCall(app::Invocation{"usage_emit", "main", nlohmann::json::parse(texts[i]), reply}),
            ctx);
        if (reply->refused) {
            std::fprintf(stderr, "usage_emit refused a batch\n");
            std::exit(1);
        }
    }
    // What is queued is part of the work.
    if (auto host = ctx.plugins.host()) host->hub()->usage().flush_usage_queues(seconds(30));
    return {duration<double>(steady_clock::now() - start).count(), cpu_seconds(RUSAGE_SELF) - cpu_before};
}

}  // namespace

int main() {
    const fs::path sources =
        std::getenv("TARNWICK_SOURCE_DIR") ? std::getenv("TARNWICK_SOURCE_DIR") : fs::current_path();
    const fs::path host_program = sources / "resources/wasm-host";
    const fs::path wit = sources / "resources/wit";
    char scratch_name[] = "/tmp/tarnwick-observe-bench.XXXXXX";
    if (!::mkdtemp(scratch_name)) return 1;
    const fs::path scratch = scratch_name;
    const auto staged =
        wasm::fixtures::staged_wit(wit / "tarnwick-observe", {wit / "valdrune-plugin"}, scratch / "wit");
    wasm::fixtures::write_text(scratch / "counter.js", kCounter);
    wasm::fixtures::run_tool(
        {(host_program / "node_modules/.bin/jco").string(), "componentize", (scratch / "counter.js").string(),
         "--wit", staged.string(), "-n", "observer", "--backend", "qjs", "--backend-qjs-disable-async", "-o",
         (scratch / "counter.wasm").string()},
        scratch);

    auto engine = wasm::Engine::start({.host_program = host_program});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message().c_str());
        return 1;
    }
    auto host =
        std::make_shared<plugins::PluginHost>(plugins::PluginHostSources{.log = [](std::string_view) {}});
    plugins::PluginRuntimeOptions runtime_options{
        .plugins_folder = scratch / "plugins",
        .component_cache = scratch / "cache",
        .engine = *engine,
        .log = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); },
        .host_functions =
            [host](const std::shared_ptr<plugins::PluginEntry>& entry) {
                return host->functions_for(entry);
            }};
    plugins::link_usage_observers(runtime_options, host, {});
    auto manager = std::make_shared<plugins::PluginManager>(std::move(runtime_options));
    plugins::Plugins shared;
    shared.set_manager(manager, host);
    app::Runtime runtime({.workers = 2, .blocking = 2});
    plugins::CommandsContext ctx{shared, runtime, {}};

    const auto texts = stream();
    std::size_t bytes = 0;
    {
        std::ofstream out(scratch / "stream.jsonl", std::ios::binary);
        for (const auto& text : texts) {
            out << text << '\n';
            bytes += text.size() + 1;
        }
    }
    const double per_second = 1.0 / kSeconds;

    auto jq = platform::find_program_on_path("jq");
    if (!jq) {
        std::fprintf(stderr, "jq is not installed (scripts/packages.txt)\n");
        return 1;
    }
    platform::SpawnOptions options;
    options.argv = {jq->string(), "-c", ".", (scratch / "stream.jsonl").string()};
    options.out = platform::Stdio::null;
    options.err = platform::Stdio::null;
    const double jq_before = cpu_seconds(RUSAGE_CHILDREN);
    auto jq_run = platform::spawn_process(options);
    if (!jq_run || !jq_run->wait()) {
        std::fprintf(stderr, "jq did not run\n");
        return 1;
    }
    const double jq_cpu = cpu_seconds(RUSAGE_CHILDREN) - jq_before;
    std::printf("stream: %d events a second for %d s, %d batches of %d, %.1f MB\n", kEventsPerSecond,
                kSeconds, kBatches, kBatch, double(bytes) / 1e6);
    std::printf("jq -c . over the stream: %.1f ms CPU (%.1f ms per second of stream)\n", jq_cpu * 1e3,
                jq_cpu * 1e3 * per_second);

    const auto report = [&](const char* what, const Run& run) {
        std::printf(
            "%-16s wall %.2f s, workbench CPU %.1f ms (%.1f ms per second of stream, %.1f%% of a core), "
            "ratio to jq %.2f\n",
            what, run.wall, run.cpu * 1e3, run.cpu * 1e3 * per_second, 100.0 * run.cpu / run.wall,
            run.cpu / jq_cpu);
    };
    {
        // What reading the batches' text costs alone, which any command's arguments cost.
        const double before = cpu_seconds(RUSAGE_SELF);
        std::size_t members = 0;
        for (const auto& text : texts) members += nlohmann::json::parse(text)["events"].size();
        const double parse = cpu_seconds(RUSAGE_SELF) - before;
        std::printf("reading the text alone: %.1f ms CPU for %zu events, ratio to jq %.2f\n", parse * 1e3,
                    members, parse / jq_cpu);
    }
    report("no observer", send(ctx, texts));

    for (const char* id : {"one", "two", "three"}) {
        const fs::path folder = scratch / "sources" / id;
        fs::create_directories(folder / "bin");
        wasm::fixtures::write_text(
            folder / "plugin.toml",
            std::string("id = \"") + id + "\"\nname = \"" + id +
                "\"\nversion = \"1.0.0\"\nvaldrune-api = \"0.1\"\ntarnwick-api = \"0.1\"\n"
                "wasm = \"bin/plugin.wasm\"\npermissions = [\"observe-usage\"]\n");
        fs::copy_file(scratch / "counter.wasm", folder / "bin/plugin.wasm");
        auto installed = plugins::install_plugin_from_path(*manager, folder);
        if (!installed || (*installed)["status"] != "active") {
            std::fprintf(stderr, "%s did not start: %s\n", id,
                         installed ? installed->dump().c_str() : installed.error().message.c_str());
            return 1;
        }
    }
    report("three observers", send(ctx, texts));
    for (const char* id : {"one", "two", "three"}) {
        auto count = plugins::run_plugin_command(manager->runtime(), id, "count", std::nullopt);
        const std::string text = count && *count ? **count : "-1 -1";
        std::printf("  %s received %s of %d events (then the number its queue dropped)\n", id, text.c_str(),
                    kBatches * kBatch);
    }

    runtime.shutdown();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
