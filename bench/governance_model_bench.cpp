// The governance model as the engine prints it: a 5 MB document read into its records, beside
// nlohmann::json::parse of the same text (the reader keeps every member with its place, then checks
// and copies each into the records), median of 15 runs; the target is under 50 ms. Then 100 gated
// engine calls against a stand-in `quorrel` on PATH, counting how often it was asked its version (the
// target is once).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/driver.h"
#include "engine/model.h"
#include "measure.h"

namespace {

using namespace tarnwick;

std::string model_text(std::size_t bytes) {
    nlohmann::ordered_json model = {{"projection", 1},
                                    {"engine", "bench"},
                                    {"root", "/r"},
                                    {"project", {{"name", "Bench"}, {"status", "active"}}}};
    model["repositories"] = nlohmann::ordered_json::array();
    for (int i = 0; i < 50; ++i)
        model["repositories"].push_back(
            {{"id", "repo-" + std::to_string(i)}, {"path", "/src/repo"}, {"exists", true}});
    model["features"] = nlohmann::ordered_json::array();
    // Each feature adds its own text and a comma: the size is kept as it grows, not dumped again.
    std::size_t size = model.dump().size();
    for (int f = 0; size < bytes; ++f) {
        nlohmann::ordered_json feature = {
            {"id", "F-" + std::to_string(f)}, {"title", "Feature"}, {"status", "open"}};
        feature["tasks"] = nlohmann::ordered_json::array();
        for (int t = 0; t < 200; ++t)
            feature["tasks"].push_back({{"id", "T-" + std::to_string(f) + "-" + std::to_string(t)},
                                        {"summary", "Make the thing work as the users expect it to"},
                                        {"dependsOn", {"T-0-1", "T-0-2"}},
                                        {"successCriteria", {"it works", "it is fast"}},
                                        {"unknownMember", {{"kept", false}}}});
        size += feature.dump().size() + (f == 0 ? 0 : 1);
        model["features"].push_back(std::move(feature));
    }
    return model.dump();
}

int version_calls(const std::filesystem::path& folder) {
    std::string text;
    if (FILE* f = std::fopen((folder / "asked").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

int main() {
    const std::string text = model_text(5u << 20);
    if (text.size() < (5u << 20)) {
        std::fprintf(stderr, "the model text is only %zu bytes\n", text.size());
        return 1;
    }
    std::vector<double> ours, plain;
    std::size_t tasks = 0;
    for (int i = 0; i < 15; ++i) {
        ours.push_back(bench::time_ms([&] {
            auto model = governance::read_governance_model(text);
            if (!model) throw std::runtime_error(model.error().message());
            tasks = 0;
            for (const auto& feature : model->features) tasks += feature.tasks.size();
        }));
        plain.push_back(bench::time_ms([&] {
            const auto parsed = nlohmann::json::parse(text);
            if (parsed.is_discarded()) throw std::runtime_error("the model text did not parse");
        }));
    }
    if (tasks == 0) {
        std::fprintf(stderr, "the model read no tasks\n");
        return 1;
    }
    const double a = bench::median_ms(ours), b = bench::median_ms(plain);
    std::printf(
        "model of %.1f MB (%zu tasks): read %.1f ms, nlohmann::json::parse %.1f ms, ratio %.2f (target: "
        "under 50 ms)\n",
        text.size() / 1048576.0, tasks, a, b, a / b);

    // A stand-in that notes each --version it is asked.
    char dir_template[] = "/tmp/tarnwick-bench-quorrel-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(dir_template);
    bench::write(dir / "quorrel", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo x >> \"" +
                                      (dir / "asked").string() + "\"; echo 0.36.0; exit 0; fi\nexit 0\n");
    std::filesystem::permissions(dir / "quorrel", std::filesystem::perms::owner_all);
    ::setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
    const double calls = bench::time_ms([&] {
        for (int i = 0; i < 100; ++i)
            if (!governance::require_engine(governance::kUpgradeMinimum))
                throw std::runtime_error("gate refused");
    });
    const int asked = version_calls(dir);
    std::filesystem::remove_all(dir);
    std::printf("100 gated calls: %.1f ms, `quorrel --version` started %d time(s) (target: 1)\n", calls,
                asked);
    return asked == 1 ? 0 : 1;
}
