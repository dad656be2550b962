// The desktop tests' private display and bus end whole: what the bus started goes with it, and their
// ending does not wait on the output pipes such a service keeps as its own.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "shell/webkit/desktop.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

// Whether the process runs: neither gone nor a zombie left for a parent that does not reap it.
bool runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    return stat >> id >> name >> state && state != "Z";
}

TEST(DesktopDisplay, EndsWhatItsBusStartedThoughItHoldsTheBusOutput) {
    TempDir dir;
    const fs::path services = dir.path() / "dbus-1" / "services";
    fs::create_directories(services);
    const fs::path pid_file = dir.path() / "service.pid";
    // A service that never takes its name and stays, as the accessibility bus a web view asks for
    // may: it writes where the bus writes, to the pipes the display's reader holds.
    std::ofstream(services / "org.tarnwick.Stays.service")
        << "[D-BUS Service]\nName=org.tarnwick.Stays\nExec=/bin/sh -c 'echo $$ > " << pid_file.string()
        << ".part && mv " << pid_file.string() << ".part " << pid_file.string() << " && exec sleep 600'\n";
    // Read by the bus when it starts, for the folders it finds services in.
    ScopedEnv data_dirs("XDG_DATA_DIRS", dir.path().string());
    pid_t service = 0;
    {
        VirtualDisplay display;
        ASSERT_TRUE(display.ready());
        Running asked({.argv = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.StartServiceByName",
                                "string:org.tarnwick.Stays", "uint32:0"},
                       .env = {.inherit = true, .set = {{"DBUS_SESSION_BUS_ADDRESS", display.bus()}}}});
        ASSERT_TRUE(asked.started());
        ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
        service = std::stoi(read_file(pid_file));
        ASSERT_GT(service, 0);
        ASSERT_TRUE(runs(service));
    }
    EXPECT_TRUE(eventually([&] { return !runs(service); })) << "the service the bus started still runs";
}

}  // namespace
}  // namespace tarnwick::testing
