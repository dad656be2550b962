// Formatting and Inspect Code with Debian's clangd. First, `lsp_format` of a 10,000-line C file
// through the dispatcher beside `clang-format` on the same text (the target: at most 1.5 times
// clang-format). Second, `inspect_code` over a folder of 500 small C files, one of five with an
// error: the files per second in the closing note.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/lsp_glue.h"
#include "documents_app.h"
#include "editor/format/server.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
using nlohmann::json;

constexpr int kLines = 10'000;
constexpr int kFiles = 500;
constexpr int kRounds = 5;

// Functions of five lines each, spaced and braced the way clang-format rewrites.
std::string untidy_c() {
    std::string text;
    for (int i = 0; text.size() < 1 || i * 5 < kLines; ++i) {
        const auto n = std::to_string(i);
        text += "int  f" + n + "( int a,int b ){\n";
        text += "  int c=a+b ;\n";
        text += "      if(c>" + n + "){return c*2 ;}\n";
        text += "  return c-" + n + ";\n";
        text += "}\n";
    }
    return text;
}

template <class Done>
void wait_for(Done done, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(std::string("timed out: ") + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main() {
    bench::Scratch scratch;
    setenv("HOME", (scratch.path() / "home").c_str(), 1);
    setenv("QUORREL_HOME", (scratch.path() / "quorrel").c_str(), 1);
    const auto root = scratch.path() / "repo";
    std::filesystem::create_directories(root / "src");
    bench::DocumentsApp documents(root);
    app::start_language_servers(documents.app);
    auto* manager = documents.state.lsp.manager();
    if (!manager) throw std::runtime_error("the language servers did not start");

    // lsp_format beside clang-format.
    const auto text = untidy_c();
    auto doc = bench::open_document(documents, root, "big.c", text);
    wait_for([&] { return editor::format::a_server_formats(*manager, "bench", doc.id); }, "clangd");
    const json args = {{"threadId", "bench"}, {"root", root.string()}, {"doc", doc.id}};
    std::size_t changes = 0;
    documents.call("lsp_format", args);  // clangd parses the file once before it answers
    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(bench::time_ms(
            [&] { changes = json::parse(documents.call("lsp_format", args))["changes"].size(); }));
        theirs.push_back(bench::time_ms([&] {
            auto run = platform::run_and_capture({.argv = {"clang-format", "--assume-filename=big.c"}}, text);
            if (!run || run->status.as_code() != 0) throw std::runtime_error("clang-format failed");
        }));
    }
    documents.call("doc_close", {{"doc", doc.id}});
    const double format_ms = bench::median_ms(ours), clang_format_ms = bench::median_ms(theirs);
    std::printf(
        "lsp_format of %d lines (%zu changes) median %8.1f ms  clang-format median %8.1f ms  ratio %.3f\n",
        kLines, changes, format_ms, clang_format_ms, format_ms / clang_format_ms);

    // inspect_code over 500 files.
    for (int i = 0; i < kFiles; ++i) {
        const auto n = std::to_string(i);
        bench::write(root / "src" / ("f" + n + ".c"),
                     i % 5 == 0 ? "int g" + n + "(void) { return missing_" + n + "; }\n"
                                : "int g" + n + "(int a) { return a + " + n + "; }\n");
    }
    const double inspect_ms = bench::time_ms([&] {
        documents.call("inspect_code",
                       {{"threadId", "bench"},
                        {"request", 9001},
                        {"scope", {{"kind", "folder"}, {"root", root.string()}, {"path", "src"}}},
                        {"onEvent", {{"__channel", 1}}}});
    });
    std::printf("inspect_code of %d C files with clangd: %8.1f ms, %.1f files per second\n", kFiles,
                inspect_ms, kFiles * 1000.0 / inspect_ms);
    documents.state.lsp.stop_servers();
    return 0;
}
