// doc_highlights after one keystroke, on Rust documents of 100 KB, 1 MB and 5 MB: each round types
// one space at a line start through doc_edit and asks for the colouring as the page does, naming
// the version whose colouring it holds, so the answer is what changed since, which is applied over
// what is held (outside the timing); prints the median and the 99th percentile of the doc_highlights
// call, alone and while a second document of the same size is edited and coloured at the same time,
// in the same way, and then asked for the whole colouring each time as a caller without a version
// asks. Beside it, in the same run, the runtime's incremental reparse of the same keystrokes applied
// to a copy (the old tree edited), and the ratio of the two medians (the target is at most 1.5 for
// the answers of what changed); the parse from scratch is printed too. Per size also the answer's
// bytes a key, the query pass and painting alone over a parsed tree, and the call on a plain-text
// document (the lookup and the hop to a worker). The colouring held for each document at the end is
// checked against a fresh colouring of its copy. Sizes named on the command line (100KB 1MB 5MB) run
// alone. Exits 1 when a target is missed or a colouring differs.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "documents_app.h"
#include "incremental_parse.h"
#include "measure.h"
#include "scratch.h"
#include "support/highlight_delta.h"
#include "syntax/grammars.h"
#include "syntax/highlight.h"
#include "syntax/runtime.h"

namespace {

using namespace tarnwick;

std::string rust_text(std::size_t bytes) {
    const std::string block =
        "/// Adds the doubled items to the value.\n"
        "pub fn compute(value: u32, items: &[u32]) -> Option<u32> {\n"
        "    let total: u32 = items.iter().map(|x| x * 2).sum(); // résumé 🙂\n"
        "    if value > total { return None; }\n"
        "    Some(total + value + 0x1F)\n"
        "}\n\n";
    return bench::repeated_to(block, bytes);
}

// An open document with a copy of its text that takes the same keystrokes, and the copy's line
// starts in bytes.
struct Typed {
    bench::OpenDocument doc;
    std::string text;
    std::vector<std::size_t> line_bytes{0};
    std::string answer;  // the last doc_highlights answer
    // The colouring held, as the page holds it: the version it is of and the edits since.
    std::optional<std::uint32_t> held_version;
    std::vector<std::uint32_t> held;
    std::vector<testing::Utf16Edit> since_held;
    std::optional<bench::IncrementalParse> reparse;  // the copy's tree, for a colourable document
    std::vector<double> reparses;                    // each keystroke's incremental reparse

