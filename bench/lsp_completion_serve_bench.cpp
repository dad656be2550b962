// lsp_completion end to end: a real `tarnwick --serve` whose thread holds a small C++ project, the
// document opened through doc_open and its completion after "p." asked over loopback HTTP; beside
// it, the same request sent to a clangd of the bench's own over its pipes. Target: the command's
// p50 at most 1.3 times clangd's plus 5 ms. The two take turns so both see the same machine.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/lsp/uri.h"
#include "loopback_client.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Sets up one small project, has both servers answer completions for it, then times them in
// alternation. The order matters: the project and the thread file are written before tarnwick
// starts, the document is opened before it is asked about, and both servers answer untimed
// requests before the rounds. PipeClient holds the protocol state for clangd, while calls to
// tarnwick go through the shared loopback client. The verdict is printed and does not change the
// exit status.
constexpr int kRounds = 200;
const std::string kMain =
    "struct Point { int x; int y; int z; };\n"
    "int main() {\n"
    "    Point p{1, 2, 3};\n"
    "    p.x = 4;\n"
    "    return p.y;\n"
    "}\n";

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is flushed before a
    // server is started to read it.
    std::ofstream(file, std::ios::binary) << text;
}

// A client of clangd's own over its pipes: frames out, frames in, notifications passed over.
class PipeClient {
public:
    explicit PipeClient(const fs::path& root) {
        // Standard error goes to null because nothing here reads it. Background indexing is off,
        // so that work does not run beside the timed requests.
        auto spawned = platform::spawn_process({.argv = {"clangd", "--background-index=false"},
                                                .cwd = root,
                                                .in = platform::Stdio::pipe,
                                                .out = platform::Stdio::pipe,
                                                .err = platform::Stdio::null});
        if (!spawned) {
            std::fprintf(stderr, "clangd did not start\n");
            std::exit(1);
        }
        child_.emplace(std::move(*spawned));
    }
    ~PipeClient() {
        // The kill comes first: clangd is still running and is sent no shutdown request, so
        // waiting alone could block.
        child_->kill_group();
        (void)child_->wait();
    }

