// The list of initiatives: 2,000 of them over 10 pages from a loopback HTTPS stand-in of the
// coordination server, matched to 200 recent projects (real repositories, every tenth initiative
// naming one's origin), cached and viewed; beside curl fetching the same 10 pages over one
// connection. git goes through a wrapper that counts its runs: each listing must ask each project
// for its origin once. Prints the medians and their ratio; exits non-zero when a listing is wrong
// or git ran another number of times.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure.h"
#include "projects/state_store.h"
#include "scratch.h"
#include "stellwort/initiatives/listing.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using nlohmann::json;

constexpr int kInitiatives = 2000;
constexpr int kPage = 200;
// Only 20 of these are named by an initiative: the indexes divisible by 10, taken modulo 200, give
// projects 0, 10, ... 190, ten initiatives each.
constexpr int kProjects = 200;
constexpr int kRounds = 7;

// Used both for a repository's remote and for an initiative's project, so the two texts are equal
// and a match is possible.
std::string origin_of(int project) {
    return "https://git.example/team/repo-" + std::to_string(project) + ".git";
}

// Page 3 holds init-600 to init-799. The last page, 9, carries no nextCursor, which is what ends
// the listing.
std::string page_body(int page) {
    json items = json::array();
    for (int i = page * kPage; i < (page + 1) * kPage; ++i)
        items.push_back({{"id", "init-" + std::to_string(i)},
                         {"title", "Initiative number " + std::to_string(i)},
                         {"state", "planned"},
                         {"priority", i % 3 == 0 ? json("high") : json(nullptr)},
                         {"project", i % 10 == 0 ? json(origin_of(i % kProjects)) : json(nullptr)},
                         {"archived", false},
                         {"edition", i % 7 + 1},
                         {"createdAt", "2026-01-01T00:00:00Z"},
                         {"createdBy", "ann"},
                         {"updatedAt", "2026-02-01T00:00:00Z"},
                         {"updatedBy", "bob"}});
    json out{{"items", std::move(items)}};
    if (page + 1 < kInitiatives / kPage) out["nextCursor"] = "page-" + std::to_string(page + 1);
    return out.dump();
}

// A file that cannot be opened counts as 0 lines; for the log of git's runs, removed before each
// round, that means git was not run.
std::size_t lines_of(const fs::path& file) {
    std::size_t n = 0;
    if (FILE* f = std::fopen(file.c_str(), "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;) n += c == '\n';
        std::fclose(f);
    }
    return n;
}

}  // namespace

