// doc_folding and doc_outline after one keystroke, on Rust documents of 1 MB and 5 MB: each round
// types one character through doc_edit and asks for the folds (or the outline); prints the median
// and the 99th percentile of the call beside the runtime's incremental reparse of the same keystrokes
// on a copy (the old tree edited), and the ratio of the medians (the target is at most 2); the parse
// from scratch and the fold and outline walks alone are printed too. Then the trees deeper
// than any call stack: a JSON array 200,000 deep and a Python expression 100,000 parentheses deep, each asked
// for its errors, folds and outline (the target is under 2 s each), beside the parse of the same text
// from scratch. Exits 1 when a target is missed.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "documents_app.h"
#include "incremental_parse.h"
#include "measure.h"
#include "scratch.h"
#include "syntax/grammars.h"
#include "syntax/outline.h"
#include "syntax/runtime.h"
#include "syntax/structure.h"

namespace {

using namespace tarnwick;

std::string rust_text(std::size_t bytes) {
    const std::string block =
        "/// A point and how it is shown.\n"
        "pub struct Point {\n"
        "    x: i32,\n"
        "    y: i32,\n"
        "}\n\n"
        "impl Display for Point {\n"
        "    fn fmt(&self, f: &mut Formatter) -> Result {\n"
        "        /* both\n"
        "           coordinates */\n"
        "        write!(f, \"({}, {})\", self.x, self.y)\n"
        "    }\n"
        "}\n\n"
        "// #region helpers\n"
        "fn compute(value: u32, items: &[u32]) -> Option<u32> {\n"
        "    let total: u32 = items.iter().map(|x| x * 2).sum();\n"
        "    if value > total {\n"
        "        return None;\n"
        "    }\n"
        "    Some(total + value)\n"
        "}\n"
        "// #endregion\n\n";
    return bench::repeated_to(block, bytes);
}

// One space typed, then the command; the command's time. The copy takes the same space (the text is
// ASCII, so the document's offsets are bytes) and its reparse's time is kept.
double keystroke(bench::DocumentsApp& app, bench::OpenDocument& doc, const std::string& command,
                 std::mt19937& rng, bench::IncrementalParse& copy, std::vector<double>& reparses) {
    const auto line = bench::type_space(app, doc, rng);
    reparses.push_back(copy.type_space(doc.line_starts[line], static_cast<std::uint32_t>(line)));
    return bench::time_ms([&] { app.call(command, {{"doc", doc.id}}); });
}

}  // namespace

int main() {
    bench::Scratch scratch;
    bench::DocumentsApp app(scratch.path());
    std::mt19937 rng(72);
    const auto* rust = editor::syntax::grammar_by_name("rust");
    bool missed = false;
    std::printf("%-6s %-14s %10s %10s %12s %12s %7s\n", "size", "command", "p50 ms", "p99 ms", "reparse p50",
                "scratch p50", "ratio");
    for (const auto& [label, bytes, rounds] :
         {std::tuple{"1MB", 1'000'000, 60}, std::tuple{"5MB", 5'000'000, 20}}) {
        const auto text = rust_text(bytes);
        std::vector<double> parses;
        for (int i = 0; i < std::max(5, rounds / 4); ++i)
            parses.push_back(
                bench::time_ms([&] { editor::syntax::parse_whole_text(rust->language(), text); }));
        const double parse = bench::percentile(parses, 0.5);
        // The walks alone, over a tree already parsed.
        const auto context = editor::syntax::parse_syntax_context(*rust, text);
        std::vector<double> folds, outlines;
        for (int i = 0; i < std::max(5, rounds / 4); ++i) {
            folds.push_back(bench::time_ms([&] { editor::syntax::syntax_folds(*context); }));
            outlines.push_back(bench::time_ms([&] { editor::syntax::document_outline(*context); }));
        }
        std::printf("%-6s the fold walk alone %.2f ms, the outline walk alone %.2f ms\n", label,
                    bench::percentile(folds, 0.5), bench::percentile(outlines, 0.5));
        for (const std::string command : {"doc_folding", "doc_outline"}) {
            auto doc =
                bench::open_document(app, scratch.path(), std::string(label) + "-" + command + ".rs", text);
            bench::IncrementalParse copy(rust->language(), text);
            std::vector<double> reparses;
            keystroke(app, doc, command, rng, copy, reparses);
            reparses.clear();
            std::vector<double> calls;
            for (int i = 0; i < rounds; ++i)
                calls.push_back(keystroke(app, doc, command, rng, copy, reparses));
            const double p50 = bench::percentile(calls, 0.5);
            const double reparse = bench::percentile(reparses, 0.5);
            std::printf("%-6s %-14s %10.2f %10.2f %12.2f %12.2f %7.2f\n", label, command.c_str(), p50,
                        bench::percentile(calls, 0.99), reparse, parse, p50 / reparse);
            missed = missed || p50 / reparse > 2.0;
        }
    }

    std::string json;
    for (int i = 0; i < 200'000; ++i) json += "[\n";
    json += "1 2\n";
    for (int i = 0; i < 200'000; ++i) json += "]\n";
    const std::string python =
        "def f():\n    return " + std::string(100'000, '(') + "1" + std::string(100'000, ')') + "\n";
    for (const auto& [name, text, grammar] :
         {std::tuple{"deep.json", json, "json"}, std::tuple{"deep.py", python, "python"}}) {
        // The reference: the same text parsed from scratch, which each walk follows.
        const auto* language = editor::syntax::grammar_by_name(grammar);
        const double parse =
            bench::time_ms([&] { editor::syntax::parse_whole_text(language->language(), text); });
        const auto doc = bench::open_document(app, scratch.path(), name, text);
        for (const std::string command : {"syntax_errors", "doc_folding", "doc_outline"}) {
            const double ms = bench::time_ms([&] { app.call(command, {{"doc", doc.id}}); });
            std::printf(
                "%-10s %-14s %10.2f ms (target under 2000 ms); the parse from scratch %.2f ms, ratio %.2f\n",
                name, command.c_str(), ms, parse, ms / parse);
            missed = missed || ms > 2000.0;
        }
    }
    std::printf("load: %s\n", bench::load_average().c_str());
    return missed ? 1 : 0;
}
