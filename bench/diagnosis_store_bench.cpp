// The diagnosis store at size: 1,000 attempts over 100 runs and 10,000 tombstones. The run view of one
// run (expiry pass included) should answer under 20 ms and a save of the whole store take under 50 ms.
#include <cstdio>
#include <string>
#include <vector>

#include "core/uuid.h"
#include "core/wire.h"
#include "measure.h"
#include "rundiagnosis/registry.h"
#include "scratch.h"
#include "stored_diagnosis.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

constexpr int kRounds = 25;

}  // namespace

int main() {
    bench::Scratch scratch;
    runs::RunRegistry runs{
        runs::RegistryOptions{.runs_file = {}, .bindings_folder = {}, .keep_awake = [](bool) {}}};
    std::vector<std::uint64_t> ordinals;
    std::vector<std::string> keys;
    for (int i = 0; i < 100; ++i) {
        auto ordinal = runs.register_run(
            {.thread_id = "t", .kind = runs::RunKind::drovik, .root = scratch.path(), .started_at = "s"});
        runs.mark_exited(*ordinal, 11);
        runs.set_dossier(*ordinal,
                         {"run-" + std::to_string(i), ".drovik/runs/run", "record-context-root-v1", "x"});
        ordinals.push_back(*ordinal);
        keys.push_back(*runs.run_key(*ordinal));
    }
    rundiagnosis::StoreState state;
    const std::string stamp = "2026-12-01T10:00:00Z";
    for (int i = 0; i < 1000; ++i) {
        rundiagnosis::Diagnosis d = bench::stored_diagnosis(
            keys[static_cast<std::size_t>(i % 100)], ordinals[static_cast<std::size_t>(i % 100)], stamp, 500);
        state.diagnoses.push_back(std::move(d));
    }
    for (int i = 0; i < 10000; ++i)
        state.tombstones.push_back(
            {app::random_uuid_v4(), keys[static_cast<std::size_t>(i % 100)], "analyst", stamp, stamp});
    rundiagnosis::RegistryOptions options;
    options.store_folder = scratch.path() / "store";
    options.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000)); };
    auto registry = rundiagnosis::Registry::open(std::move(options));
    {
        auto guard = registry->state_lock.lock();
        registry->state = state;
        ignore_failure(registry->save(), "only the time of the save is measured");
    }
    std::vector<double> views, saves;
    std::size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        views.push_back(bench::time_ms([&] {
            auto view = rundiagnosis::run_diagnosis_view(*registry, runs,
                                                         ordinals[static_cast<std::size_t>(round % 100)]);
            sink += view ? view->attempts.size() + view->expired.size() : 0;
            sink += view ? app::to_wire(to_json(*view)).size() : 0;
        }));
        saves.push_back(bench::time_ms([&] {
            auto guard = registry->state_lock.lock();
            sink += registry->save() ? 1 : 0;
        }));
    }
    const double view = bench::median_ms(views), save = bench::median_ms(saves);
    std::printf("diagnosis store: %zu attempts, %zu tombstones, %ju bytes\n", state.diagnoses.size(),
                state.tombstones.size(),
                static_cast<std::uintmax_t>(fs::file_size(scratch.path() / "store/index.json")));
    std::printf("drovik_diagnosis_get of one run %.2f ms (target < 20), save %.2f ms (target < 50)  (%zu)\n",
                view, save, sink);
    return view < 20 && save < 50 ? 0 : 1;
}
