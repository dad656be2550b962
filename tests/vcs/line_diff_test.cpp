/*
 * Compares diff_line_ranges with git's own histogram diff on generated texts, and checks hunks,
 * their JSON form and the applying of chosen hunks on fixed cases. A seeded generator makes an old
 * text and edits a copy into the new one; all pairs are written to two folders before the single
 * git run reads them. The hunk headers become zero-based ranges with an exclusive end, the form
 * the differ returns, so both lists compare directly. The generator's methods draw from one random
 * stream, so an added or reordered draw changes the texts that follow.
 */
#include "vcs/diff/line_diff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/process.h"
#include "support/temp_home.h"

namespace tarnwick::vcs {
namespace {

// git's ranges for every pair: one `git diff --no-index` over two folders whose files of one name
// form a pair, so a thousand pairs cost one git run.
std::map<std::string, std::vector<RangePair>> git_ranges_by_name(const fs::path& a, const fs::path& b) {
    platform::SpawnOptions options;
    // -U0 drops the context lines, so a hunk header spans changed lines only. The algorithm and
    // the heuristic are named so that the user's git settings can't choose others.
    options.argv = {"git",     "diff",       "--no-index",    "--histogram",  "--indent-heuristic",
                    "-U0",     "--no-color", "--no-ext-diff", "--no-renames", a.string(),
                    b.string()};
    auto output = platform::run_and_capture(options);
    // git diff --no-index exits with 1 when the folders differ, so the exit code is no sign of
    // failure here; only a missing result is.
    EXPECT_TRUE(output.has_value());
    std::map<std::string, std::vector<RangePair>> out;
    if (!output) return out;
    std::istringstream in(output->out);
    std::string line;
    auto side = [](std::string_view spec) {
        // "12,3" or "12": 1-based start, count (default 1); a zero count names the line before.
        auto comma = spec.find(',');
        std::uint32_t start = std::stoul(std::string(spec.substr(0, comma)));
        std::uint32_t count =
            comma == std::string_view::npos ? 1 : std::stoul(std::string(spec.substr(comma + 1)));
        // A normal start is one-based: "12,3" becomes 11 to 14. With a zero count the line before
        // the gap is already the zero-based insertion point: "12,0" becomes 12 to 12.
        std::uint32_t begin = count == 0 ? start : start - 1;
        return LineRange{begin, begin + count};
    };
    // Points into the map, whose nodes stay in place when later pairs are added. It is null until
    // the first file header.
    std::vector<RangePair>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.starts_with("diff --git ")) {
            // "diff --git a/<folder>/0007.txt b/<folder>/0007.txt": the pair's name ends the line.
            current = &out[line.substr(line.rfind('/') + 1)];
            continue;
        }
        // Without context, a content line starts with '+', '-' or a backslash, so file text can't
        // pass for a header.
        if (!line.starts_with("@@ -") || current == nullptr) continue;
        // For "@@ -12,3 +14 @@ foo", plus is 8 and end is 12, which gives "12,3" and "14"; text
        // after the closing marks is ignored.
        auto plus = line.find(" +", 4);
        auto end = line.find(" @@", plus);
        current->push_back({side(std::string_view(line).substr(4, plus - 4)),
                            side(std::string_view(line).substr(plus + 2, end - plus - 2))});
    }
    return out;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    // Binary mode keeps the line endings as given. The temporary stream closes at the end of the
    // statement, so the file is complete before git runs.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Texts with indented blocks that can slide, lines repeated past 64 times, blank runs, and an
// optional missing final newline.
struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}
    // Gives 0 to n - 1, so n must be at least 1; callers check for empty input or add 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    std::vector<std::string> block() {
        static const std::vector<std::string> names = {"alpha", "beta", "gamma", "delta", "eps"};
        std::string name = names[pick(static_cast<int>(names.size()))];
        std::string pad(pick(3) * 4, ' ');
        std::vector<std::string> out = {pad + "if (" + name + ") {\n"};
        int body = 1 + pick(4);
        for (int i = 0; i < body; ++i) out.push_back(pad + "    call_" + std::to_string(pick(6)) + "();\n");
        out.push_back(pad + "}\n");
        if (pick(2)) out.push_back("\n");
        return out;
    }

    std::vector<std::string> base() {
        std::vector<std::string> lines;
        int mode = pick(4);
        int size = 5 + pick(mode == 3 ? 200 : 60);
        // A block adds three to seven lines, so the text can pass size by up to six.
        while (static_cast<int>(lines.size()) < size) {
            if (mode == 3) {
                // Many repeats of a few lines: past the 64-occurrence limit.
                static const std::vector<std::string> few = {"}\n", "\n", "x\n", "    return;\n"};
                lines.push_back(few[pick(static_cast<int>(few.size()))]);
            } else if (pick(3) == 0) {
                lines.push_back("line " + std::to_string(pick(40)) + "\n");
            } else {
                auto b = block();
                lines.insert(lines.end(), b.begin(), b.end());
            }
        }
        return lines;
    }

    // Takes the lines by value, so the caller's base stays unchanged. An edit works on the result
    // of the one before, so n is read again in each round; at may equal n, which appends.
    std::vector<std::string> edit(std::vector<std::string> lines) {
        int edits = 1 + pick(4);
        for (int e = 0; e < edits; ++e) {
            int n = static_cast<int>(lines.size());
            int at = n == 0 ? 0 : pick(n + 1);
            switch (pick(5)) {
                case 0: {  // insert a block (often a copy of a neighbour: it can slide)
                    auto b = block();
                    if (n > 0 && pick(2)) {
                        int from = pick(n);
                        // from is below n, so the bound is at least 1 and the run ends inside the
                        // text: with n = 10 and from = 8, len is 1 or 2.
                        int len = 1 + pick(std::min(6, n - from));
                        b.assign(lines.begin() + from, lines.begin() + from + len);
                    }
                    lines.insert(lines.begin() + std::min(at, n), b.begin(), b.end());
                    break;
                }
                case 1:  // delete a run
                    if (n > 0) {
                        int from = pick(n);
                        int len = 1 + pick(std::min(8, n - from));
                        lines.erase(lines.begin() + from, lines.begin() + from + len);
                    }
                    break;
                case 2:  // change a line
                    if (n > 0) lines[pick(n)] = "changed " + std::to_string(pick(1000)) + "\n";
                    break;
                case 3:  // repeat one line many times
                    // Inserts 65 to 84 copies, so this one edit takes the line past 64
                    // occurrences.
                    lines.insert(lines.begin() + std::min(at, n), 65 + pick(20), pick(2) ? "}\n" : "\n");
                    break;
                default:  // move a run
                    if (n > 2) {
                        int from = pick(n - 1);
                        int len = 1 + pick(std::min(5, n - from));
                        std::vector<std::string> run(lines.begin() + from, lines.begin() + from + len);
                        lines.erase(lines.begin() + from, lines.begin() + from + len);
                        // The run can be the whole text (n = 3, from = 0, len = 3); the added 1
                        // then still gives pick a valid range, and the run goes back at 0.
                        int to = pick(static_cast<int>(lines.size()) + 1);
                        lines.insert(lines.begin() + to, run.begin(), run.end());
                    }
            }
        }
        return lines;
    }

    std::string join(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& l : lines) out += l;
        // Old and new text draw separately, so a pair can differ in the final newline alone. An
        // empty text takes no draw.
        if (!out.empty() && pick(6) == 0) out.pop_back();
        return out;
    }
};

