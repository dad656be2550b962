// The spell check of a 1 MB C source (comments, strings and declared names from its syntax tree,
// a few misspellings), timed beside `hunspell -l -d en_US` on the same comment and string text in
// the same run, and the p99 of the suggestions for a misspelled word. Prints the medians; the
// targets are a ratio of at most 2 and a p99 the page can wait for at a click.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/spell/check.h"
#include "measure.h"
#include "platform/process.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
using tarnwick::bench::median_ms;
using tarnwick::bench::percentile;
using tarnwick::bench::time_ms;

constexpr std::size_t kBytes = 1024 * 1024;
constexpr int kRounds = 5;

const std::string kUnit = R"(/*
 * Reads the configuration of a connection from its file and checks every value against the
 * limits the server announced. A value that cannot be read is reported with its line.
 */
static int read_connection_config(struct connection *conn, const char *path)
{
    char line_buffer[256];
    FILE *input = fopen(path, "r");
    if (!input) {
        log_message(LOG_WARNING, "the configuration file %s could not be opened", path);
        return -1;
    }
    // Each line holds one key, an equals sign and its value; blank lines are skipped.
    while (fgets(line_buffer, sizeof line_buffer, input)) {
        size_t length = strlen(line_buffer);
        if (length == 0 || line_buffer[0] == '#')
            continue;
        if (parse_setting(conn, line_buffer, length) < 0)
            log_message(LOG_ERROR, "line %zu of %s is not a setting", conn->line_number, path);
    }
    fclose(input);
    return 0;
}

)";

const std::string kMisspelled = R"(/* Teh connection is closed when the peer stops ansvering. */
static void close_stale_connnection(struct connection *conn)
{
    log_message(LOG_INFO, "closing the conection to %s", conn->peer_name);
}

)";

}  // namespace

int main() {
    bench::Scratch scratch;
    std::string unit;
    for (int i = 0; i < 9; ++i) unit += kUnit;
    // Each copy of the misspelled function is a new name, so the reports stay under the cap.
    std::string text;
    for (int copy = 0; text.size() < kBytes; ++copy) {
        std::string misspelled = kMisspelled;
        misspelled.replace(misspelled.find("connnection("), 11, "connnection" + std::to_string(copy));
        text += unit + misspelled;
    }

    const editor::spell::Speller speller;
    const auto ranges = editor::spell::syntax_ranges("c", std::nullopt, text);
    // hunspell is given the same comments and literals, one range a line.
    std::string prose;
    for (const auto& range : ranges)
        if (range.kind != editor::spell::RangeClass::code) {
            std::string piece = text.substr(range.start, range.end - range.start);
            for (char& c : piece)
                if (c == '\n') c = ' ';
            prose += piece + "\n";
        }
    const auto file = scratch.path() / "ranges.txt";
    bench::write(file, prose);

    std::vector<double> ours, reference;
    std::size_t found = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A fresh speller each round: what an earlier round decided does not help this one.
        const editor::spell::Speller fresh;
        ours.push_back(time_ms([&] {
            found = editor::spell::spell_document_text(fresh, text, "c", std::nullopt, {}, {})->size();
        }));
        reference.push_back(time_ms([&] {
            auto run = platform::run_and_capture({.argv = {"hunspell", "-l", "-d", "en_US", file.string()}});
            if (!run || run->status.as_code() != 0) throw std::runtime_error("hunspell -l failed");
        }));
    }
    std::vector<double> suggest;
    for (const char* word : {"conection", "ansvering", "Recieve", "langauge", "seperately", "wrod"})
        for (int i = 0; i < 20; ++i) suggest.push_back(time_ms([&] { (void)speller.suggestions(word, 8); }));
    std::printf("%zu bytes of C, %zu ranges, %d rounds, %zu misspellings reported (cap %zu)\n", text.size(),
                ranges.size(), kRounds, found, editor::spell::kMisspellingCap);
    std::printf("spell_check median %8.1f ms  hunspell -l median %8.1f ms  ratio %.3f (target <= 2)\n",
                median_ms(ours), median_ms(reference), median_ms(ours) / median_ms(reference));
    std::printf("spell_suggest p50 %6.2f ms  p99 %6.2f ms over %zu calls\n", percentile(suggest, 0.5),
                percentile(suggest, 0.99), suggest.size());
    return 0;
}
