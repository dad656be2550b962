// Two folder trees lined up by relative path: which paths one side only has, which differ and which
// are equal. Each side is walked once (its ignore rules applied, links recorded and never followed),
// files of equal size are read in step in 64 KiB chunks, and progress goes out at most every 80 ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/request_registry.h"

namespace tarnwick::editor::files {

namespace fs = std::filesystem;

inline constexpr std::size_t kCompareChunk = 65'536;
inline constexpr auto kProgressInterval = std::chrono::milliseconds(80);
// A side holds at most this many entries: an answer row per path, so bounded.
inline constexpr std::size_t kCompareEntryLimit = 2'000'000;

enum class CompareKind { file, dir, symlink };
enum class CompareStatus { left_only, right_only, different, equal };

struct CompareEntry {
    std::string path;
    CompareStatus status = CompareStatus::equal;
    std::optional<CompareKind> left_kind;
    std::optional<CompareKind> right_kind;
    std::optional<std::string> left_link;
    std::optional<std::string> right_link;
};
nlohmann::ordered_json to_json(const CompareEntry& entry);

struct CompareProgress {
    std::uint64_t scanned = 0;
    std::uint64_t compared = 0;
    std::optional<std::uint64_t> total;
    std::uint64_t bytes_read = 0;
    std::string path;
};
nlohmann::ordered_json to_json(const CompareProgress& progress);

// Sends the record at most once per interval; the first report and flush() always send.
class CompareReporter {
public:
    using Sink = std::function<void(const CompareProgress&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit CompareReporter(Sink sink, Clock clock = std::chrono::steady_clock::now);
    void report(const CompareProgress& progress);
    void flush(const CompareProgress& progress);

private:
    Sink sink_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> last_sent_;
};

struct CompareSide {
    fs::path folder;
    std::vector<std::string> exclude_globs;
};

// The rows in byte order of their paths; editorCancelled "the request was cancelled" once the token
// fires, whatever was found.
Result<std::vector<CompareEntry>> compare_directories(const CompareSide& left, const CompareSide& right,
                                                      const app::CancelToken& token, CompareReporter& reporter);

// The comparison as the cancellable request `request` (editor_cancel stops it).
Result<std::vector<CompareEntry>> run_compare_request(std::uint32_t request, const CompareSide& left,
                                                      const CompareSide& right, CompareReporter& reporter);

}  // namespace tarnwick::editor::files
