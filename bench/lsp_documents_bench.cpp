// What the language servers cost the editor. First, 1,000 one-character doc_edits through the
// dispatcher into a 2 MB C document that Debian's clangd holds, beside the same edits into it with
// no language server started: the target is a 99th percentile at most 1.2 times the
// one without. Second, 200 documents opened at the bottom of a 20-level tree, each registered with
// the manager: the target is under 2 ms of the manager's own time per document.
// TARNWICK_BENCH_CLANGD_CPUS=14 taskset -c 12-13 ... keeps clangd off the editor's CPUs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/lsp_glue.h"
#include "code_languages/embedded.h"
#include "documents_app.h"
#include "measure.h"
#include "platform/process_lookup.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
using namespace std::chrono_literals;

constexpr int kEdits = 1'000;
constexpr int kOpens = 200;

// One open 2 MB document and the edits made into it.
struct EditedDocument {
    bench::DocumentsApp& documents;
    std::uint32_t id = 0;
    std::uint32_t version = 0;
    std::uint64_t length = 0;  // ASCII: bytes are UTF-16 units
    std::vector<double> calls;

    EditedDocument(bench::DocumentsApp& app, const std::filesystem::path& root, const std::string& name)
        : documents(app) {
        auto view = nlohmann::json::parse(
            documents.call("doc_open", {{"threadId", "bench"}, {"root", root.string()}, {"path", name}}));
        id = view["id"];
        version = view["version"];
        length = view["text"].get<std::string>().size();
        // Edits count once clangd (when it runs) has the document.
        for (int i = 0; i < 1200 && documents.state.lsp.manager(); ++i) {
            auto list = nlohmann::json::parse(documents.call("lsp_servers", {{"threadId", "bench"}}));
            if (!list.empty() && list[0]["status"] == "ready") break;
            std::this_thread::sleep_for(100ms);
        }
        // ...and takes its changes as edits: registered, and past the handshake.
        if (auto* manager = documents.state.lsp.manager()) {
            for (int i = 0; i < 1200 && manager->change_need(id) != editor::lsp::ChangeNeed::edits; ++i)
                std::this_thread::sleep_for(100ms);
            if (manager->change_need(id) != editor::lsp::ChangeNeed::edits)
                throw std::runtime_error("clangd never took the document");
        }
    }
    void edit(int count, std::mt19937& rng) {
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<std::uint32_t>(rng() % (length + 1));
            const nlohmann::json args = {{"doc", id},
                                         {"baseVersion", version},
                                         {"changes", {{{"from", at}, {"to", at}, {"insert", " "}}}}};
            std::string answer;
            calls.push_back(bench::time_ms([&] { answer = documents.call("doc_edit", args); }));
            version = std::stoul(answer);
            ++length;
        }
    }
};

