// A stand-in for the maker's tool whose first `tasks` answer is held until a file appears, for the
// tests that show what a slow tool does (and does not) hold up: written into `bin` as `quorrel`,
// keeping its count, its "held" mark, the "release" it waits for and every call's command line in
// the folder $HELD_QUORREL. A call in a form the tool does not know is refused as the tool refuses
// it (tests/support/stand_ins/forms).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/driver.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

class HeldQuorrel {
public:
    // The first `tasks` call answers the wave `first` once released; every later one `later` at once.
    HeldQuorrel(const std::filesystem::path& bin, const std::filesystem::path& folder,
                const std::vector<std::string>& first, const std::vector<std::string>& later)
        : folder_(folder), env_("HELD_QUORREL", folder.string()) {
        std::filesystem::create_directories(folder);
        auto wave = [](const std::vector<std::string>& ids) {
            return nlohmann::json{{"flow", {{"waves", {{{"tasks", ids}}}}}}}.dump();
        };
        std::string script = R"SH(#!/bin/sh
d="$HELD_QUORREL"
printf '%s\n' "$*" >> "$d/argv"
. "FORMS"
quorrel_check_form "$@"
if [ "$1" = "--version" ]; then echo 0.40.0; exit 0; fi
[ "$1" = tasks ] || exit 0
n=$(cat "$d/count" 2>/dev/null || echo 0); n=$((n + 1)); echo "$n" > "$d/count"
if [ "$n" = 1 ]; then
  touch "$d/held"
  while [ ! -f "$d/release" ]; do sleep 0.05; done
  echo 'FIRST'
else
  echo 'LATER'
fi
)SH";
        script.replace(script.find("FORMS"), 5,
                       std::string(TARNWICK_SOURCE_DIR) + "/tests/support/stand_ins/forms");
        script.replace(script.find("FIRST"), 5, wave(first));
        script.replace(script.find("LATER"), 5, wave(later));
        write_file(bin / "quorrel", script);
        ::chmod((bin / "quorrel").c_str(), 0755);
        governance::forget_engine_versions();
    }

    bool held() const { return std::filesystem::exists(folder_ / "held"); }
    void release() const { write_file(folder_ / "release", ""); }
    // How many `tasks` calls it answered or holds.
    std::string calls() const { return read_file(folder_ / "count"); }
    // Every call's command line, its arguments joined by spaces, in order.
    std::string argv() const { return read_file(folder_ / "argv"); }

private:
    std::filesystem::path folder_;
    ScopedEnv env_;
};

}  // namespace tarnwick::testing
