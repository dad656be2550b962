// A loopback https git server for the credential tests: python's TLS server around
// `git http-backend`, Basic auth against "user:password" read from a file on every request (so a test
// can change it), and a CA of its own for GIT_SSL_CAINFO or http.sslCAInfo.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "platform/process.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

inline constexpr std::string_view kHttpsGitServerScript = R"PY(
import base64, http.server, os, socketserver, ssl, subprocess, sys
root, cert, key, auth_file, port_file = sys.argv[1:6]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def handle_one(self):
        want = open(auth_file).read().strip()
        got = self.headers.get('Authorization', '')
        if got != 'Basic ' + base64.b64encode(want.encode()).decode():
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Basic realm="git"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        path, _, query = self.path.partition('?')
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        env = dict(os.environ, GIT_PROJECT_ROOT=root, GIT_HTTP_EXPORT_ALL='1', PATH_INFO=path,
                   QUERY_STRING=query, REQUEST_METHOD=self.command, REMOTE_USER=want.split(':')[0],
                   CONTENT_TYPE=self.headers.get('Content-Type', ''), CONTENT_LENGTH=str(len(body)))
        out = subprocess.run(['git', 'http-backend'], input=body, env=env, capture_output=True).stdout
        head, _, rest = out.partition(b'\r\n\r\n')
        status = 200
        headers = []
        for line in head.split(b'\r\n'):
            name, _, value = line.decode().partition(':')
            if name.lower() == 'status': status = int(value.strip().split()[0])
            elif name: headers.append((name, value.strip()))
        self.send_response(status)
        for name, value in headers: self.send_header(name, value)
        self.send_header('Content-Length', str(len(rest)))
        self.end_headers()
        self.wfile.write(rest)
    do_GET = handle_one
    do_POST = handle_one
class Server(http.server.ThreadingHTTPServer):
    # The plain TCP bind: HTTPServer's own asks the resolver for the host's name, which only slows
    # the start.
    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = '127.0.0.1', self.server_address[1]
server = Server(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + '.tmp', 'w') as out: out.write(str(server.server_address[1]))
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
)PY";

// Serves the bare repositories under `served` over https on 127.0.0.1; each test starts its own.
class HttpsGitServer {
public:
    HttpsGitServer() = default;
    HttpsGitServer(const HttpsGitServer&) = delete;
    HttpsGitServer& operator=(const HttpsGitServer&) = delete;
    ~HttpsGitServer() { stop(); }

    // Makes a CA and a certificate for 127.0.0.1 in `folder`, writes `auth` ("user:password") and
    // starts the server. Call through ASSERT_NO_FATAL_FAILURE.
    void start(const fs::path& folder, const fs::path& served, std::string_view auth) {
        fs::create_directories(folder);
        auth_ = folder / "auth";
        set_auth(auth);
        // Elliptic-curve keys: made in a moment even on a loaded machine, unlike RSA ones.
        const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                              "-nodes"};
        write_file(folder / "san.ext", "subjectAltName=IP:127.0.0.1\n");
        std::vector<std::string> ca_args = {"openssl", "req", "-x509"};
        ca_args.insert(ca_args.end(), key.begin(), key.end());
        ca_args.insert(ca_args.end(),
                       {"-keyout", "ca.key", "-out", "ca.pem", "-days", "1", "-subj", "/CN=askpass test CA"});
        ASSERT_NO_FATAL_FAILURE(run_ok(ca_args, folder));
        std::vector<std::string> csr_args = {"openssl", "req"};
        csr_args.insert(csr_args.end(), key.begin(), key.end());
        csr_args.insert(csr_args.end(), {"-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1"});
        ASSERT_NO_FATAL_FAILURE(run_ok(csr_args, folder));
        ASSERT_NO_FATAL_FAILURE(
            run_ok({"openssl", "x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "srv.pem", "-days", "1", "-extfile", "san.ext"},
                   folder));
        ca_ = folder / "ca.pem";
        write_file(folder / "server.py", std::string(kHttpsGitServerScript));
        const fs::path port_file = folder / "port";
        platform::SpawnOptions options;
        options.argv = {"python3",
                        (folder / "server.py").string(),
                        served.string(),
                        (folder / "srv.pem").string(),
                        (folder / "srv.key").string(),
                        auth_.string(),
                        port_file.string()};
        // Nobody reads the server's output: a pipe that fills would stop it mid-request.
        options.out = platform::Stdio::null;
        options.err = platform::Stdio::file;
        options.err_file = folder / "server.err";
        auto started = platform::spawn_process(options);
        ASSERT_TRUE(started) << started.error().message();
        process_.emplace(std::move(*started));
        // Python takes seconds to start on a loaded machine: wait while it lives, within a bound
        // that only stops a broken start from hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::exists(port_file) && std::chrono::steady_clock::now() < deadline) {
            auto ended = process_->wait_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(ended);
            ASSERT_FALSE(*ended) << "the https git server ended: " << read_file(folder / "server.err");
        }
        ASSERT_TRUE(fs::exists(port_file))
            << "the https git server did not start within two minutes: " << read_file(folder / "server.err");
        host_ = "https://127.0.0.1:" + read_file(port_file);
    }

    void stop() {
        if (!process_) return;
        process_->kill_group();
        (void)process_->wait();
        process_.reset();
    }

    // The "user:password" the server accepts from now on.
    void set_auth(std::string_view auth) { write_file(auth_, std::string(auth) + "\n"); }
    // "https://127.0.0.1:port", as the askpass server keys a credential.
    const std::string& host() const { return host_; }
    std::string url(std::string_view repo) const { return host_ + "/" + std::string(repo); }
    const fs::path& ca() const { return ca_; }

private:
    static void run_ok(std::vector<std::string> argv, const fs::path& cwd) {
        platform::SpawnOptions options;
        options.argv = std::move(argv);
        options.cwd = cwd;
        auto ran = platform::run_and_capture(options);
        ASSERT_TRUE(ran && ran->status.as_code() == 0) << (ran ? ran->err : ran.error().message());
    }

    fs::path auth_;
    fs::path ca_;
    std::string host_;
    std::optional<platform::Process> process_;
};

// A bare repository "r.git" under `served` holding `repo`'s main branch.
inline void serve_repo(const fs::path& served, const fs::path& repo) {
    fs::create_directories(served / "r.git");
    git_ok(served / "r.git", {"init", "-q", "--bare", "-b", "main"});
    git_ok(repo, {"push", "-q", (served / "r.git").string(), "main"});
}

}  // namespace tarnwick::testing
