// A stand-in for GitHub's tool written into a folder of stand-ins as `gh`: it refuses a command line
// in a form gh does not take as gh does (tests/support/stand_ins/forms: its message, exit code 1),
// then runs the suite's own lines, which answer the forms it takes.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

inline void write_gh_stand_in(const std::filesystem::path& bin, const std::string& answer) {
    write_file(bin / "gh", "#!/bin/sh\n. '" + std::string(TARNWICK_SOURCE_DIR) +
                               "/tests/support/stand_ins/forms'\ngh_check_form \"$@\"\n" + answer);
    ::chmod((bin / "gh").c_str(), 0755);
}

}  // namespace tarnwick::testing
