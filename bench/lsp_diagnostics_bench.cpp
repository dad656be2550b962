// Diagnostics and positions as the language-server layer takes them. First, a burst of 2,000
// published files of 20 diagnostics each through a connection's handler into the store and out as
// events: the intake time and the event rate. Second, one file with 10,000 pushed and 10,000 pulled
// diagnostics, half of them alike: the merge must take under 20 ms. Third, 1,000 edits into a 5 MB
// one-line document held by a stand-in server that counts in UTF-8, beside the same edits to one
// that counts in UTF-16: the client's time per edit at most 1.2 times the UTF-16 one.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/lsp/handlers.h"
#include "editor/lsp/manager.h"
#include "editor/lsp/uri.h"
#include "measure.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::editor::lsp;
using nlohmann::json;

constexpr int kFiles = 2'000;
constexpr int kPerFile = 20;
constexpr int kMerged = 10'000;
constexpr int kEdits = 1'000;

json diagnostic(int line, int column, const std::string& message) {
    return {{"range",
             {{"start", {{"line", line}, {"character", column}}},
              {"end", {{"line", line}, {"character", column + 4}}}}},
            {"severity", 1 + line % 4},
            {"code", line},
            {"source", "bench"},
            {"message", message}};
}

// A server of our own that answers the handshake with `encoding` and takes every other message
// without a word.
const char* kStandin = R"(import json, sys
encoding = sys.argv[1]
inp, out = sys.stdin.buffer, sys.stdout.buffer
while True:
    length = None
    while True:
        line = inp.readline()
        if not line:
            sys.exit(0)
        line = line.strip()
        if not line:
            break
        name, _, value = line.partition(b":")
        if name.lower() == b"content-length":
            length = int(value)
    message = json.loads(inp.read(length))
    if "id" in message and message.get("method") in ("initialize", "shutdown"):
        result = {"capabilities": {"textDocumentSync": 2, "positionEncoding": encoding}} if message["method"] == "initialize" else None
        body = json.dumps({"jsonrpc": "2.0", "id": message["id"], "result": result}).encode()
        out.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        out.flush()
    if message.get("method") == "exit":
        sys.exit(0)
)";

// A manager whose one document, a 5 MB line, is held by the stand-in counting in `encoding`.
class EditedLine {
public:
    EditedLine(const std::filesystem::path& folder, const std::string& encoding, const std::string& text)
        : manager_(options(folder, encoding)) {
        docs_[77] = DocumentInfo{77, folder / "one.bl", text, 1, "bl", false, std::nullopt};
        if (!manager_.register_document("bench", folder, docs_[77]))
            throw std::runtime_error("not registered");
        for (int i = 0; i < 600; ++i) {
            auto list = manager_.servers_of_thread("bench");
            if (list && !list->empty() && (*list)[0]["status"] == "ready") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        manager_.wait_for_documents();
        for (unsigned char c : text) length_ += (c & 0xC0) != 0x80;
    }
    ~EditedLine() { manager_.stop_all_and_wait(); }
    // Edits at random places, each timed from the change to its notification on the server's
    // queue, translated.
    void edit(int count, std::mt19937& rng) {
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<std::uint32_t>(rng() % (length_ + 1));
            times.push_back(bench::time_ms([&] {
                manager_.document_changed(77, ++version_, {{0, at, 0, at, "x"}}, std::nullopt);
                manager_.wait_for_documents();
            }));
            ++length_;
        }
    }
    std::vector<double> times;

private:
    LspManagerOptions options(const std::filesystem::path& folder, const std::string& encoding) {
        const auto script = folder / "standin.py";
        bench::write(script, kStandin);
        editor::languages::LanguageConfig language;
        language.id = "bl";
        language.extensions = {"bl"};
        editor::languages::LanguageServerConfig entry;
        entry.name = "bench-" + encoding;
        entry.command = "python3";
        entry.args = {script.string(), encoding};
        language.language_servers.push_back(entry);
        LspManagerOptions out;
        if (const char* path = std::getenv("PATH")) out.paths.path_value = path;
        out.languages = std::make_shared<editor::languages::LanguageRegistry>(std::vector{language});
        out.editor.thread_roots = [folder](const std::string&) { return std::vector{folder}; };
        out.editor.document = [this](DocId id) -> std::optional<DocumentInfo> { return docs_.at(id); };
        return out;
    }
    std::map<DocId, DocumentInfo> docs_;
    LspManager manager_;
    std::uint64_t length_ = 0;  // UTF-16 units of the line
    std::uint32_t version_ = 1;
};

}  // namespace

