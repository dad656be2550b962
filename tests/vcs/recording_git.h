// A stand-in git for the configured git path: each run's arguments go to a record file, then the
// real git runs. A run that names `slow` among its arguments first waits for a child `sleep` whose
// process id it writes beside the record, so a cancel has a whole group to stop.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "git/git_fixture.h"

namespace tarnwick::vcs {

class RecordingGit {
public:
    explicit RecordingGit(const fs::path& folder, const std::string& slow = "-")
        : program_(folder / "git-recorder"), record_(folder / "git-argv"), sleeper_(folder / "git-sleeper") {
        testing::write_file(program_, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + record_.string() +
                                          "'\necho >> '" + record_.string() +
                                          "'\nfor a in \"$@\"; do if [ \"$a\" = '" + slow +
                                          "' ]; then sleep 30 & echo $! > '" + sleeper_.string() +
                                          "'; wait; break; fi; done\nexec git \"$@\"\n");
        ::chmod(program_.c_str(), 0755);
    }

    const fs::path& program() const { return program_; }
    // The record file as written: one line "arg|arg|...|" a run.
    const fs::path& record() const { return record_; }

    // The runs, each "arg|arg|...|" without the runner's fixed options; the local history's status
    // reads left out.
    std::vector<std::string> runs() const {
        std::vector<std::string> out;
        std::ifstream in(record_);
        const std::string fixed = "-c|core.quotepath=off|-c|color.ui=false|";
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(fixed)) line.erase(0, fixed.size());
            if (!line.starts_with("status|")) out.push_back(line);
        }
        return out;
    }
    bool ran(const std::string& prefix) const {
        for (const auto& run : runs())
            if (run.starts_with(prefix)) return true;
        return false;
    }
    void clear() const {
        std::error_code ec;
        fs::remove(record_, ec);
    }

    // The process id of the slow run's sleeper, once it has started.
    std::optional<int> sleeper() const {
        std::ifstream in(sleeper_);
        int pid = 0;
        if (in >> pid) return pid;
        return std::nullopt;
    }

    // Gone, or only a zombie waiting to be reaped.
    static bool gone(int pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }

private:
    fs::path program_;
    fs::path record_;
    fs::path sleeper_;
};

}  // namespace tarnwick::vcs
