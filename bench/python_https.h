// A python3 HTTPS server on 127.0.0.1 for the benchmarks that talk to a coordination server: a
// certificate for that address made with openssl in the benchmark's folder and trusted through
// SSL_CERT_FILE, the script started with the certificate, the key and a port file, and the port read
// back from that file.
#pragma once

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
#include <vector>

namespace tarnwick::bench {

class PythonHttps {
public:
    // Extra arguments follow the port file on the script's command line.
    PythonHttps(const std::filesystem::path& folder, const std::filesystem::path& script,
                const std::vector<std::string>& extra = {})
        : cert_((folder / "cert.pem").string()) {
        const std::string key = (folder / "key.pem").string();
        if (std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 -days 2 -keyout '" +
                         key + "' -out '" + cert_ + "' 2>/dev/null")
                            .c_str()) != 0) {
            std::fprintf(stderr, "openssl made no certificate\n");
            return;
        }
        ::setenv("SSL_CERT_FILE", cert_.c_str(), 1);
        const std::string port_file = (folder / "port").string();
        std::vector<std::string> args{"python3", script.string(), cert_, key, port_file};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execvp("python3", argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 500 && port_.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ifstream(port_file) >> port_;
        }
        if (port_.empty()) std::fprintf(stderr, "the server did not start\n");
    }
    ~PythonHttps() {
        if (pid_ > 1) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PythonHttps(const PythonHttps&) = delete;
    PythonHttps& operator=(const PythonHttps&) = delete;

    bool running() const { return !port_.empty(); }
    std::string url() const { return "https://127.0.0.1:" + port_; }
    const std::string& cert() const { return cert_; }

private:
    std::string cert_;
    std::string port_;
    pid_t pid_ = -1;
};

}  // namespace tarnwick::bench
