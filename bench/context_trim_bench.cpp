// Trimming a task's context document into the blocks its answer announced: 1, 4 and 16 MiB
// documents of 500 to 5,000 blocks, at the 64 KiB ceiling and at half the document (where every
// block is a candidate), beside the trimmer that renders the whole text for each candidate; prints
// the medians and their ratio.
#include <cstdio>
#include <string>
#include <vector>

#include "chain/context_blocks.h"
#include "measure.h"

namespace {

using namespace tarnwick;

struct Document {
    std::string text;
    chain::ContextAnswerView answer;
};

Document document_of(std::size_t bytes, std::size_t blocks) {
    Document out{.text = "# Context of T-1\n## Task\nThe task.\n## Documents\n",
                 .answer = {.task_id = "T-1",
                            .documents = std::vector<chain::ContextDocumentEntry>{},
                            .vocabulary = std::vector<std::string>{},
                            .dependencies = std::vector<std::string>{}}};
    const std::size_t body = bytes / blocks;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::string path = "d/" + std::to_string(i) + ".md";
        const bool whole = i % 3 != 0;
        out.answer.documents->push_back(
            {.path = path, .selector = whole ? "whole" : "s", .bytes = std::nullopt, .header = std::nullopt});
        out.text += "### " + path + (whole ? "" : " s") + "\n";
        // Sizes vary so the greedy fill keeps some and refuses others.
        const std::size_t size = body / 2 + (i * 7919) % body;
        for (std::size_t k = 0; k < size; k += 80)
            out.text += std::string(std::min<std::size_t>(79, size - k), 'x') + "\n";
    }
    return out;
}

}  // namespace

int main() {
    struct Case {
        std::size_t mib, blocks;
    };
    for (const auto c : {Case{1, 500}, Case{4, 3000}, Case{16, 5000}}) {
        const auto doc = document_of(c.mib << 20, c.blocks);
        for (const std::size_t limit : {std::size_t{65'536}, doc.text.size() / 2}) {
            std::vector<double> fast;
            for (int round = 0; round < 7; ++round)
                fast.push_back(bench::time_ms(
                    [&] { (void)chain::trim_context_blocks(doc.text, doc.answer, "", limit); }));
            // The rendering trimmer once: it is the slow one.
            const double slow = bench::time_ms(
                [&] { (void)chain::trim_context_blocks_by_rendering(doc.text, doc.answer, "", limit); });
            const double median = bench::median_ms(fast);
            std::printf(
                "%2zu MiB, %4zu blocks, limit %8zu: trim %8.2f ms, rendering each candidate %10.2f ms, ratio "
                "%.1f\n",
                c.mib, c.blocks, limit, median, slow, slow / median);
        }
    }
}
