// A claim's role document from a maker's tool that hangs with a child: the time until the claim goes
// on without it, the tool's group killed. The reference is the tool's limit of 10 s, which must not
// pass early and not by much; the run's load is printed beside it.
//
//   git_worker_hang_bench [--rounds R]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "leases/role_documents.h"
#include "measure.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
constexpr double kLateMs = 200;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = bench::count_option(argc, argv, "--rounds", 3);
    bench::Scratch scratch;
    const fs::path bin = scratch.path() / "bin", governance = scratch.path() / "gov";
    fs::create_directories(governance);
    bench::shell_program(bin / "quorrel", "sleep 600 &\nwait\n");
    bench::put_first_on_path(bin);

    const double limit = std::chrono::duration<double, std::milli>(leases::kRoleDocumentLimit).count();
    std::vector<double> waits;
    for (int round = 0; round < rounds; ++round) {
        std::optional<std::string> document;
        waits.push_back(bench::time_ms([&] { document = leases::fetch_role_document(governance, "dev"); }));
        if (document) return 3;
    }
    const double p50 = bench::median_ms(waits), least = bench::percentile(waits, 0.0);
    std::printf(
        "role document of a hung tool given up: p50 %.1f ms  least %.1f ms  (reference %.0f ms, ratio "
        "%.3f)\n",
        p50, least, limit, p50 / limit);
    std::printf("load: %s\n", bench::load_average().c_str());
    return least >= limit - 5 && p50 <= limit + kLateMs ? 0 : 1;
}