class LineDiffOracle : public testing::TempHome {};

TEST_F(LineDiffOracle, AgreesWithGitHistogramOnGeneratedPairs) {
    Generator gen(20261218);
    auto a = home() / "a";
    auto b = home() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    const int kPairs = 1200;
    std::vector<std::pair<std::string, std::string>> pairs;
    auto name_of = [](int i) {
        std::string n = std::to_string(i);
        // Pads to four digits, so 7 gives "0007.txt". An index above 9999 would make the unsigned
        // subtraction wrap.
        return std::string(4 - n.size(), '0') + n + ".txt";
    };
    for (int i = 0; i < kPairs; ++i) {
        auto lines = gen.base();
        auto old_text = gen.join(lines);
        auto new_text = gen.join(gen.edit(lines));
        write_bytes(a / name_of(i), old_text);
        write_bytes(b / name_of(i), new_text);
        pairs.emplace_back(std::move(old_text), std::move(new_text));
    }
    auto expected = git_ranges_by_name(a, b);
    // Nearly every pair differs: an empty answer would mean git's output went unread.
    ASSERT_GT(expected.size(), static_cast<std::size_t>(kPairs) / 2);
    int disagreements = 0;
    for (int i = 0; i < kPairs; ++i) {
        const auto& [old_text, new_text] = pairs[i];
        auto found = expected.find(name_of(i));
        // git prints nothing for equal files, so a pair missing from its output stands for an
        // empty list.
        auto wanted = found == expected.end() ? std::vector<RangePair>{} : found->second;
        auto ours = diff_line_ranges(split_lines(old_text), split_lines(new_text));
        if (ours != wanted) {
            ++disagreements;
            // Only the first three are reported one by one and saved, beside the home folder
            // rather than in it; the count runs on for the final check.
            if (disagreements <= 3) {
                ADD_FAILURE() << "pair " << i << " differs from git";
                write_bytes(home().parent_path() / ("diff-fail-" + std::to_string(i) + "-a.txt"), old_text);
                write_bytes(home().parent_path() / ("diff-fail-" + std::to_string(i) + "-b.txt"), new_text);
            }
        }
    }
    EXPECT_EQ(disagreements, 0) << "of " << kPairs;
}

