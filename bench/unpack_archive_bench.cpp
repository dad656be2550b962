// A tool's archive unpacked as the installer does it: a 200 MB tar of generated files (made here)
// compressed with xz and with bzip2, each unpacked by installer::unpack_archive beside
// `xz -dc FILE | tar x` and `bzip2 -dc FILE | tar x` on the same file, into fresh folders. The file
// is read whole, as the installer holds a download. Target: at most 1.5 times the Debian tools.
//
//   unpack_archive_bench [--mb N] [--runs R]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/archive.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

void run_or_exit(const std::vector<std::string>& argv) {
    auto run = platform::run_and_capture({.argv = argv});
    if (!run || run->status.as_code() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", argv.front().c_str(), run ? run->err.c_str() : "");
        std::exit(1);
    }
}

// `megabytes` of files in a tree of folders, of text that packs about as well as a release's files do
// (about half): letters drawn from sixteen, with a line feed now and then.
void generate_tree(const fs::path& top, std::size_t megabytes) {
    constexpr std::size_t kFileBytes = 100 * 1024;
    const std::size_t files = megabytes * 1'000'000 / kFileBytes;
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::string text;
    for (std::size_t f = 0; f < files; ++f) {
        const fs::path folder = top / ("dir" + std::to_string(f / 100));
        fs::create_directories(folder);
        text.clear();
        while (text.size() < kFileBytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (int i = 0; i < 16; ++i) text += static_cast<char>('a' + ((state >> (4 * i)) & 15));
            if (state % 5 == 0) text += '\n';
        }
        bench::write(folder / ("file" + std::to_string(f) + ".txt"), text);
    }
}

std::string read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Format {
    const char* name;
    installer::ArchiveKind kind;
    const char* tool;
    std::vector<std::string> compress;  // the tool's arguments, the tar appended
    const char* suffix;
};

}  // namespace

int main(int argc, char** argv) {
    std::size_t megabytes = 200;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--mb") megabytes = std::stoull(argv[i + 1]);
        if (flag == "--runs") runs = std::max(1, std::stoi(argv[i + 1]));
    }
    bench::Scratch scratch;
    const fs::path tree = scratch.path() / "tree", tar = scratch.path() / "tree.tar";
    generate_tree(tree, megabytes);
    run_or_exit({"tar", "-cf", tar.string(), "-C", tree.string(), "."});
    fs::remove_all(tree);
    const auto tar_bytes = fs::file_size(tar);

    // Both at their default levels; xz in blocks on a few threads, or making the file takes minutes.
    const std::vector<Format> formats = {
        {"xz", installer::ArchiveKind::TarXz, "xz", {"xz", "-6", "-T6", "-k"}, ".xz"},
        {"bzip2", installer::ArchiveKind::TarBz2, "bzip2", {"bzip2", "-9", "-k"}, ".bz2"},
    };
    bool within = true;
    int target = 0;
    for (const auto& format : formats) {
        auto compress = format.compress;
        compress.push_back(tar.string());
        run_or_exit(compress);
        const fs::path file = tar.string() + format.suffix;
        std::vector<double> ours, theirs;
        for (int r = 0; r < runs; ++r) {
            const fs::path mine = scratch.path() / ("ours" + std::to_string(target++));
            const fs::path other = scratch.path() / ("theirs" + std::to_string(target++));
            fs::create_directories(mine);
            fs::create_directories(other);
            bool ok = true;
            ours.push_back(bench::time_ms([&] {
                const std::string bytes = read_whole(file);
                auto unpacked = installer::unpack_archive(format.kind, bytes, mine, "");
                if (!unpacked) {
                    std::fprintf(stderr, "unpack_archive failed: %s\n", unpacked.error().message().c_str());
                    ok = false;
                }
            }));
            if (!ok) return 1;
            theirs.push_back(bench::time_ms([&] {
                run_or_exit({"sh", "-c", std::string(format.tool) + " -dc \"$0\" | tar -x -C \"$1\"",
                             file.string(), other.string()});
            }));
            // The same tree out of both, checked once.
            if (r == 0) {
                auto diff =
                    platform::run_and_capture({.argv = {"diff", "-rq", mine.string(), other.string()}});
                if (!diff || diff->status.as_code() != 0) {
                    std::fprintf(stderr, "%s: the unpacked trees differ\n", format.name);
                    return 1;
                }
            }
            fs::remove_all(mine);
            fs::remove_all(other);
        }
        const double our_ms = bench::median_ms(ours), their_ms = bench::median_ms(theirs);
        const double ratio = our_ms / their_ms;
        within = within && ratio <= 1.5;
        std::printf(
            "%.0f MB tar as .tar%s (%.1f MB): unpack_archive %.0f ms, %s -dc | tar x %.0f ms, ratio %.2f "
            "(target at most 1.50)\n",
            static_cast<double>(tar_bytes) / 1e6, format.suffix,
            static_cast<double>(fs::file_size(file)) / 1e6, our_ms, format.tool, their_ms, ratio);
        fs::remove(file);
    }
    return within ? 0 : 1;
}
