// One claim of the server worker while the domain holds 10,000 queued tasks of other work, read in
// pages of 100 over one kept-alive connection, beside curl fetching the same 100 pages in one
// invocation (its connection reused), against the same loopback HTTPS server (python3's, a
// certificate made here). Prints both times and their ratio.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "chain/server_worker.h"
#include "measure.h"
#include "python_https.h"
#include "stellwort/transport.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

// Must agree with the page limit written into the server script: cursors 0 to 99 with 100 tasks
// each make the 10,000.
constexpr int kPages = 100;

// Arguments in order: certificate, key, the file that receives the port, and the base commit
// echoed in runs and claims. A missing cursor means page 0; cursor 1 gives tasks 100 to 199, and
// page 99 answers with a null nextCursor, which ends the paging. Queued summaries start with
// OTHER-, so none carries the key B-1 that the worker is given. The port is chosen by the system
// and written once the socket is bound.
const char* kServer = R"(import http.server,ssl,sys,json
base=sys.argv[4]
def task(i,summary): return {"id":"t-%d"%i,"specificationId":"s","versionNumber":1,"summary":summary,"state":"QUEUED","claimCount":0,"createdAt":"2026-01-01T00:00:00Z"}
class H(http.server.BaseHTTPRequestHandler):
    protocol_version='HTTP/1.1'
    wbufsize=65536
    disable_nagle_algorithm=True
    def reply(self,status,value):
        body=json.dumps(value).encode()
        self.send_response(status); self.send_header('Content-Type','application/json')
        self.send_header('Content-Length',str(len(body))); self.end_headers(); self.wfile.write(body)
    def do_GET(self):
        path,_,query=self.path.partition('?')
        q=dict(p.split('=',1) for p in query.split('&') if '=' in p)
        if path=='/specifications':
            return self.reply(200,{"items":[{"id":"s","title":"t","kind":"SPECIFICATION","ownerId":"o","repository":"g","path":"p","archived":False,"currentVersion":1,"createdAt":"x"}],"nextCursor":None})
        page=int(q.get('cursor','0'))
        items=[task(page*100+i,"OTHER-%d queued"%(page*100+i)) for i in range(100)]
        return self.reply(200,{"items":items,"nextCursor":str(page+1) if page+1<100 else None})
    def do_PUT(self):
        self.rfile.read(int(self.headers.get('Content-Length','0'))); self.reply(200,{})
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length','0')))
        if self.path=='/tasks': return self.reply(201,task(99999,"B-1 bench"))
        if self.path=='/runs': return self.reply(201,{"id":"r","taskId":"t-99999","specificationId":"s","versionNumber":1,"baseCommit":base,"state":"RUNNING","iterationsConsumed":0,"maxIterations":1,"startedAt":"x"})
        if self.path.endswith('/claims'): return self.reply(200,{"id":"c","taskId":"t-99999","runId":"r","baseCommit":base,"version":{"number":1,"body":"B"}})
        return self.reply(200,{})
    def log_message(self,*a): pass
s=http.server.ThreadingHTTPServer(('127.0.0.1',0),H)
c=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(sys.argv[1],sys.argv[2])
s.socket=c.wrap_socket(s.socket,server_side=True)
open(sys.argv[3],'w').write(str(s.server_address[1]))
s.serve_forever()
)";

}  // namespace

// The exit status tells whether the claim succeeded; the measured ratio is printed and does not
// affect it.
int main() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder_template[] = "/tmp/tarnwick-bench-claim-XXXXXX";
    const fs::path folder = ::mkdtemp(folder_template);
    const fs::path repo = folder / "repo";
    fs::create_directories(repo);
    std::string head;
    try {
        bench::git(repo, {"init", "-q", "-b", "main"});
        // An empty commit is enough to give HEAD a hash, which the server then hands out as the
        // base commit.
        bench::git(repo, {"commit", "-q", "--allow-empty", "-m", "first"});
        head = bench::git(repo, {"rev-parse", "HEAD"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    while (!head.empty() && head.back() == '\n') head.pop_back();
    bench::write(folder / "serve.py", kServer);
    // Stays 1 when the server is not running, so a run that measured nothing fails.
    int status = 1;
    // The server object lives only as long as this if statement, so it is destroyed before the
    // folder holding its script is removed.
    if (const bench::PythonHttps https(folder, folder / "serve.py", {head}); https.running()) {
        const std::string base = https.url();
        const std::string cert = https.cert();
        // The client handed over as ready uses the token c, the same one curl sends below; the
        // worker's own transport uses w.
        auto client =
            std::make_shared<const stellwort::HttpsTransport>(stellwort::stellwort_client_new(base, "c"));
        chain::StellwortWorker worker(
            {.worker_id = "tarnwick-bench",
             .domains = {"d"},
             .governance_root = repo,
             .repository = repo,
             .worker_folder = folder / "work",
             .worktree = repo,
             .server = {.client = {.ready = client, .base_url = "", .credential_path = ""},
                        .governance =
                            [](const fs::path&) {
                                return std::optional(chain::GovernanceTarget{"g", "d"});
                            }},
             .transport = std::make_shared<const stellwort::HttpsTransport>(
                 stellwort::stellwort_client_new(base, "w")),
             .artefact = {
                 .label = "bench", .task_key = "B-1", .spec_path = "p", .feature_folder = std::nullopt}});
        bool claimed = false;
        const double ours = bench::time_ms([&] {
            auto answer = worker.claim();
            // Only an answer that holds a ClaimedLease counts; an error or any other alternative
            // leaves this false and the exit status 1.
            claimed = answer && std::holds_alternative<projects::ClaimedLease>(*answer);
            if (!answer) std::fprintf(stderr, "the claim failed: %s\n", answer.error().message().c_str());
        });
        std::ofstream config(folder / "curl.conf");
        // Writes one url and output pair per page. The first has no cursor and the second ends in
        // &cursor=1, so the requests match the cursors the server hands out.
        for (int i = 0; i < kPages; ++i)
            config << "url = \"" << base << "/tasks?domain=d&state=QUEUED"
                   << (i ? "&cursor=" + std::to_string(i) : "") << "\"\noutput = \"/dev/null\"\n";
        // Flushes the list to disk before curl opens it; otherwise its tail could still be in the
        // stream's buffer.
        config.close();
        const double curl = bench::time_ms([&] {
            // The server's certificate is made locally, so curl has to be given it as a CA to
            // accept the connection. The time measured here includes starting the shell and curl.
            const std::string command = "curl -s --cacert '" + cert + "' -H 'Authorization: Bearer c' -K '" +
                                        (folder / "curl.conf").string() + "'";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "curl failed\n");
        });
        // Above 1 means the claim took longer than curl: 300 ms against 200 ms prints 1.50.
        std::printf(
            "a claim over %d pages of 100 queued tasks: %.1f ms, curl fetching the pages in one invocation "
            "%.1f ms, ratio %.2f\n",
            kPages, ours, curl, ours / curl);
        status = claimed ? 0 : 1;
    }
    fs::remove_all(folder);
    return status;
}
