// syntax_locals after one keystroke on a TypeScript document of 1 MB: each round types one
// character through doc_edit and asks for the locals at a name in the middle of the text; prints
// the median and the 99th percentile of the call beside a bare parse of the same text from scratch
// and the ratio of the medians (the target is at most 2), and the scope analysis alone. Then
// syntax_node_at on a Python expression 100,000 parentheses deep (the target is under 2 s).
// Exits 1 when a target is missed.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "documents_app.h"
#include "measure.h"
#include "scratch.h"
#include "syntax/grammars.h"
#include "syntax/locals.h"
#include "syntax/runtime.h"

namespace {

using namespace tarnwick;

std::string typescript_text(std::size_t bytes) {
    const std::string block =
        "import { Item, total as sum } from \"./items\";\n\n"
        "// A cart and what it holds.\n"
        "export class Cart {\n"
        "  private items: Item[] = [];\n"
        "  add(item: Item, count = 1): void {\n"
        "    for (let i = 0; i < count; i++) this.items.push(item);\n"
        "  }\n"
        "  price(): number {\n"
        "    const { items } = this;\n"
        "    let total = 0;\n"
        "    for (const [index, item] of items.entries()) {\n"
        "      var weight = index > 2 ? 0.9 : 1;\n"
        "      total += item.price * weight;\n"
        "    }\n"
        "    return sum([total, weight]);\n"
        "  }\n"
        "}\n\n"
        "function describe(cart: Cart): string {\n"
        "  const price = cart.price();\n"
        "  return `${price}`;\n"
        "}\n\n";
    return bench::repeated_to(block, bytes);
}

}  // namespace

int main() {
    bench::Scratch scratch;
    bench::DocumentsApp app(scratch.path());
    std::mt19937 rng(73);
    const auto* typescript = editor::syntax::grammar_by_name("typescript");
    bool missed = false;
    const auto text = typescript_text(1'000'000);
    constexpr int kRounds = 60;

    std::vector<double> parses;
    for (int i = 0; i < 15; ++i)
        parses.push_back(
            bench::time_ms([&] { editor::syntax::parse_whole_text(typescript->language(), text); }));
    const double parse = bench::percentile(parses, 0.5);
    const auto context = editor::syntax::parse_syntax_context(*typescript, text);
    std::vector<double> analyses;
    for (int i = 0; i < 15; ++i)
        analyses.push_back(bench::time_ms([&] { editor::syntax::analyse_locals(*context); }));
    std::printf("1MB typescript: parse p50 %.2f ms, the scope analysis alone p50 %.2f ms\n", parse,
                bench::percentile(analyses, 0.5));

    auto doc = bench::open_document(app, scratch.path(), "cart.ts", text);
    const auto middle = text.find("total += ", text.size() / 2);
    auto ask = [&] {
        bench::type_space(app, doc, rng);
        return bench::time_ms([&] {
            app.call("syntax_locals", {{"doc", doc.id}, {"offset", static_cast<std::uint32_t>(middle)}});
        });
    };
    ask();
    std::vector<double> calls;
    for (int i = 0; i < kRounds; ++i) calls.push_back(ask());
    const double p50 = bench::percentile(calls, 0.5);
    std::printf("%-14s %10s %10s %12s %7s\n", "command", "p50 ms", "p99 ms", "parse p50", "ratio");
    std::printf("%-14s %10.2f %10.2f %12.2f %7.2f\n", "syntax_locals", p50, bench::percentile(calls, 0.99),
                parse, p50 / parse);
    missed = missed || p50 / parse > 2.0;

    const std::string python = "x = " + std::string(100'000, '(') + "1" + std::string(100'000, ')') + "\n";
    const auto deep = bench::open_document(app, scratch.path(), "deep.py", python);
    const double ms = bench::time_ms([&] {
        app.call("syntax_node_at", {{"doc", deep.id}, {"from", 100'004}, {"to", 100'005}});
    });
    std::printf("deep.py syntax_node_at %.2f ms\n", ms);
    missed = missed || ms > 2000.0;
    return missed ? 1 : 0;
}
