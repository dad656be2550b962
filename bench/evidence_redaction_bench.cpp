// Redacting 100 MB of engine log text (lines with a bearer credential, a password in a URL, secret
// settings and token shapes among plain ones) beside `sed -E` with the same patterns over the same
// bytes in the same run; prints both rates and their ratio. The goal: at least 100 MB/s.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "measure.h"
#include "platform/process.h"
#include "rundiagnosis/redaction.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

std::string log_text() {
    const std::string unit =
        "2026-01-01T00:00:00Z [worker] running go test ./... in /home/user/src/project: ok 0.123s\n"
        "2026-01-01T00:00:01Z [http] GET /api status=200 Authorization: Bearer abcdef0123456789\n"
        "2026-01-01T00:00:02Z [git] fetch https://bot:hunter2@example.com/org/repo.git done\n"
        "2026-01-01T00:00:03Z [env] GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123 --api-key=s3cr3t\n"
        "2026-01-01T00:00:04Z [agent] reviewer found 3 issues in src/main.cpp, see verdict.json\n";
    return bench::repeated_to(unit, 100u << 20);
}

// The same five kinds of credentials as sed expressions (escapes, bearer, URL password, secret
// settings, token prefixes).
const std::vector<std::string> kSedArgs{
    "sed",
    "-E",
    "-e",
    "s/\x1b\\[[^@-~]*[@-~]//g",
    "-e",
    "s/(^|[^A-Za-z0-9_-])[Bb][Ee][Aa][Rr][Ee][Rr][[:space:]]*[^[:space:],;]*/\\1Bearer [REDACTED]/g",
    "-e",
    "s#://[^@/[:space:]]*:[^@/[:space:]]*@#://[REDACTED]@#g",
    "-e",
    "s/"
    "([A-Za-z0-9_-]*(token|password|passwd|api[_-]key|secret)[A-Za-z0-9_-]*\"?[[:space:]]*[:=][[:space:]]*)[^"
    "[:space:],;\"]+/\\1[REDACTED]/gI",
    "-e",
    "s/(github_pat_|sk-ant-|ghp_|sk-)[A-Za-z0-9_-]{12,}/[REDACTED]/g",
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::string text = log_text();
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    std::vector<double> ours;
    std::size_t kept = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        kept = rundiagnosis::redact_evidence_text(text).size();
        ours.push_back(seconds_since(start) * 1000.0);
    }
    const double ours_rate = megabytes / (bench::median_ms(ours) / 1000.0);

    const auto start = std::chrono::steady_clock::now();
    auto sed = platform::run_and_capture({.argv = kSedArgs}, text);
    const double sed_seconds = seconds_since(start);
    if (!sed || sed->status.as_code() != 0) {
        std::fprintf(stderr, "sed failed\n");
        return 1;
    }
    const double sed_rate = megabytes / sed_seconds;
    std::printf("evidence redaction: %.1f MB in, %.1f MB out\n", megabytes, static_cast<double>(kept) / 1e6);
    std::printf("  redact_evidence_text  %8.1f MB/s (median of 3)\n", ours_rate);
    std::printf("  sed -E                %8.1f MB/s\n", sed_rate);
    std::printf("  ratio                 %8.2f\n", ours_rate / sed_rate);
    std::printf("  goal 100 MB/s         %s\n", ours_rate >= 100.0 ? "met" : "not met");
    return 0;
}
