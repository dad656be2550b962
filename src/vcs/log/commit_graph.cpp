/*
 * Reads git's commit-graph file to find which tips are ancestors of other tips.
 * tips_reached_by_others gets the parsed file from cached_graph, which goes through parse_file,
 * MappedFile and parse_graph when the file's stamp is new. Commits are then handled as positions
 * in the file's id table: position_in turns an id into one, and the parent arrays lead from
 * position to position. The cache is shared between threads under a mutex, and the graphs in it
 * are not changed after parsing. An unusable file gives the answer that no tip is reached.
 */
#include "vcs/log/commit_graph.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace tarnwick::vcs {
namespace {

constexpr std::uint32_t kNoParent = 0x70000000;
// In a second-parent field this bit says the rest is an index into the edge list; in an edge entry
// it marks the last parent.
constexpr std::uint32_t kExtraEdges = 0x80000000;
constexpr std::size_t kHashSize = 20;
// One record is 36 bytes: a tree id, two 4-byte parent positions, and 8 bytes this code does not
// read.
constexpr std::size_t kCommitData = kHashSize + 16;

// Bytes are widened before the shift, since shifting a promoted int by 24 could reach its sign
// bit.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// Owns a read-only mapping of a file. bytes() is empty when the file cannot be opened or mapped,
// has no content or is not regular. Spans taken from it are valid only as long as the object.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* at = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                              MAP_PRIVATE | MAP_POPULATE, fd, 0);
            // The mapping outlives the descriptor, which is closed below in either case.
            if (at != MAP_FAILED)
                bytes_ = {static_cast<const std::uint8_t*>(at), static_cast<std::size_t>(info.st_size)};
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (!bytes_.empty()) ::munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
    }
    // A copy would unmap the same pages twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
};

struct Graph {
    std::span<const std::uint8_t> ids;    // OIDL
    std::span<const std::uint8_t> data;   // CDAT
    std::span<const std::uint8_t> edges;  // EDGE (may be empty)
    std::uint32_t count = 0;
};

std::optional<Graph> parse_graph(std::span<const std::uint8_t> file) {
    if (file.size() < 8 + 12 || std::memcmp(file.data(), "CGPH", 4) != 0) return std::nullopt;
    if (file[4] != 1 || file[5] != 1 || file[7] != 0) return std::nullopt;  // version 1, SHA-1, no base
    const std::size_t chunks = file[6];
    // The table has one row more than there are chunks, and its offset closes the last chunk: 3
    // chunks need 8 + 4 * 12 = 56 bytes.
    if (8 + (chunks + 1) * 12 > file.size()) return std::nullopt;
    Graph graph;
    std::span<const std::uint8_t> fanout;
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::uint8_t* entry = file.data() + 8 + i * 12;
        // A chunk ends where the next row's chunk begins, so the offsets must not descend.
        const std::uint64_t start = be64(entry + 4), end = be64(entry + 12 + 4);
        if (start > end || end > file.size()) return std::nullopt;
        auto chunk = file.subspan(start, end - start);
        if (std::memcmp(entry, "OIDF", 4) == 0) fanout = chunk;
        if (std::memcmp(entry, "OIDL", 4) == 0) graph.ids = chunk;
        if (std::memcmp(entry, "CDAT", 4) == 0) graph.data = chunk;
        if (std::memcmp(entry, "EDGE", 4) == 0) graph.edges = chunk;
    }
    if (fanout.size() != 256 * 4) return std::nullopt;
    // The counters are cumulative by first id byte, so the last of the 256 is the number of
    // commits.
    graph.count = be32(fanout.data() + 255 * 4);
    // These exact sizes let later code index ids and records by any position below count without
    // another check.
    if (graph.ids.size() != std::size_t(graph.count) * kHashSize ||
        graph.data.size() != std::size_t(graph.count) * kCommitData || graph.edges.size() % 4 != 0)
        return std::nullopt;
    return graph;
}

// What the walk needs of one file, kept while the file stays the same.
struct Parsed {
    std::vector<std::uint8_t> ids;
    std::vector<std::uint32_t> first, second, edges;
    std::uint32_t count = 0;
};

// Device and inode take part, so a file put in place by a rename is told apart even at equal size
// and time.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

std::shared_ptr<const Parsed> parse_file(const std::filesystem::path& path) {
    // Everything needed is copied out of the mapping, which ends with this function.
    MappedFile file(path);
    auto graph = parse_graph(file.bytes());
    if (!graph) return nullptr;
    auto out = std::make_shared<Parsed>();
    out->count = graph->count;
    out->ids.assign(graph->ids.begin(), graph->ids.end());
    out->first.resize(graph->count);
    out->second.resize(graph->count);
    // Read in file order into dense arrays: the walk then jumps around 800 KB per 100,000 commits.
    for (std::uint32_t at = 0; at < graph->count; ++at) {
        const std::uint8_t* record = graph->data.data() + std::size_t(at) * kCommitData + kHashSize;
        out->first[at] = be32(record);
        out->second[at] = be32(record + 4);
    }
    for (std::size_t e = 0; e < graph->edges.size() / 4; ++e)
        out->edges.push_back(be32(graph->edges.data() + e * 4));
    return out;
}

