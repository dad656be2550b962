// Formatting and Inspect Code with Debian's clangd. First, `lsp_format` of a 10,000-line C file
// through the dispatcher beside `clang-format` on the same text (the target: at most 1.5 times
// clang-format), for a file with one function in twenty untidy and for one where every line is:
// clangd 14 itself takes seconds to work out the 44,000 edits of the second, so beside each ratio the
// time its own answer took and the time ours took to turn the edits into changes are printed. Second,
// `inspect_code` over a folder of 500 small C files, one of five with an error: the files per second in
// the closing note.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/lsp_glue.h"
#include "documents_app.h"
#include "editor/format/server.h"
#include "editor/lsp/uri.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
using nlohmann::json;

constexpr int kLines = 10'000;
constexpr int kFiles = 500;
constexpr int kRounds = 5;

// Functions up to 10,000 lines; every `untidy_every`-th spaced and braced the way clang-format
// rewrites, the others as it leaves them.
std::string c_file(int untidy_every) {
    std::string text;
    int lines = 0;
    for (int i = 0; lines < kLines; ++i) {
        const auto n = std::to_string(i);
        if (i % untidy_every == 0) {
            text += "int  f" + n + "( int a,int b ){\n  int c=a+b ;\n      if(c>" + n +
                    "){return c*2 ;}\n  return c-" + n + ";\n}\n";
            lines += 5;
        } else {
            text += "int f" + n + "(int a, int b) {\n  int c = a + b;\n  if (c > " + n +
                    ") {\n    return c * 2;\n  }\n  return c - " + n + ";\n}\n";
            lines += 7;
        }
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
    bool met = true;
    for (const int untidy_every : {20, 1}) {
        const auto text = c_file(untidy_every);
        const auto name = "f" + std::to_string(untidy_every) + ".c";
        auto doc = bench::open_document(documents, root, name, text);
        wait_for([&] { return editor::format::a_server_formats(*manager, "bench", doc.id); }, "clangd");
        const json args = {{"threadId", "bench"}, {"root", root.string()}, {"doc", doc.id}};
        documents.call("lsp_format", args);  // clangd parses the file once before it answers
        std::size_t changes = 0;
        std::vector<double> ours, theirs, answers, conversions;
        const auto servers = editor::format::document_formatting_servers(*manager, "bench", doc.id);
        const auto connection = editor::lsp::server_live_connection(*servers.at(0).server);
        const auto buffer = editor::text::TextBuffer::from_text(text);
        const json params = {{"textDocument", {{"uri", editor::lsp::path_to_file_uri(root / name)}}},
                             {"options", {{"tabSize", 4}, {"insertSpaces", true}}}};
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(bench::time_ms(
                [&] { changes = json::parse(documents.call("lsp_format", args))["changes"].size(); }));
            theirs.push_back(bench::time_ms([&] {
                auto run =
                    platform::run_and_capture({.argv = {"clang-format", "--assume-filename=" + name}}, text);
                if (!run || run->status.as_code() != 0) throw std::runtime_error("clang-format failed");
            }));
            editor::lsp::RpcOutcome answer;
            answers.push_back(bench::time_ms([&] {
                answer = editor::lsp::block_on_lsp_runtime<editor::lsp::RpcOutcome>(
                    manager->executor(),
                    [&]() -> asio::awaitable<editor::lsp::RpcOutcome> {
                        co_return co_await editor::lsp::send_request(connection, "textDocument/formatting",
                                                                     params, std::chrono::seconds(60));
                    },
                    std::unexpected(editor::lsp::closed_error()));
            }));
            if (!answer) throw std::runtime_error("clangd did not answer");
            conversions.push_back(
                bench::time_ms([&] { (void)editor::format::changes_from_edits(*answer, buffer, 1); }));
        }
        documents.call("doc_close", {{"doc", doc.id}});
        const double format_ms = bench::median_ms(ours), clang_format_ms = bench::median_ms(theirs);
        std::printf(
            "lsp_format of %d lines, one function in %d untidy (%zu changes) median %8.1f ms  clang-format "
            "median %8.1f ms  ratio %.3f  (clangd's answer %8.1f ms, edits into changes %6.1f ms)\n",
            kLines, untidy_every, changes, format_ms, clang_format_ms, format_ms / clang_format_ms,
            bench::median_ms(answers), bench::median_ms(conversions));
        if (untidy_every == 20) met = format_ms <= 1.5 * clang_format_ms;
    }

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
    return met ? 0 : 1;
}
