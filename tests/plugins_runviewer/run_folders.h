// Run folders written for the run viewers' suites.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick::plugins::runviewer::testing_files {

inline void write_file(const std::filesystem::path& path, const std::string& text, bool append = false) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << text;
}

}  // namespace tarnwick::plugins::runviewer::testing_files