// The parsed file of each objects folder, read again when its stamp changes.
std::shared_ptr<const Parsed> cached_graph(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const Stamp stamp{info.st_dev, info.st_ino, info.st_size,
                      std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    static std::mutex lock;
    static std::map<std::string, std::pair<Stamp, std::shared_ptr<const Parsed>>> cache;
    {
        std::lock_guard guard(lock);
        if (auto found = cache.find(path.string()); found != cache.end() && found->second.first == stamp)
            return found->second.second;
    }
    // The lock is not held while parsing, so two threads may parse the same file at once; the
    // later result stays in the cache.
    auto parsed = parse_file(path);
    std::lock_guard guard(lock);
    // Callers still walking a dropped graph keep it alive through their shared_ptr.
    if (cache.size() >= 16) cache.clear();
    // A null result is kept too, so a malformed file is not parsed again until its stamp changes.
    cache[path.string()] = {stamp, parsed};
    return parsed;
}

std::optional<std::uint32_t> position_in(const Parsed& graph, const Sha1Bytes& id) {
    // Binary search: it relies on the ids standing in ascending byte order, as the format stores
    // them.
    std::uint32_t low = 0, high = graph.count;
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        const int order = std::memcmp(graph.ids.data() + std::size_t(mid) * kHashSize, id.data(), kHashSize);
        if (order == 0) return mid;
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return std::nullopt;
}

}  // namespace

std::vector<bool> tips_reached_by_others(const std::filesystem::path& objects_dir,
                                         const std::vector<Sha1Bytes>& tips) {
    std::vector<bool> reached(tips.size(), false);
    if (tips.size() < 2) return reached;
    auto graph = cached_graph(objects_dir / "info" / "commit-graph");
    if (!graph) return reached;
    const Parsed& g = *graph;

    // Which tip (by index + 1) starts at each position.
    std::vector<std::uint32_t> tip_at(g.count, 0);
    std::vector<std::optional<std::uint32_t>> positions;
    for (std::size_t i = 0; i < tips.size(); ++i) {
        positions.push_back(position_in(g, tips[i]));
        // The first of equal tips takes the slot, and 0 stays free to mean that no tip starts
        // here.
        if (positions.back() && tip_at[*positions.back()] == 0)
            tip_at[*positions.back()] = std::uint32_t(i + 1);
    }
    // Shared by the walks from all tips, so a commit is expanded at most once in total.
    std::vector<std::uint8_t> seen(g.count, 0);
    std::vector<std::uint32_t> stack;
    for (std::size_t i = 0; i < tips.size(); ++i) {
        if (!positions[i] || seen[*positions[i]]) continue;
        stack.push_back(*positions[i]);
        seen[*positions[i]] = 1;
        while (!stack.empty()) {
            const std::uint32_t at = stack.back();
            stack.pop_back();
            auto visit = [&](std::uint32_t parent) {
                // A parent outside the table fails the visit, and the whole answer then becomes
                // all false instead of resting on half a walk.
                if (parent >= g.count) return false;
                // Marked before the seen test: with tips A and its child B, A is already seen from
                // its own walk when B's walk meets it.
                if (tip_at[parent] != 0) reached[tip_at[parent] - 1] = true;
                if (!seen[parent]) {
                    seen[parent] = 1;
                    stack.push_back(parent);
                }
                return true;
            };
            if (g.first[at] != kNoParent && !visit(g.first[at])) return std::vector<bool>(tips.size(), false);
            const std::uint32_t other = g.second[at];
            if (other == kNoParent) continue;
            if (!(other & kExtraEdges)) {
                if (!visit(other)) return std::vector<bool>(tips.size(), false);
                continue;
            }
            // A merge of three or more parents: 0x80000005 starts at edges[5] and goes on through
            // the entry whose high bit is set.
            for (std::size_t e = other & ~kExtraEdges; e < g.edges.size(); ++e) {
                if (!visit(g.edges[e] & ~kExtraEdges)) return std::vector<bool>(tips.size(), false);
                if (g.edges[e] & kExtraEdges) break;
            }
        }
    }
    // A later duplicate of a tip counts as reached by the first.
    for (std::size_t i = 0; i < tips.size(); ++i)
        if (positions[i] && tip_at[*positions[i]] != i + 1) reached[i] = true;
    return reached;
}

}  // namespace tarnwick::vcs
