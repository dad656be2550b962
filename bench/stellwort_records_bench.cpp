// A page of 10,000 tasks in about 10 MiB (the most an answer may hold), read in full into its
// records, beside Python's json.loads of the same bytes in the same run; medians of 15 runs each.
// The target: the ratio at most 1.0.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "measure.h"
#include "stellwort/client.h"
#include "stellwort/records.h"

namespace {

using namespace tarnwick;

// Builds one JSON page in memory, times reading it into records, then writes the same bytes to a
// file for a Python script that times json.loads on them. The repeated summary, about 880 bytes a
// task, makes up most of the page: some 8.8 MB over 10,000 tasks. The page size and the number of
// records read are checked before Python starts, so a page read short never yields a ratio.
std::string task_page(std::size_t tasks) {
    nlohmann::ordered_json page = {{"items", nlohmann::ordered_json::array()}, {"nextCursor", "c-2"}};
    const std::string summary =
        bench::repeated_to("Make the checkout keep the basket when the session ends. ", 880);
    for (std::size_t i = 0; i < tasks; ++i)
        page["items"].push_back({{"id", "task-" + std::to_string(i)},
                                 {"specificationId", "spec-" + std::to_string(i % 97)},
                                 {"versionNumber", static_cast<std::int64_t>(i % 13)},
                                 {"domain", "shop"},
                                 {"summary", "T-" + std::to_string(i) + " " + summary},
                                 {"state", "QUEUED"},
                                 {"claimCount", 0},
                                 {"createdAt", "2026-12-19T10:00:00Z"}});
    return page.dump();
}

}  // namespace

int main() {
    const std::string body = task_page(10'000);
    if (body.size() > stellwort::kMaxBodyBytes) {
        std::fprintf(stderr, "the page is %zu bytes, past the answer limit\n", body.size());
        return 1;
    }
    std::vector<double> ours;
    std::size_t read = 0;
    for (int i = 0; i < 15; ++i)
        ours.push_back(bench::time_ms([&] {
            // The parsed page is destroyed inside the lambda, so freeing its records counts
            // towards the time.
            auto page = stellwort::read_task_page(body);
            if (!page) throw std::runtime_error(page.error().message());
            read = page->items.size();
        }));
    if (read != 10'000) {
        std::fprintf(stderr, "read %zu tasks\n", read);
        return 1;
    }

    char folder_template[] = "/tmp/tarnwick-bench-page-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(folder_template);
    bench::write(folder / "page.json", body);
    // The file is read once, before the clock starts, and stays as bytes, so json.loads also has
    // to decode it.
    bench::write(folder / "loads.py",
                 "import json,statistics,sys,time\n"
                 "data=open(sys.argv[1],'rb').read()\n"
                 "runs=[]\n"
                 "for _ in range(15):\n"
                 "    t=time.perf_counter(); json.loads(data); runs.append((time.perf_counter()-t)*1000)\n"
                 "print(statistics.median(runs))\n");
    std::string out;
    // Reads until the pipe ends, so the whole output is gathered before pclose waits for the
    // process.
    if (FILE* pipe = ::popen(
            ("python3 " + (folder / "loads.py").string() + " " + (folder / "page.json").string()).c_str(),
            "r")) {
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove_all(folder);
    // strtod gives 0 for empty or non-numeric output, so a script that failed lands in the check
    // below and never becomes a divisor.
    const double python = std::strtod(out.c_str(), nullptr);
    if (python <= 0) {
        std::fprintf(stderr, "python3 gave no time: %s\n", out.c_str());
        return 1;
    }
    const double a = bench::median_ms(ours);
    std::printf(
        "task page of %.1f MiB (10000 tasks): read %.1f ms, python3 json.loads %.1f ms, ratio %.2f (target: "
        "at most 1.0)\n",
        body.size() / 1048576.0, a, python, a / python);
    // Reading in 60 ms against 80 ms gives 0.75 and exit 0; 90 ms against 80 ms gives 1.125 and
    // exit 1.
    return a / python <= 1.0 ? 0 : 1;
}
