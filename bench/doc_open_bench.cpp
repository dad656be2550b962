// doc_open of a 100 MB UTF-8 file (read, checked, counted into the rope, answered with its whole text
// as JSON) beside `iconv -f UTF-8 -t UTF-16LE` of the same file. Prints the medians and their ratio;
// the target is at most 1.5 times iconv.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "documents_app.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

using namespace tarnwick;

constexpr std::size_t kBytes = 100'000'000;
constexpr int kRounds = 9;

// Prose with accents and an occasional character above U+FFFF, in lines of code-like length.
std::string utf8_text() {
    const std::string line = "Der Zug fährt um 7 Uhr ab; la niña dijo «ya voy» — 東京 🚆 and the rest.\n";
    return bench::repeated_to(line, kBytes);
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const auto file = scratch.path() / "big.txt";
    bench::write(file, utf8_text());
    bench::DocumentsApp documents(scratch.path());
    const nlohmann::json args = {
        {"threadId", "bench"}, {"root", scratch.path().string()}, {"path", "big.txt"}};

    std::vector<double> opens, iconvs;
    std::size_t answer = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string view;
        opens.push_back(bench::time_ms([&] { view = documents.call("doc_open", args); }));
        answer = view.size();
        const auto id = nlohmann::json::parse(view.substr(0, view.find(',')) + "}")["id"];
        documents.call("doc_close", {{"doc", id}});
        iconvs.push_back(bench::time_ms([&] {
            auto run = platform::run_and_capture(
                {.argv = {"iconv", "-f", "UTF-8", "-t", "UTF-16LE", "-o", "/dev/null", file.string()}});
            if (!run || run->status.as_code() != 0) throw std::runtime_error("iconv failed");
        }));
    }
    const double ours = bench::median_ms(opens), iconv = bench::median_ms(iconvs);
    std::printf("%zu bytes, %d rounds, answer %zu bytes\n", std::filesystem::file_size(file), kRounds,
                answer);
    std::printf("doc_open median %8.1f ms  iconv -f UTF-8 -t UTF-16LE median %8.1f ms  ratio %.3f\n", ours,
                iconv, ours / iconv);
    return 0;
}
