// The index's symbols of a minified file against the same text with line breaks: a JavaScript file of
// about 280 KB in 2 lines (a licence comment, then every statement on one line) and the reference,
// the same statements one a line. Each round parses and takes the outline's symbols of 20 copies of
// each, as the index does a file, one after the other on this thread, and keeps the thread's CPU of
// each; prints the median of the reference, of the long lines, their ratio (the target is at most
// 1.2; before positions were counted from checkpoints it was 18.8 on this text, 2.5-3.1 for 20
// copies of a real minified file in the index of a real tree) and the load. Exits 1 when the
// target is missed or the two give different symbols.
#include <time.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"
#include "syntax/context.h"
#include "syntax/grammars.h"
#include "syntax/outline.h"
#include "syntax/runtime.h"

namespace {

using namespace tarnwick;

double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Statements of a bundle, some with non-ASCII strings so columns count UTF-16 units.
std::vector<std::string> statements(std::size_t bytes) {
    std::vector<std::string> out;
    std::size_t total = 0;
    for (int i = 0; total < bytes; ++i) {
        const auto n = std::to_string(i);
        for (std::string s :
             {"function f" + n + "(a,b){return a.map(function(x){return x*" + n + "+b})}",
              "var o" + n + "={name:\"caf\xC3\xA9 " + n + "\",run:function(){return f" + n +
                  "([1,2,3],4)},emoji:\"\xF0\x9F\x98\x80\"};",
              "class C" + n + "{constructor(v){this.v=v}get(){return this.v}set(v){this.v=v}}",
              "const k" + n + "=(p,q)=>{if(p>q){return p-q}else{return q-p}};"}) {
            total += s.size() + 1;
            out.push_back(std::move(s));
        }
    }
    return out;
}

struct Result {
    double cpu_ms = 0;
    std::size_t symbols = 0;
};

Result index_copies(TSParser& parser, const editor::syntax::SyntaxGrammar& grammar, const std::string& text,
                    int copies) {
    Result out;
    const double start = thread_cpu_ms();
    for (int i = 0; i < copies; ++i) {
        auto tree = editor::syntax::parse_text(parser, text);
        if (!tree) throw std::runtime_error("no tree");
        auto context = editor::syntax::syntax_context(grammar, text, std::move(tree));
        if (!context) throw std::runtime_error("no context");
        out.symbols += editor::syntax::outline_index_symbols(*context).size();
    }
    out.cpu_ms = thread_cpu_ms() - start;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    constexpr int kCopies = 20;
    const auto parts = statements(280 * 1024);
    std::string lines = "/*! licence */\n";
    std::string minified = lines;
    for (const auto& part : parts) {
        lines += part + "\n";
        minified += part;
    }
    minified += "\n";
    const auto* grammar = editor::syntax::grammar_for_language_id("javascript", "bundle.js");
    if (!grammar) throw std::runtime_error("no javascript grammar");
    auto parser = editor::syntax::parser_for(grammar->language());
    if (!parser) throw std::runtime_error("no javascript parser");

    std::vector<double> reference, long_lines, ratios;
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
        const auto broken = index_copies(**parser, *grammar, lines, kCopies);
        const auto minified_run = index_copies(**parser, *grammar, minified, kCopies);
        same = same && broken.symbols == minified_run.symbols;
        reference.push_back(broken.cpu_ms);
        long_lines.push_back(minified_run.cpu_ms);
        ratios.push_back(minified_run.cpu_ms / broken.cpu_ms);
    }
    const double ratio = bench::median_ms(ratios);
    std::printf("text: %zu KB, %zu statements; %d copies a round, %d rounds\n", minified.size() / 1024,
                parts.size(), kCopies, rounds);
    std::printf("reference (the same text with line breaks): %.1f ms CPU (median)\n",
                bench::median_ms(reference));
    std::printf("2 lines: %.1f ms CPU (median)\n", bench::median_ms(long_lines));
    std::printf(
        "ratio: %.3f (median of the rounds' ratios; target <= 1.2; before: 18.8 here, 2.5-3.1 in a real "
        "tree)\n",
        ratio);
    std::printf("symbols alike: %s\n", same ? "yes" : "NO");
    std::printf("load: %s\n", bench::load_average().c_str());
    return ratio <= 1.2 && same ? 0 : 1;
}
