// 10,000 one-character doc_edits, each through the dispatcher against the document's current
// version, on documents of 1, 10 and 50 MB; the edits land at random places. Prints the median and
// the 99th percentile of a call; the target is a 99th percentile under 1 ms. Beside it, the same
// number of edits made on the store directly: what the edit costs without the hop to a worker.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "documents_app.h"
#include "measure.h"
#include "scratch.h"

namespace {

using namespace tarnwick;

constexpr int kEdits = 10'000;

std::string code_text(std::size_t bytes) {
    const std::string block =
        "    if (value > limit) {\n        return résumé(value) * 2; // ünïcödé 🙂\n    }\n";
    return bench::repeated_to(block, bytes);
}

}  // namespace

int main() {
    bench::Scratch scratch;
    bench::DocumentsApp documents(scratch.path());
    std::mt19937 rng(47);
    std::printf("%d one-character edits per document\n", kEdits);
    for (std::size_t megabytes : {1, 10, 50}) {
        const auto name = std::to_string(megabytes) + "mb.txt";
        bench::write(scratch.path() / name, code_text(megabytes * 1'000'000));
        auto view = nlohmann::json::parse(documents.call(
            "doc_open", {{"threadId", "bench"}, {"root", scratch.path().string()}, {"path", name}}));
        const std::uint32_t id = view["id"];
        std::uint32_t version = view["version"];
        // UTF-16 length: every character counts one unit, the emoji two.
        std::uint64_t length = 0;
        for (unsigned char b : view["text"].get<std::string>())
            if ((b & 0xC0) != 0x80) length += b >= 0xF0 ? 2 : 1;
        view = nullptr;
        std::vector<double> calls;
        calls.reserve(kEdits);
        for (int i = 0; i < kEdits; ++i) {
            // Before any character, never inside a surrogate pair: ASCII lands anywhere the page allows.
            const auto at = static_cast<std::uint32_t>(rng() % (length + 1));
            const nlohmann::json args = {{"doc", id},
                                         {"baseVersion", version},
                                         {"changes", {{{"from", at}, {"to", at}, {"insert", "x"}}}}};
            std::string answer;
            calls.push_back(bench::time_ms([&] { answer = documents.call("doc_edit", args); }));
            version = std::stoul(answer);
            ++length;
        }
        auto store = documents.state.documents.find_store_for_document(id);
        std::vector<double> direct;
        direct.reserve(kEdits);
        for (int i = 0; i < kEdits; ++i) {
            const auto at = static_cast<std::uint32_t>(rng() % (length + 1));
            direct.push_back(bench::time_ms([&] {
                if (!store->edit_document(id, version, {{at, at, "y"}}))
                    throw std::runtime_error("edit refused");
            }));
            ++version;
            ++length;
        }
        auto report = [&](const char* what, std::vector<double>& samples) {
            std::ranges::sort(samples);
            std::printf("%3zu MB  %-9s median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", megabytes, what,
                        samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.back());
        };
        report("doc_edit", calls);
        report("the store", direct);
        documents.call("doc_close", {{"doc", id}});
    }
    return 0;
}
