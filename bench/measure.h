// What the benchmarks share: git in a folder, files written whole, and timings as medians.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace tarnwick::bench {

// git with a bench identity in `folder`; its output, or an exception naming the failed command.
inline std::string git(const std::filesystem::path& folder, std::vector<std::string> args,
                       std::string_view input = {}) {
    const std::string what = args.empty() ? std::string() : args.front();
    args.insert(args.begin(), {"git", "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "-C",
                               folder.string()});
    auto run = platform::run_and_capture({.argv = args}, input);
    if (!run || run->status.as_code() != 0)
        throw std::runtime_error("git " + what + " failed: " + (run ? run->err : ""));
    return run->out;
}

inline void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A shell script `body` at `file` (its folder made), runnable: the stand-in tools the benchmarks put
// on a PATH.
inline void shell_program(const std::filesystem::path& file, const std::string& body) {
    std::filesystem::create_directories(file.parent_path());
    write(file, "#!/bin/sh\n" + body);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// Puts `folder` first on this process's PATH, so the programs it starts find its stand-ins there.
inline void put_first_on_path(const std::filesystem::path& folder) {
    const char* path = std::getenv("PATH");
    const std::string value = folder.string() + ":" + (path ? path : "/usr/bin:/bin");
    ::setenv("PATH", value.c_str(), 1);
}

// The whole number given as `--name N` among the arguments, at least 1, or `fallback`.
inline int count_option(int argc, char** argv, std::string_view name, int fallback) {
    for (int i = 1; i + 1 < argc; i += 2)
        if (name == argv[i]) return std::max(1, std::stoi(argv[i + 1]));
    return fallback;
}

// `unit` repeated into whole copies that fill at most `bytes`.
inline std::string repeated_to(const std::string& unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + unit.size() <= bytes) text += unit;
    return text;
}

// Moves what `raw` holds of a chunked HTTP response into `body`: the headers once, then every whole
// chunk (SIZE CRLF DATA CRLF); a partial chunk stays in `raw` for the next read.
inline void take_chunked(std::string& raw, bool& headers_done, std::string& body) {
    if (!headers_done) {
        const auto end = raw.find("\r\n\r\n");
        if (end == std::string::npos) return;
        raw.erase(0, end + 4);
        headers_done = true;
    }
    std::size_t at = 0;
    while (true) {
        const auto line_end = raw.find("\r\n", at);
        if (line_end == std::string::npos) break;
        const std::size_t size = std::strtoull(raw.c_str() + at, nullptr, 16);
        if (line_end + 2 + size + 2 > raw.size()) break;
        body.append(raw, line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
    raw.erase(0, at);
}

inline double median_ms(std::vector<double> samples) {
    std::ranges::sort(samples);
    return samples[samples.size() / 2];
}

template <class F>
double time_ms(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The sample at fraction `p` of the sorted samples (0.5 the median).
inline double percentile(std::vector<double> samples, double p) {
    std::ranges::sort(samples);
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(p * static_cast<double>(samples.size())))];
}

// Starts `server` listening on a free loopback port on a thread of its own and answers once it runs;
// the thread is joined after server.stop().
template <class Server>
std::thread listen_on_loopback(Server& server, int& port) {
    port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return serving;
}

// The machine's load as /proc/loadavg gives it, printed beside a figure that depends on it.
inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

// A certificate for 127.0.0.1 made with openssl in `folder` and trusted through SSL_CERT_FILE: the
// certificate's and the key's paths, or an exception when openssl made none.
struct LoopbackCertificate {
    std::string cert, key;
};
inline LoopbackCertificate trusted_loopback_certificate(const std::filesystem::path& folder) {
    LoopbackCertificate made{(folder / "cert.pem").string(), (folder / "key.pem").string()};
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -days 2 -keyout '" +
        made.key + "' -out '" + made.cert + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl made no certificate");
    ::setenv("SSL_CERT_FILE", made.cert.c_str(), 1);
    return made;
}

}  // namespace tarnwick::bench
