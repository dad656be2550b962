// The language of 100,000 paths of real source trees (this repository's files, the system's headers
// and Python library), looked up by the editor's registry without first lines, beside a plain
// extension hash-map lookup of the same paths. Prints the medians and their ratio (target: at most
// 5); then the first-line rules on a 10,000-character line and an exploding plugin pattern on one.
#include <cstdio>
#include <unordered_map>

#include "code_languages/embedded.h"
#include "code_languages/patterns.h"
#include "measure.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;
using bench::median_ms;
using bench::time_ms;

constexpr std::size_t kPaths = 100'000;
constexpr int kRounds = 7;

// Gives exactly kPaths paths: the repository's files first, then the system trees until the count
// is reached, then repeats of what was found.
std::vector<fs::path> real_paths() {
    std::vector<fs::path> paths;
    // The checkout the program was built in: the first folder above it that git knows.
    fs::path repository = fs::canonical("/proc/self/exe").parent_path();
    // The walk up ends at the file system's root at the latest, where no relative part is left.
    while (!fs::exists(repository / ".git") && repository.has_relative_path())
        repository = repository.parent_path();
    const auto listed = bench::git(repository, {"ls-files"});
    // Splits at line ends: "a\nb\n" gives two paths and no empty third, as the position then
    // equals the size. A last line without a line end is taken whole.
    for (std::size_t at = 0; at < listed.size();) {
        const auto end = listed.find('\n', at);
        paths.push_back(repository / listed.substr(at, end - at));
        at = end == std::string::npos ? listed.size() : end + 1;
    }
    // A tree that is missing sets the error code instead of throwing, and is passed over.
    for (const char* tree : {"/usr/include", "/usr/lib/python3"}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(tree, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end && paths.size() < kPaths; it.increment(ec))
            if (it->is_regular_file(ec)) paths.push_back(it->path());
    }
    // Taken before the padding, so the repeats cycle over the found paths only: with 30,000 of
    // them, entry 30,000 is path 0 again.
    const std::size_t real = paths.size();
    if (real == 0) throw std::runtime_error("no paths found");
    for (std::size_t i = 0; paths.size() < kPaths; ++i) paths.push_back(paths[i % real]);
    // Cuts only when the repository alone lists more than kPaths files, since its loop has no
    // limit.
    paths.resize(kPaths);
    return paths;
}

}  // namespace

// The targets are printed for the reader; the exit status does not depend on them.
int main() {
    auto built = editor::languages::builtin_language_configs();
    if (!built) {
        std::fprintf(stderr, "%s\n", built.error().message.c_str());
        return 1;
    }
    const auto& registry = **built;
    // Where two languages claim an extension the later one stays, so this map may name another
    // language than the registry. Only the cost is compared, not the answers.
    std::unordered_map<std::string, std::string> by_extension;
    for (const auto& definition : registry.definitions())
        for (const auto& extension : definition.extensions) by_extension[extension] = definition.id;
    const auto paths = real_paths();

    // Every measured loop adds to this and it is printed at the end, so the compiler cannot drop
    // the lookups as unused.
    std::size_t found = 0;
    std::vector<double> lookups, plain;
    // Both kinds are timed in each round, so a change in the machine's load falls on both.
    for (int round = 0; round < kRounds; ++round) {
        lookups.push_back(time_ms([&] {
            for (const auto& path : paths)
                found += registry.language_for_file(path, std::nullopt) != "plaintext";
        }));
        plain.push_back(time_ms([&] {
            for (const auto& path : paths) {
                const auto& text = path.native();
                const auto name = std::string_view(text).substr(text.rfind('/') + 1);
                // "x.tar.GZ" gives "GZ", then "gz"; a name without a dot gives the empty
                // extension.
                const auto dot = name.rfind('.');
                std::string extension(dot == std::string_view::npos ? std::string_view()
                                                                    : name.substr(dot + 1));
                // Lowers ASCII letters only; the bytes of other UTF-8 characters stay as they are.
                for (auto& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
                auto it = by_extension.find(extension);
                found += (it == by_extension.end() ? std::string("plaintext") : it->second) != "plaintext";
            }
        }));
    }
    const double lookup_ms = median_ms(lookups), plain_ms = median_ms(plain);
    // Milliseconds times 1e6 are nanoseconds: 20 ms over 100,000 paths is 200 ns a path.
    std::printf("language lookup of %zu paths: %.2f ms (%.0f ns a path)\n", kPaths, lookup_ms,
                lookup_ms * 1e6 / kPaths);
    std::printf("plain extension hash map:      %.2f ms (%.0f ns a path)\n", plain_ms,
                plain_ms * 1e6 / kPaths);
    std::printf("ratio: %.2f (target at most 5)\n", lookup_ms / plain_ms);

    // The path used with it, /p/tool, has no extension, so the language has to come from this
    // line.
    const std::string line = "#!/usr/bin/env node " + std::string(10'000, 'x');
    std::vector<double> first_lines;
    for (int round = 0; round < kRounds; ++round)
        first_lines.push_back(
            time_ms([&] { found += registry.language_for_file("/p/tool", line) == "javascript"; }));
    std::printf("first-line rules on a 10,000-character line: %.3f ms\n", median_ms(first_lines));

    // With no b in the text, a backtracking matcher would try every way to split the a's between
    // the two repeats, a number that doubles with each character.
    auto exploding = editor::languages::compile_line_pattern("(a*)*b");
    const auto as = editor::languages::pattern_text(std::string(10'000, 'a'));
    std::vector<double> budget;
    for (int round = 0; round < kRounds; ++round)
        budget.push_back(time_ms([&] {
            // Counts only a search that gave up, not one that ended with an answer.
            found += editor::languages::line_pattern_search(*exploding, as) ==
                     editor::languages::MatchOutcome::gave_up;
        }));
    std::printf("(a*)*b on 10,000 characters, stopped by the step budget: %.3f ms (target under 10)\n",
                median_ms(budget));
    std::printf("(%zu found)\n", found);
    return 0;
}
