/*
 * Pins the exact JSON text of the no-home-directory error, with its empty leftBehind and data.
 */
#include "app/error.h"

#include <gtest/gtest.h>

namespace tarnwick {

TEST(AppErrorSmoke, NoHomeDirJson) {
    EXPECT_EQ(errors::no_home_dir().to_json_text(),
              R"({"kind":"noHomeDir","message":"no home directory is available","leftBehind":[],"data":{}})");
}

}  // namespace tarnwick
