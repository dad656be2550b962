// A build step whose tool leaves a daemon holding the output open: how much longer the build takes
// than the same step without the daemon. The aim is the 500 ms the step gives its output after the
// tool exits, and not much more; the run's load is printed beside it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "buildproject/build.h"
#include "buildproject/step.h"
#include "measure.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
constexpr int kRounds = 7;
// Over the grace: the group's end and the closing lines.
constexpr double kSlackMs = 100;

}  // namespace

int main() {
    bench::Scratch scratch;
    const fs::path bin = scratch.path() / "bin", root = scratch.path() / "g";
    fs::create_directories(root);
    bench::write(root / "go.mod", "");
    bench::shell_program(bin / "go", "echo done\n");
    bench::put_first_on_path(bin);
    const double grace = std::chrono::duration<double, std::milli>(buildproject::step_exit_grace).count();

    buildproject::BuildManager manager;
    auto timed_build = [&] {
        bool ok = false;
        const double ms = bench::time_ms([&] {
            auto result = buildproject::run_thread_build(manager, "t1", {root}, false,
                                                         [](buildproject::ProgressEvent) {});
            ok = result && result->status == buildproject::BuildStatus::correcta;
        });
        return ok ? ms : -1;
    };
    std::vector<double> plain, held;
    for (int round = 0; round < kRounds; ++round) {
        bench::shell_program(bin / "go", "echo done\n");
        plain.push_back(timed_build());
        bench::shell_program(bin / "go", "(sleep 300; echo never) &\necho done\n");
        held.push_back(timed_build());
        if (plain.back() < 0 || held.back() < 0) return 3;
    }
    const double plain_ms = bench::median_ms(plain), held_ms = bench::median_ms(held);
    const double extra = held_ms - plain_ms;
    std::printf(
        "build whose step leaves a daemon on its output: %.1f ms, without the daemon %.1f ms: %.1f ms more "
        "(reference %.0f ms of grace, ratio %.2f)\n",
        held_ms, plain_ms, extra, grace, extra / grace);
    std::printf("load: %s\n", bench::load_average().c_str());
    return extra >= grace - 20 && extra <= grace + kSlackMs ? 0 : 1;
}
