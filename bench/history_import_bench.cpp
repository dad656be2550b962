// 300 specification documents with 40 first-parent commits each, every document registered with
// its whole history against a loopback HTTPS server that answers at once; beside it a shell that
// runs, per document, the `git log` of its history and one `git cat-file --batch` for the same
// blobs. The target: the ratio at most 2.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "measure.h"
#include "publishing/registration.h"
#include "stellwort/client.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

constexpr int kDocuments = 300;
constexpr int kCommits = 40;

// Spreads the documents over ten folders of 30 and keeps every name unique: 0 gives
// specs/d0/SPEC-d-1.md and 299 gives specs/d9/SPEC-d-300.md. The setup, the registration and the
// shell's list all take their paths from here, so they name the same files.
std::string doc_path(int i) {
    return "specs/d" + std::to_string(i % 10) + "/SPEC-d-" + std::to_string(i + 1) + ".md";
}

}  // namespace

int main() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder_template[] = "/tmp/tarnwick-bench-history-XXXXXX";
    const fs::path folder = ::mkdtemp(folder_template);
    const std::string cert = (folder / "cert.pem").string(), key = (folder / "key.pem").string();
    if (std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
                     "subjectAltName=IP:127.0.0.1 -days 2 -keyout '" +
                     key + "' -out '" + cert + "' 2>/dev/null")
                        .c_str()) != 0) {
        std::fprintf(stderr, "openssl made no certificate\n");
        return 1;
    }
    ::setenv("SSL_CERT_FILE", cert.c_str(), 1);

    // The repository: each commit changes every document, so each has 40 versions.
    const fs::path repo = folder / "gov";
    fs::create_directories(repo);
    bench::git(repo, {"init", "-q", "-b", "work"});
    std::string paths;
    for (int c = 0; c < kCommits; ++c) {
        for (int i = 0; i < kDocuments; ++i) {
            fs::create_directories((repo / doc_path(i)).parent_path());
            // The document number and the revision both go into the text, so the 300 x 40 versions
            // are 12,000 different blobs, and no commit finds a document unchanged.
            bench::write(repo / doc_path(i), "# Document " + std::to_string(i) + "\n\n- **CA-1** revision " +
                                                 std::to_string(c) + "\n  continued\n- **CA-2** fixed\n");
        }
        bench::git(repo, {"add", "-A"});
        bench::git(repo, {"commit", "-q", "-m", "revision " + std::to_string(c)});
    }
    for (int i = 0; i < kDocuments; ++i) paths += doc_path(i) + "\n";
    bench::write(folder / "paths", paths);

    httplib::SSLServer server(cert.c_str(), key.c_str());
    server.set_tcp_nodelay(true);
    // One connection for the whole walk, as a server that keeps connections alive gives it.
    server.set_keep_alive_max_count(1u << 20);
    // Every GET gets an empty list, whatever was posted before. The server keeps no state, so the
    // second and third rounds meet the same answers as the first.
    server.Get(".*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"items":[]})", "application/json");
    });
    server.Post(".*", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 201;
        if (request.path == "/specifications")
            response.set_content(
                R"({"id":"s","title":"t","kind":"SPECIFICATION","ownerId":"o","repository":"r",)"
                R"("path":"p","archived":false,"createdAt":"2026-01-01T00:00:00Z"})",
                "application/json");
    });
    // Binding before the thread starts makes the port known here, for the client's address. The
    // loop below then waits until the server is really accepting.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const stellwort::HttpsTransport client(
        stellwort::stellwort_client_new("https://127.0.0.1:" + std::to_string(port), "tok"));
    const publishing::SpecificationHome home{"https://github.com/o/gov.git", "d"};
    std::vector<double> ours, shell;
    for (int round = 0; round < 3; ++round) {
        int registered = 0;
        ours.push_back(bench::time_ms([&] {
            for (int i = 0; i < kDocuments; ++i) {
                auto result =
                    publishing::register_specification_with_history(repo, "HEAD", doc_path(i), client, home);
                // The comparison adds 1 or 0, so the sum reaches 300 only when every document came
                // back "ok". A round with fewer would have timed less work than the shell does.
                registered += result.outcome == "ok";
            }
        }));
        if (registered != kDocuments) {
            std::fprintf(stderr, "only %d of %d documents were registered\n", registered, kDocuments);
            return 1;
        }
        // git log prints the commits oldest first, and sed appends ":path" to each hash, which
        // gives the commit:path form that cat-file resolves to a blob. The backslash keeps the
        // shell from expanding the end-of-line "$", while "$p" is expanded, and "|" delimits the
        // sed command because the paths contain slashes.
        const std::string script =
            "cd '" + repo.string() +
            "' && while read -r p; do git log --first-parent --reverse --format=%H HEAD -- "
            "\"$p\" | sed \"s|\\$|:$p|\" | git cat-file --batch > /dev/null; done < '" +
            (folder / "paths").string() + "'";
        // Running the script from a file spares its nested quotes a second round of shell parsing.
        // It is written before the clock starts.
        bench::write(folder / "walk.sh", script + "\n");
        shell.push_back(bench::time_ms([&] {
            if (std::system(("sh '" + (folder / "walk.sh").string() + "'").c_str()) != 0)
                std::fprintf(stderr, "the shell's walk failed\n");
        }));
    }
    // stop() makes listen_after_bind return, which lets the join finish. The thread uses the
    // server by reference, so it must end before the server is destroyed.
    server.stop();
    serving.join();
    const double a = bench::median_ms(ours), b = bench::median_ms(shell);
    std::printf(
        "history import of %d documents x %d commits: %.0f ms; git log + cat-file --batch: %.0f ms; "
        "ratio %.2f (target at most 2)\n",
        kDocuments, kCommits, a, b, a / b);
    fs::remove_all(folder);
    // The ratio is only printed; a value above the target does not change the exit code.
    return 0;
}
