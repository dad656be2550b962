// The well-known folders both shells answer for path:resolve_directory, on a private home.
#include <gtest/gtest.h>

#include "shell/builtins.h"
#include "shell/shell.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

class BaseDirectory : public TempHome {
protected:
    ScopedEnv config_{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv data_{"XDG_DATA_HOME", "relative/is/ignored"};
    ScopedEnv cache_{"XDG_CACHE_HOME", "/var/cache-here"};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};
    ScopedEnv temp_{"TMPDIR", "/scratch/"};
};

TEST_F(BaseDirectory, FollowsTheEnvironmentAndTheUserDirsFile) {
    write_file(home() / ".config" / "user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
               "  XDG_DOWNLOAD_DIR = \"/srv/downloads/\"\n"
               "XDG_MUSIC_DIR=\"$HOMEsick\"\n"
               "XDG_VIDEOS_DIR=\"$HOME\"\n"
               "XDG_PICTURES_DIR=relative\n"
               "XDG_DOCUMENTS_DIRECTORY=\"/not/this\"\n");
    struct Case {
        std::string_view name;
        std::optional<fs::path> folder;
    };
    for (const auto& [name, folder] : std::vector<Case>{
             {"home", home()},
             {"config", home() / ".config"},
             {"data", home() / ".local/share"},
             {"appData", home() / ".local/share/com.example.app"},
             {"cache", "/var/cache-here"},
             {"appCache", "/var/cache-here/com.example.app"},
             {"temp", "/scratch"},
             {"runtime", std::nullopt},
             {"resource", "/opt/app/share"},
             {"document", home() / "Docs"},
             {"download", "/srv/downloads"},
             {"desktop", home() / "Desktop"},
             {"audio", std::nullopt},
             {"video", home()},
             {"picture", std::nullopt},
             {"elsewhere", std::nullopt},
         }) {
        EXPECT_EQ(shell::base_directory(name, "com.example.app", fs::path("/opt/app/share")), folder) << name;
    }
}

// Both shells find the files an install put under <prefix>/share/tarnwick (the plugin catalog among
// them) from the program's own path.
TEST_F(BaseDirectory, AnInstalledProgramFindsItsSharedFiles) {
    const fs::path prefix = home() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "tarnwick" / "plugins");
    fs::create_directories(home() / "build" / "programs");
    EXPECT_EQ(shell::installed_resource_dir(prefix / "bin" / "tarnwick"), prefix / "share" / "tarnwick");
    // A program run from its build, or from a bin folder with nothing shared beside it, has none.
    EXPECT_EQ(shell::installed_resource_dir(home() / "build" / "programs" / "tarnwick"), std::nullopt);
    fs::create_directories(home() / "bare" / "bin");
    EXPECT_EQ(shell::installed_resource_dir(home() / "bare" / "bin" / "tarnwick"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::testing
