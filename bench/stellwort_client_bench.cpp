// 1,000 GETs of a small answer through the coordination-server client over one kept-alive
// connection, beside curl fetching the same 1,000 URLs in one invocation (its connection reused), in
// the same run against the same loopback HTTPS server (python3's, a certificate made here). The
// target: the ratio at most 1.5.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "measure.h"
#include "stellwort/transport.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

// Makes a certificate, starts a Python HTTPS server in a child process, and times the same URLs
// first through the client and then through curl. The steps hand over through files in one
// temporary folder: certificate and key go to the server, its port comes back, and the URL list
// goes to curl. The folder and the server therefore have to last until both timings are done.
constexpr int kRequests = 1000;

}  // namespace

int main() {
    char folder_template[] = "/tmp/tarnwick-bench-client-XXXXXX";
    const fs::path folder = ::mkdtemp(folder_template);
    const std::string cert = (folder / "cert.pem").string(), key = (folder / "key.pem").string();
    // The address stands in subjectAltName because the URLs name the host by IP. -nodes leaves the
    // key without a passphrase, so the server can load it unattended.
    if (std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
                     "subjectAltName=IP:127.0.0.1 "
                     "-days 2 -keyout '" +
                     key + "' -out '" + cert + "' 2>/dev/null")
                        .c_str()) != 0) {
        std::fprintf(stderr, "openssl made no certificate\n");
        return 1;
    }
    // HTTP/1.1 with a Content-Length lets the connection stay open between answers, and the write
    // buffer gathers headers and body into one send. Port 0 lets the system choose a free port; it
    // is written to the file only once the socket is listening.
    bench::write(folder / "serve.py",
                 "import http.server,ssl,sys\n"
                 "class H(http.server.BaseHTTPRequestHandler):\n"
                 "    protocol_version='HTTP/1.1'\n"
                 "    wbufsize=65536\n"
                 "    disable_nagle_algorithm=True\n"
                 "    def do_GET(self):\n"
                 "        body=b'{\"principalId\":\"p\",\"clientId\":\"c\",\"scope\":\"client\"}'\n"
                 "        self.send_response(200); self.send_header('Content-Type','application/json')\n"
                 "        self.send_header('Content-Length',str(len(body))); self.end_headers(); "
                 "self.wfile.write(body)\n"
                 "    def log_message(self,*a): pass\n"
                 "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),H)\n"
                 "c=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(sys.argv[1],sys.argv[2])\n"
                 "s.socket=c.wrap_socket(s.socket,server_side=True)\n"
                 "open(sys.argv[3],'w').write(str(s.server_address[1]))\n"
                 "s.serve_forever()\n");
    const fs::path port_file = folder / "port";
    const pid_t server = ::fork();
    if (server == 0) {
        ::execlp("python3", "python3", (folder / "serve.py").c_str(), cert.c_str(), key.c_str(),
                 port_file.c_str(), nullptr);
        ::_exit(127);
    }
    std::string port;
    // Waits at most 500 * 20 ms = 10 s. While the file is missing or empty the extraction fails
    // and port stays empty, which keeps the loop going.
    for (int i = 0; i < 500 && port.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream(port_file) >> port;
    }
    // Stays 1 when the server never reports a port, so that case also exits as a failure.
    int status = 1;
    if (!port.empty()) {
        const std::string base = "https://127.0.0.1:" + port;
        ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
        const stellwort::HttpsTransport client(stellwort::stellwort_client_new(base, "bench-token"));
        int ok = 0;
        const double ours = bench::time_ms([&] {
            for (int i = 0; i < kRequests; ++i) {
                auto answer = client.send({"/principal?i=" + std::to_string(i)});
                // A failed request does not stop the loop; it only leaves ok short of kRequests,
                // which makes the exit status 1.
                if (answer && answer->status == 200) ++ok;
            }
        });
        std::ofstream config(folder / "curl.conf");
        for (int i = 0; i < kRequests; ++i)
            config << "url = \"" << base << "/principal?i=" << i << "\"\noutput = \"/dev/null\"\n";
        // Closing flushes the buffered lines, so curl reads the complete list.
        config.close();
        // This time includes starting the shell and curl as well as curl's own TLS handshake.
        const double curl = bench::time_ms([&] {
            const std::string command = "curl -s --cacert '" + cert +
                                        "' -H 'Authorization: Bearer bench-token' -K '" +
                                        (folder / "curl.conf").string() + "'";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "curl failed\n");
        });
        std::printf(
            "%d GETs over one connection: %.1f ms (%d answered), curl in one invocation %.1f ms, ratio %.2f "
            "(target: at most 1.5)\n",
            kRequests, ours, ok, curl, ours / curl);
        status = ok == kRequests && ours / curl <= 1.5 ? 0 : 1;
    } else {
        std::fprintf(stderr, "the server did not start\n");
    }
    // A failed fork gives -1, and kill(-1) would signal every process this user may signal, so
    // that value must not get through. Waiting reaps the child before its folder is removed.
    if (server > 1) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    fs::remove_all(folder);
    return status;
}