    // Sends one request and reads until its answer comes, so one request is open at a time. An
    // answer without a result, such as an error, comes back as null.
    json request(const std::string& method, json params) {
        const std::int64_t id = ++next_;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        for (;;) {
            json message = receive();
            // The server numbers its own requests, and such an id may equal ours; the absence of a
            // method is what marks a message as an answer.
            if (message.contains("id") && message["id"] == id && !message.contains("method"))
                return message.value("result", json(nullptr));
            // Answered with null so that the server is not left waiting for a reply while we wait
            // for ours.
            if (message.contains("id") && message.contains("method"))  // a request of the server's
                send({{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", nullptr}});
        }
    }
    void notify(const std::string& method, json params) {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }

private:
    void send(const json& message) {
        const std::string body = message.dump();
        // The length counts the bytes of the dumped body, not its characters, as the protocol's
        // framing asks.
        const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // A pipe may take only part of a frame, so the loop goes on from the first byte not yet
        // written.
        for (std::size_t at = 0; at < frame.size();) {
            const ssize_t n = ::write(child_->stdin_pipe().get(), frame.data() + at, frame.size() - at);
            if (n <= 0) std::exit(1);
            at += static_cast<std::size_t>(n);
        }
    }
    // Returns one whole message and keeps what was read beyond it in buffer_ for the next call.
    // Until a header and its full body are there, it reads more.
    json receive() {
        for (;;) {
            const auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto at = buffer_.find("Content-Length: ");
                // The header's name, colon and space take 16 characters. With "Content-Length: 52"
                // at the start, end is 18, the digits are the 2 characters from 16, and the frame
                // is 18 + 4 + 52 = 74 bytes long.
                const std::size_t length = std::stoul(buffer_.substr(at + 16, end - at - 16));
                if (buffer_.size() >= end + 4 + length) {
                    json message = json::parse(buffer_.substr(end + 4, length));
                    buffer_.erase(0, end + 4 + length);
                    return message;
                }
            }
            char chunk[65536];
            const ssize_t n = ::read(child_->stdout_pipe().get(), chunk, sizeof chunk);
            if (n <= 0) std::exit(1);
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    std::optional<platform::Process> child_;
    std::string buffer_;
    std::int64_t next_ = 0;
};

// Uses the steady clock, so a change of the system's time cannot bend a figure. What f returns is
// dropped.
double time_ms(auto&& f) {
    const auto started = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::canonical("/proc/self/exe");
    // The default is found from the bench's own place: a bench at build/bench/x looks for
    // build/programs/tarnwick.
    fs::path tarnwick = self.parent_path().parent_path() / "programs" / "tarnwick";
    // Arguments are read as pairs of flag and value; the bound i + 1 < argc makes sure that the
    // value exists.
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string_view(argv[i]) == "--tarnwick") tarnwick = argv[i + 1];

    bench::Scratch scratch;
    const fs::path home = scratch.path() / "home", quorrel = home / ".quorrel",
                   root = scratch.path() / "root";
    write_text(root / "main.cpp", kMain);
    // Gives the file its compile command, so a clangd that looks in this root parses it as C++17.
    write_text(root / "compile_commands.json",
               json::array({{{"directory", root.string()},
                             {"file", (root / "main.cpp").string()},
                             {"arguments", {"c++", "-std=c++17", "-c", (root / "main.cpp").string()}}}})
                   .dump());
    // The id t1 is what doc_open names below, and the root given there is this worktree.
    write_text(
        quorrel / "threads" / "t1.json",
        R"({"id": "t1", "name": "bench", "agentProfileId": "claude", "createdAt": "2026-01-01T00:00:00Z",
                   "roots": [{"repo": ")" +
            root.string() + R"(", "worktree": ")" + root.string() + R"(", "role": "governed"}]})");

    // Port 0 lets the system choose a free port, which is then read from the serve line. The home
    // folders point into the scratch folder to keep the user's own out of the run.
    auto process = platform::spawn_process({.argv = {tarnwick.string(), "--serve", "--port", "0"},
                                            .env = {.set = {{"HOME", home.string()},
                                                            {"QUORREL_HOME", quorrel.string()},
                                                            {"XDG_CACHE_HOME", (home / "cache").string()}}},
                                            .out = platform::Stdio::pipe,
                                            .err = platform::Stdio::null});
    if (!process) {
        std::fprintf(stderr, "%s did not start\n", tarnwick.c_str());
        return 1;
    }
    const auto address = bench::read_serve_line(process->stdout_pipe().get());
    // Opens a new connection for each call, so the timed figure includes the connect as well as
    // writing and parsing the JSON.
    auto invoke = [&](const json& body) {
        return json::parse(bench::invoke(address.port, address.token, body.dump()));
    };
    const json opened =
        invoke({{"cmd", "doc_open"},
                {"label", "main"},
                {"args", {{"threadId", "t1"}, {"root", root.string()}, {"path", "main.cpp"}}}});
    const json ask = {
        {"cmd", "lsp_completion"},
        {"label", "main"},
        {"args", {{"doc", opened["id"]}, {"pos", {{"line", 3}, {"character", 6}}}, {"trigger", "."}}}};
    std::size_t items = 0;
    // An answer without items counts as not ready yet. With 600 tries and 100 ms between them, the
    // pauses alone allow about a minute; the first answer with items ends the loop.
    for (int i = 0; i < 600 && items == 0; ++i) {
        const json answer = invoke(ask);
        if (answer.is_object() && answer.contains("items")) items = answer["items"].size();
        if (items == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (items == 0) {
        std::fprintf(stderr, "lsp_completion never answered items\n");
        return 1;
    }

    PipeClient clangd(root);
    const std::string uri = editor::lsp::path_to_file_uri(root / "main.cpp");
    // The protocol's order: initialize must be answered before initialized is sent, and the
    // document must be open before a completion in it is asked for.
    clangd.request("initialize", {{"processId", ::getpid()},
                                  {"rootUri", editor::lsp::path_to_file_uri(root)},
                                  {"capabilities", json::object()}});
    clangd.notify("initialized", json::object());
    clangd.notify("textDocument/didOpen",
                  {{"textDocument", {{"uri", uri}, {"languageId", "cpp"}, {"version", 1}, {"text", kMain}}}});
    // The same position and trigger as the command's request; kind 2 means that a typed character
    // triggered the completion.
    const json params = {{"textDocument", {{"uri", uri}}},
                         {"position", {{"line", 3}, {"character", 6}}},
                         {"context", {{"triggerKind", 2}, {"triggerCharacter", "."}}}};
    // Ten untimed requests keep the cost of the first parse out of clangd's figures.
    for (int i = 0; i < 10; ++i) clangd.request("textDocument/completion", params);

    std::vector<double> through, alone;
    for (int i = 0; i < kRounds; ++i) {
        through.push_back(time_ms([&] { (void)invoke(ask); }));
        alone.push_back(time_ms([&] { (void)clangd.request("textDocument/completion", params); }));
    }
    process->kill_group();
    (void)process->wait();

    const double a = bench::percentile(through, 0.5), b = bench::percentile(alone, 0.5);
    std::printf("lsp_completion through tarnwick --serve (%zu items): p50 %.2f ms, p99 %.2f ms\n", items, a,
                bench::percentile(through, 0.99));
    // With clangd's p50 at 10 ms the limit is 1.3 * 10 + 5 = 18 ms, and a p50 of exactly 18 ms is
    // still within.
    std::printf(
        "the same request to clangd alone: p50 %.2f ms; ratio %.2f, limit %.2f ms (1.3x + 5 ms): %s\n", b,
        a / b, 1.3 * b + 5, a <= 1.3 * b + 5 ? "within" : "OVER");
    return 0;
}