    Typed(bench::DocumentsApp& app, const std::filesystem::path& root, const std::string& name,
          std::string opened, const TSLanguage* language = nullptr)
        : doc(bench::open_document(app, root, name, opened)), text(std::move(opened)) {
        if (language) reparse.emplace(language, text);
        for (std::size_t at = 0; at < text.size(); ++at)
            if (text[at] == '\n') line_bytes.push_back(at + 1);
    }
};

// The answer taken into what is held: applied over it when it is what changed since, else whole.
void take_answer(Typed& typed) {
    const auto answer = nlohmann::json::parse(typed.answer);
    auto data = answer["data"].get<std::vector<std::uint32_t>>();
    if (answer.contains("baseVersion")) {
        if (answer["baseVersion"] != typed.held_version)
            throw std::runtime_error("an answer since another version");
        typed.held = testing::applied_delta(typed.held, typed.since_held,
                                            answer["ranges"].get<std::vector<std::uint32_t>>(), data);
    } else {
        typed.held = std::move(data);
    }
    typed.held_version = answer["version"].get<std::uint32_t>();
    typed.since_held.clear();
}

// One space typed, then the colouring asked for (the whole of it with `whole`); the call's time.
double keystroke(bench::DocumentsApp& app, const std::filesystem::path& root, Typed& typed, std::mt19937& rng,
                 bool whole = false) {
    const auto line = bench::type_space(app, typed.doc, rng);
    const auto at = typed.doc.line_starts[line];
    typed.since_held.push_back({at, at, 1});
    if (typed.reparse)
        typed.reparses.push_back(
            typed.reparse->type_space(typed.line_bytes[line], static_cast<std::uint32_t>(line)));
    typed.text.insert(typed.line_bytes[line], 1, ' ');
    for (auto later = line + 1; later < typed.line_bytes.size(); ++later) ++typed.line_bytes[later];
    nlohmann::json args{{"threadId", "bench"}, {"root", root.string()}, {"path", typed.doc.name}};
    if (!whole && typed.held_version) args["baseVersion"] = *typed.held_version;
    const auto ms = bench::time_ms([&] { typed.answer = app.call("doc_highlights", args); });
    take_answer(typed);
    return ms;
}

// Whether the colouring held is the colouring of the copy's text afresh.
bool held_matches(editor::syntax::Highlighters& highlighters, const Typed& typed) {
    const auto fresh = editor::syntax::highlight_text(highlighters, "rust", typed.text);
    return fresh && typed.held_version == typed.doc.version && typed.held == fresh->data;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> only(argv + 1, argv + argc);
    bench::Scratch scratch;
    bench::DocumentsApp app(scratch.path());
    std::mt19937 rng(71);
    const auto* rust = editor::syntax::grammar_by_name("rust");
    editor::syntax::Highlighters highlighters;
    bool missed = false;
    std::printf("%-6s %-8s %10s %10s %12s %12s %10s %7s\n", "size", "load", "p50 ms", "p99 ms", "reparse p50",
                "scratch p50", "answer KB", "ratio");
    for (const auto& [label, bytes, rounds] :
         {std::tuple{"100KB", 100'000, 200}, std::tuple{"1MB", 1'000'000, 60},
          std::tuple{"5MB", 5'000'000, 20}}) {
        if (!only.empty() && std::ranges::find(only, label) == only.end()) continue;
        const auto text = rust_text(bytes);
        // The query pass and the painting alone, over a tree already parsed.
        const auto highlighter = highlighters.get("rust");
        const auto tree = editor::syntax::parse_whole_text(rust->language(), text);
        std::vector<double> paints;
        for (int i = 0; i < std::max(5, rounds / 4); ++i)
            paints.push_back(
                bench::time_ms([&] { editor::syntax::highlight_tree(*highlighter, **tree, text); }));
        // The same call on a document with no highlighter: the lookup and the hop to a worker.
        Typed plain(app, scratch.path(), std::string(label) + ".txt", text);
        std::vector<double> lookups;
        for (int i = 0; i < std::max(5, rounds / 4); ++i)
            lookups.push_back(keystroke(app, scratch.path(), plain, rng));
        std::printf("%-6s query and painting alone %.2f ms, a call without colouring %.2f ms\n", label,
                    bench::percentile(paints, 0.5), bench::percentile(lookups, 0.5));

        Typed first(app, scratch.path(), std::string(label) + "-a.rs", text, rust->language());
        Typed second(app, scratch.path(), std::string(label) + "-b.rs", text);
        keystroke(app, scratch.path(), first, rng);
        keystroke(app, scratch.path(), second, rng);
        double parse = 0, reparse = 0;
        enum class Phase { alone, busy, whole };
        for (const auto phase : {Phase::alone, Phase::busy, Phase::whole}) {
            const bool busy = phase == Phase::busy;
            std::atomic<bool> stop{false};
            std::jthread other;
            if (busy)
                other = std::jthread([&] {
                    std::mt19937 own(7);
                    while (!stop) keystroke(app, scratch.path(), second, own);
                });
            std::vector<double> calls;
            first.reparses.clear();
            for (int i = 0; i < rounds; ++i)
                calls.push_back(keystroke(app, scratch.path(), first, rng, phase == Phase::whole));
            if (!busy) reparse = bench::percentile(first.reparses, 0.5);
            stop = true;
            other = {};
            if (!busy) {
                // The bare parse takes the text the calls coloured: the same keystrokes.
                std::vector<double> parses;
                for (int i = 0; i < std::max(5, rounds / 4); ++i)
                    parses.push_back(bench::time_ms(
                        [&] { editor::syntax::parse_whole_text(rust->language(), first.text); }));
                parse = bench::percentile(parses, 0.5);
            }
            const double p50 = bench::percentile(calls, 0.5);
            std::printf("%-6s %-8s %10.2f %10.2f %12.2f %12.2f %10.1f %7.2f\n", label,
                        phase == Phase::alone  ? "alone"
                        : phase == Phase::busy ? "two docs"
                                               : "whole",
                        p50, bench::percentile(calls, 0.99), reparse, parse,
                        static_cast<double>(first.answer.size()) / 1024.0, p50 / reparse);
            if (phase != Phase::whole) missed = missed || p50 / reparse > 1.5;
        }
        for (const auto* typed : {&first, &second})
            if (!held_matches(highlighters, *typed)) {
                std::printf("%-6s %s: the colouring held is not the colouring of its text\n", label,
                            typed->doc.name.c_str());
                missed = true;
            }
    }
    return missed ? 1 : 0;
}