TEST(LineHunks, EdgeCases) {
    using K = HunkKind;
    struct Case {
        std::string old_text, new_text;
        std::vector<LineHunk> expected;
    };
    // Starts are zero-based, and the new side comes before the old. A deletion has zero new lines
    // at the place where the old line stood. A missing final newline makes a line modified, while
    // CRLF against LF gives no hunk.
    const std::vector<Case> cases = {
        {"a\nb\n", "a\nc\n", {{K::modified, 1, 1, 1, 1, "b\n"}}},
        {"a\nb\n", "a\n", {{K::deleted, 1, 0, 1, 1, "b\n"}}},
        {"", "x\n", {{K::added, 0, 1, 0, 0, ""}}},
        {"a\nb", "a\nb\n", {{K::modified, 1, 1, 1, 1, "b"}}},
        {"a\r\nb\r\n", "a\nb\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(diff_hunks(c.old_text, c.new_text), c.expected) << c.old_text;
    EXPECT_TRUE(added_file_hunks("").empty());
    // The last line counts even without a newline, so this text has two.
    EXPECT_EQ(added_file_hunks("a\nb"), (std::vector<LineHunk>{{K::added, 0, 2, 0, 0, ""}}));
    // Comparing the dumped text pins the key names and their order as well as the values.
    EXPECT_EQ(to_json(diff_hunks("a\nb\n", "a\nc\n")[0]).dump(),
              R"({"kind":"modified","start":1,"lines":1,"oldStart":1,"oldLines":1,"oldText":"b\n"})");
}

TEST(LineHunks, ApplySelectedHunksKeepsTheBaseBytes) {
    // Against this base the new text has two hunks: 0 turns b into B and 1 adds d. Lines outside
    // the chosen hunks keep their bytes, and lines taken from the new text get the base's CRLF
    // although that text uses LF.
    std::string base = "a\r\nb\r\nc\r\n";
    EXPECT_EQ(apply_selected_hunks(base, "a\nB\nc\nd\n", {1}), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(apply_selected_hunks(base, "a\nB\nc\nd\n", {}), base);
    // A repeated index applies once, and an index past the last hunk is ignored.
    EXPECT_EQ(apply_selected_hunks(base, "a\nB\nc\nd\n", {0, 0, 7}), "a\r\nB\r\nc\r\n");
    EXPECT_EQ(apply_selected_hunks("a\rb\r", "a\nb\nc\n", {0}), "a\rb\rc\r");
}

}  // namespace
}  // namespace tarnwick::vcs
