// What the chain suites share: a temporary home with the maker's tool stand-in on PATH (the threads'
// one, with the graph index answered per query), the engine stand-in copied into a folder of the
// test's own, and the lines the code under test logged.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/quorrel_stand_in.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

class ChainHome : public TempHome {
protected:
    ChainHome()
        : tool_(root() / "quorrel-answers", false),
          path_("PATH", (fs::path(source_dir()) / "tests/chain/stand_ins").string() + ":/usr/bin:/bin"),
          engine_answers_("DROVIK_STAND_IN", (root() / "drovik-answers").string()) {
        fs::create_directories(root() / "drovik-answers");
        tool_.version("0.36.0");
    }

    // The engine stand-in as a program file of this test (the help cache is kept per file).
    fs::path engine(const std::string& help) {
        write_file(root() / "drovik-answers" / "help", help);
        const auto program = root() / "bin" / "drovik";
        fs::create_directories(program.parent_path());
        // A file of its own that runs the stand-in where it lies, beside the forms it reads.
        if (!fs::exists(program)) {
            write_file(program, "#!/bin/sh\nexec '" +
                                    (fs::path(source_dir()) / "tests/chain/stand_ins/drovik").string() +
                                    "' \"$@\"\n");
            fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        }
        return program;
    }
    std::size_t engine_help_runs() const {
        std::string runs = read_file(root() / "drovik-answers" / "help-runs");
        return static_cast<std::size_t>(std::count(runs.begin(), runs.end(), '\n'));
    }

    QuorrelStandIn tool_;

private:
    ScopedEnv path_;
    ScopedEnv engine_answers_;
};

// The lines written to standard error (where the error log writes) while `body` runs.
template <class F>
std::vector<std::string> logged_lines(F&& body) {
    ::testing::internal::CaptureStderr();
    body();
    const std::string text = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace tarnwick::testing
