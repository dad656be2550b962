/*
 * Feeds read_lines from real descriptors and compares what its callback receives. A table of byte
 * pieces goes through a pipe from a second thread, and a folder's descriptor supplies a read that
 * fails. The reader stops at end of input, so a pipe case finishes only because the writer closes
 * its end.
 */
#include "platform/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

// The lines read from a real pipe written in the given pieces by another thread.
std::vector<std::string> lines_of(const std::vector<std::string>& pieces, std::size_t longest) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Writing needs its own thread: the 100,001-byte piece is larger than a default Linux pipe
    // holds, so writing it before reading would block for good.
    std::thread writer([&, out = fds[1]] {
        for (const auto& piece : pieces) EXPECT_TRUE(write_all_to_pipe(out, piece));
        ::close(out);
    });
    std::vector<std::string> lines;
    const auto read = read_lines(fds[0], longest, [&](std::string_view line) { lines.emplace_back(line); });
    writer.join();
    ::close(fds[0]);
    EXPECT_TRUE(read.has_value());
    return lines;
}

TEST(LineReader, LinesAcrossPiecesLongLinesInPiecesAndTheUnendedTail) {
    struct Case {
        std::vector<std::string> pieces;
        std::size_t longest;
        std::vector<std::string> lines;
    };
    // With a limit of 4 and no newline, "abcd" and "efgh" are handed over as they come, and "ij"
    // at end of input.
    const std::vector<Case> cases{
        {{"one\ntwo\n"}, 100, {"one", "two"}},
        {{"o", "ne\nt", "wo"}, 100, {"one", "two"}},
        {{"\n\nx\n"}, 100, {"", "", "x"}},
        {{"abcdefghij\nk"}, 4, {"abcdefghij", "k"}},  // a line that ends in one read is whole
        {{"abcd", "efgh", "ij"}, 4, {"abcd", "efgh", "ij"}},
        {{}, 100, {}},
        {{std::string(100'000, 'y') + "\n"}, 1u << 20, {std::string(100'000, 'y')}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.pieces, c.longest), c.lines);
}

TEST(LineReader, AFailedReadEndsWithItsCause) {
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    int calls = 0;
    const auto read = read_lines(folder, 16, [&](std::string_view) { ++calls; });
    ::close(folder);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), std::errc::is_a_directory);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tarnwick::platform
