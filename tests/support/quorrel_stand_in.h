// The stand-in for the maker's tool (tests/threads/stand_ins/quorrel) on PATH, with its folder of
// canned answers and recorded arguments.
#pragma once

#include <string>
#include <vector>

#include "engine/driver.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

namespace fs = std::filesystem;

class QuorrelStandIn {
public:
    // `folder` holds the canned answers; the tool is on PATH unless `on_path` is false.
    explicit QuorrelStandIn(const fs::path& folder, bool on_path = true)
        : folder_(folder),
          path_("PATH", (on_path ? stand_in_folder().string() + ":" : std::string()) + "/usr/bin:/bin"),
          answers_("QUORREL_STAND_IN", folder.string()) {
        fs::create_directories(folder);
        version("0.9.0");
    }

    static fs::path stand_in_folder() { return fs::path(source_dir()) / "tests/threads/stand_ins"; }

    // The driver keeps a version per program file, and this one file answers many.
    void version(const std::string& text) {
        put("version", text + "\n");
        governance::forget_engine_versions();
    }
    void no_version() {
        fs::remove(folder_ / "version");
        governance::forget_engine_versions();
    }
    // <sub>.out, <sub>.err, <sub>.exit, launch-plan-set.out, governance-folders, instructions-from-args.
    void put(const std::string& name, const std::string& content) { write_file(folder_ / name, content); }
    void drop(const std::string& name) { fs::remove(folder_ / name); }
    void exit_code(const std::string& sub, int code) { put(sub + ".exit", std::to_string(code)); }

    // The arguments of the last call of a subcommand, one per line as the tool got them.
    std::vector<std::string> args(const std::string& sub) const { return lines(folder_ / (sub + ".args")); }
    // The subcommands run, in order.
    std::vector<std::string> calls() const { return lines(folder_ / "calls"); }
    const fs::path& folder() const { return folder_; }

private:
    // A file's lines, without their ends.
    static std::vector<std::string> lines(const fs::path& file) {
        std::vector<std::string> out;
        std::string text = read_file(file);
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            out.push_back(text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out;
    }

    fs::path folder_;
    ScopedEnv path_;
    ScopedEnv answers_;
};

}  // namespace tarnwick::testing
