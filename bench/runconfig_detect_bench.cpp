// Detection on a generated root: an npm workspace of 500 members with 20 scripts each, a Cargo
// workspace of 200 members, and a Go module with 100 cmd/ folders of 50 files. The first detection
// after the tree is written (cold for detection, the files in the page cache) and the median of warm
// ones, beside `find … -exec cat` of the same manifest and source files in the same run; the target
// is a warm detection under 100 ms.
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "measure.h"
#include "platform/process.h"
#include "runconfig/detect.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

constexpr int kNpmMembers = 500;
constexpr int kScripts = 20;
constexpr int kCargoMembers = 200;
constexpr int kGoCommands = 100;
constexpr int kGoFiles = 50;
// An odd count has a middle value, so a median can be one measured round. Both the warm detections
// and the find runs use it.
constexpr int kRounds = 11;

void write_tree(const fs::path& root) {
    fs::create_directories(root);
    bench::write(root / "package.json",
                 R"({"name":"mono","workspaces":["packages/*"],"scripts":{"build":"b"}})");
    for (int m = 0; m < kNpmMembers; ++m) {
        const auto folder = root / "packages" / ("pkg-" + std::to_string(m));
        fs::create_directories(folder);
        std::string scripts;
        // The comma goes before each entry but the first, which keeps the JSON valid without
        // trimming. Script names repeat across members, script-0 to script-19, so only the package
        // name tells two members' scripts apart.
        for (int s = 0; s < kScripts; ++s)
            scripts +=
                (s ? "," : "") + std::string("\"script-") + std::to_string(s) + "\":\"node tools/run.js\"";
        bench::write(folder / "package.json", "{\"name\":\"@mono/pkg-" + std::to_string(m) +
                                                  "\",\"version\":\"1.0.0\","
                                                  "\"scripts\":{" +
                                                  scripts + "}}\n");
    }
    bench::write(root / "Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    for (int c = 0; c < kCargoMembers; ++c) {
        const auto folder = root / "crates" / ("crate-" + std::to_string(c));
        fs::create_directories(folder / "src");
        bench::write(folder / "Cargo.toml", "[package]\nname = \"crate-" + std::to_string(c) +
                                                "\"\nversion = \"0.1.0\"\n\n[dependencies]\n");
        // src/main.rs is where Cargo looks by default for a package's binary, so each crate has
        // one without a [[bin]] section.
        bench::write(folder / "src" / "main.rs", "fn main() {}\n");
    }
    bench::write(root / "go.mod", "module example.com/mono\n\ngo 1.22\n");
    for (int g = 0; g < kGoCommands; ++g) {
        const auto folder = root / "cmd" / ("tool" + std::to_string(g));
        fs::create_directories(folder);
        // The number in the function name keeps the 50 files of one package from declaring the
        // same function twice. The package clause stands on the second line, below a comment, so
        // reading the first line alone does not find it.
        for (int f = 0; f < kGoFiles; ++f)
            bench::write(folder / ("file" + std::to_string(f) + ".go"),
                         "// Part of the tool.\npackage main\n\nimport \"fmt\"\n\nfunc f" +
                             std::to_string(f) + "() { fmt.Println(\"x\") }\n");
    }
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const auto root = scratch.path() / "mono";
    write_tree(root);

    std::size_t detected = 0;
    // This must stay the first detection in the process; an earlier call would make the cold
    // figure a warm one. `detected` is overwritten by each later round, so the printed count comes
    // from the last.
    const double cold = bench::time_ms([&] { detected = runconfig::detect_run_configs(root).size(); });
    std::vector<double> warm;
    for (int round = 0; round < kRounds; ++round)
        warm.push_back(bench::time_ms([&] { detected = runconfig::detect_run_configs(root).size(); }));

    // The escaped parentheses group the name tests; without them -exec would apply to the last one
    // only. `{} +` hands many files to each cat, so the time is not one process start per file.
    // The patterns match 501 package.json, 201 Cargo.toml, 200 main.rs, 1 go.mod and 5,000 Go
    // files, 5,903 in all.
    const std::string find =
        "find '" + root.string() +
        "' \\( -name package.json -o -name Cargo.toml -o -name main.rs -o -name go.mod -o "
        "-name '*.go' \\) -exec cat {} + > /dev/null";
    std::vector<double> cat;
    for (int round = 0; round < kRounds; ++round) {
        // Reset each round, so an earlier success cannot hide a failure. The timing covers
        // starting sh, find and cat as well as the reading.
        bool ran = false;
        cat.push_back(bench::time_ms([&] {
            auto run = platform::run_and_capture({.argv = {"sh", "-c", find}});
            ran = run && run->status.as_code() == 0;
        }));
        // A failed round may end early and would pull the median down, so the benchmark stops
        // without printing a comparison.
        if (!ran) {
            std::fprintf(stderr, "find -exec cat did not run\n");
            return 1;
        }
    }
    const double mine = bench::median_ms(warm), theirs = bench::median_ms(cat);
    std::printf("%d npm members x %d scripts, %d Cargo members, %d Go cmd folders x %d files: %zu detected\n",
                kNpmMembers, kScripts, kCargoMembers, kGoCommands, kGoFiles, detected);
    std::printf(
        "detect cold %8.2f ms  warm median %8.2f ms  find -exec cat median %8.2f ms  ratio warm/cat %.2f  "
        "(target: warm under 100 ms)\n",
        cold, mine, theirs, mine / theirs);
    // The target is only printed: a slow detection still exits 0, and 1 means the comparison could
    // not run.
    return 0;
}