// With TARNWICK_BENCH_CLANGD_CPUS (a CPU list, as taskset takes it), clangd runs on those CPUs
// only, apart from the editor's threads: what is left of the difference is then the editor's own.
void pin_clangd(const std::filesystem::path& bin) {
    const char* cpus = std::getenv("TARNWICK_BENCH_CLANGD_CPUS");
    if (!cpus || !*cpus) return;
    const auto real = platform::find_program_on_path("clangd");
    if (!real) throw std::runtime_error("no clangd on PATH");
    std::filesystem::create_directories(bin);
    bench::write(bin / "clangd",
                 "#!/bin/sh\nexec taskset -c " + std::string(cpus) + " " + real->string() + " \"$@\"\n");
    std::filesystem::permissions(bin / "clangd", std::filesystem::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    std::printf("clangd pinned to CPUs %s\n", cpus);
}

// Nanoseconds the thread has run, from the scheduler's own account; none once it is gone.
std::optional<std::uint64_t> run_time(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    std::uint64_t ns = 0;
    if (!(in >> ns)) return std::nullopt;
    return ns;
}

// Until the manager has handed over what it was given and clangd's main thread, which reads each
// message, has been idle for 50 ms: every turn starts on the same quiet machine.
void settle(editor::lsp::LspManager& manager, pid_t clangd) {
    manager.wait_for_documents();
    auto last = run_time(clangd, clangd);
    for (int quiet = 0, i = 0; quiet < 5 && i < 1000; ++i) {
        std::this_thread::sleep_for(10ms);
        auto now = run_time(clangd, clangd);
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

pid_t server_pid(editor::lsp::LspManager& manager) {
    for (const auto& server : manager.thread_servers("bench")) {
        std::lock_guard lock(server->mutex);
        if (server->pid) return *server->pid;
    }
    throw std::runtime_error("clangd has no process");
}

}  // namespace

int main() {
    bench::Scratch scratch;
    setenv("HOME", (scratch.path() / "home").c_str(), 1);
    setenv("QUORREL_HOME", (scratch.path() / "quorrel").c_str(), 1);
    pin_clangd(scratch.path() / "bin");
    const auto root = scratch.path() / "work";
    std::filesystem::create_directories(root);
    bench::write(root / "compile_flags.txt", "-xc\n");
    // Functions of their own names: copies of one definition would keep clangd parsing redefinitions
    // for minutes, a file no user has.
    std::string code;
    for (int i = 0; code.size() < 2'000'000; ++i)
        code += "int f" + std::to_string(i) + "(int x) { return x * 2 + 1; }\n";
    bench::write(root / "big.c", code);
    auto p99 = [](const std::vector<double>& s) { return s[s.size() * 99 / 100]; };
    std::mt19937 rng(59);
    // The two take turns, 100 edits at a time, so the machine's other work falls on both alike,
    // and each turn begins once clangd has read what the last one sent.
    bench::DocumentsApp plain(root);
    bench::DocumentsApp served(root);
    app::start_language_servers(served.app);
    EditedDocument without(plain, root, "big.c");
    EditedDocument with(served, root, "big.c");
    auto& editing = *served.state.lsp.manager();
    const pid_t clangd = server_pid(editing);
    for (int round = 0; round < kEdits / 100; ++round) {
        settle(editing, clangd);
        without.edit(100, rng);
        settle(editing, clangd);
        with.edit(100, rng);
    }
    // Each turn's first edit follows a quiet pause, and with ten turns the p99 lies where those ten
    // do: shown apart from the other edits, so a change can be read against each.
    auto first_and_rest = [&p99](const std::vector<double>& calls) {
        std::vector<double> first, rest;
        for (std::size_t i = 0; i < calls.size(); ++i) (i % 100 == 0 ? first : rest).push_back(calls[i]);
        std::ranges::sort(first);
        std::ranges::sort(rest);
        return std::pair(first[first.size() / 2], p99(rest));
    };
    const auto [first_with, rest_with] = first_and_rest(with.calls);
    const auto [first_alone, rest_alone] = first_and_rest(without.calls);
    auto with_server = std::move(with.calls);
    auto alone = std::move(without.calls);
    std::ranges::sort(with_server);
    std::ranges::sort(alone);
    std::printf("%d one-character edits into a 2 MB C document\n", kEdits);
    std::printf("clangd attached  median %7.3f ms  p99 %7.3f ms\n", with_server[with_server.size() / 2],
                p99(with_server));
    std::printf("no server        median %7.3f ms  p99 %7.3f ms\n", alone[alone.size() / 2], p99(alone));
    std::printf("p99 ratio %.2f (target at most 1.20)\n", p99(with_server) / p99(alone));
    std::printf("first edit of a turn  median %7.3f ms with clangd, %7.3f ms without\n", first_with,
                first_alone);
    std::printf("the other edits       p99    %7.3f ms with clangd, %7.3f ms without\n", rest_with,
                rest_alone);
    // What the document observer itself adds to an edit: the look-up and the hand-over to the
    // manager's worker (clangd's own work on every change runs beside it, on the same machine).
    std::vector<double> observer;
    auto* observed = served.state.lsp.manager();
    for (int i = 0; i < kEdits; ++i) {
        observer.push_back(bench::time_ms([&] {
            if (observed->change_need(with.id) == editor::lsp::ChangeNeed::nothing)
                throw std::runtime_error("untracked");
            observed->document_changed(with.id, ++with.version, {{0, 0, 0, 0, " "}}, std::nullopt);
        }));
    }
    std::ranges::sort(observer);
    std::printf("the observer's part of an edit  median %7.4f ms  p99 %7.4f ms\n",
                observer[observer.size() / 2], p99(observer));
    served.state.lsp.stop_servers();

    // The tree: 20 folders deep, the documents at the bottom, clangd's markers nowhere but the top.
    auto deep = root / "tree";
    for (int i = 0; i < 20; ++i) deep /= "level" + std::to_string(i);
    std::filesystem::create_directories(deep);
    auto registry = editor::languages::builtin_language_configs();
    if (!registry) return 1;
    editor::lsp::LspManagerOptions options;
    if (const char* path = std::getenv("PATH")) options.paths.path_value = path;
    options.languages = std::shared_ptr<const editor::languages::LanguageRegistry>(std::move(*registry));
    options.editor.thread_roots = [&root](const std::string&) { return std::vector{root}; };
    editor::lsp::LspManager manager(std::move(options));
    std::vector<double> opens;
    for (int i = 0; i < kOpens; ++i) {
        editor::lsp::DocumentInfo info{static_cast<editor::lsp::DocId>(900000 + i),
                                       deep / ("file" + std::to_string(i) + ".c"),
                                       "int f" + std::to_string(i) + "(void) { return 0; }\n",
                                       1,
                                       "c",
                                       false,
                                       std::nullopt};
        opens.push_back(bench::time_ms([&] {
            if (!manager.register_document("bench", root, info)) throw std::runtime_error("not registered");
        }));
    }
    std::ranges::sort(opens);
    double total = 0;
    for (double o : opens) total += o;
    std::printf("%d opens 20 levels deep  mean %.3f ms  median %.3f ms  max %.3f ms (target under 2 ms)\n",
                kOpens, total / kOpens, opens[opens.size() / 2], opens.back());
    manager.stop_all_and_wait();
    return 0;
}
