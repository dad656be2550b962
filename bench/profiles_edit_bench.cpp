// One edit of a 1 MB profiles file as a save makes it, without the engine: the text read as a
// document, one value set in a table near its end, and the text given back its layout (CRLF here).
// The aim is under 50 ms; toml++ parsing the same text in the same run is shown beside it.
#include <toml++/toml.h>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/toml_edit.h"
#include "measure.h"

namespace {

using namespace tarnwick;

constexpr int kRounds = 40;

std::string profiles_text(std::size_t bytes) {
    std::string text = "# engine profiles\r\ndefault = \"p0\"\r\n";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        const std::string id = "p" + std::to_string(i);
        text += "\r\n# the " + id + " profile\r\n[" + id + "]\r\nturns = 3 # cap\r\n";
        for (const char* phase : {"architect", "developer", "reviewer"})
            text += std::string("[") + id + "." + phase + "]\r\nadapter = \"claude\"\r\nmodel = \"m-" + id +
                    "\"\r\neffort = \"high\"\r\n";
    }
    return text;
}

}  // namespace

int main() {
    const std::string text = profiles_text(1u << 20);
    const auto last = formats::TomlDocument::parse(text).value().values().size() - 2;
    const std::vector<std::string> path{"p" + std::to_string(last), "turns"};
    std::vector<double> edit, oracle;
    std::size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        edit.push_back(bench::time_ms([&] {
            auto document = formats::TomlDocument::parse(text).value();
            ignore_failure(document.set_text_at(path, std::to_string(round)),
                           "only the time of the edit is measured");
            sink += formats::restore_text_layout(document.text(), text).size();
        }));
        oracle.push_back(bench::time_ms([&] { sink += toml::parse(text).size(); }));
    }
    std::printf("profiles file: %zu bytes, %zu tables\n", text.size(), last + 1);
    std::printf("one edit (parse, set, layout)  p50 %.2f ms  p99 %.2f ms  (aim < 50 ms)\n",
                bench::percentile(edit, 0.5), bench::percentile(edit, 0.99));
    std::printf("toml++ parse of the same text  p50 %.2f ms\n", bench::percentile(oracle, 0.5));
    std::printf("(%zu)\n", sink);
    return 0;
}
