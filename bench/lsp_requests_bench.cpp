// The language features' own cost. First, a stand-in server answers a completion of 5,000 items
// (about 3 MB): the command's time to the answer's JSON text beside the bare request on the same
// connection; what the feature adds must stay under 20 ms. Second, 50,000 location values, a fifth
// of them repeats, de-duplicated: under 100 ms. Exits 1 when a target is missed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/wire.h"
#include "editor/lsp/manager.h"
#include "editor/lsp/requests/assist.h"
#include "editor/lsp/requests/requests.h"
#include "measure.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::editor::lsp;
using nlohmann::json;

constexpr int kItems = 5'000;
// Counts the samples kept, not the requests made: the loop below runs 33 rounds and drops the
// first three.
constexpr int kRounds = 30;
constexpr int kLocations = 50'000;

// Answers the handshake, and every completion with the prepared list read from a file.
const char* kStandin = R"(import json, sys
answer = open(sys.argv[1], "rb").read()
inp, out = sys.stdin.buffer, sys.stdout.buffer
def send(body):
    out.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    out.flush()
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
    method = message.get("method")
    if "id" not in message or method is None:
        if method == "exit":
            sys.exit(0)
        continue
    if method == "initialize":
        send(json.dumps({"jsonrpc": "2.0", "id": message["id"], "result": {"capabilities": {"completionProvider": {}}}}).encode())
    elif method == "textDocument/completion":
        send(b'{"jsonrpc":"2.0","id":' + str(message["id"]).encode() + b',"result":' + answer + b'}')
    else:
        send(json.dumps({"jsonrpc": "2.0", "id": message["id"], "result": None}).encode())
)";

