/*
 * Pins when graphics_in_software chooses software drawing, from the device names under a given
 * directory and the text of LIBGL_ALWAYS_SOFTWARE. Each case builds a fresh temporary dev
 * directory, so one case's devices can't leak into the next.
 */
#include "shell/webkit/graphics.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using shell::webkit::graphics_in_software;

TEST(DesktopGraphics, SoftwareWithoutADeviceAGraphicsDriverDrawsThroughOrWhenMesaIsToldSo) {
    struct Case {
        std::vector<std::string> devices;  // under dev/, made as empty files
        std::string always_software;
        bool software;
    };
    // "1" and "true" force software even with a render node there. "0" forces nothing either way:
    // with renderD128 the answer stays false, with no device it stays true.
    const std::vector<Case> cases = {
        {{}, "", true},
        {{"dri/card0"}, "", true},  // a display without a render node draws nothing itself
        {{"dri/renderD128"}, "", false},
        {{"dri/card0", "dri/renderD129"}, "", false},
        {{"nvidiactl"}, "", false},
        {{"nvidia0"}, "", true},
        {{"dri/renderD128"}, "1", true},
        {{"dri/renderD128"}, "true", true},
        {{"dri/renderD128"}, "0", false},
        {{}, "0", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path dev = dir.path() / "dev";
        fs::create_directories(dev);
        std::string named;
        for (const std::string& device : c.devices) {
            // Makes dri/ for the nested names; for nvidiactl the parent is dev itself, which
            // create_directories accepts as existing.
            fs::create_directories((dev / device).parent_path());
            std::ofstream(dev / device).put('\0');
            named += device + " ";
        }
        EXPECT_EQ(graphics_in_software(dev, c.always_software), c.software)
            << "devices: " << named << "LIBGL_ALWAYS_SOFTWARE=" << c.always_software;
    }
    // A missing directory counts as having no device, not as an error.
    EXPECT_TRUE(graphics_in_software("/no/such/dev", ""));
}

}  // namespace
}  // namespace tarnwick::testing