int main() {
    bench::Scratch scratch;
    auto p99 = [](std::vector<double> s) {
        std::ranges::sort(s);
        return s[s.size() * 99 / 100];
    };
    auto median = [](std::vector<double> s) {
        std::ranges::sort(s);
        return s[s.size() / 2];
    };

    // The burst.
    auto events = std::make_shared<ManagerEvents>();
    std::atomic<std::size_t> sent{0};
    events->sink = [&sent](std::string_view, std::string_view) -> std::expected<void, std::string> {
        sent.fetch_add(1, std::memory_order_relaxed);
        return {};
    };
    auto server =
        std::make_shared<LanguageServer>(ServerKey{"bench", "/bench", "bench"}, 1, LanguageServerConfig{});
    server->generation = 1;
    ServerHandler handler(events, server, 1);
    std::vector<json> burst;
    burst.reserve(kFiles);
    for (int f = 0; f < kFiles; ++f) {
        json items = json::array();
        for (int d = 0; d < kPerFile; ++d)
            items.push_back(diagnostic(d * 3, d, "unused variable 'v" + std::to_string(d) + "'"));
        burst.push_back({{"uri", path_to_file_uri("/bench/src/file" + std::to_string(f) + ".c")},
                         {"diagnostics", items}});
    }
    const double intake = bench::time_ms([&] {
        for (auto& params : burst)
            handler.on_notification("textDocument/publishDiagnostics", std::move(params));
    });
    std::printf("%d files x %d diagnostics published in a burst: %.1f ms, %.0f events/s\n", kFiles, kPerFile,
                intake, static_cast<double>(sent.load()) / (intake / 1000.0));

    // The merge.
    std::vector<StoredDiagnostic> pushed, pulled;
    for (int i = 0; i < kMerged; ++i) {
        pushed.push_back(*read_protocol_diagnostic(diagnostic(i, 0, "pushed " + std::to_string(i))));
        // Every other pulled one is a pushed one again.
        const bool alike = i % 2 == 0;
        pulled.push_back(*read_protocol_diagnostic(
            diagnostic(alike ? i : kMerged + i, 0, (alike ? "pushed " : "pulled ") + std::to_string(i))));
    }
    std::size_t combined = 0;
    const double merge = bench::time_ms([&] { combined = combine_diagnostics(pushed, pulled).size(); });
    std::printf("%d pushed + %d pulled merged into %zu: %.2f ms (target under 20 ms)\n", kMerged, kMerged,
                combined, merge);
    // And as the store takes a pull: the list replaced, the merge, the event's list.
    DiagnosticsStore store;
    store.store("bench", "/bench/big.c", 1, "lsp:bench", pushed, false);
    const double stored =
        bench::time_ms([&] { store.store("bench", "/bench/big.c", 1, "lsp:bench", pulled, true); });
    std::printf("the same pull stored: %.2f ms\n", stored);

    // The edits: the line is mostly ASCII with an é every 100 characters.
    std::string line = bench::repeated_to(std::string(99, 'a') + "\xC3\xA9", 5'000'000);
    std::mt19937 rng(61);
    std::filesystem::create_directories(scratch.path() / "utf8");
    std::filesystem::create_directories(scratch.path() / "utf16");
    std::vector<double> utf16_times, utf8_times;
    {
        EditedLine utf16(scratch.path() / "utf16", "utf-16", line);
        EditedLine utf8(scratch.path() / "utf8", "utf-8", line);
        // The two take turns, 100 edits at a time, so the machine's other work falls on both alike.
        for (int round = 0; round < kEdits / 100; ++round) {
            utf16.edit(100, rng);
            utf8.edit(100, rng);
        }
        utf16_times = utf16.times;
        utf8_times = utf8.times;
    }
    std::printf("%d edits into a 5 MB one-line document\n", kEdits);
    std::printf("UTF-16 server  median %.4f ms  p99 %.4f ms\n", median(utf16_times), p99(utf16_times));
    std::printf("UTF-8 server   median %.4f ms  p99 %.4f ms\n", median(utf8_times), p99(utf8_times));
    std::printf("median ratio %.2f (target at most 1.20)\n", median(utf8_times) / median(utf16_times));
    return 0;
}