std::string completion_answer() {
    json items = json::array();
    // Counting from 100000 keeps each sortText six digits long, so text order is numeric order:
    // item 9 gets 100009 and item 10 gets 100010, where a bare 9 would sort after 10.
    for (int i = 0; i < kItems; ++i)
        items.push_back({{"label", "member_" + std::to_string(i)},
                         {"kind", 5},
                         {"detail", "int member_" + std::to_string(i) + " // " + std::string(420, 'd')},
                         {"sortText", std::to_string(100000 + i)},
                         {"insertText", "member_" + std::to_string(i)}});
    return json{{"isIncomplete", false},
                {"itemDefaults", {{"insertTextFormat", 1}, {"data", {{"k", 1}}}}},
                {"items", items}}
        .dump();
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const auto folder = scratch.path();
    bench::write(folder / "standin.py", kStandin);
    const std::string answer = completion_answer();
    bench::write(folder / "answer.json", answer);

    editor::languages::LanguageConfig language;
    language.id = "bl";
    language.extensions = {"bl"};
    editor::languages::LanguageServerConfig entry;
    entry.name = "bench";
    entry.command = "python3";
    // The order matters: python3 takes the first argument as its script, and the script finds the
    // answer's path in sys.argv[1].
    entry.args = {(folder / "standin.py").string(), (folder / "answer.json").string()};
    language.language_servers.push_back(entry);
    std::map<DocId, DocumentInfo> docs;
    docs[5] = DocumentInfo{5, folder / "a.bl", "x.\n", 1, "bl", false, std::nullopt};
    LspManagerOptions options;
    // getenv gives null for an unset variable, and a string must not be assigned from null.
    if (const char* path = std::getenv("PATH")) options.paths.path_value = path;
    options.languages = std::make_shared<editor::languages::LanguageRegistry>(std::vector{language});
    options.editor.thread_roots = [folder](const std::string&) { return std::vector{folder}; };
    // Holds docs by reference, so the map has to outlive the manager: it is declared outside the
    // block that the manager lives in. An id that is not in the map makes at() throw.
    options.editor.document = [&docs](DocId id) -> std::optional<DocumentInfo> { return docs.at(id); };
    std::vector<double> feature, bare, writing;
    bool missed = false;
    {
        LspManager manager(std::move(options));
        if (!manager.register_document("bench", folder, docs[5])) return 1;
        std::optional<DocumentServers> found;
        // Polls for up to a minute, 600 times 100 ms, until the document has a server handle to
        // send to.
        for (int i = 0; i < 600; ++i) {
            auto servers = document_servers(manager, 5);
            if (servers && !servers->handles.empty()) {
                found = std::move(*servers);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!found) {
            std::fprintf(stderr, "the stand-in did not start\n");
            return 1;
        }
        // Index 0 exists here, because found is set only from a non-empty list of handles.
        const auto connection = found->handles[0].connection;
        // Built once ahead of the rounds, so making the parameters is not charged to the bare
        // request.
        const json params = text_document_position(folder / "a.bl", {0, 2});
        std::size_t text_bytes = 0;
        for (int round = 0; round < kRounds + 3; ++round) {
            double written = 0;
            const double with_feature = bench::time_ms([&] {
                // completion_text's two steps, the writing timed on its own.
                auto answers = completion_answers(manager, 5, {0, 2}, ".");
                // This span lies inside with_feature, so the writing time is a share of the
                // command's time and must not be added to it. Freeing the text at the end of the
                // lambda is timed too.
                written = bench::time_ms([&] {
                    std::string text;
                    append_completion_json(text, *answers);
                    text_bytes = text.size();
                });
            });
            // Runs right after the command in the same round and over the same connection, so the
            // server's work and the transfer of the reply weigh on both figures.
            const double request = bench::time_ms([&] {
                ignore_failure(run_request(manager, std::nullopt, connection, "textDocument/completion",
                                           params, kInteractiveTimeOut),
                               "only the time of the answer is measured");
            });
            if (round < 3) continue;  // warm
            feature.push_back(with_feature);
            bare.push_back(request);
            writing.push_back(written);
        }
        manager.stop_all_and_wait();
        const double f = bench::median_ms(feature), b = bench::median_ms(bare);
        // Each round's own difference: the two requests of a round see the same machine.
        std::vector<double> paired;
        // The median of the differences is not the difference of the medians. With 10, 30, 20 ms
        // against 5, 28, 12 ms the differences are 5, 2 and 8, median 5, while the medians 20 and
        // 12 lie 8 apart. Index i is the same round in both lists, as they are filled together.
        for (std::size_t i = 0; i < feature.size(); ++i) paired.push_back(feature[i] - bare[i]);
        std::printf(
            "completion of %d items (%zu bytes from the server, %zu bytes answered): "
            "command p50 %.2f ms, bare request p50 %.2f ms, overhead p50 %.2f ms paired by round "
            "(target under 20 ms), of which writing the answer %.2f ms\n",
            kItems, answer.size(), text_bytes, f, b, bench::median_ms(paired), bench::median_ms(writing));
        // Exactly 20 ms counts as missed. The verdict is only kept here, so the second measurement
        // still runs and prints.
        missed = bench::median_ms(paired) >= 20.0;
    }

    std::vector<json> locations;
    locations.reserve(kLocations);
    for (int i = 0; i < kLocations; ++i) {
        const int n = i % 5 == 4 ? i / 2 : i;  // every fifth repeats an earlier one
        locations.push_back({{"uri", "file:///src/file" + std::to_string(n % 997) + ".cpp"},
                             {"range",
                              {{"start", {{"line", n}, {"character", n % 80}}},
                               {"end", {{"line", n}, {"character", n % 80 + 6}}}}}});
    }
    // Rounds on fresh copies: the first large allocation after the list's making also pays for
    // the allocator's tidying of what that making freed.
    std::size_t kept = 0;
    std::vector<double> dedup;
    for (int round = 0; round < 5; ++round) {
        auto values = locations;
        // The call shrinks the list in place, so a list used twice would have no repeats left in
        // its second round. The copy is made before the clock starts and freed after it stops.
        dedup.push_back(bench::time_ms([&] {
            drop_repeated_json_values(values);
            kept = values.size();
        }));
    }
    std::printf(
        "%d location values de-duplicated to %zu: p50 %.1f ms, slowest %.1f ms (target under 100 ms)\n",
        kLocations, kept, bench::median_ms(dedup), *std::ranges::max_element(dedup));
    // Judged by the median of the five rounds; the slowest is printed but does not decide the exit
    // code.
    missed = missed || bench::median_ms(dedup) >= 100.0;
    return missed ? 1 : 0;
}
