#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "git/git_fixture.h"
#include "platform/process.h"
#include "support/build_paths.h"
#include "vcs/askpass_server.h"
#include "vcs/cli.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;
using testing::git_ok;
using testing::init_repo;
using testing::read_file;
using testing::write_file;

// TLS around git http-backend with Basic auth; the accepted "user:password" is read from a file on
// every request, so a test can change it.
constexpr std::string_view kHttpsGitServer = R"PY(
import base64, http.server, os, ssl, subprocess, sys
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
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
open(port_file + '.tmp', 'w').write(str(server.server_address[1]))
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
)PY";

void run_ok(std::vector<std::string> argv, const fs::path& cwd) {
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.cwd = cwd;
    auto ran = platform::run_and_capture(options);
    ASSERT_TRUE(ran && ran->status.as_code() == 0) << (ran ? ran->err : "");
}

class AskpassHttpsSuite : public testing::GitTest {
protected:
    void SetUp() override {
        testing::GitTest::SetUp();
        const fs::path tls = root() / "tls";
        fs::create_directories(tls);
        write_file(tls / "san.ext", "subjectAltName=IP:127.0.0.1\n");
        run_ok({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                "ca.pem", "-days", "1", "-subj", "/CN=askpass test CA"},
               tls);
        run_ok({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out", "srv.csr",
                "-subj", "/CN=127.0.0.1"},
               tls);
        run_ok({"openssl", "x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "srv.pem", "-days", "1", "-extfile", "san.ext"},
               tls);
        ca = tls / "ca.pem";
        const fs::path served = root() / "served";
        fs::create_directories(served / "r.git");
        git_ok(served / "r.git", {"init", "-q", "--bare", "-b", "main"});
        repo = work() / "r";
        init_repo(repo);
        git_ok(repo, {"push", "-q", (served / "r.git").string(), "main"});
        auth = root() / "auth";
        write_file(auth, "alice:correct horse\n");
        write_file(root() / "server.py", std::string(kHttpsGitServer));
        platform::SpawnOptions options;
        options.argv = {"python3",
                        (root() / "server.py").string(),
                        served.string(),
                        (tls / "srv.pem").string(),
                        (tls / "srv.key").string(),
                        auth.string(),
                        (root() / "port").string()};
        auto started = platform::spawn_process(options);
        ASSERT_TRUE(started);
        server_pid = started->pid();
        server_process.emplace(std::move(*started));
        for (int i = 0; i < 500 && !fs::exists(root() / "port"); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(root() / "port"));
        url = "https://127.0.0.1:" + read_file(root() / "port") + "/r.git";
        git_ok(repo, {"remote", "add", "origin", url});

        auto server = AskpassServer::start(
            [this](const std::optional<std::string>&, const AskpassPrompt& prompt) {
                std::lock_guard guard(lock);
                prompts.push_back(prompt);
                answers_due.notify_all();
            },
            fs::path(testing::binary_dir()) / "programs" / "tarnwick", keeper(), 20s);
        ASSERT_TRUE(server) << server.error().message;
        askpass = *server;
        set_askpass_provider(askpass);
    }
    void TearDown() override {
        set_askpass_provider(nullptr);
        if (server_pid > 0) ::kill(server_pid, SIGKILL);
        if (server_process) (void)server_process->wait();
    }

    CredentialKeeper keeper() {
        return {.get = [this](const std::string& name) -> std::optional<std::string> {
                    std::lock_guard guard(lock);
                    auto it = kept.find(name);
                    return it == kept.end() ? std::nullopt : std::optional(it->second);
                },
                .put =
                    [this](const std::string& name, const std::string& value) {
                        std::lock_guard guard(lock);
                        kept[name] = value;
                    },
                .forget =
                    [this](const std::string& name) {
                        std::lock_guard guard(lock);
                        kept.erase(name);
                    }};
    }

    // Answers each prompt in turn from `answers` (remembering secrets) while fetch runs.
    VcsResult<void> fetch(std::vector<std::string> answers) {
        std::jthread answerer([this, answers](std::stop_token stop) {
            std::size_t next = 0;
            while (!stop.stop_requested() && next < answers.size()) {
                std::unique_lock guard(lock);
                answers_due.wait_for(guard, 20ms, [&] { return prompts.size() > handled; });
                if (prompts.size() <= handled) continue;
                auto prompt = prompts[handled++];
                guard.unlock();
                askpass->deliver(prompt.id, answers[next++], prompt.kind == PromptKind::secret);
            }
        });
        return run_git_streaming(repo, {"fetch", "--progress", "origin"}, {{"GIT_SSL_CAINFO", ca.string()}},
                                 false, GitCancel{}, [](const std::string&) {});
    }

    fs::path ca;
    fs::path repo;
    fs::path auth;
    std::string url;
    pid_t server_pid = -1;
    std::optional<platform::Process> server_process;
    std::shared_ptr<AskpassServer> askpass;
    std::mutex lock;
    std::condition_variable answers_due;
    std::vector<AskpassPrompt> prompts;
    std::size_t handled = 0;
    std::map<std::string, std::string> kept;
};

TEST_F(AskpassHttpsSuite, RealHelperAsksRemembersAndForgetsTheFailingHost) {
    auto first = fetch({"alice", "correct horse"});
    ASSERT_TRUE(first) << first.error().message;
    const std::string host = "https://127.0.0.1:" + read_file(root() / "port");
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(prompts.size(), 2u);
        EXPECT_EQ(prompts[0].kind, PromptKind::text);
        EXPECT_TRUE(prompts[0].prompt.starts_with("Username for")) << prompts[0].prompt;
        EXPECT_EQ(prompts[1].kind, PromptKind::secret);
        EXPECT_TRUE(prompts[1].remember);
        EXPECT_EQ(kept[git_credential_name(host, "alice")], "correct horse");
        kept[git_credential_name("https://other.example", "alice")] = "kept elsewhere";
    }
    // The next run needs only the user name; the password comes from the store without a prompt.
    auto second = fetch({"alice"});
    ASSERT_TRUE(second) << second.error().message;
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(prompts.size(), 3u);
    }
    // The server now wants another password: the stored one fails and only this host forgets it.
    write_file(auth, "alice:battery staple\n");
    auto third = fetch({"alice", ""});
    ASSERT_FALSE(third);
    std::lock_guard guard(lock);
    EXPECT_EQ(kept.count(git_credential_name(host, "alice")), 0u);
    EXPECT_EQ(kept.count(git_credential_name("https://other.example", "alice")), 1u);
}

}  // namespace
}  // namespace tarnwick::vcs