// Exits 2 when the certificate cannot be made or a project's state cannot be saved, 1 when a
// round's listing was wrong.
int main() {
    bench::Scratch scratch;
    // HOME and QUORREL_HOME point into the scratch folder before any project state is saved or
    // listed.
    const fs::path home = scratch.path() / "home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("QUORREL_HOME", (home / "quorrel").c_str(), 1);

    const fs::path cert = scratch.path() / "cert.pem", key = scratch.path() / "key.pem";
    // The client connects to an IP address, so the certificate names it in subjectAltName as an IP
    // entry. It is self-signed: curl is handed it with --cacert, and SSL_CERT_FILE makes it a
    // trusted root for OpenSSL's default lookup.
    const std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -days 2 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
    if (std::system(make_cert.c_str()) != 0) return 2;
    ::setenv("SSL_CERT_FILE", cert.c_str(), 1);

    // Built before the server starts, so that making the JSON is in neither measured time.
    std::vector<std::string> pages;
    for (int p = 0; p < kInitiatives / kPage; ++p) pages.push_back(page_body(p));
    httplib::SSLServer server(cert.c_str(), key.c_str());
    server.Get("/initiatives", [&](const httplib::Request& request, httplib::Response& response) {
        // The first request has no cursor and gets page 0; for "page-3" the five characters of the
        // prefix are cut off and 3 is the index.
        const std::string cursor = request.has_param("cursor") ? request.get_param_value("cursor") : "page-0";
        response.set_content(pages[std::stoul(cursor.substr(5))], "application/json");
    });
    // Binding comes before the thread so that the port is known for the URL; the loop after it
    // waits until the server accepts requests.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "https://127.0.0.1:" + std::to_string(port);

    // git behind a wrapper that notes each run.
    const fs::path bin = scratch.path() / "bin", runs = scratch.path() / "git-runs";
    fs::create_directories(bin);
    // The real git is looked up while PATH is still unchanged and written into the wrapper by its
    // full path. A wrapper that ran plain "git" would find itself first in the new PATH and start
    // itself without end.
    std::string real_git = "git";
    for (std::string_view rest = std::getenv("PATH"); !rest.empty();) {
        const auto cut = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, cut)) / "git";
        if (fs::exists(candidate)) {
            real_git = candidate.string();
            break;
        }
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    // "$*" joins the arguments into one line, so a line is a run; >> lets runs at the same time
    // each add theirs. exec passes on git's output and exit status unchanged.
    bench::write(bin / "git",
                 "#!/bin/sh\necho \"$*\" >> '" + runs.string() + "'\nexec " + real_git + " \"$@\"\n");
    fs::permissions(bin / "git", fs::perms::owner_all);

    std::vector<std::string> folders;
    // PATH gets the wrapper only after this loop, so the setup's git commands are not logged.
    for (int p = 0; p < kProjects; ++p) {
        const fs::path folder = home / ("repo-" + std::to_string(p));
        fs::create_directories(folder);
        bench::git(folder, {"init", "-q"});
        bench::git(folder, {"remote", "add", "origin", origin_of(p)});
        projects::MachineState state;
        state.id = "p" + std::to_string(p);
        state.root = folder.string();
        // 10 + p % 50 stays within 10 and 59, two digits that are valid seconds; projects 0 and 50
        // share a time.
        state.last_opened_at = "2026-03-01T00:00:" + std::to_string(10 + p % 50) + "Z";
        if (!projects::save_project_state(state)) return 2;
        folders.push_back(folder.string());
    }
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    bench::write(home / "token", "tok-bench\n");
    machine::Preferences preferences;
    preferences.stellwort_url = url;
    preferences.stellwort_client_token_path = (home / "token").string();
    const fs::path cache = home / "quorrel" / "ui-state" / "stellwort" / "initiatives.json";

    std::vector<double> ours, curl;
    bool right = true;
    // One round more than kRounds: round 0 is checked like the others but its times are dropped.
    for (int round = 0; round <= kRounds; ++round) {
        // The log starts anew, as the count below is for one listing. Removing a file that is not
        // there is no error.
        fs::remove(runs);
        stellwort::initiatives::ResidentList list;
        // Finding the project folders is part of the measured time, as well as the fetch and the
        // matching.
        const double a = bench::time_ms([&] {
            list = stellwort::initiatives::list_residents(preferences, cache,
                                                          stellwort::initiatives::known_project_folders());
        });
        const std::size_t git_runs = lines_of(runs);
        std::size_t matched = 0;
        if (list.items)
            for (const auto& item : *list.items) matched += item.local_project.has_value();
        // A right round has 2,000 items, 200 of them matched, 200 runs of git and no stale mark. A
        // wrong one is reported and the rounds go on, but the exit status stays 1.
        if (!list.items || list.items->size() != kInitiatives || list.stale || matched != kInitiatives / 10 ||
            git_runs != kProjects) {
            std::fprintf(stderr, "round %d: %zu items, %zu matched, git ran %zu times\n", round,
                         list.items ? list.items->size() : 0, matched, git_runs);
            right = false;
        }
        // curl needs an -o for each URL. The first stands here and the loop adds one after each
        // page but the last, ten for ten pages; one process for all of them lets curl reuse its
        // connection.
        std::vector<std::string> argv{"curl",        "-sS",      "--cacert",
                                      cert.string(), "-H",       "Authorization: Bearer tok-bench",
                                      "-o",          "/dev/null"};
        for (int p = 0; p < kInitiatives / kPage; ++p) {
            std::string target = url + "/initiatives?includeArchived=false&limit=200";
            if (p > 0) target += "&cursor=page-" + std::to_string(p);
            argv.push_back(target);
            if (p + 1 < kInitiatives / kPage) argv.insert(argv.end(), {"-o", "/dev/null"});
        }
        const double b = bench::time_ms([&] { (void)platform::run_and_capture({.argv = argv}); });
        if (round == 0) continue;  // warms the caches
        ours.push_back(a);
        curl.push_back(b);
    }
    // The serving thread returns only once the server is stopped, so a join before this would wait
    // forever.
    server.stop();
    serving.join();
    const double a = bench::median_ms(ours), b = bench::median_ms(curl);
    std::printf(
        "initiatives_resident_list, %d initiatives, %d pages, %d projects: %.1f ms (curl, the pages "
        "alone: %.1f ms), ratio %.2f\n",
        kInitiatives, kInitiatives / kPage, kProjects, a, b, a / b);
    // -1 stands for any failed check, a wrong item count as much as a wrong number of git runs.
    std::printf("git runs per listing: %d (one per project)\n", right ? kProjects : -1);
    return right ? 0 : 1;
}
