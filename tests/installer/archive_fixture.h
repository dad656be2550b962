// Archives for the installer's suites, made at test time by the real tools (tar, xz, bzip2, gzip,
// zip, bsdtar) in a private folder; nothing binary is checked in.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/archive.h"
#include "support/temp_home.h"

namespace tarnwick {

// Two failures are the same when their whole JSON forms (kind, message, data) are.
inline bool operator==(const AppError& a, const AppError& b) { return a.to_json_text() == b.to_json_text(); }
inline void PrintTo(const AppError& error, std::ostream* os) { *os << error.to_json_text(); }

}  // namespace tarnwick

namespace tarnwick::installer {

inline void PrintTo(const Unpacked<>& result, std::ostream* os) {
    if (result) {
        *os << "success";
    } else {
        PrintTo(result.error(), os);
    }
}

}  // namespace tarnwick::installer

namespace tarnwick::installer::archive_testing {

namespace fs = std::filesystem;

class ArchiveTest : public ::testing::Test {
protected:
    const fs::path& dir() const { return dir_.path(); }

    // Runs a fixed command line with the shell in the private folder; its output, or a failed test.
    std::string sh(const std::string& command) {
        const std::string line = "cd '" + dir().string() + "' && { " + command + " ; } 2>&1";
        FILE* pipe = ::popen(line.c_str(), "r");
        if (!pipe) {
            ADD_FAILURE() << "could not start: " << command;
            return {};
        }
        std::string output;
        char buffer[4096];
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
        return output;
    }

    std::string bytes(const std::string& file) { return testing::read_file(dir() / file); }
    void put(const std::string& file, std::string_view content) {
        testing::write_file(dir() / file, content);
    }

    // An empty folder to unpack into.
    fs::path fresh(const std::string& name) {
        const auto folder = dir() / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }

    Unpacked<> unpack(ArchiveKind kind, const std::string& file, const fs::path& into,
                      std::uint64_t budget = unpack_budget, std::string_view file_name = "tool") {
        return unpack_archive(kind, bytes(file), into, file_name, budget);
    }

    // Every entry below the folder, relative, sorted; links are not followed.
    static std::vector<std::string> listing(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static unsigned mode_of(const fs::path& file) {
        struct stat st {};
        EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
        return st.st_mode & 07777;
    }

private:
    testing::TempDir dir_;
};

}  // namespace tarnwick::installer::archive_testing
