// Test fixtures that point HOME and QUORREL_HOME at private temporary folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarnwick::testing {

namespace fs = std::filesystem;

// A private folder made with mkdtemp and removed with everything in it when it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets an environment variable for the life of the object and restores the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// HOME is a fresh folder and QUORREL_HOME is its "quorrel" folder for every test; the diagnostics log
// writes its day files under it, as the program's does.
class TempHome : public ::testing::Test {
protected:
    TempHome();
    // The private folder that holds home and quorrel.
    fs::path root() const { return dir_.path(); }
    fs::path home() const { return dir_.path() / "home"; }
    fs::path quorrel_home() const { return dir_.path() / "quorrel"; }
    fs::path data_dir() const { return quorrel_home() / "ui-state"; }

private:
    TempDir dir_;
    ScopedEnv home_env_;
    ScopedEnv quorrel_env_;
};

// Writes a whole file, creating its folder.
void write_file(const fs::path& file, std::string_view content);
// Reads a whole file; empty when missing.
std::string read_file(const fs::path& file);

}  // namespace tarnwick::testing
