// The listing of one root (runconfig_configs' work per root: the suppressed ids, the migration mark,
// the stored configurations, the templates and the merge) whose run.toml holds 1,000 configurations,
// warm, beside python3's tomllib loading the same file in the same run. Prints the medians and their
// ratio; the target is under 20 ms.
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "measure.h"
#include "platform/process.h"
#include "runconfig/commands.h"
#include "runconfig/files.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

constexpr int kConfigs = 1'000;
constexpr int kRounds = 21;

std::vector<runconfig::RunConfig> configs(const std::string& root) {
    std::vector<runconfig::RunConfig> out;
    for (int i = 0; i < kConfigs; ++i) {
        const std::string n = std::to_string(i);
        runconfig::RunConfig c{
            .id = "user:server-" + n, .name = "Server " + n, .kind = "npm", .command = "npm", .root = root};
        c.args = {"run", "dev", "--", "--port", std::to_string(3000 + i)};
        c.cwd = "packages/app-" + n;
        c.env = {{"NODE_ENV", "development"}, {"PORT", std::to_string(3000 + i)}};
        c.is_test = i % 5 == 0;
        c.options.env_files = {".env", ".env.local"};
        c.options.before_launch = {{runconfig::BeforeLaunchKind::build, "app-" + n}};
        out.push_back(std::move(c));
    }
    return out;
}

double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const auto root = scratch.path() / "repo";
    if (!runconfig::save_configs(root, configs(root.string()), {"cargo:test"})) {
        std::fprintf(stderr, "the configurations could not be saved\n");
        return 1;
    }
    const auto shared = runconfig::shared_file(root);
    const threads::Root thread_root{"repo", root.string(), threads::Role::governed};
    const std::optional<fs::path> no_commands = scratch.path() / "commands.json";

    std::size_t listed = 0;
    // Wall time, and this thread's processor time: on a shared machine the second says what the
    // listing itself costs.
    std::vector<double> ours, cpu;
    for (int round = 0; round < kRounds; ++round) {
        const double cpu_before = thread_cpu_ms();
        ours.push_back(bench::time_ms([&] {
            auto answer = runconfig::list_root_configs(thread_root, no_commands);
            listed = answer.configs.size();
        }));
        cpu.push_back(thread_cpu_ms() - cpu_before);
    }
    const std::string script =
        "import sys, time, tomllib\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "times = []\n"
        "for _ in range(" +
        std::to_string(kRounds) +
        "):\n"
        "    t = time.perf_counter(); tomllib.loads(data.decode()); times.append((time.perf_counter() - t) * "
        "1000)\n"
        "print(sorted(times)[len(times) // 2])\n";
    auto run = platform::run_and_capture({.argv = {"python3", "-c", script, shared.string()}});
    if (!run || run->status.as_code() != 0) {
        std::fprintf(stderr, "python3 with tomllib did not run: %s\n", run ? run->err.c_str() : "");
        return 1;
    }
    const double mine = bench::median_ms(ours), python = std::stod(run->out);
    std::printf("run.toml of %d configurations, %ju bytes, %zu listed, %d rounds\n", kConfigs,
                static_cast<std::uintmax_t>(fs::file_size(shared)), listed, kRounds);
    std::printf(
        "list_root_configs median %8.2f ms (processor %.2f ms)  python3 tomllib.loads median %8.2f ms  "
        "ratio %.2f  (target: under 20 ms)\n",
        mine, bench::median_ms(cpu), python, mine / python);
    return 0;
}
