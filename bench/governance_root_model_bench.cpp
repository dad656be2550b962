// governance_model through the dispatcher on an unchanged root, 1,000 calls: the stand-in `quorrel`
// must start once (the first call), and the median answer is set beside the median of one start of
// that stand-in (what every call would cost without the cache). Target: ratio at most 0.1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents_app.h"
#include "engine/driver.h"
#include "measure.h"
#include "scratch.h"

int main() {
    using namespace tarnwick;
    bench::Scratch scratch;
    const auto& base = scratch.path();
    std::filesystem::create_directories(base / "home");
    ::setenv("HOME", (base / "home").c_str(), 1);
    ::setenv("QUORREL_HOME", (base / "quorrel").c_str(), 1);
    const auto root = base / "gov";
    std::filesystem::create_directories(root / "features" / "login");
    bench::git(base, {"init", "-q", root.string()});
    bench::write(root / "project-model.yaml", "name: Bench\n");
    bench::write(root / "features" / "login" / "feature.md", "# Login\n");

    const auto bin = base / "bin";
    std::filesystem::create_directories(bin);
    // The version branch exits before the line that appends to "started", so version checks leave
    // no trace there. Any other arguments add one line and print the same small model, and
    // counting those lines tells how often the tool did real work.
    bench::write(
        bin / "quorrel",
        "#!/bin/sh\n"
        "if [ \"$1\" = --version ]; then echo 0.36.0; exit 0; fi\n"
        "echo x >> \"" +
            (base / "started").string() +
            "\"\n"
            "echo '{\"projection\":1,\"engine\":\"bench\",\"root\":\"r\",\"project\":{\"name\":\"Bench\"},"
            "\"features\":[{\"id\":\"login\",\"tasks\":[{\"id\":\"T1\",\"status\":\"open\"}]}]}'\n");
    // The script needs the execute bit, because it is started by name through PATH as a program of
    // its own.
    std::filesystem::permissions(bin / "quorrel", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

    int started = 0;
    double call_median = 0;
    {
        bench::DocumentsApp app(root);
        const nlohmann::json args = {{"root", root.string()}};
        // This call stays outside the timings, as it may have to start the tool. Its text is what
        // the 1,000 timed answers must equal, and that comparison is part of each measured time.
        const std::string first = app.call("governance_model", args);
        std::vector<double> calls;
        for (int i = 0; i < 1000; ++i)
            calls.push_back(bench::time_ms([&] {
                if (app.call("governance_model", args) != first)
                    throw std::runtime_error("the model changed");
            }));
        call_median = bench::median_ms(calls);
        std::string text;
        // The count is read here, before the direct starts further down, because each of those
        // appends a line to the same file. A file that cannot be opened leaves the count at 0,
        // which fails the check at the end.
        if (FILE* f = std::fopen((base / "started").c_str(), "r")) {
            for (int c; (c = std::fgetc(f)) != EOF;) started += c == '\n';
            std::fclose(f);
        }
    }

    std::vector<double> starts;
    for (int i = 0; i < 25; ++i)
        starts.push_back(bench::time_ms([&] {
            auto run = governance::run_engine({"model", "--json", "-d", root.string()});
            if (!run || !run->status.success()) throw std::runtime_error("the stand-in did not run");
        }));
    const double start_median = bench::median_ms(starts);
    const double ratio = call_median / start_median;
    std::printf(
        "governance_model, 1000 calls on an unchanged root: median %.3f ms; one stand-in start %.3f ms; "
        "ratio %.3f (target: at most 0.1); the stand-in started %d time(s) for them (target: 1)\n",
        call_median, start_median, ratio, started);
    // Both conditions must hold. A median call of 0.2 ms beside a start of 4 ms gives 0.05 and
    // passes, 0.5 ms gives 0.125 and fails, and a second start fails at any ratio.
    return started == 1 && ratio <= 0.1 ? 0 : 1;
}
